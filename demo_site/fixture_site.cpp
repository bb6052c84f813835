#include "demo_site/fixture_site.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLocale>
#include <QRandomGenerator>
#include <QUrl>

#include <functional>

namespace quarn {

namespace {

const QString kDomesticPath = QStringLiteral("/homeow/trip_flight_search.htm");
const QString kInternationalPath = QStringLiteral("/ie/flight_searcher.htm");

// Defaults of a fresh site: a short page, filled a little later than a person
// would notice, at a typical discount fare.
constexpr int kDefaultFillDelayMs = 2000;
constexpr int kDefaultFlights = 12;
constexpr int kDefaultFirstPrice = 520;
constexpr int kFullFare = 1490;
constexpr int kLowestDriftPrice = 200;
constexpr qsizetype kHugePageBytes = 10 * 1024 * 1024;

// The result cells are built from this small model, so that the page markup
// and the snapshot a browser reads back from it come from one source.
struct Piece {
    QString cls; // empty: plain text; otherwise a <span> of that class
    QString text;
};
struct Line {
    QString cls;
    QList<Piece> pieces;
};
struct Cell {
    QString cls;
    QList<Line> lines; // each line a <div>
};

struct Airline {
    const char16_t *name;
    const char16_t *code;
};

constexpr Airline kDomesticAirlines[] = {
    {u"东方航空", u"MU"}, {u"中国国航", u"CA"}, {u"南方航空", u"CZ"},
    {u"海南航空", u"HU"}, {u"上海航空", u"FM"}, {u"厦门航空", u"MF"},
};
constexpr Airline kInternationalAirlines[] = {
    {u"中国国航", u"CA"}, {u"国泰航空", u"CX"}, {u"港龙航空", u"KA"}, {u"东方航空", u"MU"}, {u"南方航空", u"CZ"},
};
constexpr const char16_t *kAircraft[] = {u"空客320(中)", u"波音737(中)", u"空客330(大)", u"波音777(大)"};
constexpr const char16_t *kDomesticFrom[] = {u"首都国际机场T3", u"首都国际机场T2", u"南苑机场"};
constexpr const char16_t *kDomesticTo[] = {u"虹桥国际机场T2", u"浦东国际机场T1", u"浦东国际机场T2"};
constexpr const char16_t *kInternationalFrom[] = {u"首都国际机场T3", u"首都国际机场T2"};
constexpr const char16_t *kInternationalTo[] = {u"香港国际机场T1", u"香港国际机场T2"};

template <typename T, size_t N> const T &Pick(const T (&items)[N], int index)
{
    return items[static_cast<size_t>(index) % N];
}

QString ClockText(int minutes)
{
    minutes %= 24 * 60;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString DiscountText(int price)
{
    const double tenths = price * 10.0 / kFullFare;
    if (tenths >= 9.95)
        return QStringLiteral("全价");
    return QString::number(tenths, 'f', 1) + QStringLiteral("折");
}

int FlightPrice(int firstPrice, int index)
{
    return firstPrice + 10 * index;
}

QList<Cell> FlightCells(bool international, int index, int price)
{
    const Airline &airline = international ? Pick(kInternationalAirlines, index) : Pick(kDomesticAirlines, index);
    const QString number =
        QString::fromUtf16(airline.code) + QString::number(international ? 101 + index % 800 : 5101 + index % 4000);
    Line flightNo{QStringLiteral("flight-no"), {{QString(), number}}};
    // Code-shared flights carry a tag that the list leaves out.
    if (index % 3 == 1)
        flightNo.pieces.append({QStringLiteral("share"), QStringLiteral("共享")});
    const Cell flight{international ? QStringLiteral("col-flightinfo") : QStringLiteral("flight-line"),
                      {{QStringLiteral("airline-name"), {{QString(), QString::fromUtf16(airline.name)}}},
                       flightNo,
                       {QStringLiteral("aircraft"), {{QString(), QString::fromUtf16(Pick(kAircraft, index))}}}}};

    const auto from = international ? Pick(kInternationalFrom, index) : Pick(kDomesticFrom, index);
    const auto to = international ? Pick(kInternationalTo, index / 2) : Pick(kDomesticTo, index / 2);
    const Cell airports{international ? QStringLiteral("col-airport") : QStringLiteral("flight-port"),
                        {{QStringLiteral("port-dep"), {{QString(), QString::fromUtf16(from)}}},
                         {QStringLiteral("port-arr"), {{QString(), QString::fromUtf16(to)}}}}};

    const int departure = 6 * 60 + (index * 17) % (16 * 60);
    const int arrival = departure + (international ? 225 : 135);
    const Cell times{international ? QStringLiteral("col-time") : QStringLiteral("flight-time"),
                     {{QStringLiteral("time-dep"), {{QString(), ClockText(departure)}}},
                      {QStringLiteral("time-arr"), {{QString(), ClockText(arrival)}}}}};

    Cell fare;
    if (international) {
        const QString amount = QLocale(QLocale::English, QLocale::UnitedStates).toString(price);
        fare = {QStringLiteral("col-price"),
                {{QStringLiteral("price-line"),
                  {{QStringLiteral("tax"), QStringLiteral("含税费")},
                   {QString(), QStringLiteral(" ")},
                   {QStringLiteral("amount"), QStringLiteral("¥") + amount}}}}};
    } else {
        fare = {QStringLiteral("flight-price"),
                {{QStringLiteral("price-line"),
                  {{QStringLiteral("price"), QStringLiteral("¥") + QString::number(price)},
                   {QString(), QStringLiteral(" ")},
                   {QStringLiteral("discount"), DiscountText(price)}}}}};
    }
    return {flight, airports, times, fare};
}

// Written the way a browser serialises it back, so outerHTML matches it.
QString CellMarkup(const Cell &cell)
{
    QString html = QStringLiteral("<td class=\"") + cell.cls + QStringLiteral("\">");
    for (const Line &line : cell.lines) {
        html += QStringLiteral("<div class=\"") + line.cls + QStringLiteral("\">");
        for (const Piece &piece : line.pieces) {
            if (piece.cls.isEmpty())
                html += piece.text.toHtmlEscaped();
            else
                html += QStringLiteral("<span class=\"") + piece.cls + QStringLiteral("\">") +
                        piece.text.toHtmlEscaped() + QStringLiteral("</span>");
        }
        html += QStringLiteral("</div>");
    }
    return html + QStringLiteral("</td>");
}

QString CellText(const Cell &cell)
{
    QStringList lines;
    for (const Line &line : cell.lines) {
        QString text;
        for (const Piece &piece : line.pieces)
            text += piece.text;
        lines << text;
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString RowsMarkup(bool international, int flights, int firstPrice)
{
    QString html;
    for (int i = 0; i < flights; ++i) {
        html += QStringLiteral("<tr class=\"flight-row\">");
        for (const Cell &cell : FlightCells(international, i, FlightPrice(firstPrice, i)))
            html += CellMarkup(cell);
        html += QStringLiteral("</tr>");
    }
    return html;
}

enum class Variant { Normal, NeverFills, EndlessScript, HugePage, HangingScript };

const QStringList kHeadTags = {"HTML", "HEAD", "META", "TITLE", "STYLE"};
const QStringList kTableTags = {"BODY", "DIV", "DIV", "DIV", "TABLE", "THEAD", "TR", "TH", "TH", "TH", "TH", "TBODY"};
const QStringList kTailTags = {"SCRIPT", "SCRIPT"};

QByteArray ResultPage(bool international, int flights, int firstPrice, int fillDelayMs, Variant variant)
{
    const QString title = international ? QStringLiteral("国际机票搜索结果") : QStringLiteral("国内机票搜索结果");
    QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title +
        QStringLiteral("</title><style>body{font:12px sans-serif}.flight-list td{padding:2px 6px}</style>"
                       "</head><body><div id=\"header\"><div class=\"logo\">阿里旅行·去啊</div></div>"
                       "<div class=\"search-summary\">共找到航班，价格实时变动</div>"
                       "<table id=\"J_FlightList\" class=\"flight-list\"><thead><tr><th>航班信息</th>"
                       "<th>起降机场</th><th>起降时间</th><th>价格</th></tr></thead><tbody></tbody></table>");
    // The rows arrive as a template that a script puts into the table later,
    // the way the site fills its list from a data feed.
    html += QStringLiteral("<script type=\"text/html\" id=\"J_FlightRows\">") +
            RowsMarkup(international, flights, firstPrice) + QStringLiteral("</script>");
    if (variant == Variant::NeverFills) {
        html += QStringLiteral("<script>window.flightFeed = null;</script>");
    } else {
        html += QStringLiteral("<script>setTimeout(function () {"
                               "document.getElementById('J_FlightList').tBodies[0].innerHTML ="
                               " document.getElementById('J_FlightRows').textContent;"
                               "}, %1);</script>")
                    .arg(fillDelayMs);
    }
    if (variant == Variant::EndlessScript) {
        // Busy for good, in slices, so that the renderer still answers between them.
        html += QStringLiteral("<script>(function spin() { var end = Date.now() + 40;"
                               " while (Date.now() < end) {} setTimeout(spin, 10); })();</script>");
    }
    if (variant == Variant::HangingScript)
        html += QStringLiteral("<script>while (true) {}</script>");
    if (variant == Variant::HugePage) {
        html += QStringLiteral("<div id=\"J_Ads\" style=\"display:none\">");
        const QString block = QStringLiteral("<div class=\"ad\">") + QStringLiteral("特价机票天天低价").repeated(42) +
                              QStringLiteral("</div>");
        const qsizetype blockBytes = block.toUtf8().size();
        for (qsizetype bytes = html.toUtf8().size(); bytes < kHugePageBytes; bytes += blockBytes)
            html += block;
        html += QStringLiteral("</div>");
    }
    html += QStringLiteral("</body></html>");
    return html.toUtf8();
}

QByteArray ConsentPage()
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>安全验证</title></head><body>"
                          "<div class=\"consent\"><h3>请先阅读并同意《淘宝服务协议》</h3>"
                          "<form><button type=\"submit\">同意并继续</button></form></div></body></html>")
        .toUtf8();
}

QByteArray ErrorPage()
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>500</title></head>"
                          "<body><h1>服务器繁忙，请稍后再试</h1></body></html>")
        .toUtf8();
}

QByteArray PlainPage(const QString &path)
{
    return (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quarn 演示站点</title></head>"
                           "<body><p>演示站点：") +
            path.toHtmlEscaped() + QStringLiteral("</p></body></html>"))
        .toUtf8();
}

