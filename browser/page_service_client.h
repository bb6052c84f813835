#pragma once
// The embedded browser of a watch: its page is loaded by the page service
// (browser/page_service.h), which serves every watch of the user in turn.
// The first load starts the service where none runs. A load waits its turn
// and says so (LoadTurn); the watch counts its query's time from when the
// page began loading. The program holds no Chromium at all: while its watch
// waits between queries, it is not even connected.
//
// A service that cannot be started, crashes, hangs or speaks another
// version answers reads with no reader, as a dead renderer does, and the
// next load starts a new one.

#include "core/embedded_browser.h"
#include "core/page_service_protocol.h"
#include "core/services.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace quarn {

namespace test {
class PageServiceInternals;
}

struct PageServiceOptions {
    QString serviceProgram; // empty: the page service of the running program, wherever a copy of it lies
    // What a service started by this client is told beyond the time-outs
    // (tests: the reader it runs, shorter gaps, a short idle time).
    QStringList serviceArguments;
    int readTimeoutMs = 5000;   // a read with no answer by then gets nothing
    int startTimeoutMs = 10000; // how long a starting service or reader may take
};

class PageServiceClient : public QObject, public EmbeddedBrowser {
    Q_OBJECT
public:
    explicit PageServiceClient(PageServiceOptions options = {}, QObject *parent = nullptr);
    ~PageServiceClient() override;

    void navigate(const QString &address) override;
    void setSilent(bool silent) override;
    void readSnapshot(std::function<void(PageSnapshot)> done) override;
    void setLoadTurnHandler(std::function<void(const LoadTurn &)> handler) override;
    void keepLatestRead() override;
    void setLoadPriority(LoadPriority priority) override;

    // The verification window, shown by the service on this program's
    // display. closed runs once the window has gone: with an empty problem
    // when the user closed it, else with why; never from inside openVerification.
    void openVerification(const QString &address, std::function<void(const QString &problem)> closed);
    bool verificationOpen() const;

    // The page service beside the running program, wherever a copy of it lies.
    static QString defaultServiceProgram();

private:
    friend class test::PageServiceInternals;

    // The latest load waits for its turn.
    bool loadWaiting() const;
    // Why, as the service last said; nothing before it has said.
    std::optional<TurnReason> waitReason() const;
    // The page reader that loaded this client's page, or 0 while none has it.
    qint64 readerPid() const;
    // The service this client is connected to, or 0 while it is not.
    qint64 servicePid() const;
    // The verification window's process, or 0 while none is open for this client.
    qint64 verifierPid() const;
    // Closes the window, as its close button would.
    void closeVerification();

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The verification window of the page service, for the watch's services.
class PageServiceVerifier : public PageVerifier {
public:
    explicit PageServiceVerifier(PageServiceClient &client) : client_(client) {}
    void open(const QString &address, std::function<void(const QString &problem)> closed) override
    {
        client_.openVerification(address, std::move(closed));
    }
    bool isOpen() const override { return client_.verificationOpen(); }

private:
    PageServiceClient &client_;
};

} // namespace quarn
