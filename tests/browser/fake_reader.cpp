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
//   site            fetches each address it loads from the loopback site
//                   itself (no browser, no script), tells the load's HTTP
//                   status, and answers reads with a page of one flight at the
//                   first price the page carries, or with the short page the
//                   site sent (a refusal, a verification page)
// Every reader appends "<pid> start", and "<pid> end" as it goes, to the
// file QUARN_FAKE_READER_LOG names, if it names one.

#include "core/reader_protocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QRegularExpression>
#include <QUrl>

#include <map>
#include <optional>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

void Log(const char *what)
{
    const QByteArray path = qgetenv("QUARN_FAKE_READER_LOG");
    if (path.isEmpty())
        return;
    const int file = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const QByteArray line = QByteArray::number(::getpid()) + ' ' + what + '\n';
    if (file >= 0 && ::write(file, line.constData(), size_t(line.size())) < 0) {
        // A test's aid: a line that cannot be written is missing.
    }
    if (file >= 0)
        ::close(file);
}

struct Fetched {
    int status = 0; // 0: no answer at all
    QByteArray body;
};

// One GET of the address from the loopback site, as plainly as can be: the
// site answers with its length, or closes.
Fetched Fetch(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(url.port(80)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Fetched fetched;
    if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        if (socket >= 0)
            ::close(socket);
        return fetched;
    }
    const QByteArray request = "GET " + url.path(QUrl::FullyEncoded).toLatin1() +
                               (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray()) +
                               " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1() +
                               "\r\nConnection: close\r\n\r\n";
    if (::write(socket, request.constData(), size_t(request.size())) != request.size()) {
        ::close(socket);
        return fetched;
    }
    QByteArray answer;
    char buffer[65536];
    qsizetype wanted = -1;
    for (;;) {
        const ssize_t got = ::read(socket, buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, got);
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        if (wanted < 0 && headEnd >= 0) {
            static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length:\\s*(\\d+)"));
            const QRegularExpressionMatch match = length.match(QString::fromLatin1(answer.left(headEnd)));
            if (match.hasMatch())
                wanted = headEnd + 4 + match.captured(1).toLongLong();
        }
        if (wanted >= 0 && answer.size() >= wanted)
            break;
    }
    ::close(socket);
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.") || headEnd < 0)
        return fetched;
    fetched.status = answer.mid(9, 3).toInt();
    fetched.body = answer.mid(headEnd + 4);
    return fetched;
}

QByteArray FlightPage(const QString &url, const QString &price)
{
    const QString cells =
        QStringLiteral("<td class=\"flight-line\">CA1501</td>|CA1501|<td class=\"flight-port\">首都</td>|首都|"
                       "<td class=\"flight-time\">07:30</td>|07:30|<td class=\"flight-price\">¥%1</td>|¥%1")
            .arg(price);
    QByteArray text = Part(url) + Part(QStringLiteral("HTML BODY TABLE TD TD TD TD"));
    for (const QString &cell : cells.split(QLatin1Char('|')))
        text += Part(cell);
    return text;
}

// A page without flights as the snapshot script gives it: few cells, so
// its visible text and the markup of its forms go with it.
QByteArray ShortPage(const QString &url, const QByteArray &html)
{
    QString visible = QString::fromUtf8(html);
    static const QRegularExpression forms(QStringLiteral("(?s)<form.*</form>"));
    const QString formMarkup = forms.match(visible).captured(0);
    static const QRegularExpression tags(QStringLiteral("(?s)<style.*?</style>|<[^>]*>"));
    visible.replace(tags, QStringLiteral(" "));
    return Part(url) + Part(QStringLiteral("HTML HEAD TITLE BODY H1")) + Part(visible.simplified()) + Part(formMarkup);
}

} // namespace

int main()
{
    const QByteArray mode = qgetenv("QUARN_FAKE_READER");
    Log("start");
    std::atexit([] { Log("end"); });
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

    // A page for each number it is told to load in.
    struct Page {
        QString url;
        Fetched fetched;
        int loads = 0;
    };
    std::map<int, Page> pages;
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
            const std::optional<PageFrame> frame = TakePage(message->body);
            if (!frame)
                continue;
            if (message->verb == "load") {
                const QString url = DecodeLoad(frame->rest)->address;
                if (url == QLatin1String("about:blank")) {
                    pages.erase(frame->page);
                    continue;
                }
                if (mode == "early-exit")
                    return 0;
                Page &page = pages[frame->page];
                ++page.loads;
                page.url = url;
                if (mode == "site") {
                    page.fetched = Fetch(url);
                    const int status = page.fetched.status;
                    WriteAll(EncodeReaderFrame(
                        "loaded",
                        WithPage(frame->page,
                                 EncodeLoaded({page.loads, status == 200 ? LoadState::Loaded : LoadState::Failed,
                                               status == 200 ? 0 : status}))));
                }
            } else if (message->verb == "read") {
                if (mode == "crash-on-read")
                    std::abort();
                if (mode == "hang")
                    continue;
                if (mode == "garbage") {
                    WriteAll(QByteArray("\xff\xff\xff\xffnot a frame at all", 22));
                    continue;
                }
                const Page page = pages.count(frame->page) ? pages[frame->page] : Page();
                SnapshotAnswer answer{LoadState::Loaded, 0, {}, QString::fromUtf8(FlightPage(page.url, "520"))};
                if (mode == "site") {
                    static const QRegularExpression price(QStringLiteral("¥(\\d+)"));
                    const QRegularExpressionMatch first = price.match(QString::fromUtf8(page.fetched.body));
                    const bool ok = page.fetched.status == 200;
                    answer.load = ok ? LoadState::Loaded : LoadState::Failed;
                    answer.httpStatus = ok ? 0 : page.fetched.status;
                    answer.text = QString::fromUtf8(ok && first.hasMatch() ? FlightPage(page.url, first.captured(1))
                                                                           : ShortPage(page.url, page.fetched.body));
                }
                WriteAll(EncodeReaderFrame("snapshot", WithPage(frame->page, EncodeSnapshotAnswer(answer))));
            }
        }
    }
}
