// Start-up and shut-down of the main window: the state file, the autostart box,
// the partner captions, the launcher and the help window.

#include "support/files.h"
#include "support/test_window.h"

#include "core/autostart_entry.h"
#include "core/desktop_entry.h"
#include "core/desktop_launcher.h"
#include "core/gbk.h"
#include "core/help_text.h"
#include "core/settings_file.h"
#include "gui/help_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace quarn;
using namespace quarn::test;

// Qt Test case for startUp, close and shutDown of MainWindow. initTestCase points HOME and the XDG
// folders into home_, and cleanup deletes any help window a test leaves open.
class tst_Startup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void firstStart();
    void choiceLists_data();
    void choiceLists();
    void restoresSavedValues_data();
    void restoresSavedValues();
    void shutDownAndRestart();
    void shutDownEndsTheQuery_data();
    void shutDownEndsTheQuery();
    void unusableProgramFolder();
    void stateFolder_data();
    void stateFolder();
    void partnerCaptions_data();
    void partnerCaptions();
    void autoStartBox();
    void autoStartThatCannotBeWritten_data();
    void autoStartThatCannotBeWritten();
    void autoStartOfFurtherWatch();
    void noMachineSettings_data();
    void noMachineSettings();
    void helpWindow();
    void helpOutlivesMainWindow();

private:
    // Temporary home for the whole run; QTemporaryDir removes it when the test object goes.
    QTemporaryDir home_;
};

namespace {

// The state file expected when the program folder is writable: log.dat in the program folder under
// the TestWindow root.
QString LogFile(TestWindow &w)
{
    return w.root.filePath("program/log.dat");
}

// Reads the date through dateText so a TestWindow's window and a plain MainWindow are checked the
// same way.
QString ShownDate(MainWindow &w)
{
    return w.dateText();
}

// Looks among the top-level widgets because the help window has no parent; qobject_cast skips
// every widget that is not a HelpWindow.
QList<HelpWindow *> HelpWindows()
{
    QList<HelpWindow *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *help = qobject_cast<HelpWindow *>(w))
            found << help;
    return found;
}

} // namespace

// Runs once, before the first test; qputenv changes the process environment, so every later test
// sees the temporary folders.
void tst_Startup::initTestCase()
{
    // Nothing of the real desktop is read or changed.
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home_.filePath("runtime").toUtf8());
}

// Runs after each test. A help window can outlive its main window, so leftovers are deleted to
// keep the HelpWindows counts of the next test right.
void tst_Startup::cleanup()
{
    for (HelpWindow *help : HelpWindows())
        delete help;
}

// With no state file present, startUp writes one at once, and close writes it again with the
// current values.
void tst_Startup::firstStart()
{
    TestWindow w;
    w->startUp();

    // The file written by startUp holds only a quoted space and CRLF, with no keys.
    QCOMPARE(ReadAll(LogFile(w)), QByteArray("\" \"\r\n"));
    QCOMPARE(w.state().stateFile, LogFile(w));
    QVERIFY(w.browser.silent);

    QCOMPARE(w.edit("txtFromCity")->text(), QString());
    QCOMPARE(w.edit("txtToCity")->text(), QString());
    QCOMPARE(w.label("lblHistoryPrice")->text(), QString());
    QCOMPARE(w.edit("txtAlarmPrice")->text(), QString());
    // With nothing saved, the interval falls back to 3分钟.
    QCOMPARE(w.list("cboInterval")->currentText(), QStringLiteral("3分钟"));
    // The year list runs through next year, and today is shown.
    QCOMPARE(w.list("cboYear")->itemText(w.list("cboYear")->count() - 1), QString("2027"));
    QCOMPARE(ShownDate(*w.window), QString("2026-12-12"));
    QVERIFY(!w.checkBox("Check1")->isChecked());
    // An unchecked box goes with no autostart entry on disk.
    QVERIFY(!QFile::exists(w.autoStart().path()));
    QCOMPARE(
        w.label("lblMessage")->text(),
        QStringLiteral("使用方法：输入出发城市、到达城市并选择出发日期，点击查询按钮即可自动监视符合条件的特价机票"));
    QCOMPARE(w.button("cmdAli")->text(), QStringLiteral("阿里特价机票"));
    // Start-up never starts a watch.
    QVERIFY(w.browser.navigations.isEmpty());
    QVERIFY(!w.timer("Timer1")->isActive());
    QVERIFY(w.opener.opened.isEmpty());

    w->close();
    // Close writes Date and Finterval, each ending in CRLF; the empty cities and prices get no
    // lines.
    QCOMPARE(ReadAll(LogFile(w)), QByteArray("Date: 2026-12-12\r\nFinterval: 3\xb7\xd6\xd6\xd3\r\n"));
    // Close also places the desktop launcher.
    QVERIFY(QFile::exists(w.root.filePath("desktop/" + kLauncherFileName)));
}

