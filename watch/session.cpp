#include "watch/session.h"

#include "core/desktop_launcher.h"
#include "core/embedded_browser.h"
#include "core/error_boundary.h"
#include "core/price.h"
#include "core/price_history.h"
#include "core/route_choices.h"
#include "core/settings_file.h"
#include "watch/link_commands.h"
#include "watch/watch_state.h"
#include "watch/watch_view.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quarn {

namespace {

const QString kUsageHint =
    QStringLiteral("使用方法：输入出发城市、到达城市并选择出发日期，点击查询按钮即可自动监视符合条件的特价机票");

} // namespace

Session::Session(const Services &services, WatchView &view, WatchState &state)
    : services_(services), view_(view), state_(state),
      autoStart_(services.paths.configHome, services.paths.programPath, services.paths.watchName)
{
}

void Session::startUp()
{
    RunSteps({
        {"start-up: silence the browser",
         [this] {
             if (EmbeddedBrowser *browser = services_.browser)
                 browser->setSilent(true);
         }},
        {"start-up: fill the choice lists",
         [this] { view_.fillChoiceLists(ChoiceListsFor(services_.clock->now().date())); }},
        {"start-up: pick the default interval",
         [this] { view_.selectInterval(IntervalItem(kDefaultIntervalMinutes)); }},
        {"start-up: read log.dat", [this] { loadSettings(); }},
        // The price history is kept beside log.dat, so copies of the program in
        // separate folders keep separate histories.
        {"start-up: open the price history",
         [this] {
             if (services_.history)
                 services_.history->setDatabasePath(
                     QFileInfo(state_.stateFile).dir().filePath(QStringLiteral("history.db")));
         }},
        // Checking the box writes the entry again with this copy's path, so a
        // moved program folder is followed.
        {"start-up: mirror the autostart entry",
         [this] { view_.setAutoStartChecked(!autoStart_.program().isEmpty()); }},
        {"start-up: put the saved values back", [this] { applySavedValues(); }},
        {"start-up: show the partner captions",
         [this] { ShowPartnerCaptions(view_, state_.saved.fromCity, state_.saved.toCity); }},
        {"start-up: pick the date",
         [this] {
             const std::optional<QDate> saved = SavedDate(state_.saved.date);
             view_.selectDate(saved ? *saved : services_.clock->now().date());
         }},
        {"start-up: show the usage hint", [this] { view_.setStatusText(kUsageHint); }},
        // Start-up ends here: no browser engine mode is written among the
        // machine settings, as a Windows browser control would need. The
        // page reader is Chromium, and nothing would ever read the value.
    });
}

// Route, historical lowest price, watch price and interval, each only when the
// saved value passes its test; a failing one leaves the control as it was.
void Session::applySavedValues()
{
    const SavedValues &saved = state_.saved;
    RunSteps({
        {"start-up: put the departure back",
         [&] {
             if (saved.fromCity.size() > 1)
                 view_.setDepartureText(saved.fromCity);
         }},
        {"start-up: put the arrival back",
         [&] {
             if (saved.toCity.size() > 1)
                 view_.setArrivalText(saved.toCity);
         }},
        {"start-up: put the historical low back",
         [&] {
             const QString price = ExtractDigits(saved.price);
             if (!price.isEmpty()) {
                 state_.prices.historicalLow = price;
                 view_.showPrices(state_.prices);
             }
         }},
        {"start-up: put the watch price back",
         [&] {
             const QString alarm = ExtractDigits(saved.alarm);
             if (!alarm.isEmpty()) {
                 state_.prices.watch = alarm;
                 view_.showPrices(state_.prices);
             }
         }},
        // An interval the list does not offer (7 minutes) leaves it as it was.
        {"start-up: put the interval back",
         [&] {
             const QString minutes = ExtractDigits(saved.interval);
             if (!minutes.isEmpty())
                 view_.selectInterval(IntervalItem(minutes));
         }},
    });
}

void Session::shutDown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    RunSteps({
        {"shut-down: remove the tray icon", [this] { view_.removeTrayIcon(); }},
        {"shut-down: write log.dat", [this] { saveSettings(); }},
        {"shut-down: place the desktop launcher",
         [this] { CreateDesktopShortcut(services_.paths.desktopDir, services_.paths.programPath); }},
    });
}

void Session::saveState()
{
    RunGuarded("write log.dat", [this] { saveSettings(); });
}

void Session::setAutoStart(bool on)
{
    // Where the entry cannot be written the box still shows what the user
    // clicked, and the next start shows the entry as it is; but the user
    // hears of it now, or the watch would silently not start at login.
    const Outcome outcome = on ? autoStart_.set() : autoStart_.remove();
    if (outcome.ok())
        return;
    services_.messages->show(
        (on ? QStringLiteral("无法设置开机自动启动：%1") : QStringLiteral("无法取消开机自动启动：%1"))
            .arg(outcome.problem));
}

void Session::loadSettings()
{
    state_.stateFile = stateFilePath();
    if (!QFileInfo::exists(state_.stateFile)) {
        // A file that cannot be created now is tried again at shut-down and
        // at the next start; the user hears of it now.
        writeStateFile(FirstStartFileContent());
        return;
    }
    QFile file(state_.stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    state_.saved = ParseSettingsFile(file.readAll());
}

void Session::saveSettings()
{
    if (state_.stateFile.isEmpty())
        state_.stateFile = stateFilePath();
    SettingsToSave values;
    values.date = view_.dateText();
    values.fromCity = view_.departureText();
    values.toCity = view_.arrivalText();
    values.historyPrice = state_.prices.historicalLow;
    values.alarm = state_.prices.watch;
    values.interval = view_.intervalText();
    // Written whole or not at all where the folder allows it: a failed
    // write leaves the old file.
    writeStateFile(FormatSettingsFile(values));
}

QString Session::stateFilePath() const
{
    const QString folder =
        StateFolder(services_.paths.programPath, services_.paths.stateHome, services_.paths.watchName);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("log.dat"));
}

void Session::writeStateFile(const QByteArray &bytes)
{
    // The state folder under the user's state home is made at the first save.
    QDir().mkpath(QFileInfo(state_.stateFile).absolutePath());
    const Outcome outcome = WriteStateFile(state_.stateFile, bytes);
    if (!outcome.ok())
        reportUnsavedState(outcome.problem);
}

void Session::reportUnsavedState(const QString &reason)
{
    const QString path = QDir::toNativeSeparators(state_.stateFile);
    qWarning().noquote() << QStringLiteral("Quarn: cannot write %1: %2").arg(path, reason);
    // A watcher is trusted to stay quiet until the price falls, so a lost
    // route must not go unnoticed; but the first start and the shut-down
    // fail alike, and one notice says it all. Never a message box: shut-down
    // may come from a signal or the end of the desktop session.
    if (unsavedStateReported_ || !services_.notifier)
        return;
    unsavedStateReported_ = true;
    services_.notifier->notify(
        QStringLiteral("Quarn 无法保存监视设置"),
        QStringLiteral("无法写入 %1：%2。路线、日期和关注价格在下次启动时无法恢复。").arg(path, reason));
}

} // namespace quarn
