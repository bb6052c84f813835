#include "demo_site/fixture_site.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <QtEndian>

#include <array>
#include <functional>
#include <optional>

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

// What the heavy page loads beside its table.
constexpr int kHeavyImages = 200;
const QString kStylesheetPath = QStringLiteral("/assets/list.css");
const QString kAnalyticsPath = QStringLiteral("/assets/analytics.js");
const QString kWidgetPath = QStringLiteral("/assets/widget.js");
const QString kImagePrefix = QStringLiteral("/assets/img/promo-");
const QString kTextFontPath = QStringLiteral("/assets/fonts/site-sans.woff2");
const QString kIconFontPath = QStringLiteral("/assets/fonts/iconfont.woff2");
const QString kVideoPath = QStringLiteral("/assets/media/promo.webm");
const QString kFaviconPath = QStringLiteral("/favicon.ico");
const QString kPrefetchPath = QStringLiteral("/homeow/flight_detail.htm");
const QString kBeaconPath = QStringLiteral("/_track/beacon");
const QString kPingPath = QStringLiteral("/_track/ping.gif");
const QString kTrackConfigPath = QStringLiteral("/_track/cfg.js");
// The widget comes from a host of its own, as third-party scripts do.
const QString kWidgetHost = QStringLiteral("widget.thirdparty.localhost");
// The robot check: where its button posts, the cookie that passing it sets,
// and the verification script that a normal page may load as well.
const QString kVerifyPath = QStringLiteral("/security/verify");
const QByteArray kVerifiedCookie = QByteArrayLiteral("quarn_verified=1");
constexpr int kVerifiedCookieSeconds = 24 * 3600;
const QString kCaptchaScriptPath = QStringLiteral("/captcha/sdk.js");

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

// A redesigned list: every flight a card of plain blocks, none of them a
// td cell of the classes the parsers look for.
QString CardsMarkup(bool international, int flights, int firstPrice)
{
    static const QStringList parts = {QStringLiteral("card-airline"), QStringLiteral("card-airports"),
                                      QStringLiteral("card-times"), QStringLiteral("card-fare")};
    QString html;
    for (int i = 0; i < flights; ++i) {
        html += QStringLiteral("<div class=\"flight-card\">");
        const QList<Cell> cells = FlightCells(international, i, FlightPrice(firstPrice, i));
        for (qsizetype part = 0; part < cells.size(); ++part)
            html += QStringLiteral("<div class=\"%1\">").arg(parts.value(part)) +
                    CellText(cells[part]).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).toHtmlEscaped() +
                    QStringLiteral("</div>");
        html += QStringLiteral("</div>");
    }
    return html;
}

enum class Variant { Normal, NeverFills, EndlessScript, HugePage, HangingScript, ChangedMarkup, CaptchaScript };

const QStringList kHeadTags = {"HTML", "HEAD", "META", "TITLE", "STYLE"};
const QStringList kTableTags = {"BODY", "DIV", "DIV", "DIV", "TABLE", "THEAD", "TR", "TH", "TH", "TH", "TH", "TBODY"};
const QStringList kTailTags = {"SCRIPT", "SCRIPT"};

// What the heavy page adds to the head: favicon, stylesheet with the two web
// fonts, and a prefetch of the page a person is likely to open next.
QString HeavyHead()
{
    return QStringLiteral("<link rel=\"icon\" href=\"") + kFaviconPath +
           QStringLiteral("\"><link rel=\"stylesheet\" href=\"") + kStylesheetPath +
           QStringLiteral("\"><link rel=\"prefetch\" href=\"") + kPrefetchPath + QStringLiteral("\">");
}

// What the heavy page adds after its table: a wall of promotion pictures, a
// video, the analytics script and the third-party widget.
QString HeavyBody(quint16 port)
{
    QString html = QStringLiteral("<div class=\"promo-wall\"><h3><i class=\"icon\">&#xe600;</i>"
                                  "热门目的地</h3>");
    for (int i = 0; i < kHeavyImages; ++i)
        html += QStringLiteral("<a class=\"promo\" href=\"#promo-%1\"><img src=\"%2%1.png\" alt=\"\"></a>")
                    .arg(QString::number(i), kImagePrefix);
    html += QStringLiteral("</div><video class=\"promo-video\" src=\"") + kVideoPath +
            QStringLiteral("\" autoplay muted loop preload=\"auto\" width=\"320\" height=\"180\"></video>"
                           "<script src=\"") +
            kAnalyticsPath + QStringLiteral("\"></script><script src=\"http://") + kWidgetHost +
            QStringLiteral(":%1").arg(port) + kWidgetPath + QStringLiteral("\" async></script>");
    return html;
}

