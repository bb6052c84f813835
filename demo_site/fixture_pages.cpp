/*
 * Builds the pages and files a local demo travel site serves: flight result pages in several
 * variants, consent, error, refusal and verification pages, the plain fallback page, and the heavy
 * page's extra assets. Every flight is computed by FlightCells from its index and price alone. The
 * table markup (RowsMarkup), the card markup (CardsMarkup) and the snapshot a browser is expected
 * to read back (FilledSnapshot) are all built from the same Cell model, so a test can compare what
 * was served with what was read. OtherAnswer maps asset paths to bodies and content types, and
 * ResourceOf sorts paths into kinds. Large payloads are built once on first use from fixed seeds,
 * so every request gets the same bytes.
 */
#include "demo_site/fixture_pages.h"

#include "demo_site/png_encoder.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QtEndian>

namespace quarn::fixture_pages {

namespace {

// DiscountText treats this price as full fare: 1490 gives 10.0 tenths, shown as "全价", and 1043
// gives "7.0折".
constexpr int kFullFare = 1490;
// The HugePage variant pads its UTF-8 markup up to at least this size, 10 MiB.
constexpr qsizetype kHugePageBytes = 10 * 1024 * 1024;

// What the heavy page loads beside its table.
constexpr int kHeavyImages = 200;
// OtherAnswer and ResourceOf compare against these paths by exact string equality, so the markup
// must use them unchanged. Images are named as kImagePrefix followed by the index and ".png".
const QString kStylesheetPath = QStringLiteral("/assets/list.css");
const QString kAnalyticsPath = QStringLiteral("/assets/analytics.js");
const QString kWidgetPath = QStringLiteral("/assets/widget.js");
const QString kImagePrefix = QStringLiteral("/assets/img/promo-");
const QString kTextFontPath = QStringLiteral("/assets/fonts/site-sans.woff2");
const QString kIconFontPath = QStringLiteral("/assets/fonts/iconfont.woff2");
const QString kVideoPath = QStringLiteral("/assets/media/promo.webm");
const QString kFaviconPath = QStringLiteral("/favicon.ico");
// Only the prefetch link and ResourceOf use this path. OtherAnswer has no case for it, so it is
// answered with PlainPage.
const QString kPrefetchPath = QStringLiteral("/homeow/flight_detail.htm");
// The analytics script requests this path, kPingPath and kTrackConfigPath once at start and then
// every second.
const QString kBeaconPath = QStringLiteral("/_track/beacon");
const QString kPingPath = QStringLiteral("/_track/ping.gif");
const QString kTrackConfigPath = QStringLiteral("/_track/cfg.js");
// The widget comes from a host of its own, as third-party scripts do.
const QString kWidgetHost = QStringLiteral("widget.thirdparty.localhost");
// OtherAnswer serves this path as an empty script with status 200.
const QString kCaptchaScriptPath = QStringLiteral("/captcha/sdk.js");

// The result cells are built from this small model, so that the page markup
// and the snapshot a browser reads back from it come from one source.
struct Piece {
    // CellText ignores the class and joins the texts of all pieces, so the markup and the text of
    // a cell always hold the same characters.
    QString cls; // empty: plain text; otherwise a <span> of that class
    QString text;
};
// One <div> in the markup, and one line of CellText.
struct Line {
    QString cls;
    QList<Piece> pieces;
};
// One <td> whose class is cls.
struct Cell {
    QString cls;
    QList<Line> lines; // each line a <div>
};

// Both fields point to static UTF-16 literals and are read with QString::fromUtf16.
struct Airline {
    const char16_t *name;
    const char16_t *code;
};

// Pick cycles through these lists by flight index: domestic flight 7 uses entry 7 % 6 = 1.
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

// The cast to size_t and the remainder keep the position below N for any index, so lists repeat
// instead of running out.
template <typename T, size_t N> const T &Pick(const T (&items)[N], int index)
{
    return items[static_cast<size_t>(index) % N];
}

// Wraps past midnight: 1544 minutes becomes 104, shown as "01:44".
QString ClockText(int minutes)
{
    minutes %= 24 * 60;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The 9.95 threshold keeps values that would round to "10.0" from being shown as a discount: 1483
// gives 9.953, which is shown as "全价".
QString DiscountText(int price)
{
    const double tenths = price * 10.0 / kFullFare;
    if (tenths >= 9.95)
        return QStringLiteral("全价");
    return QString::number(tenths, 'f', 1) + QStringLiteral("折");
}

// Fares rise by 10 per flight: a first price of 800 gives 800, 810 and 820.
int FlightPrice(int firstPrice, int index)
{
    return firstPrice + 10 * index;
}

// The four cells come in the order flight, airports, times and fare. CardsMarkup names its blocks
// by this position, and FilledSnapshot depends on the order matching RowsMarkup.
QList<Cell> FlightCells(bool international, int index, int price)
{
    const Airline &airline = international ? Pick(kInternationalAirlines, index) : Pick(kDomesticAirlines, index);
    // International numbers run from 101 and domestic ones from 5101, so domestic flight 2 is
    // "CZ5103".
    const QString number =
        QString::fromUtf16(airline.code) + QString::number(international ? 101 + index % 800 : 5101 + index % 4000);
    // Flight 1 here becomes "CA5102" followed by a "share" span, so its markup and its snapshot
    // each have one extra SPAN.
    Line flightNo{QStringLiteral("flight-no"), {{QString(), number}}};
    // Code-shared flights carry a tag that the list leaves out.
    if (index % 3 == 1)
        flightNo.pieces.append({QStringLiteral("share"), QStringLiteral("共享")});
    const Cell flight{international ? QStringLiteral("col-flightinfo") : QStringLiteral("flight-line"),
                      {{QStringLiteral("airline-name"), {{QString(), QString::fromUtf16(airline.name)}}},
                       flightNo,
                       {QStringLiteral("aircraft"), {{QString(), QString::fromUtf16(Pick(kAircraft, index))}}}}};

    const auto from = international ? Pick(kInternationalFrom, index) : Pick(kDomesticFrom, index);
    // The arrival airport moves on only every second flight (index / 2), so it does not always
    // pair with the same departure airport.
    const auto to = international ? Pick(kInternationalTo, index / 2) : Pick(kDomesticTo, index / 2);
    const Cell airports{international ? QStringLiteral("col-airport") : QStringLiteral("flight-port"),
                        {{QStringLiteral("port-dep"), {{QString(), QString::fromUtf16(from)}}},
                         {QStringLiteral("port-arr"), {{QString(), QString::fromUtf16(to)}}}}};

    // Departures fall between 06:00 and 21:59, because (index * 17) % 960 stays within 0 to 959.
    // An international arrival can pass midnight: 1319 + 225 is shown as "01:44".
    const int departure = 6 * 60 + (index * 17) % (16 * 60);
    const int arrival = departure + (international ? 225 : 135);
    const Cell times{international ? QStringLiteral("col-time") : QStringLiteral("flight-time"),
                     {{QStringLiteral("time-dep"), {{QString(), ClockText(departure)}}},
                      {QStringLiteral("time-arr"), {{QString(), ClockText(arrival)}}}}};

    Cell fare;
    if (international) {
        // The US English locale adds thousands separators, so 2350 becomes "¥2,350". Domestic
        // fares use plain digits.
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
    // Class names come from the fixed literals in this file and are inserted as they are. Only
    // piece text is escaped, which is what keeps the markup equal to its serialised form.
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

// Pieces are joined with no separator, because the unclassed " " piece supplies the space. A
// domestic fare of 1043 gives "¥1043 7.0折". Lines are joined with \r\n, and FilledSnapshot stores
// this as the text of each TD.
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

// One <tr class="flight-row"> per flight, each holding the four td cells in FlightCells order.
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
    // The names follow FlightCells' cell order, and parts.value yields an empty class for any
    // position past the fourth. Each cell's text has its \r\n replaced by spaces and is escaped as
    // a whole, so no inner div or span survives.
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

// Tags that FilledSnapshot lists before and after the rows, in the document order of the plain
// table page. These are the header and summary divs, the table head with its four TH, and then the
// row template and filler scripts. Nothing from the heavy page or the captcha script is included.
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
    // Each image src is kImagePrefix, then the index, then ".png", which is the form OtherAnswer
    // parses back into an index below kHeavyImages.
    for (int i = 0; i < kHeavyImages; ++i)
        html += QStringLiteral("<a class=\"promo\" href=\"#promo-%1\"><img src=\"%2%1.png\" alt=\"\"></a>")
                    .arg(QString::number(i), kImagePrefix);
    // The widget is addressed to kWidgetHost on the port given, so it is loaded from an origin
    // other than the page's.
    html += QStringLiteral("</div><video class=\"promo-video\" src=\"") + kVideoPath +
            QStringLiteral("\" autoplay muted loop preload=\"auto\" width=\"320\" height=\"180\"></video>"
                           "<script src=\"") +
            kAnalyticsPath + QStringLiteral("\"></script><script src=\"http://") + kWidgetHost +
            QStringLiteral(":%1").arg(port) + kWidgetPath + QStringLiteral("\" async></script>");
    return html;
}

} // namespace

// The variant decides what is added to the page. ChangedMarkup swaps the table for cards,
// NeverFills never fills the list, the script variants keep the renderer busy or blocked, and
// HugePage pads the body. heavyOnPort adds the heavy head and body.
QByteArray ResultPage(bool international, int flights, int firstPrice, int fillDelayMs, Variant variant,
                      std::optional<quint16> heavyOnPort)
{
    const QString title = international ? QStringLiteral("国际机票搜索结果") : QStringLiteral("国内机票搜索结果");
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title +
                   QStringLiteral("</title><style>body{font:12px sans-serif}.flight-list td{padding:2px 6px}</style>");
    if (heavyOnPort)
        html += HeavyHead();
    // Travel sites load their robot-check script on ordinary pages too.
    if (variant == Variant::CaptchaScript)
        html += QStringLiteral("<script src=\"") + kCaptchaScriptPath + QStringLiteral("\"></script>");
    // With cards the list is a <div>, so the filler script writes into the element itself, because
    // a div has no tBodies.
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
    // With no filler script the tbody stays empty, and the rows exist only as the text of the
    // template script.
    if (variant == Variant::NeverFills) {
        html += QStringLiteral("<script>window.flightFeed = null;</script>");
    } else {
        // The template is a text/html script, so its textContent is the raw row markup, which is
        // parsed only when assigned to innerHTML after fillDelayMs.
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
    // This loop never yields, so the renderer stops answering for good, unlike EndlessScript.
    if (variant == Variant::HangingScript)
        html += QStringLiteral("<script>while (true) {}</script>");
    // The padding is hidden and holds no flight cells.
    if (variant == Variant::HugePage) {
        html += QStringLiteral("<div id=\"J_Ads\" style=\"display:none\">");
        const QString block = QStringLiteral("<div class=\"ad\">") + QStringLiteral("特价机票天天低价").repeated(42) +
                              QStringLiteral("</div>");
        // The page's UTF-8 size is measured once and then grows by one block's size per step, so
        // the loop ends at the first block reaching 10 MiB. The closing tags and any heavy body
        // come after that.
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

namespace {

// Payloads of the heavy page: real bytes of plausible sizes. The pictures are
// valid PNGs; fonts and video carry their format's signature and are only
// sized like the real thing, since what counts here is what gets fetched.

const QList<QByteArray> &PromoImages()
{
    // Built once, on first use, from a fixed seed, so every run and every request serves the same
    // bytes. Sides cycle through 40 to 72: image 5 has side 40 + 35 % 33 = 42.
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

// Random bytes from 0 to 255 follow the signature until the size is reached. The fixed seed makes
// each payload the same every time.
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
    // 88 KiB, seed 1. The seeds differ so the payloads do not share bytes.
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
    // 1200 KiB, the largest asset the heavy page fetches.
    static const QByteArray video = Payload("\x1a\x45\xdf\xa3", 1200 * 1024, 3);
    return video;
}

// An icon file holding one 32-pixel PNG.
const QByteArray &Favicon()
{
    // The header and the single directory entry take 22 bytes (6 + 8 + 4 + 4), so the PNG starts
    // right after them, at the offset written into the entry.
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
    // The length is given explicitly because the bytes contain NULs, which would otherwise end the
    // array early.
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
                      "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                      43);
}

QByteArray Stylesheet()
{
    // The font URLs are filled in from kTextFontPath and kIconFontPath, so loading this stylesheet
    // leads the browser on to both font files.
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
    // Each report makes three requests: a beacon, an image and a script. The script element
    // removes itself on load or error, so they do not pile up. __trackConfig is defined first so
    // that the kTrackConfigPath response, which calls it, runs without error.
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
    // The interval is never cleared, so the page keeps changing its DOM every 100 ms for as long
    // as it is open.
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

} // namespace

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
    // Title and text are inserted without escaping, so any markup in them becomes part of the
    // page.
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
    // The return address is escaped for use in the attribute. kVerifyPath is where the form posts
    // the token and that address.
    html += kVerifyPath +
            QStringLiteral("\"><input type=\"hidden\" name=\"nc_token\" value=\"fixture\">"
                           "<input type=\"hidden\" name=\"return\" value=\"") +
            returnPath.toHtmlEscaped() +
            QStringLiteral("\"><div class=\"nc-slider\"><span class=\"nc-handle\">&gt;&gt;</span></div>"
                           "<button type=\"submit\" id=\"nc-submit\">验证</button></form></div>");
    // With pressesItself the button is clicked as soon as the page loads, so a browser posts the
    // form with no one touching it.
    if (pressesItself)
        html += QStringLiteral("<script>window.addEventListener('load', function () {"
                               " document.getElementById('nc-submit').click(); });</script>");
    return (html + QStringLiteral("</body></html>")).toUtf8();
}

namespace {

QByteArray PlainPage(const QString &path)
{
    return (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quarn 演示站点</title></head>"
                           "<body><p>演示站点：") +
            path.toHtmlEscaped() + QStringLiteral("</p></body></html>"))
        .toUtf8();
}

} // namespace

// Answers every path that is not a result page. Known assets get their bodies and content types,
// and a bad image name or, on a plain site, the icon gets 404. Anything else gets a 200 plain
// page.
Answer OtherAnswer(const QString &path, bool heavy)
{
    const QByteArray html = QByteArrayLiteral("text/html; charset=utf-8");
    const QByteArray script = QByteArrayLiteral("application/javascript");
    constexpr int ok = 200, noContent = 204, notFound = 404;
    if (path == kStylesheetPath)
        return {Stylesheet(), QByteArrayLiteral("text/css"), ok, true};
    if (path == kAnalyticsPath)
        return {AnalyticsScript(), script, ok};
    if (path == kWidgetPath)
        return {WidgetScript(), script, ok, true};
    if (path == kTrackConfigPath)
        return {QByteArrayLiteral("window.__trackConfig({interval: 1000});"), script, ok};
    if (path == kTextFontPath)
        return {TextFont(), QByteArrayLiteral("font/woff2"), ok, true};
    if (path == kIconFontPath)
        return {IconFont(), QByteArrayLiteral("font/woff2"), ok, true};
    if (path == kVideoPath)
        return {Video(), QByteArrayLiteral("video/webm"), ok, true};
    if (path == kPingPath)
        return {PixelGif(), QByteArrayLiteral("image/gif"), ok};
    // A beacon gets 204 with no body.
    if (path == kBeaconPath)
        return {QByteArray(), html, noContent};
    if (path == kCaptchaScriptPath)
        return {QByteArray(), script, ok};
    // "/assets/img/promo-12.png" loses its prefix and then four characters, leaving "12". An index
    // that is not a number or is outside 0 to 199 gets 404.
    if (path.startsWith(kImagePrefix) && path.endsWith(QLatin1String(".png"))) {
        bool number = false;
        const int index = path.mid(kImagePrefix.size()).chopped(4).toInt(&number);
        if (number && index >= 0 && index < kHeavyImages)
            return {PromoImages().at(index), QByteArrayLiteral("image/png"), ok, true};
        return {QByteArray(), html, notFound};
    }
    // A plain site has no icon; the heavy one has.
    if (path == kFaviconPath)
        return heavy ? Answer{Favicon(), QByteArrayLiteral("image/x-icon"), ok, true}
                     : Answer{QByteArray(), html, notFound};
    // Unknown paths, including kPrefetchPath, get a page that echoes the escaped path.
    return {PlainPage(path), html, ok};
}

// The checks run in order, so kTrackConfigPath, kWidgetPath and kCaptchaScriptPath count as
// scripts because they end in ".js". Any path under kImagePrefix counts as an image, whatever its
// ending. The host is not looked at.
SiteResource ResourceOf(const QString &path)
{
    if (path == kStylesheetPath)
        return SiteResource::Stylesheet;
    if (path.endsWith(QLatin1String(".js")))
        return SiteResource::Script;
    if (path == kPingPath)
        return SiteResource::ImagePing;
    if (path.startsWith(kImagePrefix))
        return SiteResource::Image;
    if (path.startsWith(QLatin1String("/assets/fonts/")))
        return SiteResource::Font;
    if (path.startsWith(QLatin1String("/assets/media/")))
        return SiteResource::Media;
    if (path == kFaviconPath)
        return SiteResource::Favicon;
    if (path == kPrefetchPath)
        return SiteResource::Prefetch;
    if (path == kBeaconPath)
        return SiteResource::Beacon;
    return SiteResource::Page;
}

// Lists the elements of the filled plain table page in document order. Only TD entries carry their
// markup and text, and all other entries hold just the tag. A domestic flight 0 gives one TR, four
// TD, eight DIV and two SPAN, and flights where index % 3 is 1 add one more SPAN.
PageSnapshot FilledSnapshot(bool international, int flights, int firstPrice, const QString &url)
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

} // namespace quarn::fixture_pages
