/*
 * Serves the fixture site over loopback: the Server hands every request to Impl::answer, which
 * chooses by path first (the root, the verify post, any path other than the two result pages) and
 * only then, for a result page, by the current mode. Each branch adds one record to the request
 * log, with the body bytes it sent, so served() and bytesServed() follow what left the site. The
 * setters only change Impl fields that later requests read, and flightPage is where a drifting
 * first price moves, once for each result page it builds.
 */
#include "demo_site/fixture_site.h"

#include "demo_site/fixture_pages.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLocale>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

using namespace fixture_pages;

namespace {

// Looks at every header named "cookie" in any case, splits its value at ';' and needs one trimmed
// piece to equal kVerifiedCookie exactly; "quarn_verified=0" or "quarn_verified=1x" does not pass.
bool CarriesVerifiedCookie(const QHttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &cookie : value.split(';'))
            if (cookie.trimmed() == kVerifiedCookie)
                return true;
    }
    return false;
}

// Qt HTTP Server parses the requests; every one of them comes to one handler.
class Server : public QAbstractHttpServer {
public:
    // Set by the FixtureSite constructor before listen can be called, so handleRequest never runs
    // with it empty.
    std::function<void(const QHttpServerRequest &, QHttpServerResponder &&)> handler;

protected:
    // Returning true marks every request as taken, whether or not the handler answers it at once.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        handler(request, makeResponder(request, socket));
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}
};

} // namespace

struct FixtureSite::Impl {
    Server server;
    quint16 port = 0;
    Mode mode = Mode::Normal;
    int fillDelayMs = kDefaultFillDelayMs;
    int flights = kDefaultFlights;
    int firstPrice = kDefaultFirstPrice;
    bool drifting = false;
    bool byDate = false;
    bool heavy = false;
    bool challengePressesItself = false;
    bool sessionVerifiedCookie = false;
    // Empty means the 429 and 503 answers carry no Retry-After header.
    QByteArray retryAfter;
    // A fixed seed, so the drifting prices follow the same steps on every run.
    QRandomGenerator random{20160501};
    // Requests the site has taken and will never answer.
    std::vector<std::unique_ptr<QHttpServerResponder>> unanswered;
    // Set by the first result request in FirstRequestUnanswered mode; never reset.
    bool firstResultAsked = false;
    RequestLog log;

    void answer(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    QByteArray flightPage(bool international, Variant variant, const QDate &date = {});
};

QByteArray FixtureSite::Impl::flightPage(bool international, Variant variant, const QDate &date)
{
    // The page shows the price from before this call's drift, so firstPrice() read before a
    // request names the price that request will show.
    const int price = byDate && date.isValid() ? priceOnDate(firstPrice, date) : firstPrice;
    const QByteArray page = ResultPage(international, flights, price, fillDelayMs, variant,
                                       heavy ? std::optional<quint16>(port) : std::nullopt);
    // bounded(-50, 51) gives -50..50, so 520 becomes anything from 470 to 570; from 230 a step of
    // -50 is held at 200.
    if (drifting) {
        // Mostly small moves either way, so a watch sees drops now and then.
        firstPrice = qMax(kLowestDriftPrice, firstPrice + random.bounded(-50, 51));
    }
    return page;
}

void FixtureSite::Impl::answer(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QUrl url = request.url();
    const QString path = url.path(QUrl::FullyEncoded);
    // The logged path keeps the query, but the resource is judged on the path alone; bytes stays 0
    // until an answer is written.
    ServedRequest record{url.authority(),
                         url.hasQuery() ? path + QLatin1Char('?') + url.query(QUrl::FullyEncoded) : path,
                         resourceOf(path), 0};
    using Status = QHttpServerResponder::StatusCode;
    // A HEAD request gets the headers of the answer, without its body.
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    if (head)
        record.method = "HEAD";
    // Logs before writing, and logs 0 bytes for HEAD, because no body goes out.
    auto write = [&](const QByteArray &body, const QByteArray &type, int status) {
        record.bytes = head ? 0 : body.size();
        log.add(record);
        responder.write(head ? QByteArray() : body, type, Status(status));
    };
    // A refusal that may name a time to come back.
    auto refuse = [&](const QByteArray &body, int status) {
        // Without a Retry-After value this is a plain write; otherwise the same logging with the
        // extra header.
        if (retryAfter.isEmpty())
            return write(body, QByteArrayLiteral("text/html; charset=utf-8"), status);
        record.bytes = head ? 0 : body.size();
        log.add(record);
        responder.write(head ? QByteArray() : body,
                        {{"Content-Type", "text/html; charset=utf-8"}, {"Retry-After", retryAfter}}, Status(status));
    };

    const QByteArray html = QByteArrayLiteral("text/html; charset=utf-8");
    const bool domestic = path == kDomesticPath;
    const bool international = path == kInternationalPath;

    if (path == QLatin1String("/")) {
        // The foreign site of the redirect: flight cells, but not the travel site's address.
        write(ResultPage(false, flights, firstPrice, fillDelayMs, Variant::Normal), html, int(Status::Ok));
        return;
    }
    if (path == kVerifyPath) {
        // The check is passed: the cookie, and back to the page asked for.
        // Only a path of this site is gone back to.
        QString target =
            QUrlQuery(QString::fromLatin1(request.body())).queryItemValue(QStringLiteral("return"), QUrl::FullyDecoded);
        if (!target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1String("//")))
            target = QStringLiteral("/");
        QByteArray cookie = kVerifiedCookie + "; Path=/";
        // 24 * 3600 gives Max-Age=86400; a session cookie carries no Max-Age and ends with the
        // browser session.
        if (!sessionVerifiedCookie)
            cookie += "; Max-Age=" + QByteArray::number(kVerifiedCookieSeconds);
        // Logged with 0 bytes, because the redirect has no body.
        log.add(record);
        responder.write(QByteArray(), {{"Location", target.toLatin1()}, {"Set-Cookie", cookie}, {"Content-Type", html}},
                        Status::Found);
        return;
    }
    if (!domestic && !international) {
        const Answer other = OtherAnswer(path, heavy);
        // Pages and beacons go out without caching headers; static files are marked as kept for a
        // day.
        if (!other.keepable) {
            write(other.body, other.type, other.status);
            return;
        }
        record.bytes = other.body.size();
        log.add(record);
        responder.write(other.body, {{"Content-Type", other.type}, {"Cache-Control", "public, max-age=86400"}},
                        Status(other.status));
        return;
    }

