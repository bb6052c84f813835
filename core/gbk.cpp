#include "core/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quarn {

namespace {

// Encodes one UTF-16 unit; empty when GBK has no such character.
QByteArray EncodeUnit(QChar unit)
{
    if (unit.isSurrogate())
        return {};
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(QStringView(&unit, 1));
    if (encoder.hasError() || bytes.isEmpty())
        return {};
    // ICU substitutes unmappable characters rather than flagging every one.
    if (bytes == "\x1a" && unit != QChar(0x1a))
        return {};
    if (bytes == "?" && unit != QLatin1Char('?'))
        return {};
    return bytes;
}

} // namespace

QByteArray ToGbk(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar unit : text) {
        if (unit.unicode() < 0x80) {
            out.append(char(unit.unicode()));
            continue;
        }
        const QByteArray bytes = EncodeUnit(unit);
        out.append(bytes.isEmpty() ? QByteArray("?") : bytes);
    }
    return out;
}

QString FromGbk(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

int GbkCode(QChar unit)
{
    if (unit.unicode() < 0x80)
        return unit.unicode();
    const QByteArray bytes = EncodeUnit(unit);
    if (bytes.size() == 1)
        return quint8(bytes[0]);
    if (bytes.size() == 2)
        return qint16(quint16((quint8(bytes[0]) << 8) | quint8(bytes[1])));
    return '?';
}

std::vector<int> GbkCodes(const QString &text)
{
    std::vector<int> codes;
    codes.reserve(text.size());
    for (QChar unit : text)
        codes.push_back(GbkCode(unit));
    return codes;
}

} // namespace quarn