// Qt HTTP Server parses the requests; every one of them comes to one handler.
class Server : public QAbstractHttpServer {
public:
    std::function<void(const QHttpServerRequest &, QHttpServerResponder &&)> handler;

protected:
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
    QRandomGenerator random{20160501};
    QStringList requests;

    void Answer(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    QByteArray FlightPage(bool international, Variant variant);
};

QByteArray FixtureSite::Impl::FlightPage(bool international, Variant variant)
{
    const QByteArray page = ResultPage(international, flights, firstPrice, fillDelayMs, variant);
    if (drifting) {
        // Mostly small moves either way, so a watch sees drops now and then.
        firstPrice = qMax(kLowestDriftPrice, firstPrice + random.bounded(-50, 51));
    }
    return page;
}

void FixtureSite::Impl::Answer(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QUrl url = request.url();
    const QString path = url.path(QUrl::FullyEncoded);
    requests << (url.hasQuery() ? path + QLatin1Char('?') + url.query(QUrl::FullyEncoded) : path);

    const QByteArray html = QByteArrayLiteral("text/html; charset=utf-8");
    using Status = QHttpServerResponder::StatusCode;
    const bool domestic = path == kDomesticPath;
    const bool international = path == kInternationalPath;

    if (path == QLatin1String("/")) {
        // The foreign site of the redirect: flight cells, but not the travel site's address.
        responder.write(ResultPage(false, flights, firstPrice, fillDelayMs, Variant::Normal), html);
        return;
    }
    if (!domestic && !international) {
        if (path == QLatin1String("/favicon.ico"))
            responder.write(QByteArray(), html, Status::NotFound);
        else
            responder.write(PlainPage(path), html);
        return;
    }

    switch (mode) {
    case Mode::Normal:
        responder.write(FlightPage(international, Variant::Normal), html);
        return;
    case Mode::NeverFills:
        responder.write(FlightPage(international, Variant::NeverFills), html);
        return;
    case Mode::ServerError:
        responder.write(ErrorPage(), html, Status::InternalServerError);
        return;
    case Mode::EndlessScript:
        responder.write(FlightPage(international, Variant::EndlessScript), html);
        return;
    case Mode::ConsentPage:
        responder.write(ConsentPage(), html);
        return;
    case Mode::HugePage:
        responder.write(FlightPage(international, Variant::HugePage), html);
        return;
    case Mode::HangingScript:
        responder.write(FlightPage(international, Variant::HangingScript), html);
        return;
    case Mode::ForeignRedirect: {
        const QByteArray target = QStringLiteral("http://www.example.localhost:%1/").arg(port).toLatin1();
        responder.write(QByteArray(), {{"Location", target}, {"Content-Type", html}}, Status::Found);
        return;
    }
    }
}

FixtureSite::FixtureSite(QObject *parent) : QObject(parent), d(new Impl)
{
    d->server.handler = [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        d->Answer(request, std::move(responder));
    };
}

FixtureSite::~FixtureSite() = default;

bool FixtureSite::Listen(quint16 port)
{
    d->port = d->server.listen(QHostAddress::LocalHost, port);
    return d->port != 0;
}

quint16 FixtureSite::Port() const
{
    return d->port;
}

SiteConfig FixtureSite::Config() const
{
    return SiteConfig::Fixture(Port());
}

void FixtureSite::SetMode(Mode mode)
{
    d->mode = mode;
}

void FixtureSite::SetFillDelayMs(int ms)
{
    d->fillDelayMs = qMax(0, ms);
}

void FixtureSite::SetFlightCount(int flights)
{
    d->flights = qMax(0, flights);
}

void FixtureSite::SetFirstPrice(int yuan)
{
    d->firstPrice = yuan;
}

void FixtureSite::SetDriftingPrices(bool drifting)
{
    d->drifting = drifting;
}

int FixtureSite::FirstPrice() const
{
    return d->firstPrice;
}

QStringList FixtureSite::Requests() const
{
    return d->requests;
}

QByteArray FixtureSite::DomesticPage(int flights, int firstPrice, int fillDelayMs)
{
    return ResultPage(false, flights, firstPrice, fillDelayMs, Variant::Normal);
}

QByteArray FixtureSite::InternationalPage(int flights, int firstPrice, int fillDelayMs)
{
    return ResultPage(true, flights, firstPrice, fillDelayMs, Variant::Normal);
}

PageSnapshot FixtureSite::FilledSnapshot(bool international, int flights, int firstPrice, const QString &url)
{
    PageSnapshot page;
    page.url = url;
    page.hasDocument = true;
    auto tag = [&page](const QString &name) { page.elements.push_back({name, QString(), QString()}); };
    for (const QString &name : kHeadTags + kTableTags)
        tag(name);
    for (int i = 0; i < flights; ++i) {
        tag(QStringLiteral("TR"));
        for (const Cell &cell : FlightCells(international, i, FlightPrice(firstPrice, i))) {
            page.elements.push_back({QStringLiteral("TD"), CellMarkup(cell), CellText(cell)});
            for (const Line &line : cell.lines) {
                tag(QStringLiteral("DIV"));
                for (const Piece &piece : line.pieces)
                    if (!piece.cls.isEmpty())
                        tag(QStringLiteral("SPAN"));
            }
        }
    }
    for (const QString &name : kTailTags)
        tag(name);
    return page;
}

} // namespace quarn
