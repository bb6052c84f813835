// The price history in history.db: what a reading and a failed query leave
// in the file, a file of version 1 that keeps its readings, one row for each
// read that yields a price in a real watch, and a watch that goes on whatever
// is wrong with the file. The whole test runs as an ordinary user, so that a
// read-only file is read-only.

#include "core/gbk.h"
#include "gui/history_window.h"
#include "history/sql_price_history.h"
#include "support/ordinary_user.h"
#include "support/pages.h"
#include "support/test_window.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

const Route kRoute{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};

PriceReading Reading(int minute, qint32 price, std::optional<qint32> watch, const Route &route = kRoute)
{
    return {QDateTime(QDate(2026, 12, 12), QTime(9, minute)), route, price, watch};
}

// The readings of a route as the store gives them back.
std::vector<PricePoint> Load(PriceHistory &history, const Route &route = kRoute)
{
    std::optional<std::vector<PricePoint>> loaded;
    QObject receiver;
    history.load(route, &receiver, [&](std::vector<PricePoint> points) { loaded = std::move(points); });
    if (!QTest::qWaitFor([&] { return loaded.has_value(); }))
        qFatal("the history gave no answer");
    return *loaded;
}

// What a query of the file gives, read past the store: each row's fields joined by "|".
QStringList Select(const QString &path, const QString &sql)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery query(sql, db);
            while (query.next()) {
                QStringList fields;
                for (int i = 0; i < query.record().count(); ++i)
                    fields << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
                rows << fields.join('|');
            }
        }
    }
    QSqlDatabase::removeDatabase("inspect");
    return rows;
}

// Every reading of the file: "time|from|to|date|price|watch".
QStringList Rows(const QString &path)
{
    return Select(path, "SELECT time, from_city, to_city, departure, price, watch_price FROM readings ORDER BY rowid");
}

// Every failed query of the file: "time|from|to|date|outcome".
QStringList FailedRows(const QString &path)
{
    return Select(path, "SELECT time, from_city, to_city, departure, outcome FROM failed_queries ORDER BY rowid");
}

int SchemaVersion(const QString &path)
{
    return Select(path, "PRAGMA user_version").value(0).toInt();
}

FailedQuery Failure(int minute, QueryOutcome outcome, const Route &route = kRoute)
{
    return {QDateTime(QDate(2026, 12, 12), QTime(9, minute)), route, outcome};
}

QString FailedRow(const FailedQuery &q)
{
    return QStringList{QString::number(q.time.toMSecsSinceEpoch()), q.route.from, q.route.to, q.route.date,
                       OutcomeKey(q.outcome)}
        .join('|');
}

QString Row(const PriceReading &r)
{
    return QStringList{QString::number(r.time.toMSecsSinceEpoch()),
                       r.route.from,
                       r.route.to,
                       r.route.date,
                       QString::number(r.price),
                       r.watchPrice ? QString::number(*r.watchPrice) : "NULL"}
        .join('|');
}

// A database with readings in it, written and closed by a store of its own.
void Seed(const QString &path, const std::vector<PriceReading> &readings)
{
    SqlPriceHistory seeder;
    seeder.setDatabasePath(path);
    for (const PriceReading &r : readings)
        seeder.record(r);
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Fault { MissingFolder, ReadOnlyFile, Locked, Garbage };

// A main window on the test doubles, but with the real history store.
struct WatchWithHistory {
    explicit WatchWithHistory(const std::function<void(TestDesktop &)> &prepare = {}, const Route &route = kRoute)
    {
        if (prepare)
            prepare(desktop);
        desktop.services.history = &store;
        window = std::make_unique<MainWindow>(SiteConfig::fixture(8080), desktop.services);
        window->startUp();
        window->selectDate(QDate::fromString(route.date, Qt::ISODate));
        Find<QLineEdit>(*window, "txtFromCity")->setText(route.from);
        Find<QLineEdit>(*window, "txtToCity")->setText(route.to);
        Find<QLineEdit>(*window, "txtAlarmPrice")->setText(QStringLiteral("600"));
        Find<QPushButton>(*window, "cmdMonitor")->click();
    }

    // One read of the result page at the given minute; price 0 shows a page without flights.
    void readAt(int minute, int price)
    {
        desktop.clock.pinned = QDateTime(QDate(2026, 12, 12), QTime(10, minute));
        const QString url = WatchInternals::state(controller()).watched.searchAddress;
        browser.page =
            price ? domesticPage(url, {Flight{.price = price}, Flight{.price = price + 100}}) : EmptyPage(url);
        WatchInternals::pollTick(controller());
    }

    WatchController &controller() const { return WatchInternals::controller(*window); }
    QString stateFile() const { return WatchInternals::state(controller()).stateFile; }
    QString folder() const { return QFileInfo(stateFile()).absolutePath(); }
    QString databasePath() const { return folder() + "/history.db"; }
    QString label(const char *name) const { return Find<QLabel>(*window, name)->text(); }

    FakeBrowser browser;
    TestDesktop desktop{browser};
    SqlPriceHistory store;
    std::unique_ptr<MainWindow> window;
};

} // namespace

