#include "history/sql_price_history.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>

namespace quarn {

namespace {

// SQLite's primary result codes that tell the user something.
enum SqliteCode { kBusy = 5, kLocked = 6, kReadOnly = 8, kCorrupt = 11, kCantOpen = 14, kNotADatabase = 26 };

// Another program holding the file gets this long before the reading is dropped.
const char *const kBusyTimeout = "QSQLITE_BUSY_TIMEOUT=250";

// Version 2: readings, and the queries that ended without a price in a table
// of their own, so that the readings keep their NOT NULL price and programs
// that read the readings table of version 1 read it as before.
const char *const kCreateSchema[] = {
    "CREATE TABLE readings ("
    " time INTEGER NOT NULL,"   // milliseconds since the epoch
    " from_city TEXT NOT NULL," // normalised departure city
    " to_city TEXT NOT NULL,"   // normalised arrival city
    " departure TEXT NOT NULL," // departure date, 2026-12-20
    " price INTEGER NOT NULL,"  // current lowest price
    " watch_price INTEGER)",    // the watch price then, NULL when none was set
    "CREATE INDEX readings_by_route ON readings (from_city, to_city, departure, time)",
};

// What version 1 lacks. A migration adds a table and touches no reading, so
// a year of readings migrates at once; made only where missing, so that a
// migration another program made first does no harm.
const char *const kAddFailedQueries[] = {
    "CREATE TABLE IF NOT EXISTS failed_queries ("
    " time INTEGER NOT NULL,"
    " from_city TEXT NOT NULL,"
    " to_city TEXT NOT NULL,"
    " departure TEXT NOT NULL,"
    " outcome TEXT NOT NULL)", // OutcomeKey: "no-flights", "verification", "not-loaded", "no-reader"
    "CREATE INDEX IF NOT EXISTS failed_queries_by_route ON failed_queries (from_city, to_city, departure, time)",
};

constexpr int kSchemaVersion = 2;

Outcome Problem(const QString &what)
{
    return Outcome::failed(QStringLiteral("价格记录没有保存：") + what);
}

} // namespace

// One connection to history.db, used on the history thread only (a Qt SQL
// connection belongs to the thread that made it). It opens on first use and
// closes after a failure, so that the next reading starts afresh.
class HistoryDatabase {
public:
    HistoryDatabase() : connection_(QStringLiteral("quarn-history-%1").arg(++connections_)) {}
    ~HistoryDatabase()
    {
        close();
        QSqlDatabase::removeDatabase(connection_);
    }

    void setPath(const QString &path)
    {
        close();
        path_ = path;
    }

    // Whether the record is stored, or why the file failed. Nothing is
    // stored, and nothing is wrong, before start-up has set the file.
    Result<bool> insert(const PriceReading &reading)
    {
        return insertRow(insert_, reading.time, reading.route, [&reading](QSqlQuery &insert) {
            insert.bindValue(4, reading.price);
            insert.bindValue(5,
                             reading.watchPrice ? QVariant(*reading.watchPrice) : QVariant(QMetaType::fromType<int>()));
        });
    }

    Result<bool> insert(const FailedQuery &failed)
    {
        return insertRow(insertFailure_, failed.time, failed.route,
                         [&failed](QSqlQuery &insert) { insert.bindValue(4, OutcomeKey(failed.outcome)); });
    }

    // A row of a record's time and route, then what bindRest adds; outside a
    // transaction of our own, the insert is one transaction.
    template <typename Query, typename BindRest>
    Result<bool> insertRow(Query &query, const QDateTime &time, const Route &route, BindRest bindRest)
    {
        if (path_.isEmpty())
            return Result<bool>::done(false);
        if (const Outcome opened = open(); !opened.ok())
            return {opened, false};
        QSqlQuery &insert = *query;
        insert.bindValue(0, time.toMSecsSinceEpoch());
        insert.bindValue(1, route.from);
        insert.bindValue(2, route.to);
        insert.bindValue(3, route.date);
        bindRest(insert);
        if (const Outcome ran = run(insert); !ran.ok())
            return {ran, false};
        return Result<bool>::done(true);
    }

    // The rows of one route and date, oldest first.
    static bool selectOfRoute(QSqlQuery &query, const QString &columnsAndTable, const Route &route)
    {
        query.prepare(QStringLiteral("SELECT ") + columnsAndTable +
                      QStringLiteral(" WHERE from_city = ? AND to_city = ? AND departure = ? ORDER BY time"));
        query.addBindValue(route.from);
        query.addBindValue(route.to);
        query.addBindValue(route.date);
        return query.exec();
    }

