#pragma once
// A loopback stand-in for the travel site, on Qt HTTP Server. It serves result
// pages in the domestic layout (/homeow/trip_flight_search.htm) and the
// international layout (/ie/flight_searcher.htm) whose table is filled by a
// script after a delay, as the real site does, plus the awkward pages and
// failure modes the tests need. "/" answers as a foreign site.
//
// In the verification mode a result page is answered with a robot check in
// the manner of a Chinese travel site (a slider, "安全验证", "访问过于频繁")
// until the browser carries the cookie quarn_verified=1. The check is a form
// (id "nc-challenge") whose button posts to /security/verify; that sets the
// cookie and sends the browser back to the address it asked for. A person
// presses the button in the verification window; tests, which cannot reach
// into another process's window, let the page's own script press it.
//
// With heavy pages on, a result page also carries what a travel site's page
// loads beside its table: 200 images, two web fonts, a video, an analytics
// script sending beacons and image pings, a third-party widget with a timer
// running, a favicon and a prefetch of the next page. The site serves all of
// it and records what each request was and how many bytes it sent, so that
// tests and benchmarks can tell what a browser fetched.
//
// A HEAD request gets the headers a GET would, without the body.

#include "core/embedded_browser.h"
#include "core/site_config.h"
#include "demo_site/request_log.h"

#include <QDate>
#include <QList>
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
        Verification,    // a robot check (HTTP 200) until the check has been passed (see above)
        Forbidden,       // HTTP 403, a short page "访问被拒绝"
        TooManyRequests, // HTTP 429, a short page "访问过于频繁，请稍后再试" (with Retry-After, see below)
        ServiceUnavailable,     // HTTP 503, a short page "服务暂时不可用" (with Retry-After, see below)
        ChangedMarkup,          // the flights as <div class="flight-card"> cards, which the parsers do not know
        CaptchaScript,          // the result page with its flights, loading a verification script as well
        Cacheable,              // the result page, saying it may be kept for an hour (a fresh query must ask anyway)
        FirstRequestUnanswered, // the first result page asked for never comes; later requests are answered
    };

    // What a request asked for, and one answered request (request_log.h).
    using Resource = SiteResource;
    using ServedRequest = quarn::ServedRequest;

    explicit FixtureSite(QObject *parent = nullptr);
    ~FixtureSite() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when it cannot.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // Every host of the configuration on this site.
    SiteConfig config() const;

    void setMode(Mode mode);
    void setFillDelayMs(int ms);
    void setFlightCount(int flights);
    // Price of the first flight; the others are dearer.
    void setFirstPrice(int yuan);
    // Each served result page moves the first price a little (demo).
    void setDriftingPrices(bool drifting);
    // The first price of a result page depends on the departure date it
    // asks for (depDate), as PriceOnDate gives it: nearby dates differ.
    void setPricesByDate(bool byDate);
    // The first price on the date, from the site's first price.
    static int priceOnDate(int firstPrice, const QDate &date);
    // Result pages with everything a travel site's page loads beside its
    // table (see above); the table and its text stay as they are.
    void setHeavyPages(bool heavy);
    // The first price the next result page will show.
    int firstPrice() const;
    // The verification page's own script presses its button once the page
    // has loaded, standing in for the person (tests).
    void setChallengePressesItself(bool pressing);
    // Passing the check sets a session cookie, as some sites do, instead of
    // one that lasts a day.
    void setSessionVerificationCookie(bool session);
    // The Retry-After header of the 429 and 503 answers (delay-seconds or an
    // HTTP date); empty: none.
    void setRetryAfter(const QByteArray &value);
    // An HTTP date, as Retry-After gives it, of a time msecs from now.
    static QByteArray httpDate(qint64 msecsFromNow);

    // Paths with query of every request, in order.
    QStringList requests() const;
    // Every request in order with what it was and what it cost. Safe to call
    // from another thread than the site's.
    QList<ServedRequest> served() const;
    // Body bytes sent so far, over every request; also from another thread.
    qint64 bytesServed() const;
    // What a request for this path (without the query) asks for.
    static Resource resourceOf(const QString &path);

    // The page bodies, also for parser tests and benchmarks that need no server.
    static QByteArray domesticPage(int flights, int firstPrice, int fillDelayMs);
    static QByteArray internationalPage(int flights, int firstPrice, int fillDelayMs);
    // The heavy domestic page alone, without what it loads; the third-party
    // widget is addressed on `port`.
    static QByteArray heavyDomesticPage(int flights, int firstPrice, int fillDelayMs, quint16 port);
    // What the embedded browser reads from such a page once its table is
    // filled: every element in document order, td cells with their markup
    // and text (line breaks as "\r\n").
    static PageSnapshot filledSnapshot(bool international, int flights, int firstPrice, const QString &url);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quarn