QByteArray ResultPage(bool international, int flights, int firstPrice, int fillDelayMs, Variant variant,
                      std::optional<quint16> heavyOnPort = std::nullopt)
{
    const QString title = international ? QStringLiteral("国际机票搜索结果") : QStringLiteral("国内机票搜索结果");
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title +
                   QStringLiteral("</title><style>body{font:12px sans-serif}.flight-list td{padding:2px 6px}</style>");
    if (heavyOnPort)
        html += HeavyHead();
    // Travel sites load their robot-check script on ordinary pages too.
    if (variant == Variant::CaptchaScript)
        html += QStringLiteral("<script src=\"") + kCaptchaScriptPath + QStringLiteral("\"></script>");
    const bool cards = variant == Variant::ChangedMarkup;
    html += QStringLiteral("</head><body><div id=\"header\"><div class=\"logo\">阿里旅行·去啊</div></div>"
                           "<div class=\"search-summary\">共找到航班，价格实时变动</div>");
    if (cards)
        html += QStringLiteral("<div id=\"J_FlightList\" class=\"flight-cards\"></div>");
    else
        html += QStringLiteral("<table id=\"J_FlightList\" class=\"flight-list\"><thead><tr><th>航班信息</th>"
                               "<th>起降机场</th><th>起降时间</th><th>价格</th></tr></thead><tbody></tbody></table>");
    // The rows arrive as a template that a script puts into the table later,
    // the way the site fills its list from a data feed.
    html += QStringLiteral("<script type=\"text/html\" id=\"J_FlightRows\">") +
            (cards ? CardsMarkup(international, flights, firstPrice) : RowsMarkup(international, flights, firstPrice)) +
            QStringLiteral("</script>");
    if (variant == Variant::NeverFills) {
        html += QStringLiteral("<script>window.flightFeed = null;</script>");
    } else {
        html += QStringLiteral("<script>setTimeout(function () {"
                               "var list = document.getElementById('J_FlightList');"
                               "(list.tBodies ? list.tBodies[0] : list).innerHTML ="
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
    if (heavyOnPort)
        html += HeavyBody(*heavyOnPort);
    html += QStringLiteral("</body></html>");
    return html.toUtf8();
}

// Payloads of the heavy page: real bytes of plausible sizes. The pictures are
// valid PNGs; fonts and video carry their format's signature and are only
// sized like the real thing, since what counts here is what gets fetched.

quint32 Crc32(const QByteArray &bytes)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendBigEndian(QByteArray &bytes, quint32 value)
{
    char buffer[4];
    qToBigEndian(value, buffer);
    bytes.append(buffer, 4);
}

void AppendPngChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    AppendBigEndian(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    AppendBigEndian(png, Crc32(typed));
}

// A photo-like RGB picture: a gradient under fine noise, which deflate cannot
// squeeze much, as with the thumbnails of a real page.
QByteArray NoisyPng(int width, int height, QRandomGenerator &random)
{
    QByteArray header;
    AppendBigEndian(header, quint32(width));
    AppendBigEndian(header, quint32(height));
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no interlace
    QByteArray rows;
    rows.reserve(height * (1 + width * 3));
    for (int y = 0; y < height; ++y) {
        rows += char(0); // no filter
        for (int x = 0; x < width; ++x) {
            rows += char((x * 255 / width + random.bounded(64)) & 0xFF);
            rows += char((y * 255 / height + random.bounded(64)) & 0xFF);
            rows += char((128 + random.bounded(96)) & 0xFF);
        }
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    AppendPngChunk(png, "IHDR", header);
    AppendPngChunk(png, "IDAT", qCompress(rows, 6).mid(4)); // a zlib stream after Qt's length prefix
    AppendPngChunk(png, "IEND", QByteArray());
    return png;
}

const QList<QByteArray> &PromoImages()
{
    static const QList<QByteArray> images = [] {
        QRandomGenerator random(2016);
        QList<QByteArray> list;
        for (int i = 0; i < kHeavyImages; ++i) {
            const int side = 40 + (i * 7) % 33; // 40 to 72 pixels: 5 to 16 KB
            list << NoisyPng(side, side, random);
        }
        return list;
    }();
    return images;
}

QByteArray Payload(const QByteArray &signature, qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes = signature;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += char(random.bounded(256));
    return bytes;
}

const QByteArray &TextFont()
{
    static const QByteArray font = Payload("wOF2\x00\x01\x00\x00", 88 * 1024, 1);
    return font;
}

const QByteArray &IconFont()
{
    static const QByteArray font = Payload("wOF2\x00\x01\x00\x00", 21 * 1024, 2);
    return font;
}

const QByteArray &Video()
{
    static const QByteArray video = Payload("\x1a\x45\xdf\xa3", 1200 * 1024, 3);
    return video;
}

// An icon file holding one 32-pixel PNG.
const QByteArray &Favicon()
{
    static const QByteArray icon = [] {
        QRandomGenerator random(4);
        const QByteArray png = NoisyPng(32, 32, random);
        QByteArray ico("\x00\x00\x01\x00\x01\x00", 6);            // reserved, type icon, one image
        ico += QByteArray("\x20\x20\x00\x00\x01\x00\x20\x00", 8); // 32x32, planes 1, 32 bits
        char size[4];
        qToLittleEndian(quint32(png.size()), size);
        ico.append(size, 4);
        qToLittleEndian(quint32(6 + 16), size);
        ico.append(size, 4);
        return ico + png;
    }();
    return icon;
}

// The smallest GIF: one transparent pixel, what analytics pixels send back.
QByteArray PixelGif()
{
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
                      "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                      43);
}

QByteArray Stylesheet()
{
    return QStringLiteral("@font-face{font-family:\"Site Sans\";src:url(\"%1\") format(\"woff2\");font-display:swap}"
                          "@font-face{font-family:\"iconfont\";src:url(\"%2\") format(\"woff2\")}"
                          "body{font-family:\"Site Sans\",sans-serif;color:#333}"
                          ".icon{font-family:\"iconfont\";font-style:normal;margin-right:4px}"
                          ".logo{font-size:20px;color:#ff5000}.flight-list{border-collapse:collapse;width:100%}"
                          ".flight-list th{background:#f5f5f5}.price{color:#f60;font-weight:bold}"
                          ".promo-wall{display:flex;flex-wrap:wrap;gap:4px}.promo img{width:72px;height:72px}")
        .arg(kTextFontPath, kIconFontPath)
        .toUtf8();
}

// Reports the visit at once and then every second, as a beacon, as an image
// pixel and as a JSONP call that fetches the tracker's settings.
QByteArray AnalyticsScript()
{
    return QStringLiteral("(function () {"
                          " var n = 0;"
                          " function report() {"
                          "  n += 1;"
                          "  var data = JSON.stringify({page: location.pathname, n: n, t: Date.now(),"
                          "   screen: [screen.width, screen.height], referrer: document.referrer});"
                          "  if (navigator.sendBeacon) navigator.sendBeacon('%1?n=' + n, data);"
                          "  new Image().src = '%2?n=' + n + '&t=' + Date.now();"
                          "  var s = document.createElement('script');"
                          "  s.src = '%3?n=' + n;"
                          "  s.onload = s.onerror = function () { s.parentNode.removeChild(s); };"
                          "  document.head.appendChild(s);"
                          " }"
                          " window.__trackConfig = function () {};"
                          " report();"
                          " setInterval(report, 1000);"
                          "})();")
        .arg(kBeaconPath, kPingPath, kTrackConfigPath)
        .toUtf8();
}

// A chat-and-offers widget of another company: a rotating banner on a
// 100 ms timer that runs as long as the page does.
QByteArray WidgetScript()
{
    return QStringLiteral("(function () {"
                          " var box = document.createElement('div');"
                          " box.id = 'tp-widget';"
                          " box.style.cssText = 'position:fixed;right:0;bottom:0;width:160px;height:40px;"
                          "overflow:hidden;background:#fff8e0';"
                          " document.body.appendChild(box);"
                          " var offers = ['在线客服', '机票+酒店 立减200', '新用户专享红包', '扫码下载手机客户端'];"
                          " var tick = 0;"
                          " setInterval(function () {"
                          "  tick += 1;"
                          "  box.textContent = offers[tick % offers.length] + ' ' + (tick % 10);"
                          "  box.style.transform = 'translateX(' + (tick % 20) + 'px)';"
                          " }, 100);"
                          "})();")
        .toUtf8();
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

// A short page of the site refusing the robot outright.
QByteArray RefusalPage(const QString &title, const QString &text)
{
    return (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title +
            QStringLiteral("</title></head><body><h1>") + text + QStringLiteral("</h1></body></html>"))
        .toUtf8();
}

// The robot check that stands in for the result page at `returnPath` (path
// with query): a slider and a button, posted with the address to come back to.
QByteArray VerificationPage(const QString &returnPath, bool pressesItself)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>安全验证</title>"
        "<style>.nc-slider{position:relative;width:300px;height:34px;background:#e8e8e8}"
        ".nc-handle{position:absolute;left:0;width:40px;height:34px;background:#fff;border:1px solid #ccc}</style>"
        "</head><body><div class=\"nc-container\"><h3>访问过于频繁，请完成安全验证</h3>"
        "<p>请拖动滑块完成验证</p><form id=\"nc-challenge\" method=\"post\" action=\"");
    html += kVerifyPath +
            QStringLiteral("\"><input type=\"hidden\" name=\"nc_token\" value=\"fixture\">"
                           "<input type=\"hidden\" name=\"return\" value=\"") +
            returnPath.toHtmlEscaped() +
            QStringLiteral("\"><div class=\"nc-slider\"><span class=\"nc-handle\">&gt;&gt;</span></div>"
                           "<button type=\"submit\" id=\"nc-submit\">验证</button></form></div>");
    if (pressesItself)
        html += QStringLiteral("<script>window.addEventListener('load', function () {"
                               " document.getElementById('nc-submit').click(); });</script>");
    return (html + QStringLiteral("</body></html>")).toUtf8();
}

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
    bool heavy = false;
    bool challengePressesItself = false;
    bool sessionVerifiedCookie = false;
    QRandomGenerator random{20160501};
    // Written by the site's thread, read by whoever measures.
    mutable QMutex servedMutex;
    QList<ServedRequest> served;
    qint64 bytesServed = 0;

    void answer(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    // The answer to a path that is none of the result pages.
    void answerOther(const QString &path,
                     const std::function<void(const QByteArray &, const QByteArray &, int)> &write);
    QByteArray flightPage(bool international, Variant variant);
};

QByteArray FixtureSite::Impl::flightPage(bool international, Variant variant)
{
    const QByteArray page = ResultPage(international, flights, firstPrice, fillDelayMs, variant,
                                       heavy ? std::optional<quint16>(port) : std::nullopt);
    if (drifting) {
        // Mostly small moves either way, so a watch sees drops now and then.
        firstPrice = qMax(kLowestDriftPrice, firstPrice + random.bounded(-50, 51));
    }
    return page;
}

void FixtureSite::Impl::answerOther(const QString &path,
                                    const std::function<void(const QByteArray &, const QByteArray &, int)> &write)
{
    const QByteArray html = QByteArrayLiteral("text/html; charset=utf-8");
    const QByteArray script = QByteArrayLiteral("application/javascript");
    constexpr int ok = 200, noContent = 204, notFound = 404;
    if (path == kStylesheetPath)
        return write(Stylesheet(), QByteArrayLiteral("text/css"), ok);
    if (path == kAnalyticsPath)
        return write(AnalyticsScript(), script, ok);
    if (path == kWidgetPath)
        return write(WidgetScript(), script, ok);
    if (path == kTrackConfigPath)
        return write(QByteArrayLiteral("window.__trackConfig({interval: 1000});"), script, ok);
    if (path == kTextFontPath)
        return write(TextFont(), QByteArrayLiteral("font/woff2"), ok);
    if (path == kIconFontPath)
        return write(IconFont(), QByteArrayLiteral("font/woff2"), ok);
    if (path == kVideoPath)
        return write(Video(), QByteArrayLiteral("video/webm"), ok);
    if (path == kPingPath)
        return write(PixelGif(), QByteArrayLiteral("image/gif"), ok);
    if (path == kBeaconPath)
        return write(QByteArray(), html, noContent);
    if (path == kCaptchaScriptPath)
        return write(QByteArray(), script, ok);
    if (path.startsWith(kImagePrefix) && path.endsWith(QLatin1String(".png"))) {
        bool number = false;
        const int index = path.mid(kImagePrefix.size()).chopped(4).toInt(&number);
        if (number && index >= 0 && index < kHeavyImages)
            return write(PromoImages().at(index), QByteArrayLiteral("image/png"), ok);
        return write(QByteArray(), html, notFound);
    }
    // A plain site has no icon; the heavy one has.
    if (path == kFaviconPath)
        return heavy ? write(Favicon(), QByteArrayLiteral("image/x-icon"), ok) : write(QByteArray(), html, notFound);
    write(PlainPage(path), html, ok);
}

void FixtureSite::Impl::answer(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QUrl url = request.url();
    const QString path = url.path(QUrl::FullyEncoded);
    ServedRequest record{url.authority(),
                         url.hasQuery() ? path + QLatin1Char('?') + url.query(QUrl::FullyEncoded) : path,
                         resourceOf(path), 0};
    using Status = QHttpServerResponder::StatusCode;
    auto write = [&](const QByteArray &body, const QByteArray &type, int status) {
        record.bytes = body.size();
        {
            QMutexLocker lock(&servedMutex);
            served << record;
            bytesServed += body.size();
        }
        responder.write(body, type, Status(status));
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
        if (!sessionVerifiedCookie)
            cookie += "; Max-Age=" + QByteArray::number(kVerifiedCookieSeconds);
        {
            QMutexLocker lock(&servedMutex);
            served << record;
        }
        responder.write(QByteArray(), {{"Location", target.toLatin1()}, {"Set-Cookie", cookie}, {"Content-Type", html}},
                        Status::Found);
        return;
    }
    if (!domestic && !international) {
        answerOther(path, write);
        return;
    }

    switch (mode) {
    case Mode::Normal:
        write(flightPage(international, Variant::Normal), html, int(Status::Ok));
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
        write(RefusalPage(QStringLiteral("429"), QStringLiteral("访问过于频繁，请稍后再试")), html,
              int(Status::TooManyRequests));
        return;
    case Mode::ChangedMarkup:
        write(flightPage(international, Variant::ChangedMarkup), html, int(Status::Ok));
        return;
    case Mode::CaptchaScript:
        write(flightPage(international, Variant::CaptchaScript), html, int(Status::Ok));
        return;
    case Mode::ForeignRedirect: {
        {
            QMutexLocker lock(&servedMutex);
            served << record;
        }
        const QByteArray target = QStringLiteral("http://www.example.localhost:%1/").arg(port).toLatin1();
        responder.write(QByteArray(), {{"Location", target}, {"Content-Type", html}}, Status::Found);
        return;
    }
    }
}

FixtureSite::FixtureSite(QObject *parent) : QObject(parent), d(new Impl)
{
    d->server.handler = [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        d->answer(request, std::move(responder));
    };
}

FixtureSite::~FixtureSite() = default;

bool FixtureSite::listen(quint16 port)
{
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
    d->fillDelayMs = qMax(0, ms);
}

void FixtureSite::setFlightCount(int flights)
{
    d->flights = qMax(0, flights);
}

void FixtureSite::setFirstPrice(int yuan)
{
    d->firstPrice = yuan;
}

void FixtureSite::setDriftingPrices(bool drifting)
{
    d->drifting = drifting;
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

QStringList FixtureSite::requests() const
{
    QStringList paths;
    for (const ServedRequest &request : served())
        paths << request.path;
    return paths;
}

QList<FixtureSite::ServedRequest> FixtureSite::served() const
{
    QMutexLocker lock(&d->servedMutex);
    return d->served;
}

qint64 FixtureSite::bytesServed() const
{
    QMutexLocker lock(&d->servedMutex);
    return d->bytesServed;
}

FixtureSite::Resource FixtureSite::resourceOf(const QString &path)
{
    if (path == kStylesheetPath)
        return Resource::Stylesheet;
    if (path.endsWith(QLatin1String(".js")))
        return Resource::Script;
    if (path == kPingPath)
        return Resource::ImagePing;
    if (path.startsWith(kImagePrefix))
        return Resource::Image;
    if (path.startsWith(QLatin1String("/assets/fonts/")))
        return Resource::Font;
    if (path.startsWith(QLatin1String("/assets/media/")))
        return Resource::Media;
    if (path == kFaviconPath)
        return Resource::Favicon;
    if (path == kPrefetchPath)
        return Resource::Prefetch;
    if (path == kBeaconPath)
        return Resource::Beacon;
    return Resource::Page;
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
