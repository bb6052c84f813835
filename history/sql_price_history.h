#pragma once
// The price history in an SQLite file (history.db beside log.dat), kept by a
// thread of its own so that neither a reading nor the history window ever
// waits for the disk. Write-ahead log, one short transaction per reading or
// failed query, each in a table of its own. A missing folder, a read-only,
// locked or damaged file drops the record and says so in status(); the next
// one tries again. A file of version 1 (readings only) gains the table of
// failed queries when it is first opened.

#include "core/price_history.h"

#include <QThread>
#include <memory>

namespace quarn {

class HistoryDatabase;

class SqlPriceHistory : public PriceHistory {
    Q_OBJECT
public:
    explicit SqlPriceHistory(QObject *parent = nullptr);
    // Waits for the readings still queued, then closes the file.
    ~SqlPriceHistory() override;

    void setDatabasePath(const QString &path) override;
    void record(const PriceReading &reading) override;
    void recordFailedQuery(const FailedQuery &query) override;
    // The receiver lives on this store's thread.
    void load(const Route &route, QObject *receiver, std::function<void(std::vector<PricePoint>)> done) override;
    Outcome status() const override { return status_; }

private:
    // Runs the step on the history thread.
    void post(std::function<void(HistoryDatabase &)> step);
    // Runs write on the history thread: it stores a record and says whether it
    // did, or why it failed. Back on this thread, sets the status (done when
    // it worked) and announces what was stored.
    void store(std::function<Result<bool>(HistoryDatabase &)> write, std::function<void()> announce);
    void setStatus(const Outcome &status);

    QThread thread_;
    QObject *context_; // lives on thread_: the steps are queued to it
    std::unique_ptr<HistoryDatabase> database_;
    Outcome status_;
};

} // namespace quarn
