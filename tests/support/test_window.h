#pragma once
// The main window wired to test doubles: the one place where tests build the
// services. Controls are reached as a user or an assistive tool finds them,
// by objectName; the watch's own state and the steps of its timers through
// WatchInternals, the watch's friend.

#include "core/alert_dispatcher.h"
#include "core/autostart_entry.h"
#include "core/site_config.h"
#include "gui/main_window.h"
#include "support/doubles.h"
#include "support/watch_internals.h"
#include "watch/watch_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace quarn::test {

// A child of the window by objectName; a missing one ends the test run,
// since every later step would only crash on it.
template <typename T> T *Find(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// The lines of a list box, top to bottom.
QStringList ListLines(const QListWidget *list);

// Every double but the browser, with the program, config, desktop and state
// folders in a temporary directory. The secrets are kept in memory unless
// another store (the desktop's secret service) is given.
struct TestDesktop {
    // pageVerifier: a real verification window in place of the recording
    // one; nearby: a browser of the nearby dates in place of nearbyBrowser.
    explicit TestDesktop(EmbeddedBrowser &browser, SecretStore *secretStore = nullptr,
                         PageVerifier *pageVerifier = nullptr, EmbeddedBrowser *nearby = nullptr);

    QTemporaryDir root;
    EmbeddedBrowser &browser;
    FakeBrowser nearbyBrowser; // the nearby dates' extra pages
    RecordingOpener opener;
    RecordingMessages messages;
    TestClock clock;
    FakeTray tray;
    RecordingNotifier notifier;
    RecordingHistory history;
    RecordingVerifier verifier;
    RecordingWatchStarter watches;
    // No channel until a test adds one; retries follow each other at once.
    AlertDispatcher alerts{clock, {1, 1}};
    MemorySecretStore memorySecrets;
    SecretStore &secrets;
    Services services;

    // The start-at-login entry of the watch that services.paths names, as a
    // window on them reads and writes it.
    AutoStartEntry autoStart() const;
};

// A main window on doubles around a browser given from outside (several
// windows may share one real browser). Start-up is not run unless asked.
struct WindowOnDoubles : TestDesktop {
    explicit WindowOnDoubles(EmbeddedBrowser &browser, double timerScale = 1.0,
                             const SiteConfig &config = SiteConfig::fixture(8080), SecretStore *secretStore = nullptr,
                             PageVerifier *pageVerifier = nullptr, EmbeddedBrowser *nearby = nullptr);
    ~WindowOnDoubles();

    MainWindow *operator->() { return window.get(); }
    MainWindow &operator*() { return *window; }
    WatchController &watch() { return WatchInternals::controller(*window); }
    const WatchState &state() { return WatchInternals::state(watch()); }
    CycleCounters cycle() { return WatchInternals::cycle(watch()); }
    const SiteConfig &config() { return WatchInternals::config(watch()); }

    // The steps the timers take, at the moments a test chooses.
    void pollTick() { WatchInternals::pollTick(watch()); }
    void finalReadTick() { WatchInternals::finalReadTick(watch()); }
    void minuteTick() { WatchInternals::minuteTick(watch()); }
    void nearbyTick() { WatchInternals::nearbyTick(watch()); }
    // The price of a read that found flights.
    void trackPrice(const QString &priceText) { WatchInternals::trackPrice(watch(), priceText); }
    // Prices as an earlier run or reading left them, shown by the window.
    void setPrices(const WatchPrices &prices) { WatchInternals::setPrices(watch(), prices); }
    void setHistoricalLow(const QString &low);
    void restoreState(const WatchState &state) { WatchInternals::restoreState(watch(), state); }

    QLineEdit *edit(const char *name) { return Find<QLineEdit>(*window, name); }
    QLabel *label(const char *name) { return Find<QLabel>(*window, name); }
    QPushButton *button(const char *name) { return Find<QPushButton>(*window, name); }
    QComboBox *list(const char *name) { return Find<QComboBox>(*window, name); }
    QCheckBox *checkBox(const char *name) { return Find<QCheckBox>(*window, name); }
    QTimer *timer(const char *name) { return Find<QTimer>(*window, name); }
    QListWidget *flightList() { return Find<QListWidget>(*window, "listQuarnInfo"); }
    QStringList flightLines() { return ListLines(flightList()); }
    // A click as the user makes it (the button's clicked signal).
    void click(const char *name) { button(name)->click(); }

    // Fills the date and interval lists as start-up does and picks a date and an interval.
    void fillLists(const QDate &date = QDate(2026, 12, 20), const QString &interval = QStringLiteral("5分钟"));

    std::unique_ptr<MainWindow> window;
};

namespace detail {
template <typename Browser> struct BrowserHolder {
    Browser browser;
};
} // namespace detail

// A main window with a browser of its own.
template <typename Browser = FakeBrowser> struct BasicTestWindow : detail::BrowserHolder<Browser>, WindowOnDoubles {
    explicit BasicTestWindow(double timerScale = 1.0, const SiteConfig &config = SiteConfig::fixture(8080),
                             SecretStore *secretStore = nullptr)
        : WindowOnDoubles(this->browser, timerScale, config, secretStore)
    {
    }
    // The browser as its own type, with what it recorded.
    using detail::BrowserHolder<Browser>::browser;
};

using TestWindow = BasicTestWindow<>;

} // namespace quarn::test
