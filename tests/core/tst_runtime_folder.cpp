// The folder where a user's programs meet: private to the user, wherever
// the desktop does or does not give a runtime folder.

#include "core/runtime_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quarn;

class tst_RuntimeFolder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void folder_data();
    void folder();
    void socketAddressLength();

private:
    std::unique_ptr<QTemporaryDir> root_;
};

namespace {

void MakeFolder(const QString &path, int mode)
{
    QVERIFY(QDir().mkpath(path));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

int ModeOf(const QString &path)
{
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

void tst_RuntimeFolder::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    // Qt's own fallback goes under the temporary folder: this test's.
    qputenv("TMPDIR", root_->filePath("tmp").toUtf8());
    QVERIFY(QDir().mkpath(root_->filePath("tmp")));
}

void tst_RuntimeFolder::cleanup()
{
    qunsetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
}

void tst_RuntimeFolder::folder_data()
{
    // desktop: "" for no XDG_RUNTIME_DIR, else its mode; existing: the mode
    // of a "quarn" folder already there (0 for none, -1 for a link to a folder).
    QTest::addColumn<int>("desktopMode");
    QTest::addColumn<int>("existing");
    QTest::addColumn<QString>("expectedUnder"); // "desktop", "fallback" or "" for a refusal

    QTest::newRow("desktop folder: made inside it") << 0700 << 0 << "desktop";
    QTest::newRow("desktop folder: one there already") << 0700 << 0700 << "desktop";
    QTest::newRow("no desktop folder: Qt's private one") << -1 << 0 << "fallback";
    QTest::newRow("desktop folder others may enter: Qt's private one") << 0755 << 0 << "fallback";
    QTest::newRow("one there that others may enter: refused") << 0700 << 0755 << "";
    QTest::newRow("a link where the folder goes: refused") << 0700 << -1 << "";
}

void tst_RuntimeFolder::folder()
{
    QFETCH(int, desktopMode);
    QFETCH(int, existing);
    QFETCH(QString, expectedUnder);

    const QString desktop = root_->filePath("runtime");
    if (desktopMode >= 0) {
        MakeFolder(desktop, desktopMode);
        qputenv("XDG_RUNTIME_DIR", desktop.toUtf8());
    }
    const QString inDesktop = QDir(desktop).filePath("quarn");
    if (existing > 0)
        MakeFolder(inDesktop, existing);
    if (existing < 0) {
        MakeFolder(root_->filePath("elsewhere"), 0700);
        QVERIFY(QFile::link(root_->filePath("elsewhere"), inDesktop));
    }

    if (desktopMode != 0700)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QStandardPaths: .*"));
    const RuntimeFolder folder = UserRuntimeFolder();
    if (expectedUnder.isEmpty()) {
        QVERIFY(!folder.ok());
        QVERIFY2(folder.problem.contains(inDesktop), qPrintable(folder.problem));
        QCOMPARE(ModeOf(root_->filePath("elsewhere")) & 0777, existing < 0 ? 0700 : 0);
        return;
    }
    QVERIFY2(folder.ok(), qPrintable(folder.problem));
    const QString base = expectedUnder == "desktop" ? desktop : root_->filePath("tmp");
    QVERIFY2(folder.path.startsWith(QFileInfo(base).absoluteFilePath() + '/'), qPrintable(folder.path));
    QCOMPARE(QFileInfo(folder.path).fileName(), QString("quarn"));
    QCOMPARE(ModeOf(folder.path), 0700);
}

void tst_RuntimeFolder::socketAddressLength()
{
    QVERIFY(FitsSocketAddress(QString(107, 'a')));
    QVERIFY(!FitsSocketAddress(QString(108, 'a')));
    // Bytes count, not characters: a Chinese name takes three each.
    QVERIFY(!FitsSocketAddress(QString(36, QChar(0x5317))));
}

QTEST_GUILESS_MAIN(tst_RuntimeFolder)
#include "tst_runtime_folder.moc"
