#include "demo_site/png_encoder.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <array>

namespace quarn {

namespace {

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

} // namespace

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

} // namespace quarn
