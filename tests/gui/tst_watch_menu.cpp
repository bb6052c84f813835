// The other watches from the window: "新的监视", the other watches by route
// and "删除监视" in the context menu beside "价格走势", and the window brought
// forward when another start of its watch asks for it.

#include "support/files.h"
#include "support/test_window.h"

#include "core/alert_settings.h"
#include "core/gbk.h"
#include "core/watches.h"

#include <QLockFile>
#include <QMenu>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

// The context menu of the flight list as it opens.
QMenu *ContextMenu(WindowOnDoubles &w)
{
    QMenu *menu = Find<QMenu>(*w.window, "mnuPriceHistory");
    emit menu->aboutToShow();
    return menu;
}

// Its entries, separators as "-", the removal submenu as "删除监视[…]".
QStringList Entries(QMenu *menu)
{
    QStringList entries;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            entries << "-";
        else if (action->menu())
            entries << action->text() + "[" + Entries(action->menu()).join(", ") + "]";
        else
            entries << action->text();
    }
    return entries;
}

QAction *Entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction *inner = Entry(action->menu(), text))
                return inner;
    }
    return nullptr;
}

QByteArray SavedRoute(const QString &from, const QString &to, const QString &date)
{
    return ToGbk("Date: " + date + "\r\nFrom: " + from + "\r\nTo: " + to + "\r\n");
}

} // namespace

class tst_WatchMenu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void besideThePriceHistory();
    void otherWatchesByRoute();
    void removal_data();
    void removal();
    void comeForward_data();
    void comeForward();

private:
    QTemporaryDir home_;
};

void tst_WatchMenu::initTestCase()
{
    // The trash of this test's own desktop.
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
}

void tst_WatchMenu::init()
{
    QDir(home_.filePath("data/Trash")).removeRecursively();
}

void tst_WatchMenu::besideThePriceHistory()
{
    TestWindow w;
    w->startUp();
    QMenu *menu = ContextMenu(w);
    QCOMPARE(Entries(menu), (QStringList{u"价格走势"_qs, u"提醒方式…"_qs, "-", u"新的监视"_qs, "-", u"删除监视[]"_qs}));
    QVERIFY(!Find<QMenu>(*w.window, "mnuRemoveWatch")->isEnabled());

    Find<QAction>(*w.window, "actNewWatch")->trigger();
    QCOMPARE(w.watches.newWatches, 1);
    QVERIFY(w.watches.opened.isEmpty());
}

// Each other watch is listed by the route its log.dat names, the window's own
// watch never; the list is read again each time the menu opens.
void tst_WatchMenu::otherWatchesByRoute()
{
    TestWindow w;
    WriteRaw(w.root.filePath("program/log.dat"), SavedRoute(u"广州"_qs, u"成都"_qs, "2027-1-5"));
    WriteRaw(w.root.filePath("program/quarn-watch-2/log.dat"), SavedRoute(u"北京"_qs, u"上海"_qs, "2026-12-20"));
    w.services.paths.watchName = "2";
    MainWindow second(SiteConfig::fixture(8080), w.services);
    second.startUp();
    QCOMPARE(Find<QLineEdit>(second, "txtFromCity")->text(), u"北京"_qs);

    QMenu *menu = Find<QMenu>(second, "mnuPriceHistory");
    emit menu->aboutToShow();
    QCOMPARE(Entries(menu), (QStringList{u"价格走势"_qs, u"提醒方式…"_qs, "-", u"新的监视"_qs, u"广州 → 成都 1月5日"_qs,
                                         "-", u"删除监视[]"_qs}));
    Entry(menu, u"广州 → 成都 1月5日"_qs)->trigger();
    QCOMPARE(w.watches.opened, QStringList{""});

    QCOMPARE(CreateWatch(w.services.paths.programPath, w.services.paths.stateHome), QString("3"));
    emit menu->aboutToShow();
    QCOMPARE(Entries(menu), (QStringList{u"价格走势"_qs, u"提醒方式…"_qs, "-", u"新的监视"_qs, u"广州 → 成都 1月5日"_qs,
                                         u"监视 3"_qs, "-", u"删除监视[监视 3]"_qs}));
    Entry(menu, u"监视 3"_qs)->trigger();
    QCOMPARE(w.watches.opened, (QStringList{"", "3"}));
}