// Expected items of the four lists: years from 2016 through the year after the pinned clock,
// months and days padded to two digits, and eleven intervals from 2 to 60 minutes.
void tst_Startup::choiceLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("items");
    QStringList years, months, days;
    for (int year = 2016; year <= 2027; ++year) // through next year
        years << QString::number(year);
    for (int month = 1; month <= 12; ++month)
        months << QString("%1").arg(month, 2, 10, QChar('0'));
    for (int day = 1; day <= 31; ++day)
        days << QString("%1").arg(day, 2, 10, QChar('0'));
    QTest::newRow("year") << "cboYear" << years;
    QTest::newRow("month") << "cboMonth" << months;
    QTest::newRow("day") << "cboDay" << days;
    QTest::newRow("interval") << "cboInterval"
                              << QStringList{"2分钟",  "3分钟",  "5分钟",  "10分钟", "15分钟", "20分钟",
                                             "25分钟", "30分钟", "40分钟", "50分钟", "60分钟"};
}

void tst_Startup::choiceLists()
{
    QFETCH(QString, list);
    QFETCH(QStringList, items);
    TestWindow w;
    QCOMPARE(w.list(qPrintable(list))->count(), 0); // filled at start-up, not before
    w->startUp();
    QStringList shown;
    for (int i = 0; i < w.list(qPrintable(list))->count(); ++i)
        shown << w.list(qPrintable(list))->itemText(i);
    QCOMPARE(shown, items);
}

// Each row is a raw state file and the six values startUp must show. A missing or unusable key
// falls back to empty text, 3分钟, or today's date.
void tst_Startup::restoresSavedValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected"); // from, to, history price, alarm, interval, date

    const QString today = "2026-12-12";
    QTest::newRow("full file")
        << ToGbk(u"Date: 2016-05-09\r\nFrom: 北京\r\nTo: 三亚\r\nPrice: 530\r\nAlarm: 600\r\nFinterval: 15分钟\r\n"_qs)
        << QStringList{u"北京"_qs, u"三亚"_qs, "530", "600", u"15分钟"_qs, "2016-05-09"};
    // Key names match in any case (FROM), and each value is trimmed and loses its 市 mark.
    QTest::newRow("city mark, any case, padding") << ToGbk(u"FROM:  北京市 \r\nTo: 三亚市\r\n"_qs)
                                                  << QStringList{u"北京"_qs, u"三亚"_qs, "", "", u"3分钟"_qs, today};
    // Only digits are kept from a price: 530元 gives 530, and 六百 has none, so the alarm stays
    // empty.
    QTest::newRow("digits taken out of prices")
        << ToGbk(u"Price: 530元\r\nAlarm: 六百\r\n"_qs) << QStringList{"", "", "530", "", u"3分钟"_qs, today};
    QTest::newRow("interval without digits")
        << ToGbk(u"Finterval: 分钟\r\n"_qs) << QStringList{"", "", "", "", u"3分钟"_qs, today};
    // 7分钟 is not an item of the interval list, so the default stays.
    QTest::newRow("interval the list lacks")
        << ToGbk(u"Finterval: 7分钟\r\n"_qs) << QStringList{"", "", "", "", u"3分钟"_qs, today};
    // 2016-02-31 is no calendar date, so today is shown.
    QTest::newRow("day that does not exist")
        << QByteArray("Date: 2016-02-31\r\n") << QStringList{"", "", "", "", u"3分钟"_qs, today};
    // Single-digit parts are accepted and shown padded: 2016-5-9 becomes 2016-05-09.
    QTest::newRow("one-digit month and day")
        << QByteArray("Date: 2016-5-9\r\n") << QStringList{"", "", "", "", u"3分钟"_qs, "2016-05-09"};
    QTest::newRow("empty date") << QByteArray("Date: --\r\n") << QStringList{"", "", "", "", u"3分钟"_qs, today};
    QTest::newRow("date not a date") << QByteArray("Date: tomorrow!\r\n")
                                     << QStringList{"", "", "", "", u"3分钟"_qs, today};
    // A one-character name such as 京 is dropped, while 三亚 on the next line is kept.
    QTest::newRow("one-character city is not restored")
        << ToGbk(u"From: 京\r\nTo: 三亚\r\n"_qs) << QStringList{"", u"三亚"_qs, "", "", u"3分钟"_qs, today};
}