class tst_HistoryStore : public QObject {
    Q_OBJECT

private slots:
    void roundTrip();
    void queuedReadingsSurviveTheStore();
    void failedQueriesLoadInTimeOrder();
    void versionOneFileKeepsItsReadings();
    void oneRowPerReadingOfAWatch();
    void twoWatchesKeepTheirOwn();
    void badDatabase_data();
    void badDatabase();
};

void tst_HistoryStore::roundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.db");
    const Route otherDate{kRoute.from, kRoute.to, "2026-12-21"};
    const Route otherRoute{kRoute.to, kRoute.from, kRoute.date};
    const std::vector<PriceReading> readings = {Reading(5, 520, 600), Reading(7, 510, std::nullopt),
                                                Reading(8, 400, 600, otherDate), Reading(9, 480, 510),
                                                Reading(10, 300, 600, otherRoute)};

    SqlPriceHistory store;
    QSignalSpy recorded(&store, &PriceHistory::readingRecorded);
    store.setDatabasePath(path);
    for (const PriceReading &r : readings)
        store.record(r);
    QTRY_COMPARE(recorded.count(), 5);
    QVERIFY(store.status().ok());

    const std::vector<PricePoint> points = Load(store);
    QCOMPARE(points.size(), std::size_t(3));
    const PriceReading *expected[] = {&readings[0], &readings[1], &readings[3]};
    for (std::size_t i = 0; i < points.size(); ++i) {
        QCOMPARE(points[i].time, expected[i]->time.toMSecsSinceEpoch());
        QCOMPARE(points[i].price, expected[i]->price);
        QCOMPARE(points[i].watchPrice, expected[i]->watchPrice);
    }
    QCOMPARE(Load(store, otherDate).size(), std::size_t(1));
    QVERIFY(Load(store, Route{"北京", "东京", kRoute.date}).empty());

    // The file as another program sees it: one row per reading, written ahead in a log.
    QStringList rows;
    for (const PriceReading &r : readings)
        rows << Row(r);
    QCOMPARE(Rows(path), rows);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "mode");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery mode("PRAGMA journal_mode", db);
        QVERIFY(mode.next());
        QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
    }
    QSqlDatabase::removeDatabase("mode");
}

// Readings still queued when the store closes are written first, and a new
// store reads them back.
void tst_HistoryStore::queuedReadingsSurviveTheStore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.db");
    {
        SqlPriceHistory store;
        store.setDatabasePath(path);
        for (int minute = 0; minute < 20; ++minute)
            store.record(Reading(minute, 500 - minute, 600));
    }
    SqlPriceHistory reopened;
    reopened.setDatabasePath(path);
    const std::vector<PricePoint> points = Load(reopened);
    QCOMPARE(points.size(), std::size_t(20));
    QCOMPARE(points.back().price, 481);
}

