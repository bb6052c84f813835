// One program per watch: the lock in the state folder and the hand-over to
// the program that holds it, over a socket in a folder of the user's own.
// The second start runs on a thread of its own, as it would in a process of
// its own, while the first answers on the test's event loop.

#include "app/watch_owner.h"
#include "core/watches.h"
#include "support/files.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// What a start on the folder gets, while this thread's event loop runs.
WatchOwner::Claim ClaimElsewhere(const QString &stateFolder, WatchOwner::Mode mode = WatchOwner::Mode::Window)
{
    std::atomic<int> claim{-1};
    std::thread start([&] { claim = int(WatchOwner(stateFolder, mode).claim()); });
    const bool answered = QTest::qWaitFor([&] { return claim != -1; }, 10000);
    start.join();
    return answered ? WatchOwner::Claim(claim.load()) : WatchOwner::Claim::Unreachable;
}

} // namespace

class tst_WatchOwner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartHandsOver();
    void watchWithoutAWindowIsNotHandedOver_data();
    void watchWithoutAWindowIsNotHandedOver();
    void watchesApartRunApart();
    void lockOfAGoneProgramIsTakenOver();
    void lockWithoutAnAnswer();
    void noFolderNoLock();
    void socketInAFolderOfTheUsersOwn_data();
    void socketInAFolderOfTheUsersOwn();
    void watchThatCannotListen_data();
    void watchThatCannotListen();

private:
    QTemporaryDir runtime_;
};

void tst_WatchOwner::initTestCase()
{
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
}

void tst_WatchOwner::secondStartHandsOver()
{
    QTemporaryDir root;
    const QString folder = root.filePath("state/quarn");
    WatchOwner first(folder);
    QSignalSpy forward(&first, &WatchOwner::comeForwardRequested);
    QCOMPARE(first.claim(), WatchOwner::Claim::Owned);
    QVERIFY(QFile::exists(StateLockPath(folder)));

    QCOMPARE(ClaimElsewhere(folder), WatchOwner::Claim::HandedOver);
    QCOMPARE(forward.count(), 1);
    QCOMPARE(ClaimElsewhere(folder), WatchOwner::Claim::HandedOver);
    QCOMPARE(forward.count(), 2);
    // The folder reached another way is the same watch.
    QCOMPARE(ClaimElsewhere(root.filePath("state/../state/quarn/")), WatchOwner::Claim::HandedOver);
    QCOMPARE(forward.count(), 3);
}

void tst_WatchOwner::watchWithoutAWindowIsNotHandedOver_data()
{
    QTest::addColumn<WatchOwner::Mode>("running");
    QTest::addColumn<WatchOwner::Mode>("second");
    QTest::addColumn<WatchOwner::Claim>("claim");
    QTest::addColumn<int>("comeForward");
    using Mode = WatchOwner::Mode;
    using Claim = WatchOwner::Claim;
    QTest::newRow("window, then window") << Mode::Window << Mode::Window << Claim::HandedOver << 1;
    QTest::newRow("no window, then window") << Mode::Headless << Mode::Window << Claim::RunsHeadless << 0;
    QTest::newRow("no window, then no window") << Mode::Headless << Mode::Headless << Claim::Running << 0;
    QTest::newRow("window, then no window") << Mode::Window << Mode::Headless << Claim::Running << 0;
}

// A watch with no window has nothing to bring forward, and a start with no
// window raises nobody's: each later start is told the watch runs, and the
// running one goes on as it was.
void tst_WatchOwner::watchWithoutAWindowIsNotHandedOver()
{
    QFETCH(WatchOwner::Mode, running);
    QFETCH(WatchOwner::Mode, second);
    QFETCH(WatchOwner::Claim, claim);
    QFETCH(int, comeForward);
    QTemporaryDir root;
    const QString folder = root.filePath("state/quarn");
    WatchOwner first(folder, running);
    QSignalSpy forward(&first, &WatchOwner::comeForwardRequested);
    QCOMPARE(first.claim(), WatchOwner::Claim::Owned);
    QCOMPARE(ClaimElsewhere(folder, second), claim);
    QCOMPARE(forward.count(), comeForward);
    QVERIFY(QFile::exists(StateLockPath(folder)));
}

void tst_WatchOwner::watchesApartRunApart()
{
    QTemporaryDir root;
    WatchOwner first(root.filePath("quarn"));
    WatchOwner second(root.filePath("quarn-watch-2"));
    QSignalSpy forward(&first, &WatchOwner::comeForwardRequested);
    QCOMPARE(first.claim(), WatchOwner::Claim::Owned);
    QCOMPARE(second.claim(), WatchOwner::Claim::Owned);
    QVERIFY(WatchOwner::serverName(root.filePath("quarn")).value !=
            WatchOwner::serverName(root.filePath("quarn-watch-2")).value);
    QCOMPARE(forward.count(), 0);
}

