// A page reader that misbehaves on purpose, for the reader fault tests. The
// way it misbehaves comes from QUARN_FAKE_READER:
//   crash-at-start  dies before it says hello
//   no-hello        runs but never says hello
//   early-exit      says hello, then leaves at the first load
//   crash-on-read   says hello, takes loads, dies at the first read
//   hang            says hello, takes loads, never answers a read, and
//                   ignores both its closed input and SIGTERM
//   garbage         says hello, answers a read with bytes of no frame
//   good            answers every read with a page of one flight
//   slow-hello      as good, but says hello only after QUARN_FAKE_READER_DELAY_MS
//   stuck-once      the first reader (no file at QUARN_FAKE_READER_MARK yet)
//                   never says hello; the ones after it are good

#include "core/reader_protocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace quarn;

void WriteAll(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (written <= 0)
            std::exit(3);
        done += written;
    }
}

QByteArray Part(const QString &text)
{
    return QByteArray::number(text.size()) + ':' + text.toUtf8();
}

} // namespace

int main()
{
    const QByteArray mode = qgetenv("QUARN_FAKE_READER");
    if (mode == "crash-at-start")
        std::abort();
    if (mode == "hang")
        std::signal(SIGTERM, SIG_IGN);
    bool stuck = mode == "no-hello";
    if (mode == "stuck-once") {
        const QByteArray mark = qgetenv("QUARN_FAKE_READER_MARK");
        stuck = ::access(mark.constData(), F_OK) != 0;
        if (stuck)
            ::close(::creat(mark.constData(), 0600));
    }
    if (mode == "slow-hello")
        ::usleep(useconds_t(qEnvironmentVariableIntValue("QUARN_FAKE_READER_DELAY_MS")) * 1000);
    if (!stuck)
        WriteAll(EncodeReaderFrame("hello", QByteArray::number(kReaderProtocolVersion)));

    QString url;
    ReaderFrameReader frames;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            if (mode == "hang")
                for (;;)
                    ::pause();
            return 0;
        }
        frames.append(QByteArray(buffer, got));
        while (auto message = frames.next()) {
            if (message->verb == "load") {
                if (mode == "early-exit")
                    return 0;
                url = DecodeLoad(message->body)->address;
            } else if (message->verb == "read") {
                if (mode == "crash-on-read")
                    std::abort();
                if (mode == "hang")
                    continue;
                if (mode == "garbage") {
                    WriteAll(QByteArray("\xff\xff\xff\xffnot a frame at all", 22));
                    continue;
                }
                const QString cells = QStringLiteral(
                    "<td class=\"flight-line\">CA1501</td>|CA1501|<td class=\"flight-port\">首都</td>|首都|"
                    "<td class=\"flight-time\">07:30</td>|07:30|<td class=\"flight-price\">¥520</td>|¥520");
                QByteArray text = Part(url) + Part(QStringLiteral("HTML BODY TABLE TD TD TD TD"));
                for (const QString &cell : cells.split(QLatin1Char('|')))
                    text += Part(cell);
                WriteAll(EncodeReaderFrame("snapshot",
                                           EncodeSnapshotAnswer({LoadState::Loaded, 0, {}, QString::fromUtf8(text)})));
            }
        }
    }
}
