// The watch with no window, as the real program runs it with no display, no
// Wayland and no session bus: a saved state it cannot watch is refused at
// once with status 2 and the file left as it was; --set writes a state
// through the window's start checks; a watch already running is never run
// twice; and the line each query prints.

#include "app/headless_state.h"
#include "app/watch_owner.h"
#include "core/gbk.h"
#include "core/watches.h"
#include "support/files.h"
#include "support/program_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

Q_DECLARE_METATYPE(WatchOwner::Mode)
Q_DECLARE_METATYPE(QueryOutcome)
Q_DECLARE_METATYPE(QList<PriceAlert>)

namespace {

// A date that stays ahead of today for as long as the suite runs.
QByteArray NextYear(const char *monthDay)
{
    return QByteArray::number(QDate::currentDate().year() + 1) + monthDay;
}

QByteArray Gbk(const QString &text)
{
    return ToGbk(text);
}

struct Run {
    int status = -1;
    QString out;
    QString err;
};

} // namespace

class tst_Headless : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refusedState_data();
    void refusedState();
    void setWatch_data();
    void setWatch();
    void secondStartRefused_data();
    void secondStartRefused();
    void listShowsEveryWatch();
    void queryLine_data();
    void queryLine();

private:
    Run run(const QStringList &arguments);
    QString stateFile(const QString &watchName = {}) const;

    QTemporaryDir root_;
    QString program_;
};

void tst_Headless::initTestCase()
{
    // A copy of its own keeps its first watch's state beside it.
    QVERIFY(QDir(root_.path()).mkpath("program"));
    program_ = root_.filePath("program/quarn");
    QVERIFY(QFile::copy(QStringLiteral(QUARN_PROGRAM), program_));
}