// Failed queries are kept in a table of their own and come back from a load
// in time order among the readings, with how they ended; a query that read
// flights is no failure and is not kept as one.
void tst_HistoryStore::failedQueriesLoadInTimeOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.db");
    const Route otherDate{kRoute.from, kRoute.to, "2026-12-21"};
    SqlPriceHistory store;
    QSignalSpy recorded(&store, &PriceHistory::readingRecorded);
    QSignalSpy failedRecorded(&store, &PriceHistory::failedQueryRecorded);
    store.setDatabasePath(path);
    // A failure first: the file is made for it as for a reading.
    const std::vector<FailedQuery> failures = {
        Failure(1, QueryOutcome::NotLoaded), Failure(4, QueryOutcome::Verification), Failure(5, QueryOutcome::NoReader),
        Failure(6, QueryOutcome::NoFlights, otherDate)};
    store.recordFailedQuery(failures[0]);
    store.record(Reading(3, 520, 600));
    store.recordFailedQuery(failures[1]);
    store.record(Reading(2, 530, 600)); // recorded late: the load still gives it in its place
    store.recordFailedQuery(failures[2]);
    store.recordFailedQuery(failures[3]);
    store.recordFailedQuery(Failure(7, QueryOutcome::FlightsRead));
    store.record(Reading(8, 510, std::nullopt));
    QTRY_COMPARE(recorded.count(), 3);
    QTRY_COMPARE(failedRecorded.count(), 4);
    QVERIFY(store.status().ok());

    const auto at = [](int minute) { return QDateTime(QDate(2026, 12, 12), QTime(9, minute)).toMSecsSinceEpoch(); };
    QStringList loaded;
    for (const PricePoint &p : Load(store))
        loaded << QStringLiteral("%1 %2")
                      .arg((p.time - at(0)) / 60'000)
                      .arg(p.failed() ? OutcomeKey(*p.failure) : QString::number(p.price));
    QCOMPARE(loaded, (QStringList{"1 not-loaded", "2 530", "3 520", "4 verification", "5 no-reader", "8 510"}));
    const std::vector<PricePoint> other = Load(store, otherDate);
    QCOMPARE(other.size(), std::size_t(1));
    QCOMPARE(other.front().failure, std::optional(QueryOutcome::NoFlights));

    // Readings stay in their table as before; the failures have one of their own.
    QCOMPARE(Rows(path).size(), 3);
    QStringList failedRows;
    for (const FailedQuery &q : failures)
        failedRows << FailedRow(q);
    QCOMPARE(FailedRows(path), failedRows);
    QCOMPARE(SchemaVersion(path), 2);
}

// A history.db that version 1 wrote (readings only) opens, keeps every
// reading and gains the table of failed queries; opened again, it is left as
// it is.
void tst_HistoryStore::versionOneFileKeepsItsReadings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.db");
    const std::vector<PriceReading> old = {Reading(0, 520, 600), Reading(2, 480, std::nullopt),
                                           Reading(3, 300, 600, Route{kRoute.to, kRoute.from, kRoute.date})};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "version1");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const char *statement :
             {"PRAGMA journal_mode = WAL",
              "CREATE TABLE readings (time INTEGER NOT NULL, from_city TEXT NOT NULL, to_city TEXT NOT NULL,"
              " departure TEXT NOT NULL, price INTEGER NOT NULL, watch_price INTEGER)",
              "CREATE INDEX readings_by_route ON readings (from_city, to_city, departure, time)",
              "PRAGMA user_version = 1"})
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        query.prepare("INSERT INTO readings VALUES (?, ?, ?, ?, ?, ?)");
        for (const PriceReading &r : old) {
            query.addBindValue(r.time.toMSecsSinceEpoch());
            query.addBindValue(r.route.from);
            query.addBindValue(r.route.to);
            query.addBindValue(r.route.date);
            query.addBindValue(r.price);
            query.addBindValue(r.watchPrice ? QVariant(*r.watchPrice) : QVariant(QMetaType::fromType<int>()));
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase("version1");
    QStringList rows;
    for (const PriceReading &r : old)
        rows << Row(r);
    QCOMPARE(Rows(path), rows);

    {
        SqlPriceHistory store;
        QSignalSpy failedRecorded(&store, &PriceHistory::failedQueryRecorded);
        store.setDatabasePath(path);
        // Loading alone migrates: the window may be opened before the first query ends.
        const std::vector<PricePoint> before = Load(store);
        QCOMPARE(before.size(), std::size_t(2));
        QCOMPARE(before[1].price, 480);
        QVERIFY(!before[1].watchPrice);
        QVERIFY(store.status().ok());
        QCOMPARE(SchemaVersion(path), 2);

        store.recordFailedQuery(Failure(1, QueryOutcome::Verification));
        store.record(Reading(4, 470, 500));
        QTRY_COMPARE(failedRecorded.count(), 1);
        rows << Row(Reading(4, 470, 500));
    }
    SqlPriceHistory reopened;
    reopened.setDatabasePath(path);
    QList<qint32> prices;
    for (const PricePoint &p : Load(reopened))
        prices << (p.failed() ? -1 : p.price);
    QCOMPARE(prices, (QList<qint32>{520, -1, 480, 470}));
    QCOMPARE(Rows(path), rows);
    QCOMPARE(FailedRows(path), QStringList{FailedRow(Failure(1, QueryOutcome::Verification))});
    QCOMPARE(SchemaVersion(path), 2);
}