    // A missing or malformed depDate gives an invalid date, and flightPage then keeps the plain
    // first price; only Normal mode passes the date on.
    const QDate date =
        QDate::fromString(QUrlQuery(url).queryItemValue(QStringLiteral("depDate")), QStringLiteral("yyyy-MM-dd"));
    switch (mode) {
    case Mode::Normal:
        write(flightPage(international, Variant::Normal, date), html, int(Status::Ok));
        return;
    case Mode::NeverFills:
        write(flightPage(international, Variant::NeverFills), html, int(Status::Ok));
        return;
    case Mode::ServerError:
        write(ErrorPage(), html, int(Status::InternalServerError));
        return;
    case Mode::EndlessScript:
        write(flightPage(international, Variant::EndlessScript), html, int(Status::Ok));
        return;
    case Mode::ConsentPage:
        write(ConsentPage(), html, int(Status::Ok));
        return;
    case Mode::HugePage:
        write(flightPage(international, Variant::HugePage), html, int(Status::Ok));
        return;
    case Mode::HangingScript:
        write(flightPage(international, Variant::HangingScript), html, int(Status::Ok));
        return;
    // The check is given record.path, query included, so that passing it returns to the same
    // search.
    case Mode::Verification:
        if (CarriesVerifiedCookie(request))
            write(flightPage(international, Variant::Normal), html, int(Status::Ok));
        else
            write(VerificationPage(record.path, challengePressesItself), html, int(Status::Ok));
        return;
    case Mode::Forbidden:
        write(RefusalPage(QStringLiteral("403"), QStringLiteral("访问被拒绝")), html, int(Status::Forbidden));
        return;
    case Mode::TooManyRequests:
        refuse(RefusalPage(QStringLiteral("429"), QStringLiteral("访问过于频繁，请稍后再试")),
               int(Status::TooManyRequests));
        return;
    case Mode::ServiceUnavailable:
        refuse(RefusalPage(QStringLiteral("503"), QStringLiteral("服务暂时不可用")), int(Status::ServiceUnavailable));
        return;
    case Mode::ChangedMarkup:
        write(flightPage(international, Variant::ChangedMarkup), html, int(Status::Ok));
        return;
    case Mode::CaptchaScript:
        write(flightPage(international, Variant::CaptchaScript), html, int(Status::Ok));
        return;
    case Mode::Cacheable: {
        const QByteArray page = flightPage(international, Variant::Normal);
        record.bytes = page.size();
        log.add(record);
        // Kept for an hour, unlike every other result page.
        responder.write(page, {{"Content-Type", html}, {"Cache-Control", "public, max-age=3600"}}, Status::Ok);
        return;
    }
    case Mode::FirstRequestUnanswered:
        // std::exchange returns the old value, so only the first result request sees false.
        if (!std::exchange(firstResultAsked, true)) {
            log.add(record);
            // The responder is kept in Impl and never written to, so that request stays open with
            // no answer for as long as the site lives.
            unanswered.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
            return;
        }
        write(flightPage(international, Variant::Normal), html, int(Status::Ok));
        return;
    case Mode::ForeignRedirect: {
        log.add(record);
        // Same port on another host name; if that request reaches this server, it takes the "/"
        // branch.
        const QByteArray target = QStringLiteral("http://www.example.localhost:%1/").arg(port).toLatin1();
        responder.write(QByteArray(), {{"Location", target}, {"Content-Type", html}}, Status::Found);
        return;
    }
    }
}

