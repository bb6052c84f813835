// One program per watch: the lock in the state folder and the hand-over to
// the program that holds it. The second start runs on a thread of its own,
// as it would in a process of its own, while the first answers on the
// test's event loop.

#include "app/watch_owner.h"
#include "core/watches.h"
#include "support/files.h"

#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// What a start on the folder gets, while this thread's event loop runs.
WatchOwner::Claim ClaimElsewhere(const QString &stateFolder)
{
    std::atomic<int> claim{-1};
    std::thread start([&] { claim = int(WatchOwner(stateFolder).claim()); });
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
    void watchesApartRunApart();
    void lockOfAGoneProgramIsTakenOver();
    void lockWithoutAnAnswer();
    void noFolderNoLock();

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

void tst_WatchOwner::watchesApartRunApart()
{
    QTemporaryDir root;
    WatchOwner first(root.filePath("quarn"));
    WatchOwner second(root.filePath("quarn-watch-2"));
    QSignalSpy forward(&first, &WatchOwner::comeForwardRequested);
    QCOMPARE(first.claim(), WatchOwner::Claim::Owned);
    QCOMPARE(second.claim(), WatchOwner::Claim::Owned);
    QVERIFY(WatchOwner::serverName(root.filePath("quarn")) != WatchOwner::serverName(root.filePath("quarn-watch-2")));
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
    WriteRaw(WatchOwner::serverName(folder), "a socket left behind");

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

QTEST_GUILESS_MAIN(tst_WatchOwner)
#include "tst_watch_owner.moc"
