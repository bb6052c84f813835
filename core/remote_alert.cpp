/*
 * Turns one RemoteAlert into what each channel sends: a title and message for people, the compact
 * JSON webhook body and the ntfy headers. It also holds the rule that decides whether a repeated
 * alert goes out. The functions share no state; the title reaches ntfy's Title header as a base64
 * encoded word, so non-ASCII text fits in header bytes.
 */
#include "core/remote_alert.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quarn {

namespace {

QJsonValue OptionalPrice(std::optional<qint32> price)
{
    // A missing price is written as JSON null rather than 0, so a receiver can tell it from a real
    // price.
    return price ? QJsonValue(*price) : QJsonValue(QJsonValue::Null);
}

QByteArray EncodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

} // namespace

QString RemoteAlertTitle(const RemoteAlert &alert)
{
    return RouteCaption(alert.route) + QStringLiteral(" ¥%1").arg(alert.price);
}

QString RemoteAlertMessage(const RemoteAlert &alert)
{
    QStringList lines{alert.alertText, VerdictText(alert.verdict)};
    if (!alert.bookingAddress.isEmpty())
        lines << alert.bookingAddress;
    return lines.join(QLatin1Char('\n'));
}

QByteArray WebhookJson(const RemoteAlert &alert)
{
    // "band" is null while there are too few readings to judge; otherwise it is the band's name.
    const QJsonObject body{
        {"from", alert.route.from},
        {"to", alert.route.to},
        {"date", alert.route.date},
        {"price", alert.price},
        {"watch_price", OptionalPrice(alert.watchPrice)},
        {"historical_low", OptionalPrice(alert.historicalLow)},
        {"alert", alert.alertText},
        {"band", alert.verdict.band == PriceBand::TooFewReadings ? QJsonValue(QJsonValue::Null)
                                                                 : QJsonValue(BandName(alert.verdict.band))},
        {"band_text", alert.verdict.sentence},
        {"booking_url", alert.bookingAddress},
        {"time", alert.time.toString(Qt::ISODate)},
        {"test", alert.test},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QList<std::pair<QByteArray, QByteArray>> NtfyHeaders(const RemoteAlert &alert)
{
    QList<std::pair<QByteArray, QByteArray>> headers{
        {"Title", EncodedWord(RemoteAlertTitle(alert))},
        // A new low is worth waking the phone for; a test is not.
        {"Priority", alert.test ? "default" : "high"},
        {"Tags", alert.verdict.band == PriceBand::Low ? "airplane,moneybag" : "airplane"},
    };
    if (!alert.bookingAddress.isEmpty())
        headers.append({"Click", alert.bookingAddress.toUtf8()});
    return headers;
}

bool WorthSending(std::optional<qint32> lastSentPrice, qint32 price, qint32 minimumDrop)
{
    // A minimum of zero or below lets every alert through, like a first alert with no last price.
    if (!lastSentPrice || minimumDrop <= 0)
        return true;
    // The subtraction is done in 64 bits so it cannot overflow. With a last price of 500 and a
    // minimum of 50, a price of 450 goes out (drop 50) but 460 does not (drop 40).
    return qint64(*lastSentPrice) - price >= minimumDrop;
}

} // namespace quarn
