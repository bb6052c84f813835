// The real program under a real X server: a logout or a kill saves the state
// like a normal close does, and a window is never opened on a watch that
// runs with no window.

#include "app/watch_owner.h"
#include "core/autostart_entry.h"
#include "support/program_environment.h"
#include "support/real_program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

class tst_ProcessX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void terminationSavesState_data();
    void terminationSavesState();
    void whatWentWrongIsKeptBesideTheWatch();
    void noWindowOnAWatchRunWithoutOne();
};

void tst_ProcessX11::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (the test script runs the suite under xvfb-run)");
}

void tst_ProcessX11::terminationSavesState_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_ProcessX11::terminationSavesState()
{
    QFETCH(int, signalNumber);
    QTemporaryDir root;
    // A copy of its own: the state file lives beside the program.
    QDir(root.path()).mkpath("program");
    const QString program = root.filePath("program/quarn");
    QVERIFY(QFile::copy(QUARN_PROGRAM, program));
    const QString stateFile = root.filePath("program/log.dat");
    // A saved route that the next exit must write back.
    QFile seed(stateFile);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    const QByteArray date = QByteArray::number(QDate::currentDate().year() + 1) + "-05-09";
    seed.write("Date: " + date + "\r\nFrom: \xb1\xb1\xbe\xa9\r\nTo: \xc8\xfd\xd1\xc7\r\nPrice: 530\r\n");
    seed.close();

    // A start-at-login entry of a copy elsewhere, which start-up takes over.
    const quarn::AutoStartEntry autoStart(root.filePath("config"), program);
    QVERIFY(quarn::AutoStartEntry(root.filePath("config"), "/elsewhere/quarn").set().ok());

    QProcess quarn;
    quarn.setProcessEnvironment(quarn::test::ProgramEnvironment(root));
    quarn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quarn.start(program, {});
    QVERIFY(quarn.waitForStarted());
    // The window's start-up has run once the entry names this copy.
    QTRY_COMPARE_WITH_TIMEOUT(autoStart.program(), program, 60000);
    QTest::qWait(500);

    ::kill(pid_t(quarn.processId()), signalNumber);
    QVERIFY(quarn.waitForFinished(30000));
    QCOMPARE(quarn.exitStatus(), QProcess::NormalExit);

    QFile saved(stateFile);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray content = saved.readAll();
    QVERIFY2(
        content.startsWith("Date: " + date + "\r\nFrom: \xb1\xb1\xbe\xa9\r\nTo: \xc8\xfd\xd1\xc7\r\nPrice: 530\r\n"),
        content.constData());
    QVERIFY(content.contains("Finterval: 3"));
    QVERIFY(QFile::exists(root.filePath("home/Desktop/Veyo特价机票.desktop")));
}

void tst_ProcessX11::whatWentWrongIsKeptBesideTheWatch()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("program");
    const QString program = root.filePath("program/quarn");
    QVERIFY(QFile::copy(QUARN_PROGRAM, program));
    // A state file that can be neither read nor written, not even by root.
    QVERIFY(QDir(root.path()).mkpath("program/log.dat"));
    const quarn::AutoStartEntry autoStart(root.filePath("config"), program);
    QVERIFY(quarn::AutoStartEntry(root.filePath("config"), "/elsewhere/quarn").set().ok());

    QProcess quarn;
    quarn.setProcessEnvironment(quarn::test::ProgramEnvironment(root));
    quarn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quarn.start(program, {});
    QVERIFY(quarn.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(autoStart.program(), program, 60000);
    ::kill(pid_t(quarn.processId()), SIGTERM);
    QVERIFY(quarn.waitForFinished(30000));

    // What the user was told of the state that could not be kept is in the
    // watch's log, with its time.
    QFile log(root.filePath("program/quarn.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY2(text.contains(QStringLiteral("Quarn 无法保存监视设置")) && text.contains(root.filePath("program/log.dat")),
             qPrintable(text));
    QVERIFY(QDateTime::fromString(text.left(19), "yyyy-MM-dd HH:mm:ss").isValid());
}

// The watch runs with no window (here, this test holds it as such a program
// does): a window started on it says so in a box and on standard error,
// and ends with status 1 once the box is closed.
void tst_ProcessX11::noWindowOnAWatchRunWithoutOne()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool (the test script installs it)");
    QTemporaryDir root;
    QDir(root.path()).mkpath("program");
    const QString program = root.filePath("program/quarn");
    QVERIFY(QFile::copy(QUARN_PROGRAM, program));
    const QProcessEnvironment env = quarn::test::ProgramEnvironment(root);
    qputenv("XDG_RUNTIME_DIR", env.value("XDG_RUNTIME_DIR").toLocal8Bit());
    quarn::WatchOwner headless(root.filePath("program"), quarn::WatchOwner::Mode::Headless);
    QCOMPARE(headless.claim(), quarn::WatchOwner::Claim::Owned);

    QProcess quarn;
    const auto cleanUp = qScopeGuard([&quarn] {
        quarn.kill();
        quarn.waitForFinished();
    });
    quarn.setProcessEnvironment(env);
    quarn.start(program, {});
    QVERIFY(quarn.waitForStarted());
    QString err;
    connect(&quarn, &QProcess::readyReadStandardError, this,
            [&] { err += QString::fromLocal8Bit(quarn.readAllStandardError()); });
    QTRY_VERIFY_WITH_TIMEOUT(err.contains(u"此监视已在没有窗口的模式下运行"_qs), 60000);
    QVERIFY2(err.contains(root.filePath("program")), qPrintable(err));

    // The box that says the same; closing it ends the program.
    const QString box = quarn::test::RunTool("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                                                         QString::number(quarn.processId()), "--name", "Quarn"})
                            .section('\n', 0, 0);
    QVERIFY2(!box.isEmpty(), "no message box showed");
    quarn::test::RunTool("xdotool", {"windowfocus", "--sync", box, "key", "Return"});
    QVERIFY(quarn.waitForFinished(30000));
    QCOMPARE(quarn.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quarn.exitCode(), 1);
    // No window of the watch: its state is the one the running program keeps.
    QVERIFY(!QFile::exists(root.filePath("program/log.dat")));
}

QTEST_GUILESS_MAIN(tst_ProcessX11)
#include "tst_process_x11.moc"
