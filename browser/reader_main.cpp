// quarn-reader: the page reader that the page service starts for the pages
// it loads. It runs Qt WebEngine offscreen, never shows anything, and
// answers the service over its standard input and output
// (core/reader_protocol.h). It ends when its input closes or its parent
// goes, so it never outlives the service.

#include "browser/helper_process.h"
#include "browser/webengine_browser.h"
#include "core/chromium_flags.h"
#include "core/reader_protocol.h"
#include "core/stage_log.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace quarn;

// Writes a whole frame to standard output. Blocking is right here: the
// service reads as fast as it can, and nothing else is waiting in this process.
bool WriteAll(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    MarkStage("reader-main");
    // Ends with the service even if it is killed before it can close the channel.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1)
        return 0;
    // Nothing is ever shown: no window system is needed or touched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngineEnvironment();
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Quarn"));

    MarkStage("reader-app");
    const int readTimeoutMs = ReaderReadTimeoutMs(app.arguments());
    // Made first and kept to the end, never loaded: the profile it holds is
    // settled before the first page, and outlives pages that come and go.
    WebEngineBrowser keeper(readTimeoutMs);
    MarkStage("reader-browser");
    ReaderFrameReader frames;

    // A page for each watch whose page is loaded, made at its first load.
    std::map<int, std::unique_ptr<WebEngineBrowser>> pages;
    std::map<int, int> loadsOf;
    const auto pageNumbered = [&](int page) -> WebEngineBrowser & {
        std::unique_ptr<WebEngineBrowser> &browser = pages[page];
        if (!browser) {
            browser = std::make_unique<WebEngineBrowser>(readTimeoutMs);
            // How the document came is told at once, so that a site's refusal
            // is known before anyone reads the page; the number says which
            // of the page's loads it was.
            QObject::connect(browser.get(), &WebEngineBrowser::documentLoaded, &app,
                             [&app, &loadsOf, page](LoadedAnswer answer) {
                                 answer.loadNumber = loadsOf[page];
                                 if (!WriteAll(EncodeReaderFrame("loaded", WithPage(page, EncodeLoaded(answer)))))
                                     app.quit();
                             });
        }
        return *browser;
    };
    const auto answer = [&app](int page, const SnapshotAnswer &snapshot) {
        const QByteArray frame = EncodeReaderFrame("snapshot", WithPage(page, EncodeSnapshotAnswer(snapshot)));
        MarkStage("reader-encoded");
        if (!WriteAll(frame))
            app.quit();
    };

    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0) {
                frames.append(QByteArray(buffer, got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0) // the service closed the channel: no page is wanted
                app.quit();
            break;
        }
        while (auto message = frames.next()) {
            const std::optional<PageFrame> frame = TakePage(message->body);
            if (!frame)
                continue;
            if (message->verb == "load") {
                const std::optional<LoadRequest> load = DecodeLoad(frame->rest);
                if (!load)
                    continue;
                if (load->address == QLatin1String("about:blank")) {
                    // The page goes, and its renderer with it.
                    MarkStage("reader-blank");
                    pages.erase(frame->page);
                    loadsOf.erase(frame->page);
                    continue;
                }
                MarkStage("reader-load");
                ++loadsOf[frame->page];
                WebEngineBrowser &browser = pageNumbered(frame->page);
                browser.setSilent(load->silent);
                browser.navigate(load->address);
            } else if (message->verb == "read") {
                MarkStage("reader-read");
                const auto found = pages.find(frame->page);
                if (found == pages.end()) {
                    answer(frame->page, SnapshotAnswer());
                    continue;
                }
                found->second->readSnapshotAnswer(
                    [&answer, page = frame->page](const SnapshotAnswer &snapshot) { answer(page, snapshot); });
            }
        }
        if (frames.isBroken())
            app.quit();
    });

    // The browser's profile is settled once it exists (nothing of it is
    // still being rebuilt in the background), so a load can be made as soon
    // as the event loop runs and takes the service's frames.
    QTimer::singleShot(0, &app, [&app] {
        if (!WriteAll(EncodeReaderFrame("hello", QByteArray::number(kReaderProtocolVersion))))
            app.exit(1);
        MarkStage("reader-hello");
    });
    return app.exec();
}
