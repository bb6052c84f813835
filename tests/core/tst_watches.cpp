// Several watches of one program: their names, where their folders go, how
// they are listed and made, and how one is removed.

#include "core/gbk.h"
#include "core/watches.h"
#include "support/files.h"
#include "support/ordinary_user.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quarn;
using namespace quarn::test;

class tst_Watches : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void watchNames_data();
    void watchNames();
    void newWatchesAndTheirList_data();
    void newWatchesAndTheirList();
    void noFolderForANewWatch();
    void removal();

private:
    QTemporaryDir home_;
};

void tst_Watches::initTestCase()
{
    // The trash of this test's own desktop.
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
}

void tst_Watches::watchNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("number") << "2" << true;
    QTest::newRow("Chinese") << u"北京上海"_qs << true;
    QTest::newRow("dash and underscore") << "work_trip-2" << true;
    QTest::newRow("32 characters") << QString(32, 'a') << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("33 characters") << QString(33, 'a') << false;
    QTest::newRow("leading dash: an option") << "-x" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("folder separator") << "a/b" << false;
    QTest::newRow("parent folder") << ".." << false;
    QTest::newRow("dot") << "a.b" << false;
}

void tst_Watches::watchNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(IsWatchName(name), valid);
}

// New watches take the lowest free number from 2 and a folder beside the
// first watch's; the list shows the first watch, then the others in order,
// each by the route its log.dat names. Folders of other programs and names
// no watch may have are not watches.
void tst_Watches::newWatchesAndTheirList_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("first");   // the first watch's folder
    QTest::addColumn<QString>("further"); // where further watches' folders go
    QTest::newRow("installed") << true << "state/quarn"
                               << "state";
    QTest::newRow("copy in a folder of its own") << false << "program"
                                                 << "program";
}

void tst_Watches::newWatchesAndTheirList()
{
    QFETCH(bool, installed);
    QFETCH(QString, first);
    QFETCH(QString, further);
    QTemporaryDir root;
    QDir(root.path()).mkpath("program");
    const QString program = root.filePath("program/quarn");
    const QString stateHome = root.filePath("state");
    const QString installFolder = installed ? root.filePath("program") : root.filePath("usr/bin");

    QCOMPARE(WatchesFolder(program, stateHome, installFolder), root.filePath(further));
    QCOMPARE(CreateWatch(program, stateHome, installFolder), QString("2"));
    QCOMPARE(CreateWatch(program, stateHome, installFolder), QString("3"));
    QVERIFY(QDir(root.filePath(further)).rmdir("quarn-watch-2"));
    QCOMPARE(CreateWatch(program, stateHome, installFolder), QString("2")); // a removed number is free again
    QVERIFY(QDir(root.filePath(further)).mkdir("quarn-watch-10"));
    QVERIFY(QDir(root.filePath(further)).mkdir(u"quarn-watch-北京"_qs));
    QVERIFY(QDir(root.filePath(further)).mkdir("quarn-watch-a b"));    // no watch name
    QVERIFY(QDir(root.filePath(further)).mkdir("quarn-demo-watch-4")); // the demo's
    WriteRaw(root.filePath(further) + "/quarn-watch-5", "a file");
    WriteRaw(root.filePath(further) + "/quarn-watch-3/log.dat",
             ToGbk(u"Date: 2026-12-20\r\nFrom: 北京\r\nTo: 上海\r\nPrice: 530\r\n"_qs));
    WriteRaw(root.filePath(first) + "/log.dat", ToGbk(u"Date: 2027-1-5\r\nFrom: 广州\r\nTo: 成都\r\n"_qs));

    QStringList listed;
    for (const WatchListing &watch : ListWatches(program, stateHome, installFolder)) {
        listed << watch.name + "|" + watch.caption;
        QCOMPARE(watch.stateFolder, StateFolder(program, stateHome, watch.name, installFolder));
    }
    QCOMPARE(listed, (QStringList{u"|广州 → 成都 1月5日"_qs, u"2|监视 2"_qs, u"3|北京 → 上海 12月20日"_qs,
                                  u"10|监视 10"_qs, u"北京|监视 北京"_qs}));
    QCOMPARE(StateFolder(program, stateHome, "", installFolder), root.filePath(first));
    QCOMPARE(StateFolder(program, stateHome, "3", installFolder), root.filePath(further) + "/quarn-watch-3");
}

void tst_Watches::noFolderForANewWatch()
{
    QTemporaryDir root;
    // A "state home" that is a plain file: the installed program has nowhere to put a watch.
    WriteRaw(root.filePath("state"), "x");
    QDir(root.path()).mkpath("usr/bin");
    QCOMPARE(CreateWatch(root.filePath("usr/bin/quarn"), root.filePath("state"), root.filePath("usr/bin")), QString());
    QCOMPARE(ReadAll(root.filePath("state")), QByteArray("x"));
}

// A watch leaves for the desktop's trash, never deleted, and only while no
// program runs on it; the first watch is never removed.
void tst_Watches::removal()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("program");
    const QString program = root.filePath("program/quarn");
    const QString stateHome = root.filePath("state");
    WriteRaw(root.filePath("program/log.dat"), "Date: 2026-12-20\r\n");
    QCOMPARE(CreateWatch(program, stateHome), QString("2"));
    const QList<WatchListing> watches = ListWatches(program, stateHome);
    QCOMPARE(watches.size(), 2);
    const WatchListing &second = watches.at(1);
    WriteRaw(second.stateFolder + "/log.dat", "Date: 2026-12-21\r\n");

    {
        QLockFile running(StateLockPath(second.stateFolder));
        QVERIFY(running.tryLock(0));
        QCOMPARE(RemoveWatch(second), Removal::Running);
        QVERIFY(QFile::exists(second.stateFolder + "/log.dat"));
    }
    QCOMPARE(RemoveWatch(watches.at(0)), Removal::Failed);
    QCOMPARE(ReadAll(root.filePath("program/log.dat")), QByteArray("Date: 2026-12-20\r\n"));

    QCOMPARE(RemoveWatch(second), Removal::Removed);
    QVERIFY(!QFileInfo::exists(second.stateFolder));
    QCOMPARE(ReadAll(home_.filePath("data/Trash/files/quarn-watch-2/log.dat")), QByteArray("Date: 2026-12-21\r\n"));
    QCOMPARE(ListWatches(program, stateHome).size(), 1);
    QCOMPARE(RemoveWatch(second), Removal::Failed); // gone already
}

QTEST_GUILESS_MAIN(tst_Watches)
#include "tst_watches.moc"
