#pragma once
// Test doubles of the desktop services and the embedded browser. Everything
// answers synchronously and records what it got (the secret store answers on
// a later turn of the event loop, as a secret service does).

#include "core/embedded_browser.h"
#include "core/price_history.h"
#include "core/secret_store.h"
#include "core/services.h"

#include <QHash>
#include <QStringList>
#include <optional>
#include <vector>

namespace quarn::test {

class FakeBrowser : public EmbeddedBrowser {
public:
    void navigate(const QString &address) override { navigations << address; }
    void setSilent(bool silent) override
    {
        this->silent = silent;
        ++silentCalls;
    }
    void readSnapshot(std::function<void(PageSnapshot)> done) override;
    // Answers reads that were held back, in order.
    void releaseReads();
    // What a read returns now.
    PageSnapshot currentPage() const;
    void setLoadTurnHandler(std::function<void(const LoadTurn &)> handler) override
    {
        turnHandler = std::move(handler);
    }
    void keepLatestRead() override { ++keptReads; }
    void setLoadPriority(LoadPriority priority) override { this->priority = priority; }
    // Tells the watch how its load stands, as a browser whose loads wait their turn does.
    void tellTurn(LoadTurn::State state, const QDateTime &siteWaitUntil = {}, bool siteNamedTheTime = false);

    QStringList navigations;
    bool silent = false;
    int silentCalls = 0;
    int reads = 0;
    PageSnapshot page; // what every read returns, unless pageAt is set
    // What a read returns for the address loaded last (a page per date).
    std::function<PageSnapshot(const QString &address)> pageAt;
    LoadPriority priority = LoadPriority::ChosenDate;
    bool holdReads = false;
    std::vector<std::function<void(PageSnapshot)>> pending;
    std::function<void(const LoadTurn &)> turnHandler;
    int keptReads = 0; // reads the watch said the page may be let go after
};

class RecordingOpener : public UrlOpener {
public:
    void open(const QString &address) override { opened << address; }
    QStringList opened;
};

class RecordingMessages : public MessageBoxes {
public:
    void show(const QString &text) override { shown << text; }
    bool confirm(const QString &text) override
    {
        asked << text;
        return answer;
    }
    QStringList shown;
    QStringList asked; // questions, each answered with answer
    bool answer = true;
};

class RecordingWatchStarter : public WatchStarter {
public:
    void open(const QString &watchName) override { opened << watchName; }
    void openNew() override { ++newWatches; }
    QStringList opened;
    int newWatches = 0;
};

// A pinned date and time; without one, the system's. A pinned clock that
// moves on by stepMs at every reading stands for a real one, which never
// gives two steps of the program the same moment.
class TestClock : public Clock {
public:
    QDateTime now() const override;
    mutable std::optional<QDateTime> pinned = QDateTime(QDate(2026, 12, 12), QTime(9, 5));
    qint64 stepMs = 0;
};

class FakeTray : public TrayIcon {
public:
    bool isAvailable() const override { return available; }
    void show() override;
    void hide() override;
    bool isVisible() const override { return visible; }
    void setToolTip(const QString &text) override;
    void setClickHandler(std::function<void(Click)> handler) override { this->handler = std::move(handler); }
    // As with QSystemTrayIcon, a balloon shows only from a visible icon.
    void showMessage(const QString &title, const QString &text, int) override;
    void click(Click c);

    bool available = true;
    bool visible = false;
    int shows = 0;
    int hides = 0;
    QString toolTip;
    int toolTipCalls = 0;
    QStringList messages; // balloons shown, each title "\n" text
    std::function<void(TrayIcon::Click)> handler;
};

class RecordingNotifier : public Notifier {
public:
    void notify(const QString &summary, const QString &body) override { sent << summary + "\n" + body; }
    void notifyWithAction(const QString &summary, const QString &body, const QString &actionText,
                          std::function<void()> action) override;
    void setActivationHandler(std::function<void()> handler) override { this->handler = std::move(handler); }
    void setFallback(std::function<void(const QString &, const QString &)> fallback) override
    {
        this->fallback = std::move(fallback);
    }
    // The user clicks the latest notification.
    void activate();

    QStringList sent; // each summary "\n" body
    std::function<void()> handler;
    QString actionText;           // the button of the latest notification that had one
    std::function<void()> action; // what pressing it does
    std::function<void(const QString &, const QString &)> fallback; // called by tests: no service took one
};

// Records the pages it was asked to show; the test closes the window, or
// has it fail (not start, crash) with the words a real one would give.
class RecordingVerifier : public PageVerifier {
public:
    void open(const QString &address, std::function<void(const QString &)> closed) override;
    bool isOpen() const override { return bool(closed); }
    // The user closes the window.
    void close() { fail(QString()); }
    // The window could not be shown, or went by itself, for this reason.
    void fail(const QString &problem);

    QStringList opened;
    std::function<void(const QString &)> closed;
};

// Keeps the readings in memory and answers loads at once.
class RecordingHistory : public PriceHistory {
public:
    void setDatabasePath(const QString &path) override { databasePath = path; }
    void record(const PriceReading &reading) override;
    void recordFailedQuery(const FailedQuery &query) override;
    void load(const Route &route, QObject *receiver, std::function<void(std::vector<PricePoint>)> done) override;
    // The readings and failed queries of the route, oldest first, as a load gives them.
    std::vector<PricePoint> points(const Route &route) const;
    Outcome status() const override { return {}; }

    QString databasePath;
    std::vector<PriceReading> readings;
    std::vector<FailedQuery> failedQueries;
    int loads = 0;
    QList<const QObject *> loadedFor; // the receiver of each load
};

// Keeps secrets in memory and answers on a later turn of the event loop,
// as a secret service does: a read with what was kept when it was asked,
// after readDelayMs. Where unavailable is set, every call answers with it as
// the problem and nothing is kept.
class MemorySecretStore : public SecretStore {
public:
    void read(const QString &key, QObject *receiver,
              std::function<void(const Result<std::optional<QString>> &)> done) override;
    void write(const QString &key, const QString &secret, QObject *receiver,
               std::function<void(const Outcome &)> done) override;

    QHash<QString, QString> kept;
    QString unavailable;
    int readDelayMs = 0;
    int reads = 0;
};

} // namespace quarn::test