void tst_Startup::restoresSavedValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);

    TestWindow w;
    // The bytes are put in place before startUp reads them.
    WriteRaw(LogFile(w), file);
    w->startUp();

    const QStringList shown{w.edit("txtFromCity")->text(),        w.edit("txtToCity")->text(),
                            w.label("lblHistoryPrice")->text(),   w.edit("txtAlarmPrice")->text(),
                            w.list("cboInterval")->currentText(), ShownDate(*w.window)};
    QCOMPARE(shown, expected);
    // Reading leaves the file as it was.
    QCOMPARE(ReadAll(LogFile(w)), file);
}

// Values entered in one run are written at close and read back by a second MainWindow built on the
// same services, and so on the same folder.
void tst_Startup::shutDownAndRestart()
{
    TestWindow w;
    w->startUp();
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("三亚"));
    w.setHistoricalLow("530");
    w.edit("txtAlarmPrice")->setText("600");
    w.list("cboInterval")->setCurrentIndex(w.list("cboInterval")->findText(QStringLiteral("20分钟")));
    w->selectDate(QDate(2027, 1, 5));
    w->close();
    // The expected file is in the encoding ToGbk produces, with CRLF line ends and the keys in the
    // order Date, From, To, Price, Alarm, Finterval.
    QCOMPARE(ReadAll(LogFile(w)), ToGbk(u"Date: 2027-01-05\r\nFrom: 北京\r\nTo: 三亚\r\nPrice: 530\r\n"
                                        u"Alarm: 600\r\nFinterval: 20分钟\r\n"_qs));

    // A new run from the same folder.
    MainWindow second(SiteConfig::fixture(8080), w.services);
    second.startUp();
    QCOMPARE(Find<QLineEdit>(second, "txtFromCity")->text(), QStringLiteral("北京"));
    QCOMPARE(Find<QLineEdit>(second, "txtToCity")->text(), QStringLiteral("三亚"));
    // The restored cities also become the saved route that historyClearedForOtherRouteThanSaved
    // compares against.
    QCOMPARE(WatchInternals::state(WatchInternals::controller(second)).saved.fromCity, QStringLiteral("北京"));
    QCOMPARE(WatchInternals::state(WatchInternals::controller(second)).saved.toCity, QStringLiteral("三亚"));
    QCOMPARE(Find<QLabel>(second, "lblHistoryPrice")->text(), QString("530"));
    QCOMPARE(Find<QLineEdit>(second, "txtAlarmPrice")->text(), QString("600"));
    QCOMPARE(Find<QComboBox>(second, "cboInterval")->currentText(), QStringLiteral("20分钟"));
    QCOMPARE(ShownDate(second), QString("2027-01-05"));
    // The tray tooltip follows the restored history price.
    QVERIFY(w.tray.toolTip.contains("530"));
    // Restoring neither shows the tray icon nor navigates.
    QVERIFY(!w.tray.visible);
    QVERIFY(w.browser.navigations.isEmpty());

    // The launcher made by the first close is left alone by the second.
    const QString launcher = w.root.filePath("desktop/" + kLauncherFileName);
    WriteRaw(launcher, "user's edit");
    second.close();
    QCOMPARE(ReadAll(launcher), QByteArray("user's edit"));
}