void tst_Headless::init()
{
    // Every case starts from no watch at all.
    QDir program(root_.filePath("program"));
    for (const QString &entry : program.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (entry != QLatin1String("quarn"))
            QVERIFY(QFileInfo(program.filePath(entry)).isDir() ? QDir(program.filePath(entry)).removeRecursively()
                                                               : QFile::remove(program.filePath(entry)));
}

Run tst_Headless::run(const QStringList &arguments)
{
    QProcessEnvironment env = ProgramEnvironment(root_);
    // Nothing that a display or a desktop session would give.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    QProcess quarn;
    quarn.setProcessEnvironment(env);
    quarn.start(program_, arguments);
    Run result;
    if (!quarn.waitForFinished(60000)) {
        quarn.kill();
        quarn.waitForFinished();
        return result;
    }
    result.status = quarn.exitStatus() == QProcess::NormalExit ? quarn.exitCode() : -1;
    result.out = QString::fromLocal8Bit(quarn.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(quarn.readAllStandardError());
    return result;
}

QString tst_Headless::stateFile(const QString &watchName) const
{
    const QString folder = watchName.isEmpty() ? root_.filePath("program")
                                               : root_.filePath("program/" + WatchFolderName(program_, watchName));
    return QDir(folder).filePath("log.dat");
}

void tst_Headless::refusedState_data()
{
    QTest::addColumn<QByteArray>("saved"); // empty: no log.dat at all
    QTest::addColumn<QString>("said");

    const QByteArray route = Gbk(u"From: 北京\r\nTo: 上海\r\n"_qs);
    const QByteArray interval = Gbk(u"Finterval: 10分钟\r\n"_qs);
    QTest::newRow("no state file") << QByteArray() << u"此监视没有保存的状态"_qs;
    QTest::newRow("a first start's file: no route") << QByteArray("\" \"\r\n") << u"没有保存的路线"_qs;
    QTest::newRow("no departure") << "Date: " + NextYear("-02-13") + "\r\n" + Gbk(u"To: 上海\r\n"_qs) + interval
                                  << u"请输入出发城市"_qs;
    QTest::newRow("a city the directory does not know")
        << "Date: " + NextYear("-02-13") + "\r\n" + Gbk(u"From: 北京\r\nTo: 火星\r\n"_qs) + interval
        << u"无该线路航班信息，请修改出发城市或到达城市后再次查询！"_qs;
    QTest::newRow("a date in the past") << "Date: 2020-02-13\r\n" + route + interval
                                        << u"出发日期不能早于今天，请重新选择日期"_qs;
    QTest::newRow("no date") << route + interval << u"日期错误，请重新选择日期"_qs;
    QTest::newRow("a day that does not exist")
        << "Date: " + NextYear("-02-31") + "\r\n" + route + interval << u"日期错误，请重新选择日期"_qs;
    QTest::newRow("no interval") << "Date: " + NextYear("-02-13") + "\r\n" + route << u"没有保存的查询间隔"_qs;
    QTest::newRow("an interval the list does not offer")
        << "Date: " + NextYear("-02-13") + "\r\n" + route + Gbk(u"Finterval: 7分钟\r\n"_qs) << u"“7分钟”不可选"_qs;
}

// Nothing is started, nothing written: the message names what is wrong and
// the file it read, at once.
void tst_Headless::refusedState()
{
    QFETCH(QByteArray, saved);
    QFETCH(QString, said);
    if (!saved.isEmpty())
        WriteRaw(stateFile(), saved);

    const Run run = this->run({"--headless"});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY2(run.err.contains(stateFile()), qPrintable(run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    if (saved.isEmpty())
        QVERIFY(!QFile::exists(stateFile()));
    else
        QCOMPARE(ReadAll(stateFile()), saved);
    // No lock, no log, no history: the folder holds what it held.
    QCOMPARE(QDir(root_.filePath("program")).entryList(QDir::Files | QDir::Hidden).size(), saved.isEmpty() ? 1 : 2);
}

void tst_Headless::setWatch_data()
{
    QTest::addColumn<QByteArray>("saved"); // the watch's log.dat before; empty: a new watch
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("said"); // a refusal's words; empty: written
    QTest::addColumn<QStringList>("lines");

    const QByteArray date = NextYear("-02-13");
    const QByteArray watched = "Date: " + date + "\r\n" + Gbk(u"From: 北京\r\nTo: 上海\r\n"_qs) +
                               "Price: 520\r\nAlarm: 600\r\n" + Gbk(u"Finterval: 10分钟\r\n"_qs);
    const QStringList full{u"from=北京"_qs, u"to=上海"_qs, "date=" + date, "price=600", "interval=10"};

    QTest::newRow("a new watch, every value")
        << QByteArray() << full << ""
        << QStringList{"Date: " + date, u"From: 北京"_qs, u"To: 上海"_qs, "Alarm: 600", u"Finterval: 10分钟"_qs};
    QTest::newRow("the watch price alone keeps the low")
        << watched << QStringList{"price=450"} << ""
        << QStringList{"Date: " + date, u"From: 北京"_qs, "Price: 520", "Alarm: 450", u"Finterval: 10分钟"_qs};
    QTest::newRow("another route starts a new low")
        << watched << QStringList{u"to=广州"_qs} << "" << QStringList{u"To: 广州"_qs, "!Price:", "Alarm: 600"};
    QTest::newRow("the same route typed with 市 keeps the low")
        << watched << QStringList{u"from=北京市"_qs} << "" << QStringList{"Price: 520"};
    QTest::newRow("a date with one-digit month and day")
        << watched << QStringList{"date=" + NextYear("-3-7")} << "" << QStringList{"Date: " + NextYear("-03-07")};
    // log.dat keeps no value of one character: the line says what it keeps.
    QTest::newRow("a one-digit watch price is not kept")
        << watched << QStringList{"price=5"} << "" << QStringList{"!Alarm:"};
    QTest::newRow("an interval as the list writes it")
        << watched << QStringList{u"interval=15分钟"_qs} << "" << QStringList{u"Finterval: 15分钟"_qs};

    QTest::newRow("a city the directory does not know")
        << watched << QStringList{u"to=火星"_qs} << u"无该线路航班信息，请修改出发城市或到达城市后再次查询！"_qs
        << QStringList{};
    QTest::newRow("a date in the past") << watched << QStringList{"date=2020-02-13"}
                                        << u"出发日期不能早于今天，请重新选择日期"_qs << QStringList{};
    QTest::newRow("no date at all") << watched << QStringList{"date=soon"} << u"日期错误，请重新选择日期"_qs
                                    << QStringList{};
    QTest::newRow("no departure") << QByteArray() << QStringList{u"to=上海"_qs, "date=" + date} << u"请输入出发城市"_qs
                                  << QStringList{};
    QTest::newRow("a watch price that is no number")
        << watched << QStringList{u"price=六百"_qs} << u"关注价格“六百”不是数字"_qs << QStringList{};
    QTest::newRow("an interval the list does not offer")
        << watched << QStringList{"interval=7"} << u"“7”不可选：可选 2、3、5、10"_qs << QStringList{};
    QTest::newRow("a key it does not know")
        << watched << QStringList{"colour=red"} << u"不认识的设置“colour”"_qs << QStringList{};
    QTest::newRow("a value without a key")
        << watched << QStringList{u"北京"_qs} << u"不认识的设置“北京”"_qs << QStringList{};
}

// The window's start checks, in the window's words; a refusal writes
// nothing, and a new watch is made where there was none.
void tst_Headless::setWatch()
{
    QFETCH(QByteArray, saved);
    QFETCH(QStringList, values);
    QFETCH(QString, said);
    QFETCH(QStringList, lines);
    const QString file = stateFile("home");
    if (!saved.isEmpty())
        WriteRaw(file, saved);

    const Run run = this->run(QStringList{"--watch", "home", "--set"} + values);
    if (!said.isEmpty()) {
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QVERIFY2(run.err.contains(file), qPrintable(run.err));
        QCOMPARE(ReadAll(file), saved);
        return;
    }
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    const QString written = FromGbk(ReadAll(file));
    for (const QString &line : lines) {
        if (line.startsWith('!'))
            QVERIFY2(!written.contains(line.mid(1)), qPrintable(written));
        else
            QVERIFY2(written.contains(line + "\r\n"), qPrintable(written));
    }
    // What was set is what a start with no window takes: it passes the checks.
    const SavedValues kept = ParseSettingsFile(ReadAll(file));
    QVERIFY(CheckSavedWatch(kept, QDate::currentDate()).ok());
    // The confirmation names what the file keeps.
    const QString price = u"关注价格 "_qs + (kept.alarm.isEmpty() ? u"无"_qs : kept.alarm);
    QVERIFY2(run.out.contains(file) && run.out.contains(price), qPrintable(run.out));
}

void tst_Headless::secondStartRefused_data()
{
    QTest::addColumn<WatchOwner::Mode>("running");
    QTest::newRow("the watch runs in a window") << WatchOwner::Mode::Window;
    QTest::newRow("the watch runs with no window") << WatchOwner::Mode::Headless;
}

// One program per watch: a start with no window on a watch that runs ends
// with status 1 and says so, and the running program is left alone (its
// window is not brought forward).
void tst_Headless::secondStartRefused()
{
    QFETCH(WatchOwner::Mode, running);
    QVERIFY(run({"--set", u"from=北京"_qs, u"to=上海"_qs, "date=" + NextYear("-02-13"), "interval=10"}).status == 0);
    const QByteArray saved = ReadAll(stateFile());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root_.filePath("runtime")));
    WatchOwner owner(root_.filePath("program"), running);
    QSignalSpy forward(&owner, &WatchOwner::comeForwardRequested);
    QCOMPARE(owner.claim(), WatchOwner::Claim::Owned);

    const Run run = this->run({"--headless"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(u"此监视已在另一个程序中运行"_qs), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(ReadAll(stateFile()), saved);
    QCoreApplication::processEvents();
    QCOMPARE(forward.count(), 0);

    // --set would be written over at that program's exit: it is refused too.
    const Run set = this->run({"--set", "price=100"});
    QCOMPARE(set.status, 1);
    QVERIFY2(set.err.contains(u"此监视正在运行"_qs), qPrintable(set.err));
    QCOMPARE(ReadAll(stateFile()), saved);
}

void tst_Headless::listShowsEveryWatch()
{
    QCOMPARE(run({"--watch", "2", "--set", u"from=广州"_qs, u"to=成都"_qs, "date=" + NextYear("-05-01"), "price=800",
                  "interval=5"})
                 .status,
             0);
    const Run list = run({"--list"});
    QCOMPARE(list.status, 0);
    const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), u"1 （没有路线） 关注价格 无 还没有查询"_qs);
    QCOMPARE(lines.at(1), u"2 广州→成都 "_qs + NextYear("-05-01") + u" 关注价格 ¥800 还没有查询"_qs);
}

void tst_Headless::queryLine_data()
{
    QTest::addColumn<QueryOutcome>("outcome");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QList<PriceAlert>>("alerts");
    QTest::addColumn<QString>("line");

    QTest::newRow("a new low") << QueryOutcome::FlightsRead << "520" << QList<PriceAlert>{PriceAlert::NewLow}
                               << u"2027-02-13 08:02 北京→上海 2月13日 已读到航班 ¥520 新的历史最低价格"_qs;
    QTest::newRow("both alerts, in the order raised")
        << QueryOutcome::FlightsRead << "480" << QList<PriceAlert>{PriceAlert::BelowWatchPrice, PriceAlert::NewLow}
        << u"2027-02-13 08:02 北京→上海 2月13日 已读到航班 ¥480 低于关注价格 新的历史最低价格"_qs;
    QTest::newRow("flights, no alert") << QueryOutcome::FlightsRead << "610" << QList<PriceAlert>{}
                                       << u"2027-02-13 08:02 北京→上海 2月13日 已读到航班 ¥610"_qs;
    // A failed query read no price: the one before is never shown as its.
    QTest::newRow("not loaded") << QueryOutcome::NotLoaded << "610" << QList<PriceAlert>{}
                                << u"2027-02-13 08:02 北京→上海 2月13日 网页没有打开"_qs;
    QTest::newRow("verification") << QueryOutcome::Verification << "" << QList<PriceAlert>{}
                                  << u"2027-02-13 08:02 北京→上海 2月13日 网站要求验证"_qs;
}

void tst_Headless::queryLine()
{
    QFETCH(QueryOutcome, outcome);
    QFETCH(QString, price);
    QFETCH(QList<PriceAlert>, alerts);
    QFETCH(QString, line);
    const Route route{u"北京"_qs, u"上海"_qs, "2027-02-13"};
    QCOMPARE(QueryLine(QDateTime(QDate(2027, 2, 13), QTime(8, 2)), route, outcome, price, alerts), line);
}

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"