FixtureSite::FixtureSite(QObject *parent) : QObject(parent), d(new Impl)
{
    // Captures this; the handler lives in d, which the FixtureSite owns, so it cannot outlive the
    // object it calls.
    d->server.handler = [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        d->answer(request, std::move(responder));
    };
}

FixtureSite::~FixtureSite() = default;

bool FixtureSite::listen(quint16 port)
{
    // QAbstractHttpServer::listen returns the bound port, or 0 on failure; with port 0 the system
    // picks a free one.
    d->port = d->server.listen(QHostAddress::LocalHost, port);
    return d->port != 0;
}

quint16 FixtureSite::port() const
{
    return d->port;
}

SiteConfig FixtureSite::config() const
{
    return SiteConfig::fixture(port());
}

void FixtureSite::setMode(Mode mode)
{
    d->mode = mode;
}

void FixtureSite::setFillDelayMs(int ms)
{
    // Negative delays are clamped to 0.
    d->fillDelayMs = qMax(0, ms);
}

void FixtureSite::setFlightCount(int flights)
{
    // Negative counts are clamped to 0.
    d->flights = qMax(0, flights);
}

void FixtureSite::setFirstPrice(int yuan)
{
    // Not clamped; the drift's floor of 200 applies only once drifting moves the price.
    d->firstPrice = yuan;
}

void FixtureSite::setDriftingPrices(bool drifting)
{
    d->drifting = drifting;
}

void FixtureSite::setPricesByDate(bool byDate)
{
    d->byDate = byDate;
}

int FixtureSite::priceOnDate(int firstPrice, const QDate &date)
{
    // Up to 75 yuan either way, the same for a date at every load, and
    // different from day to day as a real fare calendar is.
    return firstPrice + int((date.toJulianDay() * 37) % 11 - 5) * 15;
}

int FixtureSite::firstPrice() const
{
    return d->firstPrice;
}

void FixtureSite::setHeavyPages(bool heavy)
{
    d->heavy = heavy;
}

void FixtureSite::setChallengePressesItself(bool pressing)
{
    d->challengePressesItself = pressing;
}

void FixtureSite::setSessionVerificationCookie(bool session)
{
    d->sessionVerifiedCookie = session;
}

void FixtureSite::setRetryAfter(const QByteArray &value)
{
    d->retryAfter = value;
}

QByteArray FixtureSite::httpDate(qint64 msecsFromNow)
{
    const QDateTime at = QDateTime::currentDateTimeUtc().addMSecs(msecsFromNow);
    // The C locale keeps the day and month names English whatever the system locale is, as HTTP
    // dates need.
    return QLocale::c().toString(at, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

QStringList FixtureSite::requests() const
{
    QStringList paths;
    // Built from a copy of the log, so it agrees with served() at the moment of the call.
    for (const ServedRequest &request : served())
        paths << request.path;
    return paths;
}

QList<FixtureSite::ServedRequest> FixtureSite::served() const
{
    return d->log.all();
}

qint64 FixtureSite::bytesServed() const
{
    return d->log.bytes();
}

FixtureSite::Resource FixtureSite::resourceOf(const QString &path)
{
    return fixture_pages::ResourceOf(path);
}

QByteArray FixtureSite::domesticPage(int flights, int firstPrice, int fillDelayMs)
{
    return ResultPage(false, flights, firstPrice, fillDelayMs, Variant::Normal);
}

QByteArray FixtureSite::internationalPage(int flights, int firstPrice, int fillDelayMs)
{
    return ResultPage(true, flights, firstPrice, fillDelayMs, Variant::Normal);
}

QByteArray FixtureSite::heavyDomesticPage(int flights, int firstPrice, int fillDelayMs, quint16 port)
{
    return ResultPage(false, flights, firstPrice, fillDelayMs, Variant::Normal, port);
}

PageSnapshot FixtureSite::filledSnapshot(bool international, int flights, int firstPrice, const QString &url)
{
    return fixture_pages::FilledSnapshot(international, flights, firstPrice, url);
}

} // namespace quarn