// Through a real watch: each read that finds flights stores one row with the
// route, the first flight's price and the watch price as it stood then; a
// read without flights stores nothing. The file lies beside log.dat.
void tst_HistoryStore::oneRowPerReadingOfAWatch()
{
    WatchWithHistory w;
    QSignalSpy recorded(&w.store, &PriceHistory::readingRecorded);
    QVERIFY(QFileInfo::exists(w.folder() + "/log.dat"));

    w.readAt(0, 520); // below the watch price 600: the watch price follows it down
    w.readAt(1, 0);
    w.readAt(2, 499);
    w.readAt(3, 499);
    QTRY_COMPARE(recorded.count(), 3);
    QCOMPARE(w.label("lblPrice"), QStringLiteral("499"));

    const auto at = [](int minute) { return QDateTime(QDate(2026, 12, 12), QTime(10, minute)); };
    QCOMPARE(Rows(w.databasePath()), (QStringList{Row({at(0), kRoute, 520, 600}), Row({at(2), kRoute, 499, 520}),
                                                  Row({at(3), kRoute, 499, 499})}));
    QVERIFY(w.store.status().ok());
}

// Two watches of one program side by side, through start-up and shut-down:
// each keeps its readings in its own history.db and its route in its own
// log.dat, and nothing of one reaches the other.
void tst_HistoryStore::twoWatchesKeepTheirOwn()
{
    const Route otherRoute{QStringLiteral("广州"), QStringLiteral("成都"), QStringLiteral("2026-12-21")};
    auto first = std::make_unique<WatchWithHistory>();
    const DesktopPaths firstPaths = first->desktop.services.paths;
    auto second = std::make_unique<WatchWithHistory>(
        [&](TestDesktop &desktop) {
            desktop.services.paths = firstPaths;
            desktop.services.paths.watchName = "2";
        },
        otherRoute);
    QVERIFY(first->folder() != second->folder());
    QCOMPARE(QFileInfo(second->folder()).fileName(), QStringLiteral("quarn-watch-2"));

    QSignalSpy firstRecorded(&first->store, &PriceHistory::readingRecorded);
    QSignalSpy secondRecorded(&second->store, &PriceHistory::readingRecorded);
    first->readAt(0, 520);
    second->readAt(1, 610);
    first->readAt(2, 499);
    QTRY_COMPARE(firstRecorded.count(), 2);
    QTRY_COMPARE(secondRecorded.count(), 1);
    const auto at = [](int minute) { return QDateTime(QDate(2026, 12, 12), QTime(10, minute)); };
    QCOMPARE(Rows(first->databasePath()),
             (QStringList{Row({at(0), kRoute, 520, 600}), Row({at(2), kRoute, 499, 520})}));
    QCOMPARE(Rows(second->databasePath()), QStringList{Row({at(1), otherRoute, 610, 600})});

    const QString firstLog = first->stateFile();
    const QString secondLog = second->stateFile();
    first->window->close();
    second->window->close();
    QVERIFY(ReadAll(firstLog).contains(ToGbk(u"From: 北京\r\nTo: 上海\r\nPrice: 499\r\n"_qs)));
    QVERIFY(ReadAll(secondLog).contains(ToGbk(u"From: 广州\r\nTo: 成都\r\nPrice: 610\r\n"_qs)));
    first.reset();
    second.reset();
}

void tst_HistoryStore::badDatabase_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("problem");
    QTest::newRow("missing folder") << Fault::MissingFolder << QStringLiteral("不存在");
    QTest::newRow("read-only file") << Fault::ReadOnlyFile << QStringLiteral("只读");
    QTest::newRow("locked by another connection") << Fault::Locked << QStringLiteral("占用");
    QTest::newRow("garbage bytes") << Fault::Garbage << QStringLiteral("损坏");
}