    Result<std::vector<PricePoint>> select(const Route &route)
    {
        std::vector<PricePoint> points;
        if (path_.isEmpty())
            return Result<std::vector<PricePoint>>::done(points);
        if (const Outcome opened = open(); !opened.ok())
            return {opened, points};
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        query.setForwardOnly(true);
        if (!selectOfRoute(query, QStringLiteral("time, price, watch_price FROM readings"), route))
            return {fail(query.lastError()), points};
        while (query.next()) {
            PricePoint point;
            point.time = query.value(0).toLongLong();
            point.price = query.value(1).toInt();
            const QVariant watch = query.value(2);
            if (!watch.isNull())
                point.watchPrice = watch.toInt();
            points.push_back(point);
        }

        // Both come ordered by their index, so they merge in one pass; a
        // sorted union in SQL would sort a year of readings every time.
        if (!selectOfRoute(query, QStringLiteral("time, outcome FROM failed_queries"), route))
            return {fail(query.lastError()), {}};
        std::vector<PricePoint> failures;
        while (query.next()) {
            PricePoint point;
            point.time = query.value(0).toLongLong();
            // A name this version does not know, written by a later one, is
            // still a query without a price: a gap all the same.
            point.failure = OutcomeFromKey(query.value(1).toString()).value_or(QueryOutcome::NotLoaded);
            failures.push_back(point);
        }
        if (failures.empty())
            return Result<std::vector<PricePoint>>::done(std::move(points));
        std::vector<PricePoint> merged;
        merged.reserve(points.size() + failures.size());
        // Stable: a reading comes before a failure of the same millisecond.
        std::merge(points.begin(), points.end(), failures.begin(), failures.end(), std::back_inserter(merged),
                   [](const PricePoint &a, const PricePoint &b) { return a.time < b.time; });
        return Result<std::vector<PricePoint>>::done(std::move(merged));
    }

private:
    Outcome run(QSqlQuery &insert)
    {
        if (!insert.exec())
            return fail(insert.lastError());
        insert.finish();
        return {};
    }

    Outcome open()
    {
        if (insert_)
            return {};
        const QString folder = QFileInfo(path_).absolutePath();
        // The folder is start-up's to make, beside log.dat; a missing one is reported, not made.
        if (!QFileInfo(folder).isDir())
            return Problem(QStringLiteral("文件夹 %1 不存在。").arg(QDir::toNativeSeparators(folder)));
        // SQLite would open a read-only file for reading, and leave beside it a
        // log and an index as read-only as the file, which would keep refusing
        // readings after the file itself is made writable again.
        for (const QString &file : {path_, path_ + "-wal", path_ + "-shm"})
            if (QFileInfo info(file); info.exists() && !info.isWritable())
                return Problem(QStringLiteral("%1 是只读文件。").arg(QDir::toNativeSeparators(file)));

        QSqlDatabase db = QSqlDatabase::contains(connection_) ? QSqlDatabase::database(connection_, false)
                                                              : QSqlDatabase::addDatabase("QSQLITE", connection_);
        db.setDatabaseName(path_);
        db.setConnectOptions(QString::fromLatin1(kBusyTimeout));
        if (!db.open())
            return fail(db.lastError());

        QSqlQuery query(db);
        // The write-ahead log lets the window read while a reading is written,
        // and a reading costs one append instead of a rewritten journal.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return fail(query.lastError());
        query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        if (const Outcome upgraded = upgradeSchema(db); !upgraded.ok())
            return upgraded;

        insert_.emplace(db);
        insert_->prepare(QStringLiteral("INSERT INTO readings (time, from_city, to_city, departure, price, watch_price)"
                                        " VALUES (?, ?, ?, ?, ?, ?)"));
        insertFailure_.emplace(db);
        insertFailure_->prepare(
            QStringLiteral("INSERT INTO failed_queries (time, from_city, to_city, departure, outcome)"
                           " VALUES (?, ?, ?, ?, ?)"));
        return {};
    }

    // Makes the tables of a new file, or adds to a file of an earlier
    // version what it lacks, in one transaction: a file is of one version or
    // the other, never between. A file of a later version is left as it is.
    Outcome upgradeSchema(QSqlDatabase &db)
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return fail(query.lastError());
        const int version = query.value(0).toInt();
        if (version >= kSchemaVersion)
            return {};
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'readings'")) || !query.next())
            return fail(query.lastError());
        const bool fresh = query.value(0).toInt() == 0;

        std::vector<const char *> statements;
        if (fresh)
            statements.insert(statements.end(), std::begin(kCreateSchema), std::end(kCreateSchema));
        statements.insert(statements.end(), std::begin(kAddFailedQueries), std::end(kAddFailedQueries));
        const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(kSchemaVersion);
        statements.push_back(setVersion.constData());

