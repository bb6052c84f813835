#pragma once
// The price history in an SQLite file (history.db beside log.dat), kept by a
// thread of its own so that neither a reading nor the history window ever
// waits for the disk. Write-ahead log, one short transaction per reading. A
// missing folder, a read-only, locked or damaged file drops the reading and
// says so in problem(); the next reading tries again.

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
    QString problem() const override { return problem_; }

private:
    // Runs the step on the history thread.
    void post(std::function<void(HistoryDatabase &)> step);
    void setProblem(const QString &problem);

    QThread thread_;
    QObject *context_; // lives on thread_: the steps are queued to it
    std::unique_ptr<HistoryDatabase> database_;
    QString problem_;
};

} // namespace quarn
