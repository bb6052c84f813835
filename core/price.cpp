/*
 * Helpers for price texts: they pull the ASCII digits out of a text, read a price text as a signed
 * 32-bit number, build the tray tip from two prices, and cut a text to a GBK byte budget.
 */
#include "core/price.h"

#include "core/gbk.h"

namespace quarn {

QString ExtractDigits(const QString &text)
{
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

std::optional<qint32> PriceValue(const QString &text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString TrayTipText(const QString &price, const QString &historyPrice)
{
    return QStringLiteral("当前最低价格：") + price + QStringLiteral("  历史最低价格：") + historyPrice;
}

QString CutToGbkBytes(const QString &text, int maxBytes)
{
    int used = 0;
    qsizetype keep = 0;
    for (QChar unit : text) {
        // The width is measured one UTF-16 unit at a time. With maxBytes 5 and three Chinese
        // characters of two GBK bytes each, used runs 2, 4, then 6 would pass 5, so two are kept.
        const int width = ToGbk(QString(unit)).size();
        if (used + width > maxBytes)
            break;
        used += width;
        ++keep;
    }
    return text.left(keep);
}

} // namespace quarn
