// quarn-reader: the page reader that Quarn starts for a query. It runs Qt
// WebEngine offscreen, never shows anything, and answers Quarn over its
// standard input and output (core/reader_protocol.h). It ends when its input
// closes or its parent goes, so it never outlives Quarn.

#include "browser/webengine_browser.h"
#include "core/chromium_flags.h"
#include "core/reader_protocol.h"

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

int ReadTimeoutMs(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (argument.startsWith(QLatin1String("--read-timeout=")))
            return qBound(100, argument.mid(15).toInt(), 60000);
    return 4500;
}

} // namespace

int main(int argc, char *argv[])
{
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

    WebEngineBrowser browser(ReadTimeoutMs(app.arguments()));
    // The first load of a Chromium that has just come up now and then never
    // gets going, and every query starts a fresh reader: such a load is made
    // again soon, well before the query's read.
    browser.setUnansweredLoadMs(2000);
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
                    browser.setSilent(load->silent);
                    browser.navigate(load->address);
                }
            } else if (message->verb == "read") {
                browser.readSnapshotAnswer([&app](const SnapshotAnswer &answer) {
                    if (!WriteAll(EncodeReaderFrame("snapshot", EncodeSnapshotAnswer(answer))))
                        app.quit();
                });
            }
        }
        if (frames.isBroken())
            app.quit();
    });

    // The profile switches its HTTP cache off in the background, resetting
    // its network context; a load made before that is done loses its reply.
    // Quarn's loads wait for the hello, so the hello waits for the reset.
    QTimer::singleShot(1000, &app, [&app] {
        if (!WriteAll(EncodeReaderFrame("hello", QByteArray::number(kReaderProtocolVersion))))
            app.exit(1);
    });
    return app.exec();
}
