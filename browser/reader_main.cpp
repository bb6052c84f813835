// quarn-reader: the page reader that Quarn starts for a query. It runs Qt
// WebEngine offscreen, never shows anything, and answers Quarn over its
// standard input and output (core/reader_protocol.h). It ends when its input
// closes or its parent goes, so it never outlives Quarn.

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
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace quarn;

// Writes a whole frame to standard output. Blocking is right here: Quarn
// reads as fast as it can, and nothing else is waiting in this process.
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
    // Ends with Quarn even if Quarn is killed before it can close the channel.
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
    WebEngineBrowser browser(ReaderReadTimeoutMs(app.arguments()));
    MarkStage("reader-browser");
    ReaderFrameReader frames;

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
            if (got == 0) // Quarn closed the channel: the query is over
                app.quit();
            break;
        }
        while (auto message = frames.next()) {
            if (message->verb == "load") {
                if (const auto load = DecodeLoad(message->body)) {
                    MarkStage("reader-load");
                    browser.setSilent(load->silent);
                    browser.navigate(load->address);
                }
            } else if (message->verb == "read") {
                MarkStage("reader-read");
                browser.readSnapshotAnswer([&app](const SnapshotAnswer &answer) {
                    const QByteArray frame = EncodeReaderFrame("snapshot", EncodeSnapshotAnswer(answer));
                    MarkStage("reader-encoded");
                    if (!WriteAll(frame))
                        app.quit();
                });
            }
        }
        if (frames.isBroken())
            app.quit();
    });

    // The browser's profile is settled once it exists (nothing of it is
    // still being rebuilt in the background), so a load can be made as soon
    // as the event loop runs and takes Quarn's frames.
    QTimer::singleShot(0, &app, [&app] {
        if (!WriteAll(EncodeReaderFrame("hello", QByteArray::number(kReaderProtocolVersion))))
            app.exit(1);
        MarkStage("reader-hello");
    });
    return app.exec();
}