// Whatever is wrong with the file, the watch goes on: prices, alerts and the
// flight list as always, log.dat untouched, the readings and failed queries
// dropped and the history window saying why. Once the fault is gone the next
// reading and failed query are kept.
void tst_HistoryStore::badDatabase()
{
    QFETCH(Fault, fault);
    QFETCH(QString, problem);

    const QByteArray garbage = QByteArray("this is no database\n").repeated(300);
    std::optional<QSqlDatabase> locker;
    WatchWithHistory w([&](TestDesktop &desktop) {
        const QString program = QFileInfo(desktop.services.paths.programPath).absolutePath();
        const QString file = program + "/history.db";
        switch (fault) {
        case Fault::MissingFolder: {
            // The program folder is gone and the state folder cannot be made below a plain file.
            QDir(program).removeRecursively();
            QFile plain(desktop.services.paths.stateHome);
            plain.open(QIODevice::WriteOnly);
            break;
        }
        case Fault::ReadOnlyFile:
            Seed(file, {Reading(0, 700, 800)});
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            break;
        case Fault::Locked:
            Seed(file, {Reading(0, 700, 800)});
            locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
            locker->setDatabaseName(file);
            QVERIFY(locker->open());
            QSqlQuery("BEGIN IMMEDIATE", *locker);
            break;
        case Fault::Garbage: {
            QFile bad(file);
            bad.open(QIODevice::WriteOnly);
            bad.write(garbage);
            break;
        }
        }
    });
    const QString logFile = w.stateFile();
    const QByteArray logBefore = ReadAll(logFile);
    const QByteArray databaseBefore = ReadAll(w.databasePath());
    QSignalSpy recorded(&w.store, &PriceHistory::readingRecorded);
    QSignalSpy failedRecorded(&w.store, &PriceHistory::failedQueryRecorded);

    w.readAt(0, 520);
    w.readAt(1, 499);
    w.store.recordFailedQuery({w.desktop.clock.now(), kRoute, QueryOutcome::Verification});
    QCOMPARE(w.label("lblPrice"), QStringLiteral("499"));
    QCOMPARE(w.label("lblMessage"), QStringLiteral("当前价格是新的历史最低价格，请关注！"));
    QVERIFY(Find<QListWidget>(*w.window, "listQuarnInfo")->count() > 1);
    QVERIFY(Find<QTimer>(*w.window, "Timer2")->isActive());
    // The store answers in order: once a load is answered, both readings are through.
    Load(w.store);
    QVERIFY2(w.store.status().problem.contains(problem), qPrintable(w.store.status().problem));

    // The history window says what is wrong.
    w.window->show();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QTest::keyClick(w.window.get(), Qt::Key_H, Qt::ControlModifier);
    auto *history = w.window->findChild<HistoryWindow *>();
    QVERIFY(history);
    QLabel *problemLabel = Find<QLabel>(*history, "lblHistoryProblem");
    QVERIFY(problemLabel->isVisible());
    QCOMPARE(problemLabel->text(), w.store.status().problem);

    QCOMPARE(recorded.count(), 0);
    QCOMPARE(failedRecorded.count(), 0);
    QCOMPARE(ReadAll(logFile), logBefore);
    if (fault == Fault::Garbage || fault == Fault::ReadOnlyFile)
        QCOMPARE(ReadAll(w.databasePath()), databaseBefore);

    // The fault mended, the next reading is kept and the window says nothing more.
    switch (fault) {
    case Fault::MissingFolder:
        QFile::remove(w.desktop.services.paths.stateHome);
        QVERIFY(QDir().mkpath(w.folder()));
        break;
    case Fault::ReadOnlyFile:
        QFile::setPermissions(w.databasePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        break;
    case Fault::Locked:
        QSqlQuery("ROLLBACK", *locker);
        locker->close();
        break;
    case Fault::Garbage:
        QFile::remove(w.databasePath());
        break;
    }
    w.readAt(2, 480);
    QTRY_COMPARE(recorded.count(), 1);
    QVERIFY(w.store.status().ok());
    QVERIFY(!problemLabel->isVisible());
    QCOMPARE(Rows(w.databasePath()).last(), Row({QDateTime(QDate(2026, 12, 12), QTime(10, 2)), kRoute, 480, 499}));
    const FailedQuery failure{QDateTime(QDate(2026, 12, 12), QTime(10, 3)), kRoute, QueryOutcome::NotLoaded};
    w.store.recordFailedQuery(failure);
    QTRY_COMPARE(failedRecorded.count(), 1);
    QCOMPARE(FailedRows(w.databasePath()), QStringList{FailedRow(failure)});

    w.window.reset();
    locker.reset();
    QSqlDatabase::removeDatabase("locker");
}

int main(int argc, char *argv[])
{
    // Root writes read-only files: the faults need an ordinary user.
    if (!BecomeOrdinaryUser())
        qFatal("could not give root up");
    QApplication app(argc, argv);
    tst_HistoryStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_store.moc"
