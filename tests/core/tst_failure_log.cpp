// quarn.log: what the error boundary caught and what the user was told, in
// the watch's folder, kept small.

#include "core/error_boundary.h"
#include "core/failure_log.h"
#include "support/doubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace quarn;
using namespace quarn::test;

class tst_FailureLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keptSmall_data();
    void keptSmall();
    void whatGoesIn_data();
    void whatGoesIn();
    void unwritableFolder();

private:
    QStringList lines(const QString &path) const;
    std::unique_ptr<QTemporaryDir> folder_;
};

QStringList tst_FailureLog::lines(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void tst_FailureLog::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
}

void tst_FailureLog::cleanup()
{
    InstallFailureLog(QString());
}

void tst_FailureLog::keptSmall_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("expectedInLog");    // lines in quarn.log at the end
    QTest::addColumn<int>("expectedInBefore"); // lines in quarn.log.1 at the end
    // Each line is 20 bytes of time and text, "line NN", a newline: 28
    // bytes; the limit holds three.
    QTest::newRow("below the limit: one file") << 3 << 3 << 0;
    QTest::newRow("one over: a new file, the full one kept") << 4 << 1 << 3;
    QTest::newRow("two files full: the oldest goes") << 8 << 2 << 3;
}

void tst_FailureLog::keptSmall()
{
    QFETCH(int, lineCount);
    QFETCH(int, expectedInLog);
    QFETCH(int, expectedInBefore);
    const QString path = FailureLogPath(folder_->path());
    for (int i = 1; i <= lineCount; ++i)
        AppendToFailureLog(path, QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0')), 3 * 28);

    const QStringList log = lines(path);
    const QStringList before = lines(path + ".1");
    QCOMPARE(log.size(), expectedInLog);
    QCOMPARE(before.size(), expectedInBefore);
    // Newest last, the newest of all in quarn.log.
    QVERIFY(log.last().endsWith(QStringLiteral("line %1").arg(lineCount, 2, 10, QLatin1Char('0'))));
    // The file before ends where this one begins.
    if (!before.isEmpty())
        QVERIFY(
            before.last().endsWith(QStringLiteral("line %1").arg(lineCount - expectedInLog, 2, 10, QLatin1Char('0'))));
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files).size(), expectedInBefore ? 2 : 1);
    // Each line starts with the date and time it was written.
    QVERIFY(QDateTime::fromString(log.first().left(19), "yyyy-MM-dd HH:mm:ss").isValid());
}

void tst_FailureLog::whatGoesIn_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected"); // in the line; empty: nothing is written

    QTest::newRow("a step that threw") << "boundary"
                                       << "Quarn: record the reading failed: disk full";
    QTest::newRow("a notification") << "notification" << u"通知：北京 → 上海：网站要求验证 / 请打开网页验证"_qs;
    QTest::newRow("a message box") << "message box" << u"消息框：无法保存设置"_qs;
    QTest::newRow("a question and its answer") << "question" << u"询问：删除监视？：是"_qs;
    QTest::newRow("another category: standard error only") << "other"
                                                           << "";
}

void tst_FailureLog::whatGoesIn()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    const QString path = FailureLogPath(folder_->path());
    InstallFailureLog(path);
    RecordingNotifier notifier;
    RecordingMessages messages;
    messages.answer = true;
    LoggedNotifier loggedNotifier(notifier);
    LoggedMessageBoxes loggedMessages(messages);

    if (what == "boundary") {
        QTest::ignoreMessage(QtWarningMsg, "Quarn: record the reading failed: disk full");
        RunGuarded("record the reading", [] { throw std::runtime_error("disk full"); });
    } else if (what == "notification") {
        loggedNotifier.notifyWithAction(u"北京 → 上海"_qs, u"网站要求验证\n请打开网页验证"_qs, "open", [] {});
        // What the user sees is unchanged.
        QCOMPARE(notifier.sent, QStringList{u"北京 → 上海\n网站要求验证\n请打开网页验证"_qs});
    } else if (what == "message box") {
        loggedMessages.show(u"无法保存设置"_qs);
        QCOMPARE(messages.shown, QStringList{u"无法保存设置"_qs});
    } else if (what == "question") {
        QVERIFY(loggedMessages.confirm(u"删除监视？"_qs));
    } else {
        QLoggingCategory other("qt.other");
        QTest::ignoreMessage(QtWarningMsg, "something of Qt's");
        qCWarning(other, "something of Qt's");
    }

    const QStringList log = lines(path);
    if (expected.isEmpty()) {
        QVERIFY(log.isEmpty());
        return;
    }
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().mid(20), expected);
}

void tst_FailureLog::unwritableFolder()
{
    // A log that cannot be written never stops the step that failed.
    InstallFailureLog(folder_->filePath("missing/quarn.log"));
    QTest::ignoreMessage(QtWarningMsg, "Quarn: save failed: no room");
    RunGuarded("save", [] { throw std::runtime_error("no room"); });
    QVERIFY(!QFile::exists(folder_->filePath("missing/quarn.log")));
}

QTEST_GUILESS_MAIN(tst_FailureLog)
#include "tst_failure_log.moc"