        if (!db.transaction())
            return fail(db.lastError());
        for (const char *statement : statements)
            if (!query.exec(QString::fromLatin1(statement))) {
                const QSqlError error = query.lastError();
                db.rollback();
                return fail(error);
            }
        if (!db.commit())
            return fail(db.lastError());
        return {};
    }

    void close()
    {
        insert_.reset();
        insertFailure_.reset();
        if (QSqlDatabase::contains(connection_))
            QSqlDatabase::database(connection_, false).close();
    }

    // The sentence for the user; the connection closes, to be opened afresh next time.
    Outcome fail(const QSqlError &error)
    {
        close();
        const QString file = QDir::toNativeSeparators(path_);
        switch (error.nativeErrorCode().toInt() & 0xFF) {
        case kBusy:
        case kLocked:
            return Problem(QStringLiteral("%1 正被另一个程序占用。").arg(file));
        case kReadOnly:
            return Problem(QStringLiteral("%1 是只读文件。").arg(file));
        case kCorrupt:
        case kNotADatabase:
            return Problem(QStringLiteral("%1 已损坏，不是价格记录数据库。").arg(file));
        case kCantOpen:
            return Problem(QStringLiteral("无法打开 %1。").arg(file));
        default:
            return Problem(QStringLiteral("%1 出错（%2）。").arg(file, error.text()));
        }
    }

    static inline std::atomic<int> connections_{0};
    const QString connection_;
    QString path_;
    std::optional<QSqlQuery> insert_;        // prepared while the file is open
    std::optional<QSqlQuery> insertFailure_; // likewise
};

SqlPriceHistory::SqlPriceHistory(QObject *parent)
    : PriceHistory(parent), context_(new QObject), database_(std::make_unique<HistoryDatabase>())
{
    thread_.setObjectName(QStringLiteral("price history"));
    context_->moveToThread(&thread_);
    thread_.start();
}

SqlPriceHistory::~SqlPriceHistory()
{
    // Steps run in order: this one comes after every reading still queued.
    QObject *const owner = this;
    QMetaObject::invokeMethod(
        context_,
        [this, owner] {
            database_.reset();
            context_->moveToThread(owner->thread());
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete context_;
}

void SqlPriceHistory::post(std::function<void(HistoryDatabase &)> step)
{
    HistoryDatabase *database = database_.get();
    QMetaObject::invokeMethod(
        context_, [database, step = std::move(step)] { step(*database); }, Qt::QueuedConnection);
}

void SqlPriceHistory::setDatabasePath(const QString &path)
{
    post([path](HistoryDatabase &database) { database.setPath(path); });
}

void SqlPriceHistory::record(const PriceReading &reading)
{
    store([reading](HistoryDatabase &database) { return database.insert(reading); },
          [this, reading] { emit readingRecorded(reading); });
}

void SqlPriceHistory::recordFailedQuery(const FailedQuery &query)
{
    // A query that read flights has a reading of its own; as a failure it would cut the line.
    if (query.outcome == QueryOutcome::FlightsRead)
        return;
    store([query](HistoryDatabase &database) { return database.insert(query); },
          [this, query] { emit failedQueryRecorded(query); });
}

void SqlPriceHistory::store(std::function<Result<bool>(HistoryDatabase &)> write, std::function<void()> announce)
{
    // The store outlives its thread, so the answer always finds it.
    post([this, write = std::move(write), announce = std::move(announce)](HistoryDatabase &database) {
        const Result<bool> stored = write(database);
        if (!stored.value && stored.ok())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, announce, stored] {
                setStatus(stored);
                if (stored.value)
                    announce();
            },
            Qt::QueuedConnection);
    });
}

void SqlPriceHistory::load(const Route &route, QObject *receiver, std::function<void(std::vector<PricePoint>)> done)
{
    // Checked on this thread, where the receiver lives and may be deleted.
    QPointer<QObject> target(receiver);
    post([this, route, target, done = std::move(done)](HistoryDatabase &database) {
        auto read = std::make_shared<Result<std::vector<PricePoint>>>(database.select(route));
        QMetaObject::invokeMethod(
            this,
            [this, target, done, read] {
                // A read that works says nothing about whether readings can be kept.
                if (!read->ok())
                    setStatus(*read);
                if (target)
                    done(std::move(read->value));
            },
            Qt::QueuedConnection);
    });
}

void SqlPriceHistory::setStatus(const Outcome &status)
{
    if (status == status_)
        return;
    status_ = status;
    emit statusChanged(status_);
}

} // namespace quarn