// The page reader of a query in flight ends with the main window, even
// where the help window keeps the program running; the browser is blanked
// once, and only when a page is in it.
void tst_Startup::shutDownEndsTheQuery_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("queryOver");
    QTest::addColumn<bool>("blanked");
    QTest::newRow("no watch: the browser is left alone") << false << false << false;
    QTest::newRow("query in flight: its page is blanked") << true << false << true;
    QTest::newRow("between queries: nothing left to end") << true << true << false;
}

// The expected navigations are taken from what exists before close, plus about:blank only for the
// in-flight row. The list must match after close and stay the same after shutDown, so the blank is
// never sent twice.
void tst_Startup::shutDownEndsTheQuery()
{
    QFETCH(bool, started);
    QFETCH(bool, queryOver);
    QFETCH(bool, blanked);
    TestWindow w;
    w->startUp();
    w.fillLists();
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w->show();
    // Help is opened first so a window is still open after the main window closes.
    w.click("cmdHelp");
    if (started)
        w.click("cmdMonitor");
    if (queryOver)
        w.finalReadTick();
    QStringList expected = w.browser.navigations;
    if (blanked)
        expected << "about:blank";

    w->close();
    QCOMPARE(w.browser.navigations, expected);
    w->shutDown();
    QCOMPARE(w.browser.navigations, expected);
    // The help window stays.
    QVERIFY(HelpWindows().value(0) && HelpWindows().value(0)->isVisible());
}

void tst_Startup::unusableProgramFolder()
{
    // The program "folder" is a plain file: no state file can be made there,
    // so the state goes to the user's state folder.
    TestWindow w;
    WriteRaw(w.root.filePath("plain"), "x");
    // programPath points inside a plain file, so its folder cannot exist.
    w.services.paths.programPath = w.root.filePath("plain/quarn");
    // A separate MainWindow is built so that the changed programPath is in the services from
    // construction on.
    MainWindow window(SiteConfig::fixture(8080), w.services);
    window.startUp();

    QCOMPARE(Find<QComboBox>(window, "cboInterval")->currentText(), QStringLiteral("3分钟"));
    QCOMPARE(ShownDate(window), QString("2026-12-12"));
    QVERIFY(!Find<QLabel>(window, "lblMessage")->text().isEmpty());

    window.close();
    // The plain file keeps its single byte.
    QCOMPARE(ReadAll(w.root.filePath("plain")), QByteArray("x"));
    // The state falls back to state/quarn under the TestWindow root, with the same content
    // firstStart's close writes.
    QCOMPARE(ReadAll(w.root.filePath("state/quarn/log.dat")),
             QByteArray("Date: 2026-12-12\r\nFinterval: 3\xb7\xd6\xd6\xd3\r\n"));
    // The launcher is placed as well.
    QVERIFY(QFile::exists(w.root.filePath("desktop/" + kLauncherFileName)));
}

// Where the program's folder takes the state file, the state stays beside
// the program (copies in separate folders watch separate routes); where it
// does not, it lives in the user's state folder, made at the first save, and
// comes back from there at the next start. Where nothing can be written, the
// user is told once a run, by a desktop notification that names the file and
// the reason; the window's own texts stay as they are, and no message box
// holds up the shut-down.
void tst_Startup::stateFolder_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("stateHome");
    QTest::addColumn<QString>("folderInTheWay"); // made before the start
    QTest::addColumn<QString>("stateFile");
    QTest::addColumn<QString>("toldAt"); // empty: never
    QTest::addColumn<int>("reason");     // errno the user is told of
    QTest::newRow("writable program folder") << "program/quarn"
                                             << "state"
                                             << ""
                                             << "program/log.dat"
                                             << "" << 0;
    QTest::newRow("no program folder to write in") << "plain/quarn"
                                                   << "state"
                                                   << ""
                                                   << "state/quarn/log.dat"
                                                   << "" << 0;
    // Both programPath and stateHome lie inside the plain file, so every write fails with ENOTDIR.
    QTest::newRow("nowhere to write: told once, at the first start") << "plain/quarn"
                                                                     << "plain/state"
                                                                     << ""
                                                                     << "plain/state/quarn/log.dat"
                                                                     << "start-up" << ENOTDIR;
    // A folder already stands where log.dat goes; startUp still picks that path, and the write at
    // close fails with EISDIR.
    QTest::newRow("log.dat is a folder: told at shut-down") << "program/quarn"
                                                            << "state"
                                                            << "program/log.dat"
                                                            << "program/log.dat"
                                                            << "shut-down" << EISDIR;
}

