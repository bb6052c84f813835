#pragma once
// Prices are texts of ASCII digits held in the labels; they are compared as
// signed 32-bit whole numbers, never as text.

#include <QString>
#include <optional>

namespace quarn {

// The characters "0".."9" of the text, in order.
QString ExtractDigits(const QString &text);

// The whole-number value of a price text, or none when it does not read as a
// signed 32-bit number.
std::optional<qint32> PriceValue(const QString &text);

// "当前最低价格：520  历史最低价格：480"
QString TrayTipText(const QString &price, const QString &historyPrice);

// The text cut to at most maxBytes GBK bytes, never inside a character.
QString CutToGbkBytes(const QString &text, int maxBytes);

} // namespace quarn