// A lock whose program is gone (killed: it never removed its lock or its
// socket) is taken over at once, whatever its age.
void tst_WatchOwner::lockOfAGoneProgramIsTakenOver()
{
    QTemporaryDir root;
    const QString folder = root.filePath("quarn");
    QVERIFY(QDir().mkpath(folder));
    // A program that takes the lock and dies without a word.
    const pid_t gone = ::fork();
    QVERIFY(gone >= 0);
    if (gone == 0) {
        QLockFile lock(StateLockPath(folder));
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = -1;
    QCOMPARE(::waitpid(gone, &status, 0), gone);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(ReadAll(StateLockPath(folder)).split('\n').value(0).toLongLong(), qint64(gone));
    WriteRaw(WatchOwner::serverName(folder).value, "a socket left behind");

    WatchOwner next(folder);
    QSignalSpy forward(&next, &WatchOwner::comeForwardRequested);
    QCOMPARE(next.claim(), WatchOwner::Claim::Owned);
    QCOMPARE(ReadAll(StateLockPath(folder)).split('\n').value(0).toLongLong(), QCoreApplication::applicationPid());
    QCOMPARE(ClaimElsewhere(folder), WatchOwner::Claim::HandedOver);
    QCOMPARE(forward.count(), 1);
}

// A lock held by a live program that does not listen: the start does not run
// a second program on the state, and says the watch did not answer.
void tst_WatchOwner::lockWithoutAnAnswer()
{
    QTemporaryDir root;
    const QString folder = root.filePath("quarn");
    QVERIFY(QDir().mkpath(folder));
    QLockFile silent(StateLockPath(folder));
    QVERIFY(silent.tryLock(0));
    QCOMPARE(ClaimElsewhere(folder), WatchOwner::Claim::Unreachable);
    QVERIFY(silent.isLocked());
}

void tst_WatchOwner::noFolderNoLock()
{
    QTemporaryDir root;
    WriteRaw(root.filePath("plain"), "x");
    QCOMPARE(WatchOwner(root.filePath("plain/quarn")).claim(), WatchOwner::Claim::Unguarded);
    QCOMPARE(ReadAll(root.filePath("plain")), QByteArray("x"));
}

// The socket lies in a folder only this user may enter, also where the
// desktop names no runtime folder: never in a shared folder such as /tmp,
// where another user could listen first and pose as the running watch.
void tst_WatchOwner::socketInAFolderOfTheUsersOwn_data()
{
    QTest::addColumn<bool>("desktopFolder"); // XDG_RUNTIME_DIR is set
    QTest::newRow("the desktop's runtime folder") << true;
    QTest::newRow("no runtime folder") << false;
}

void tst_WatchOwner::socketInAFolderOfTheUsersOwn()
{
    QFETCH(bool, desktopFolder);
    QTemporaryDir root;
    // A shared temporary folder, as /tmp is.
    const QString shared = root.filePath("tmp");
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    qputenv("TMPDIR", QFile::encodeName(shared));
    const auto restore = qScopeGuard([this] {
        qunsetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    });
    if (!desktopFolder) {
        qunsetenv("XDG_RUNTIME_DIR");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QStandardPaths: XDG_RUNTIME_DIR not set.*"));
    }

    const QString folder = root.filePath("state/quarn");
    WatchOwner first(folder);
    QCOMPARE(first.claim(), WatchOwner::Claim::Owned);
    QCOMPARE(first.reachable().problem, QString());
    const QString socket = WatchOwner::serverName(folder).value;
    QVERIFY2(QDir::isAbsolutePath(socket), qPrintable(socket));
    QVERIFY(QFileInfo(socket).exists());
    struct stat parent = {};
    QCOMPARE(::lstat(QFile::encodeName(QFileInfo(socket).absolutePath()).constData(), &parent), 0);
    QVERIFY(S_ISDIR(parent.st_mode));
    QCOMPARE(int(parent.st_mode & 0777), 0700);
    QCOMPARE(parent.st_uid, ::geteuid());
    if (desktopFolder)
        QVERIFY(socket.startsWith(runtime_.path() + '/'));
    QCOMPARE(ClaimElsewhere(folder), WatchOwner::Claim::HandedOver);
}

// A watch that cannot listen runs, and says why later starts cannot reach
// it; a later start then says the watch does not answer, and never hands
// over to a socket in a folder it cannot trust.
void tst_WatchOwner::watchThatCannotListen_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a runtime folder others may enter") << "open folder";
    QTest::newRow("a folder where the socket goes") << "folder in the way";
}

void tst_WatchOwner::watchThatCannotListen()
{
    QFETCH(QString, obstacle);
    QTemporaryDir root;
    const QString folder = root.filePath("quarn");
    const QString socket = WatchOwner::serverName(folder).value;
    const QString runtimeFolder = QFileInfo(socket).absolutePath();
    // Someone listens where the socket would be.
    QLocalServer stranger;
    int strangerCalls = 0;
    connect(&stranger, &QLocalServer::newConnection, this, [&] {
        ++strangerCalls;
        QLocalSocket *call = stranger.nextPendingConnection();
        call->write("done\n");
        call->flush();
    });
    if (obstacle == "open folder") {
        QVERIFY(stranger.listen(socket));
        QVERIFY(::chmod(QFile::encodeName(runtimeFolder).constData(), 0755) == 0);
    } else {
        QVERIFY(QDir().mkpath(socket));
    }
    const auto restore = qScopeGuard([&] {
        ::chmod(QFile::encodeName(runtimeFolder).constData(), 0700);
        QDir(socket).removeRecursively();
    });

    WatchOwner first(folder);
    QSignalSpy forward(&first, &WatchOwner::comeForwardRequested);
    QCOMPARE(first.claim(), WatchOwner::Claim::Owned);
    QVERIFY2(first.reachable().problem.contains(obstacle == "open folder" ? runtimeFolder : socket),
             qPrintable(first.reachable().problem));
    QCOMPARE(ClaimElsewhere(folder), WatchOwner::Claim::Unreachable);
    QCOMPARE(strangerCalls, 0);
    QCOMPARE(forward.count(), 0);
    QVERIFY(QFileInfo(StateLockPath(folder)).exists());
}

QTEST_GUILESS_MAIN(tst_WatchOwner)
#include "tst_watch_owner.moc"
