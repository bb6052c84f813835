#include "core/input_rules.h"

#include "core/gbk.h"

namespace quarn {

namespace {

constexpr int kFirstCityCode = -20319; // 0xB0A1, the first GB2312 hanzi
constexpr int kLastCityCode = -3652;   // 0xF1BC, well inside the second level

} // namespace

bool IsAcceptedCityCode(int code)
{
    return code == kBackspaceCharacter || (code >= kFirstCityCode && code <= kLastCityCode);
}

bool IsAcceptedPriceCode(int code)
{
    return code == kBackspaceCharacter || (code >= '0' && code <= '9');
}

FilteredText FilterTyped(const QString &text, bool (*accepts)(int code))
{
    FilteredText out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        const bool pair = unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int code = pair ? int('?') : GbkCode(unit);
        if (accepts(code))
            out.kept += pair ? text.mid(i, 2) : QString(unit);
        else
            ++out.refused;
        if (pair)
            ++i;
    }
    return out;
}

} // namespace quarn
