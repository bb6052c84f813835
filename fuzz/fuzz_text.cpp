// The encoders and name helpers on arbitrary text. The input bytes are taken
// as little-endian UTF-16 code units, so lone surrogates and every code unit
// GBK lacks reach the functions exactly as a text box could hand them over.

#include "core/addresses.h"
#include "core/city_directory.h"
#include "core/gbk.h"
#include "core/site_config.h"
#include "core/pinyin.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quarn;

namespace {

[[noreturn]] void Fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "invariant broken: %s\ninput (UTF-16 units):", what);
    for (QChar unit : text)
        std::fprintf(stderr, " %04X", unsigned(unit.unicode()));
    std::fprintf(stderr, "\n");
    std::abort();
}

#define CHECK(condition, text)                                                                                         \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Fail(#condition, text);                                                                                    \
    } while (false)

QString Utf16Units(const uint8_t *data, size_t size)
{
    QString text;
    text.reserve(qsizetype(size / 2));
    for (size_t i = 0; i + 1 < size; i += 2)
        text.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    return text;
}

bool IsUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// The GBK bytes a code stands for, as GbkCodes hands them out.
QByteArray BytesOfCode(int code)
{
    if (code >= 0)
        return QByteArray(1, char(code));
    return QByteArray(1, char((code >> 8) & 0xFF)) + char(code & 0xFF);
}

void CheckGbk(const QString &text)
{
    const QByteArray bytes = ToGbk(text);
    const std::vector<int> codes = GbkCodes(text);
    CHECK(codes.size() == size_t(text.size()), text);

    QByteArray fromCodes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        const int code = codes[size_t(i)];
        CHECK(code == GbkCode(unit), text);
        // A single byte is 0..255; a double-byte code is negative with a lead
        // byte of at least 0x81.
        CHECK(code <= 255 && code >= -32768, text);
        if (code < 0)
            CHECK(((code >> 8) & 0xFF) >= 0x81, text);
        if (unit.unicode() < 0x80)
            CHECK(code == unit.unicode(), text);
        if (unit.isSurrogate())
            CHECK(code == '?', text);
        fromCodes += BytesOfCode(code);
    }
    // The codes and the encoder agree byte for byte.
    CHECK(fromCodes == bytes, text);

    // Every character became one complete GBK character, so decoding gives
    // one unit per input unit and encoding that again the same bytes.
    const QString decoded = FromGbk(bytes);
    CHECK(decoded.size() == text.size(), text);
    CHECK(ToGbk(decoded) == bytes, text);
}

void CheckUrlEncode(const QString &text)
{
    const QString encoded = UrlEncode(text);
    const QByteArray gbk = ToGbk(text);
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char16_t unit = encoded.at(i).unicode();
        CHECK(unit < 0x80, text);
        const char c = char(unit);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            decoded += c;
            continue;
        }
        // Anything else is a percent escape with two upper-case hex digits.
        CHECK(c == '%', text);
        CHECK(i + 2 < encoded.size(), text);
        const char high = char(encoded.at(i + 1).unicode());
        const char low = char(encoded.at(i + 2).unicode());
        CHECK(encoded.at(i + 1).unicode() < 0x80 && IsUpperHex(high), text);
        CHECK(encoded.at(i + 2).unicode() < 0x80 && IsUpperHex(low), text);
        const char byte = char(HexValue(high) * 16 + HexValue(low));
        // A letter is never escaped.
        CHECK(!((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')), text);
        decoded += byte;
        i += 2;
    }
    CHECK(decoded == gbk, text);
}

// Looks the syllable up the slow way the table is meant to be read: from the
// last boundary towards the first, the first one at or below the code.
const char *SyllableOf(int unsignedCode)
{
    const auto &table = PinyinTable();
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (it->code <= unsignedCode)
            return it->syllable;
    return nullptr;
}

void CheckPinyin(const QString &text)
{
    const QString pinyin = ToPinyin(text);
    QString pieces;
    for (QChar unit : text) {
        const QString piece = ToPinyin(QString(unit));
        const int code = GbkCode(unit);
        const int unsignedCode = code & 0xFFFF;
        if (code > 0 && code < 160) {
            // Single-byte characters (and those GBK lacks, which count as
            // "?") pass unchanged.
            CHECK(piece == QString(unit), text);
        } else if (code < 0 && unsignedCode >= 0xB0A1 && unsignedCode <= 0xD7F9) {
            const char *syllable = SyllableOf(unsignedCode);
            CHECK(syllable != nullptr, text);
            CHECK(piece == QLatin1String(syllable), text);
        } else {
            CHECK(piece.isEmpty(), text);
        }
        pieces += piece;
    }
    // One piece per character, nothing carried between characters.
    CHECK(pinyin == pieces, text);
    const qsizetype half = text.size() / 2;
    CHECK(ToPinyin(text.left(half)) + ToPinyin(text.mid(half)) == pinyin, text);
    // Output outside ASCII can only be a character of the input that passed.
    for (QChar unit : pinyin)
        if (unit.unicode() >= 0x80)
            CHECK(text.contains(unit), text);
}

// The normalisation written out the plain way.
QString NormalizedByHand(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    QString name;
    for (qsizetype i = begin; i < end; ++i)
        if (text.at(i) != QChar(u'市'))
            name += text.at(i);
    return name == QStringLiteral("芒") ? QStringLiteral("芒市") : name;
}

void CheckCityNames(const QString &text)
{
    const QString name = NormalizeCityName(text);
    CHECK(name == NormalizedByHand(text), text);
    CHECK(!name.contains(u'市') || name == QStringLiteral("芒市"), text);

    const QString code = GetCityCode(name);
    if (!code.isEmpty()) {
        CHECK(code.size() == 3, text);
        for (QChar c : code)
            CHECK(c >= QLatin1Char('A') && c <= QLatin1Char('Z'), text);
    }
    // The domestic list is part of what is known.
    if (IsDomesticCity(name))
        CHECK(IsKnownCity(name), text);
    CHECK(IsDomesticRoute(name, name) == IsDomesticCity(name), text);
}

void CheckAddresses(const QString &text)
{
    const qsizetype half = text.size() / 2;
    const Route route{NormalizeCityName(text.left(half)), NormalizeCityName(text.mid(half)),
                      QStringLiteral("2016-05-01")};
    static const SiteConfig config = SiteConfig::production();
    // Whatever the names hold, the addresses handed to the browser are ASCII.
    for (const QString &address :
         {SearchAddress(config, true, route), SearchAddress(config, false, route), BookingAddress(config, true, route),
          BookingAddress(config, false, route), AliFlightDealsAddress(config, route)}) {
        for (QChar unit : address)
            CHECK(unit.unicode() > 0x20 && unit.unicode() < 0x7F, text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = Utf16Units(data, size);
    CheckGbk(text);
    CheckUrlEncode(text);
    CheckPinyin(text);
    CheckCityNames(text);
    CheckAddresses(text);
    return 0;
}
