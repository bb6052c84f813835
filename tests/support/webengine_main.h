#pragma once
// main() for tests that run the real Qt WebEngine: Chromium needs its
// switches and shared GL contexts before the application exists, and refuses
// its sandbox as root.

#include "browser/page_service_client.h"
#include "browser/webengine_browser.h"
#include "core/chromium_flags.h"
#include "support/page_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace quarn::test {

// The browser keeps a profile on disk; it goes into a throw-away home that
// lives as long as `home`.
inline void UseThrowAwayHome(const QTemporaryDir &home)
{
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(dir));
    }
}

// A real browser, recording what it is told to load.
template <typename Browser> class Recording : public Browser {
public:
    using Browser::Browser;
    void navigate(const QString &address) override
    {
        navigations << address;
        Browser::navigate(address);
    }
    QStringList navigations;
};

#if defined(QUARN_READER) && defined(QUARN_PAGES)
// As Quarn runs it: the page service of the build folder with its page
// reader; its loads are not paced, since a test makes many in a row.
class RecordingServiceBrowser : public Recording<PageServiceClient> {
public:
    explicit RecordingServiceBrowser(int readTimeoutMs = 5000)
        : Recording<PageServiceClient>(TestPageService(QStringLiteral(QUARN_READER), Times(readTimeoutMs)))
    {
    }

private:
    static ServiceTimes Times(int readTimeoutMs)
    {
        ServiceTimes times;
        times.readTimeoutMs = readTimeoutMs;
        return times;
    }
};
#endif

using RecordingWebEngineBrowser = Recording<WebEngineBrowser>;

// Waits until the browser shows a page of the fixture site at `address`.
// Chromium's first start is slow on a busy machine, and now and then the very
// first load of the process never arrives: a load that has not shown up after
// five seconds is asked for again. False if nothing came in a minute.
inline bool WarmUp(EmbeddedBrowser &browser, const QString &address)
{
    bool warm = false;
    QElapsedTimer warming, sinceLoad;
    warming.start();
    while (!warm && warming.elapsed() < 60000) {
        if (!sinceLoad.isValid() || sinceLoad.elapsed() > 5000) {
            browser.navigate(address);
            sinceLoad.start();
        }
        bool answered = false;
        browser.readSnapshot([&](PageSnapshot page) {
            warm = page.hasDocument && page.url.contains(QLatin1String("alitrip"));
            answered = true;
        });
        if (!QTest::qWaitFor([&] { return answered; }, 10000))
            return false;
        if (!warm)
            QTest::qWait(100);
    }
    return warm;
}

} // namespace quarn::test

#define QUARN_WEBENGINE_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QTemporaryDir home;                                                                                            \
        quarn::test::UseThrowAwayHome(home);                                                                           \
        quarn::test::AdoptDetachedProcesses();                                                                         \
        if (getuid() == 0)                                                                                             \
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                                                               \
        /* Slow cases wait longer than QtTest's five minutes per test. */                                              \
        if (!qEnvironmentVariableIsEmpty("QUARN_SLOW_TESTS") && qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) \
            qputenv("QTEST_FUNCTION_TIMEOUT", "900000");                                                               \
        quarn::PrepareWebEngineEnvironment();                                                                          \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                    \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