// A further watch goes to the trash after a question, and only while no
// program runs on it; the first watch is never offered. What the watch
// kept outside its folder goes with it: its start-at-login entry, which
// would bring it back as an empty window at the next login, and its mail
// password, which a later watch of its name would take over.
void tst_WatchMenu::removal_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("storeAway"); // the secret service does not answer
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("message");
    QTest::newRow("confirmed") << true << false << false << true << "";
    QTest::newRow("declined") << false << false << false << false << "";
    QTest::newRow("running elsewhere") << true << true << false << false
                                       << u"监视“北京 → 上海 12月20日”正在运行，请先关闭它的窗口。"_qs;
    QTest::newRow("confirmed, the secret service away")
        << true << false << true << true
        << u"监视“北京 → 上海 12月20日”已移到回收站，但它的邮件密码没能从桌面的密码保管服务中删除：服务没有回应"_qs;
}

void tst_WatchMenu::removal()
{
    QFETCH(bool, confirmed);
    QFETCH(bool, running);
    QFETCH(bool, storeAway);
    QFETCH(bool, removed);
    QFETCH(QString, message);

    TestWindow w;
    const QString folder = w.root.filePath("program/quarn-watch-2");
    WriteRaw(folder + "/log.dat", SavedRoute(u"北京"_qs, u"上海"_qs, "2026-12-20"));
    AlertSettings mail;
    mail.mailServer = "smtp.example.org";
    mail.mailUser = "watcher@example.org";
    mail.mailRecipient = "watcher@example.org";
    QVERIFY(AlertSettingsFile::inFolder(folder).save(mail).ok());
    // The watch's own window set it to start at login and kept its mail password.
    QString entry;
    QString passwordKey;
    {
        DesktopPaths paths = w.services.paths;
        paths.watchName = "2";
        Services services = w.services;
        services.paths = paths;
        MainWindow second(SiteConfig::fixture(8080), services);
        second.startUp();
        Find<QCheckBox>(second, "Check1")->setChecked(true);
        entry = AutoStartEntry(paths.configHome, paths.programPath, "2").path();
        passwordKey = WatchInternals::secretKey(WatchInternals::controller(second), "email");
    }
    QVERIFY(QFileInfo::exists(entry));
    w.memorySecrets.kept.insert(passwordKey, "secret");
    // The first watch's entry and password are not the removed watch's.
    QVERIFY(w.autoStart().set().ok());
    const QString firstKey = WatchInternals::secretKey(w.watch(), "email");
    w.memorySecrets.kept.insert(firstKey, "first");
    if (storeAway)
        w.memorySecrets.unavailable = u"服务没有回应"_qs;

    QLockFile lock(StateLockPath(folder));
    if (running)
        QVERIFY(lock.tryLock(0));
    w->startUp();
    w.messages.answer = confirmed;

    QMenu *menu = ContextMenu(w);
    QCOMPARE(Entries(menu).last(), u"删除监视[北京 → 上海 12月20日]"_qs);
    Find<QAction>(*w.window, "actRemoveWatch")->trigger();
    QCOMPARE(w.messages.asked, QStringList{u"删除监视“北京 → 上海 12月20日”？它的记录将移到回收站。"_qs});
    QCOMPARE(QFileInfo::exists(folder + "/log.dat"), !removed);
    QTRY_COMPARE(w.messages.shown, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(QFileInfo::exists(home_.filePath("data/Trash/files/quarn-watch-2/log.dat")), removed);
    QVERIFY(QFileInfo::exists(w.root.filePath("program/log.dat")));
    QCOMPARE(QFileInfo::exists(entry), !removed);
    if (!storeAway)
        QTRY_COMPARE(w.memorySecrets.kept.contains(passwordKey), !removed);
    QVERIFY(QFileInfo::exists(w.autoStart().path()));
    QVERIFY(w.memorySecrets.kept.contains(firstKey));

    emit menu->aboutToShow();
    QCOMPARE(Entries(menu).contains(u"北京 → 上海 12月20日"_qs), !removed);
}

// A second start of the watch brings the window back as a click on the tray
// icon does: out of the notification area, raised and activated.
void tst_WatchMenu::comeForward_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("minimised into the notification area") << true;
    QTest::newRow("behind another window") << false;
}

void tst_WatchMenu::comeForward()
{
    QFETCH(bool, minimised);
    TestWindow w;
    w->startUp();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    if (minimised) {
        w->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(w.tray.visible);
    }

    w->comeForward();
    QTRY_VERIFY(w->isActiveWindow());
    QVERIFY(w->isVisible());
    QVERIFY(!(w->windowState() & Qt::WindowMinimized));
    QVERIFY(!w.tray.visible);
}

QTEST_MAIN(tst_WatchMenu)
#include "tst_watch_menu.moc"
