#pragma once
// What may be typed into the route and watch-price boxes: the city boxes take
// Chinese characters only, the watch-price box digits only. Characters are
// judged by their GBK code.

#include <QString>

namespace quarn {

// What a Backspace key press types: the control character U+0008.
inline constexpr int kBackspaceCharacter = '\b';

// Backspace, or a GBK double-byte code from 0xB0A1 through 0xF1BC.
bool IsAcceptedCityCode(int code);
// Backspace or "0".."9".
bool IsAcceptedPriceCode(int code);

inline const QString kFromCityRefused =
    QStringLiteral("请切换到中文输入法，输入出发城市的中文名称，不要输入拼音或英文！");
inline const QString kToCityRefused =
    QStringLiteral("请切换到中文输入法，输入到达城市的中文名称，不要输入拼音或英文！");

struct FilteredText {
    QString kept; // the accepted characters, in order
    int refused = 0;
};

// Judges the text character by character; a surrogate pair is one character
// that GBK lacks, so it counts once, as "?".
FilteredText FilterTyped(const QString &text, bool (*accepts)(int code));

} // namespace quarn