// Checks where the state file goes, when the single notification is sent, and that a successful
// save comes back in a second window.
void tst_Startup::stateFolder()
{
    QFETCH(QString, program);
    QFETCH(QString, stateHome);
    QFETCH(QString, folderInTheWay);
    QFETCH(QString, stateFile);
    QFETCH(QString, toldAt);
    QFETCH(int, reason);
    TestWindow w;
    WriteRaw(w.root.filePath("plain"), "x");
    if (!folderInTheWay.isEmpty())
        QVERIFY(QDir(w.root.path()).mkpath(folderInTheWay));
    w.services.paths.programPath = w.root.filePath(program);
    w.services.paths.stateHome = w.root.filePath(stateHome);
    // The expected notification joins a fixed header, the full path, the qt_error_string text for
    // the row's errno and a closing sentence.
    const QStringList told{u"Quarn 无法保存监视设置\n无法写入 "_qs + w.root.filePath(stateFile) + u"："_qs +
                           qt_error_string(reason) + u"。路线、日期和关注价格在下次启动时无法恢复。"_qs};
    // Logged at every failed write.
    const int failedWrites = toldAt == "start-up" ? 2 : toldAt == "shut-down" ? 1 : 0;
    for (int i = 0; i < failedWrites; ++i)
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Quarn: cannot write " + w.root.filePath(stateFile) + ": " +
                                                      qt_error_string(reason)));
    {
        // Scoped so the first window is destroyed before the second one reads the file.
        MainWindow first(SiteConfig::fixture(8080), w.services);
        first.startUp();
        QCOMPARE(WatchInternals::state(WatchInternals::controller(first)).stateFile, w.root.filePath(stateFile));
        // The indicator says where the watch keeps what went wrong: beside its state.
        QVERIFY(Find<QLabel>(first, "lblQueryStatus")
                    ->toolTip()
                    .endsWith(u"\n问题记录："_qs + QFileInfo(w.root.filePath(stateFile)).dir().filePath("quarn.log")));
        // In the start-up row, startUp has already sent the notification.
        QCOMPARE(w.notifier.sent, toldAt == "start-up" ? told : QStringList());
        Find<QLineEdit>(first, "txtFromCity")->setText(QStringLiteral("北京"));
        Find<QLineEdit>(first, "txtToCity")->setText(QStringLiteral("三亚"));
        const QString status = Find<QLabel>(first, "lblMessage")->text();
        first.close();
        // Close sends no second notification in the start-up row, even though its write fails
        // again.
        QCOMPARE(w.notifier.sent, toldAt.isEmpty() ? QStringList() : told);
        // lblMessage must still hold its text from before close; the failure is not shown in the
        // window.
        QCOMPARE(Find<QLabel>(first, "lblMessage")->text(), status);
    }
    QVERIFY(w.messages.shown.isEmpty());
    // Rows where nothing could be saved stop here, since nothing can be restored.
    if (!toldAt.isEmpty())
        return;
    QVERIFY(ReadAll(w.root.filePath(stateFile)).contains(ToGbk(u"From: 北京\r\nTo: 三亚\r\n"_qs)));
    MainWindow second(SiteConfig::fixture(8080), w.services);
    second.startUp();
    QCOMPARE(Find<QLineEdit>(second, "txtToCity")->text(), QStringLiteral("三亚"));
    second.close();
}

// The captions follow the restored cities: 东京 as the departure gives no prefix, while the same
// city as the arrival does, and cities in no list give neither.
void tst_Startup::partnerCaptions_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("ali");     // cmdAli and cmdXieChen carry the departure city
    QTest::addColumn<QString>("arrival"); // cmdKZ, cmdJD, cmdHC, cmdGL, cmdMP carry the arrival city

    QTest::newRow("domestic route") << u"北京"_qs << u"三亚"_qs << u"北京"_qs << u"三亚"_qs;
    QTest::newRow("city mark removed first") << u"北京市"_qs << u"三亚市"_qs << u"北京"_qs << u"三亚"_qs;
    QTest::newRow("international arrival") << u"上海"_qs << u"东京"_qs << u"上海"_qs << u"东京"_qs;
    QTest::newRow("international departure: no flight caption") << u"东京"_qs << u"上海"_qs << QString() << u"上海"_qs;
    QTest::newRow("cities in no list") << u"火星"_qs << u"月亮"_qs << QString() << QString();
}

