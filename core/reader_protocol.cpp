/*
 * Frames and unframes the reader channel and encodes the bodies of its load, loaded and snapshot
 * messages. ReaderFrameReader buffers a byte stream, splitting off one length-prefixed frame per
 * next() call into a verb and a body. Page bodies carry a page number that WithPage adds and
 * TakePage removes first, then the per-verb encoders and decoders handle the rest. Every decoder
 * answers none instead of guessing when the text does not match its layout.
 */
#include "core/reader_protocol.h"

#include <QtEndian>

namespace quarn {

QByteArray EncodeReaderFrame(const QByteArray &verb, const QByteArray &body)
{
    // An empty body sends the verb alone: "read" with body "3" gives payload "read 3", framed with
    // length 6.
    const QByteArray payload = body.isEmpty() ? verb : verb + ' ' + body;
    QByteArray frame(4, '\0');
    qToBigEndian(quint32(payload.size()), frame.data());
    return frame + payload;
}

void ReaderFrameReader::append(const QByteArray &bytes)
{
    // A broken stream takes no more bytes; next() keeps answering none.
    if (broken_)
        return;
    // Drop what was read already before the buffer grows again.
    if (consumed_ > 0) {
        // next() only moves consumed_ forward, so the bytes it has read are dropped here once per
        // append rather than once per message.
        buffer_.remove(0, consumed_);
        consumed_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<ReaderMessage> ReaderFrameReader::next()
{
    if (broken_ || buffer_.size() - consumed_ < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + consumed_);
    // A zero length cannot hold a verb, and anything over kMaxReaderFrameBytes is taken as
    // garbage. Either one breaks the reader for good.
    if (length == 0 || qsizetype(length) > kMaxReaderFrameBytes) {
        broken_ = true;
        return std::nullopt;
    }
    // A frame that is only partly in leaves consumed_ alone, so a later call reads the same length
    // again.
    if (buffer_.size() - consumed_ - 4 < qsizetype(length))
        return std::nullopt;
    const QByteArray payload = buffer_.mid(consumed_ + 4, length);
    // The frame is consumed before the verb is checked, though a bad verb breaks the reader
    // anyway.
    consumed_ += 4 + qsizetype(length);
    const qsizetype space = payload.indexOf(' ');
    ReaderMessage message;
    message.verb = space < 0 ? payload : payload.left(space);
    message.body = space < 0 ? QByteArray() : payload.mid(space + 1);
    // A verb is a lower-case word; anything else is not this protocol.
    if (message.verb.isEmpty())
        broken_ = true;
    // A payload that starts with a space gives an empty verb, and any byte outside a–z breaks the
    // stream.
    for (char c : message.verb) {
        if (c < 'a' || c > 'z') {
            broken_ = true;
            break;
        }
    }
    if (broken_)
        return std::nullopt;
    return message;
}

QByteArray WithPage(int page, const QByteArray &rest)
{
    // WithPage(3) gives "3"; WithPage(3, "read") gives "3 read".
    return rest.isEmpty() ? QByteArray::number(page) : QByteArray::number(page) + ' ' + rest;
}

std::optional<PageFrame> TakePage(const QByteArray &body)
{
    const qsizetype space = body.indexOf(' ');
    bool ok = false;
    // Without a space the whole body is the number. toInt refuses empty or non-numeric text, and
    // negative pages are refused below.
    const int page = QByteArrayView(body).first(space < 0 ? body.size() : space).toInt(&ok);
    if (!ok || page < 0)
        return std::nullopt;
    return PageFrame{page, space < 0 ? QByteArray() : body.mid(space + 1)};
}

QByteArray EncodeLoad(const QString &address, bool silent)
{
    return QByteArray(silent ? "1 " : "0 ") + address.toUtf8();
}

std::optional<LoadRequest> DecodeLoad(const QByteArray &body)
{
    // At least three bytes, so the address is never empty.
    if (body.size() < 3 || (body.at(0) != '0' && body.at(0) != '1') || body.at(1) != ' ')
        return std::nullopt;
    return LoadRequest{QString::fromUtf8(body.mid(2)), body.at(0) == '1'};
}

QByteArray EncodeSnapshotAnswer(const SnapshotAnswer &answer)
{
    const QByteArray error = answer.loadError.toUtf8();
    // The error length counts UTF-8 bytes, not characters, so the decoder can split on bytes. The
    // answer follows the error with no separator.
    return QByteArray::number(int(answer.load)) + ' ' + QByteArray::number(answer.httpStatus) + ' ' +
           QByteArray::number(error.size()) + ' ' + error + answer.text.toUtf8();
}

namespace {

// Reads count numbers, each ended by a space, from the start of body; pos
// ends after the last space.
template <std::size_t Count> bool LeadingNumbers(const QByteArray &body, int (&numbers)[Count], qsizetype &pos)
{
    pos = 0;
    for (int &number : numbers) {
        const qsizetype space = body.indexOf(' ', pos);
        // A space at pos means an empty field, and −1 means no space at all. Both fail.
        if (space <= pos)
            return false;
        bool ok = false;
        number = QByteArrayView(body).sliced(pos, space - pos).toInt(&ok);
        if (!ok || number < 0)
            return false;
        pos = space + 1;
    }
    return true;
}

} // namespace

QByteArray EncodeLoaded(const LoadedAnswer &loaded)
{
    return QByteArray::number(loaded.loadNumber) + ' ' + QByteArray::number(int(loaded.load)) + ' ' +
           QByteArray::number(loaded.httpStatus);
}

std::optional<LoadedAnswer> DecodeLoaded(const QByteArray &body)
{
    int numbers[2] = {};
    qsizetype pos = 0;
    if (!LeadingNumbers(body, numbers, pos))
        return std::nullopt;
    bool ok = false;
    // The status is all that follows the two numbers: "2 1 404" gives load 2, state 1 and status
    // 404. Trailing text after the status makes toInt fail.
    const int status = QByteArrayView(body).sliced(pos).toInt(&ok);
    if (!ok || status < 0 || numbers[1] > int(LoadState::Failed))
        return std::nullopt;
    return LoadedAnswer{numbers[0], LoadState(numbers[1]), status};
}

namespace {

// A snapshot answer is "<state> <status> <error bytes> " followed by the
// load's error text and the script's answer.
struct AnswerLayout {
    LoadState load = LoadState::None;
    int httpStatus = 0;
    qsizetype errorAt = 0;
    qsizetype errorBytes = 0;
};

std::optional<AnswerLayout> ReadAnswerLayout(const QByteArray &body)
{
    int numbers[3] = {};
    qsizetype pos = 0;
    if (!LeadingNumbers(body, numbers, pos))
        return std::nullopt;
    const auto [state, status, errorBytes] = numbers;
    // The error must fit in what is left of the body, so the mid() calls never read past its end.
    if (state > int(LoadState::Failed) || errorBytes > body.size() - pos)
        return std::nullopt;
    return AnswerLayout{LoadState(state), status, pos, errorBytes};
}

} // namespace

std::optional<SnapshotHeader> PeekSnapshotAnswer(const QByteArray &body)
{
    const std::optional<AnswerLayout> layout = ReadAnswerLayout(body);
    if (!layout)
        return std::nullopt;
    // For "0 200 3 abcHELLO" the header ends at 8 and the error is 3 bytes, so the answer is 16 −
    // 8 − 3 = 5 bytes.
    return SnapshotHeader{layout->load, layout->httpStatus, body.size() - layout->errorAt - layout->errorBytes};
}

std::optional<SnapshotAnswer> DecodeSnapshotAnswer(const QByteArray &body)
{
    const std::optional<AnswerLayout> layout = ReadAnswerLayout(body);
    if (!layout)
        return std::nullopt;
    SnapshotAnswer answer;
    answer.load = layout->load;
    answer.httpStatus = layout->httpStatus;
    answer.loadError = QString::fromUtf8(body.mid(layout->errorAt, layout->errorBytes));
    // The answer is every byte after the error, possibly none.
    answer.text = QString::fromUtf8(body.mid(layout->errorAt + layout->errorBytes));
    return answer;
}

} // namespace quarn
