#pragma once
// A loopback stand-in for the travel site, on Qt HTTP Server. It serves result
// pages in the domestic layout (/homeow/trip_flight_search.htm) and the
// international layout (/ie/flight_searcher.htm) whose table is filled by a
// script after a delay, as the real site does, plus the awkward pages and
// failure modes the tests need. "/" answers as a foreign site.

#include "core/embedded_browser.h"
#include "core/site_config.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QHttpServer;

namespace quarn {

class FixtureSite : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Normal,          // result page, table filled after fillDelayMs
        NeverFills,      // the script never fills the table
        ServerError,     // HTTP 500
        EndlessScript,   // the table fills while a script keeps the page busy for good
        ConsentPage,     // a page without the table
        HugePage,        // a 10 MB page
        ForeignRedirect, // redirect to a host outside the site
        HangingScript,   // a script that never returns: the renderer stops answering
    };

    explicit FixtureSite(QObject *parent = nullptr);
    ~FixtureSite() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when it cannot.
    bool Listen(quint16 port = 0);
    quint16 Port() const;
    // Every host of the configuration on this site.
    SiteConfig Config() const;

    void SetMode(Mode mode);
    void SetFillDelayMs(int ms);
    void SetFlightCount(int flights);
    // Price of the first flight; the others are dearer.
    void SetFirstPrice(int yuan);
    // Each served result page moves the first price a little (demo).
    void SetDriftingPrices(bool drifting);
    // The first price the next result page will show.
    int FirstPrice() const;

    // Paths with query of every request, in order.
    QStringList Requests() const;

    // The page bodies, also for parser tests and benchmarks that need no server.
    static QByteArray DomesticPage(int flights, int firstPrice, int fillDelayMs);
    static QByteArray InternationalPage(int flights, int firstPrice, int fillDelayMs);
    // What the embedded browser reads from such a page once its table is
    // filled: every element in document order, td cells with their markup
    // and text (line breaks as "\r\n").
    static PageSnapshot FilledSnapshot(bool international, int flights, int firstPrice, const QString &url);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quarn