void tst_Startup::partnerCaptions()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, ali);
    QFETCH(QString, arrival);

    TestWindow w;
    // The file holds only From and To, so startUp alone sets the captions, with no watch started.
    WriteRaw(LogFile(w), ToGbk("From: " + from + "\r\nTo: " + to + "\r\n"));
    w->startUp();

    QCOMPARE(w.button("cmdAli")->text(), ali + QStringLiteral("阿里特价机票"));
    QCOMPARE(w.button("cmdXieChen")->text(), ali + QStringLiteral("携程特价机票"));
    QCOMPARE(w.button("cmdKZ")->text(), arrival + QStringLiteral("特价客栈公寓"));
    QCOMPARE(w.button("cmdJD")->text(), arrival + QStringLiteral("阿里特价酒店"));
    QCOMPARE(w.button("cmdHC")->text(), arrival + QStringLiteral("携程特价酒店"));
    QCOMPARE(w.button("cmdGL")->text(), arrival + QStringLiteral("旅行攻略"));
    QCOMPARE(w.button("cmdMP")->text(), arrival + QStringLiteral("特价景点门票"));
    // cmdTG and cmdXL never carry a city.
    QCOMPARE(w.button("cmdTG")->text(), QStringLiteral("旅游特卖团购"));
    QCOMPARE(w.button("cmdXL")->text(), QStringLiteral("特价旅游度假"));
}

// The box mirrors whether an entry exists; at start-up a checked box rewrites the entry with this
// copy's program path.
void tst_Startup::autoStartBox()
{
    TestWindow w;
    // An entry left by a copy in another folder.
    QVERIFY(AutoStartEntry(w.services.paths.configHome, "/elsewhere/quarn").set().ok());

    w->startUp();
    QVERIFY(w.checkBox("Check1")->isChecked());
    // Checking the box at start-up rewrote the entry with this copy's path.
    QCOMPARE(w.autoStart().program(), w.services.paths.programPath);

    // Clicked at the box centre: clearing removes the entry file, and the next click writes it
    // again.
    QTest::mouseClick(w.checkBox("Check1"), Qt::LeftButton, {}, w.checkBox("Check1")->rect().center());
    QVERIFY(!w.checkBox("Check1")->isChecked());
    QVERIFY(!QFile::exists(w.autoStart().path()));

    QTest::mouseClick(w.checkBox("Check1"), Qt::LeftButton, {}, w.checkBox("Check1")->rect().center());
    QCOMPARE(w.autoStart().program(), w.services.paths.programPath);

    // An empty value counts as none: the box starts unchecked and nothing is written.
    TestWindow empty;
    // The folder is made first so an entry with an empty program value can be written into it.
    QDir().mkpath(QFileInfo(empty.autoStart().path()).absolutePath());
    WriteRaw(empty.autoStart().path(), AutoStartEntryContent(QString()));
    const QByteArray before = ReadAll(empty.autoStart().path());
    empty->startUp();
    QVERIFY(!empty.checkBox("Check1")->isChecked());
    // The file is byte for byte the same, so startUp neither rewrote nor removed the empty entry.
    QCOMPARE(ReadAll(empty.autoStart().path()), before);
}

void tst_Startup::autoStartThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("checking");
    QTest::addColumn<QString>("told");
    // A file where the autostart folder goes; a folder where the entry goes.
    QTest::newRow("checked: the entry cannot be written") << true << u"无法设置开机自动启动："_qs;
    QTest::newRow("cleared: the entry cannot be removed") << false << u"无法取消开机自动启动："_qs;
}

