#include "core/chromium_flags.h"

#include <QCoreApplication>
#include <QStringList>

namespace quarn {

namespace {

const QStringList kSwitches = {
    // The page is never shown, and Chromium slows down the timers of hidden
    // pages: a chain of timers runs on whole-second wake-ups from the start,
    // and on one wake-up a minute once the page has been hidden for five
    // minutes. The result pages fill their table from a timer. The first
    // switch is the one that lifts both; the others keep the renderer from
    // being treated as a background process, and the intensive stage is
    // switched off by name as well (below).
    QStringLiteral("--disable-background-timer-throttling"),
    QStringLiteral("--disable-renderer-backgrounding"),
    QStringLiteral("--disable-backgrounding-occluded-windows"),
    // No update checks or other traffic that nobody asked for.
    QStringLiteral("--disable-background-networking"),
    // Only renderers are ever started: Qt WebEngine runs the network service
    // and the GPU thread inside this process. The second, unsandboxed zygote
    // that Chromium keeps ready for other kinds of helper would only hold
    // memory (about 12 MB); a helper that needs it is started directly instead.
    QStringLiteral("--no-unsandboxed-zygote"),
};
const QString kDisableFeatures = QStringLiteral("--disable-features=");
const QString kIntensiveThrottling = QStringLiteral("IntensiveWakeUpThrottling");

} // namespace

QString WithQuarnChromiumSwitches(const QString &current)
{
    QStringList flags = current.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &flag : kSwitches)
        if (!flags.contains(flag))
            flags << flag;

    // Chromium takes the last --disable-features it sees, so a list already
    // given is extended rather than overridden.
    bool listed = false;
    for (QString &flag : flags) {
        if (!flag.startsWith(kDisableFeatures))
            continue;
        listed = true;
        const QStringList features = flag.mid(kDisableFeatures.size()).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!features.contains(kIntensiveThrottling))
            flag = kDisableFeatures + (features + QStringList{kIntensiveThrottling}).join(QLatin1Char(','));
    }
    if (!listed)
        flags << kDisableFeatures + kIntensiveThrottling;
    return flags.join(QLatin1Char(' '));
}

void PrepareWebEngineEnvironment()
{
    // Qt WebEngine shares OpenGL contexts with the application; this must be
    // said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QString current = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", WithQuarnChromiumSwitches(current).toLocal8Bit());
}

} // namespace quarn
