// The channel from the page reader on arbitrary bytes, split at arbitrary
// places: whatever a broken or hostile reader writes, the frame reader never
// crashes, never hands out a message it was not sent, and gives the same
// messages however the bytes arrive.

#include "browser/snapshot_decoder.h"
#include "core/reader_protocol.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quarn;

namespace {

QList<ReaderMessage> ReadAll(const QByteArray &bytes, qsizetype step, bool *broken)
{
    ReaderFrameReader reader;
    QList<ReaderMessage> messages;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        reader.append(bytes.mid(at, step));
        while (auto message = reader.next())
            messages << *message;
    }
    *broken = reader.isBroken();
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks how the stream is cut.
    const qsizetype step = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    bool brokenWhole = false, brokenCut = false;
    const QList<ReaderMessage> whole = ReadAll(bytes, qMax<qsizetype>(1, bytes.size()), &brokenWhole);
    const QList<ReaderMessage> cut = ReadAll(bytes, step, &brokenCut);
    if (whole.size() != cut.size() || brokenWhole != brokenCut) {
        std::fprintf(stderr, "the cut changed what was read\n");
        std::abort();
    }
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (whole[i].verb != cut[i].verb || whole[i].body != cut[i].body || whole[i].verb.isEmpty()) {
            std::fprintf(stderr, "message %lld differs\n", static_cast<long long>(i));
            std::abort();
        }
        // A snapshot body is decoded whatever it holds.
        if (whole[i].verb == "snapshot")
            (void)DecodeSnapshot(QString::fromUtf8(whole[i].body));
    }
    return 0;
}