// A watch that will not start at login, or will though the user cleared the
// box, is told at the click, in a box.
void tst_Startup::autoStartThatCannotBeWritten()
{
    QFETCH(bool, checking);
    QFETCH(QString, told);
    TestWindow w;
    const QString entry = w.autoStart().path();
    // Clicks the box at its centre, as a user would, so its toggle handling runs.
    const auto click = [&w] {
        QTest::mouseClick(w.checkBox("Check1"), Qt::LeftButton, {}, w.checkBox("Check1")->rect().center());
    };
    w->startUp();
    // For checking, a plain file takes the place of the autostart folder, so the entry cannot be
    // created.
    if (checking) {
        QVERIFY(QDir().mkpath(w.services.paths.configHome));
        WriteRaw(QFileInfo(entry).absolutePath(), "in the way");
    } else {
        // For clearing, the box is checked first; the entry is then swapped for a non-empty
        // folder, so removing it fails.
        click();
        QVERIFY(w.checkBox("Check1")->isChecked());
        QVERIFY(QFile::remove(entry));
        QVERIFY(QDir().mkpath(entry + "/inside"));
    }
    QVERIFY(w.messages.shown.isEmpty());

    click();
    // The box keeps the state the click gave it, even though the entry could not follow.
    QCOMPARE(w.checkBox("Check1")->isChecked(), checking);
    QCOMPARE(w.messages.shown.size(), 1);
    // The message must start with the row's prefix and carry more text after it; that remainder is
    // not compared.
    QVERIFY2(w.messages.shown.first().startsWith(told) && w.messages.shown.first().size() > told.size(),
             qPrintable(w.messages.shown.first()));
}

// The box of a further watch mirrors and writes that watch's own entry,
// which starts it by name; the first watch's entry is left alone.
void tst_Startup::autoStartOfFurtherWatch()
{
    TestWindow w;
    w->startUp();
    w.checkBox("Check1")->click();
    const QString firstEntry = w.autoStart().path();
    const QByteArray firstContent = ReadAll(firstEntry);
    QVERIFY(!firstContent.isEmpty());

    // watchName is changed before the second window is built, so that window is watch 2.
    w.services.paths.watchName = "2";
    MainWindow second(SiteConfig::fixture(8080), w.services);
    second.startUp();
    auto *box = Find<QCheckBox>(second, "Check1");
    QVERIFY(!box->isChecked());
    box->click();
    const QString secondEntry = w.autoStart().path(); // the paths now name watch 2
    // The further watch's entry file has its own name, with -watch-2 added.
    QCOMPARE(QFileInfo(secondEntry).fileName(), QStringLiteral("derovizarava-watch-2.desktop"));
    // Its command line passes --watch and 2 as separate quoted arguments.
    QVERIFY(ReadAll(secondEntry).contains("\" \"--watch\" \"2\"\n"));
    QCOMPARE(ReadAll(firstEntry), firstContent);

    // Clearing removes only watch 2's entry.
    box->click();
    QVERIFY(!QFile::exists(secondEntry));
    QCOMPARE(ReadAll(firstEntry), firstContent);
    second.close();
}

// Start-up keeps nothing among the machine settings but the start-at-login
// entry, and that only where one was there: no browser engine mode, no
// settings file of the machine.
void tst_Startup::noMachineSettings_data()
{
    QTest::addColumn<bool>("autoStart");
    QTest::newRow("without a start-at-login entry") << false;
    QTest::newRow("with one") << true;
}

// After startUp and close, every file under configHome is listed, hidden ones and subfolders
// included; the only file allowed is an autostart entry that was already there.
void tst_Startup::noMachineSettings()
{
    QFETCH(bool, autoStart);
    TestWindow w;
    // set() writes the entry before start-up, and its ok() must hold.
    if (autoStart)
        QVERIFY(w.autoStart().set().ok());
    w->startUp();
    w->close();
    QStringList written;
    QDirIterator files(w.services.paths.configHome, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        written << QDir(w.services.paths.configHome).relativeFilePath(files.next());
    QCOMPARE(written, autoStart ? QStringList{"autostart/derovizarava.desktop"} : QStringList{});
}

// First checks HelpText against the four paragraphs joined by two CRLFs. Then cmdHelp must open
// one parentless, modeless window, a second click must not add another, and a click after cmdOK
// deletes it must make a new one.
void tst_Startup::helpWindow()
{
    // clang-format off
    const QString expected = QStringList{
        u"1. 使用方法：输入出发城市，到达城市(注意城市名称必须用中文，不支持英文或拼音)，出发日期后，点击查询按钮即可。软件会自动定时查询符合您要求的所有航班信息，并以列表的方式展示。如您看到符合您要求的航班信息，点击预订按钮即可跳转到预订页面进行预订。"_qs,
        u"2.【当前最低价格】：当前线路最近一次查询获得的航班信息中的最低价格；【历史最低价格】：当前线路从第一次查询，到最近一次查询获得的所有航班信息中的最低价格；【查询间隔】：软件上一次和下一次自动查询的间隔时间；【关注价格】：您关注的价格，当发现有低于该价格的航班信息时，软件会弹出窗口提醒您注意。【开机自动启动】：勾选该项目，软件会在开机时自动启动，方便您使用。"_qs,
        u"3. 软件会记录当前航班信息中的最低价格，显示为当前最低价格，如当前最低价格比您设置的关注价格低，或比历史最低价格低，软件会弹出窗口提示您注意该航班信息，如您对该航班满意，可点击预订按钮进行预订。"_qs,
        u"4. 使用技巧：(1)设置合适的查询间隔：查询间隔从2分钟到60分钟可选，如您关注的线路价格波动很小，可将查询间隔设的长一些。(2)设置合适的关注价格：请根据查询到的航班信息和您的实际需求调整您的关注价格，价格太高没有意义，太低可能会错过很多好的航班。(3)设置开机自动启动：当您需要长期关注某条线路时，可选择开机自动启动，免去每次开机都要启动软件的麻烦。(4)同时自动查询多条线路：因为本软件无需安装即可使用，如果您需要同时查询2条或更多的线路，请新建2个或更多的文件夹，将软件复制到每一个新建文件夹中，让每个新建文件夹中的软件负责一条线路，同时运行，互不干扰，即可同时查询多条线路。"_qs,
    }.join("\r\n\r\n");
    // clang-format on
    QCOMPARE(HelpText(), expected);

    TestWindow w;
    w->startUp();
    w->show();
    QTest::mouseClick(w.button("cmdHelp"), Qt::LeftButton);
    // The second click opens no second help window.
    QTest::mouseClick(w.button("cmdHelp"), Qt::LeftButton);
    QCOMPARE(HelpWindows().size(), 1);
    QPointer<HelpWindow> help = HelpWindows().value(0);
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QVERIFY(help->isWindow());
    QCOMPARE(help->parentWidget(), nullptr);
    QVERIFY(!help->isModal());
    QCOMPARE(help->windowTitle(), QStringLiteral("使用帮助"));
    QCOMPARE(Find<QLabel>(*help, "lblDescription")->text(), expected);
    QVERIFY(Find<QLabel>(*help, "lblDescription")->wordWrap());
    QCOMPARE(Find<QPushButton>(*help, "cmdOK")->text(), QStringLiteral("关 闭"));
    // The main window stays usable: no modal window blocks it.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    QTest::mouseClick(Find<QPushButton>(*help, "cmdOK"), Qt::LeftButton);
    // QTRY_VERIFY keeps the event loop running until the QPointer turns null, so the window must
    // be deleted, not merely hidden.
    QTRY_VERIFY(help.isNull());
    QVERIFY(HelpWindows().isEmpty());

    QTest::mouseClick(w.button("cmdHelp"), Qt::LeftButton);
    QCOMPARE(HelpWindows().size(), 1);
    QVERIFY(HelpWindows().value(0) != help);
    QCOMPARE(Find<QLabel>(*HelpWindows().value(0), "lblDescription")->text(), expected);
}

// The TestWindow is destroyed at the end of the inner block; the help window must still be visible
// after that, and its cmdOK must still delete it.
void tst_Startup::helpOutlivesMainWindow()
{
    QPointer<HelpWindow> help;
    {
        TestWindow w;
        w->startUp();
        w->show();
        w.click("cmdHelp");
        help = HelpWindows().value(0);
        w->close();
    }
    QVERIFY(help);
    QVERIFY(help->isVisible());
    Find<QPushButton>(*help, "cmdOK")->click();
    QTRY_VERIFY(help.isNull());
}

// QTEST_MAIN builds the application and runs the slots; the moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
