#include "app/run_headless.h"

#include "alerts/http_channels.h"
#include "alerts/keychain_secret_store.h"
#include "alerts/mail_channel.h"
#include "app/headless_state.h"
#include "app/headless_view.h"
#include "app/watch_owner.h"
#include "browser/page_service_client.h"
#include "core/alert_dispatcher.h"
#include "core/chromium_flags.h"
#include "core/error_boundary.h"
#include "core/failure_log.h"
#include "core/price_history.h"
#include "core/termination_signals.h"
#include "core/watches.h"
#include "gui/desktop_notifications.h"
#include "gui/desktop_services.h"
#include "history/sql_price_history.h"
#include "watch/watch_controller.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLockFile>
#include <QPointer>
#include <cstdio>
#include <memory>

namespace quarn {

namespace {

const QString kOpenVerificationElsewhere =
    QStringLiteral("没有窗口时无法打开网页验证：请在有显示器的电脑上用同一个状态文件夹运行 quarn%1，点击“打开网页验证”"
                   "完成验证，或等一段时间后网站再放行。");

void PrintLine(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// What is wrong, on standard error, with the program's name as tools do.
void PrintProblem(const QString &text)
{
    PrintLine(stderr, QStringLiteral("quarn: ") + text);
}

QString WatchOption(const QString &watchName)
{
    return watchName.isEmpty() ? QString() : QStringLiteral(" --watch ") + watchName;
}

// A message box has no one to show it to: its text goes to standard error,
// and a question is answered No, the default of the window's boxes.
class StandardErrorMessages : public MessageBoxes {
public:
    void show(const QString &text) override { PrintProblem(text); }
    bool confirm(const QString &text) override
    {
        PrintProblem(text);
        return false;
    }
};

// Nothing is opened on a machine with no display (the deals page a start
// of the window opens in the user's browser).
class NoUrlOpener : public UrlOpener {
public:
    void open(const QString &) override {}
};

// What the window tells in a notification reaches the journal through the
// log (LoggedNotifier writes it to standard error and quarn.log); where a
// session bus answers, the desktop shows it as well. The verification page
// cannot be shown here: the notice says where it can.
class HeadlessNotifier : public Notifier {
public:
    explicit HeadlessNotifier(QString watchName) : watchName_(std::move(watchName))
    {
        // No icon: drawing one takes a QGuiApplication. Where no service
        // takes the notification, it is dropped (it is in the journal).
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            desktop_ = std::make_unique<DBusNotifier>(QIcon(), bus);
    }

    void notify(const QString &summary, const QString &body) override
    {
        if (desktop_)
            desktop_->notify(summary, body);
    }
    void notifyWithAction(const QString &summary, const QString &body, const QString &, std::function<void()>) override
    {
        notify(summary, body + QLatin1Char('\n') + kOpenVerificationElsewhere.arg(WatchOption(watchName_)));
    }
    void setActivationHandler(std::function<void()>) override {}
    void setFallback(std::function<void(const QString &, const QString &)>) override {}

private:
    QString watchName_;
    std::unique_ptr<DBusNotifier> desktop_;
};

// One of each service a watch with no window uses: no tray, no
// verification window, no other watches to open.
struct HeadlessServices {
    explicit HeadlessServices(const QString &watchName) : notifier(watchName)
    {
        alerts.addChannel(&ntfy);
        alerts.addChannel(&mail);
        alerts.addChannel(&webhook);
    }

    Services services(const DesktopPaths &paths)
    {
        Services wired;
        wired.browser = &browser;
        wired.nearbyBrowser = &nearbyBrowser;
        wired.opener = &opener;
        wired.messages = &loggedMessages;
        wired.clock = &clock;
        wired.notifier = &loggedNotifier;
        wired.history = &history;
        wired.alerts = &alerts;
        wired.secrets = &secrets;
        wired.paths = paths;
        return wired;
    }

    PageServiceClient browser;
    // The nearby dates chosen in the window (watch.ini) are read here too;
    // a cheaper one is told through the alerts, as from the window.
    PageServiceClient nearbyBrowser;
    NoUrlOpener opener;
    StandardErrorMessages messages;
    SystemClock clock;
    HeadlessNotifier notifier;
    SqlPriceHistory history;
    NtfyChannel ntfy;
    MailChannel mail;
    WebhookChannel webhook;
    AlertDispatcher alerts{clock};
    KeychainSecretStore secrets;
    LoggedNotifier loggedNotifier{notifier};
    LoggedMessageBoxes loggedMessages{messages};
};

// The paths of the chosen watch; no desktop folder: a launcher placed on a
// server's desktop at exit would be litter.
DesktopPaths HeadlessPaths(const QString &watchName)
{
    DesktopPaths paths = SystemDesktopPaths();
    paths.desktopDir.clear();
    paths.watchName = watchName;
    return paths;
}

// The page reader draws nothing: Qt's offscreen platform and no GPU, whatever
// the environment says of a display. Where the platform is missing, it
// cannot start at all, and the user is told what to install.
Outcome PrepareReaderWithoutDisplay()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QString flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (!flags.split(QLatin1Char(' ')).contains(QStringLiteral("--disable-gpu")))
        flags = (flags + QStringLiteral(" --disable-gpu")).trimmed();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.toLocal8Bit());
    for (const QString &folder : QCoreApplication::libraryPaths())
        if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("platforms/libqoffscreen.so"))))
            return {};
    return Outcome::failed(
        QStringLiteral(
            "网页读取程序需要 Qt 的 offscreen 平台插件，但在 %1 中没有找到 platforms/libqoffscreen.so："
            "请安装 qt6-qpa-plugins（Debian：apt install qt6-qpa-plugins），或用 QT_PLUGIN_PATH 指向它所在的文件夹。")
            .arg(QCoreApplication::libraryPaths().join(QStringLiteral("、"))));
}

// The journal's line of each query: a query that read flights is printed
// once its prices are read; a later read of the same page that alerts gets
// a line of its own. Every alert keeps log.dat at once.
class QueryReporter : public QObject {
public:
    QueryReporter(WatchController &watch, Clock &clock) : watch_(watch), clock_(clock)
    {
        connect(&watch, &WatchController::queryEnded, this,
                GuardedHandler("print the query", [this](QueryOutcome outcome) { queryEnded(outcome); }));
        connect(&watch, &WatchController::pricesRead, this,
                GuardedHandler("print the prices", [this](const WatchPrices &prices, const QList<PriceAlert> &alerts) {
                    pricesRead(prices, alerts);
                }));
    }

private:
    void queryEnded(QueryOutcome outcome)
    {
        if (outcome == QueryOutcome::FlightsRead) {
            pricesPending_ = true;
            return;
        }
        print(outcome, {}, {});
    }

    void pricesRead(const WatchPrices &prices, const QList<PriceAlert> &alerts)
    {
        if (pricesPending_ || !alerts.isEmpty())
            print(QueryOutcome::FlightsRead, prices.current, alerts);
        pricesPending_ = false;
        if (!alerts.isEmpty())
            watch_.saveState();
    }

    void print(QueryOutcome outcome, const QString &price, const QList<PriceAlert> &alerts)
    {
        PrintLine(stdout, QueryLine(clock_.now(), watch_.watchedRoute(), outcome, price, alerts));
    }

    WatchController &watch_;
    Clock &clock_;
    bool pricesPending_ = false;
};

// The watch's saved state, or why the file cannot be read.
Result<SavedValues> ReadSavedValues(const QString &stateFile)
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return Result<SavedValues>::failed(QStringLiteral("%1：无法读取：%2").arg(stateFile, file.errorString()));
    return Result<SavedValues>::done(ParseSettingsFile(file.readAll()));
}

// The chosen watch's folder, or why there is none.
Result<QString> ChosenStateFolder(const DesktopPaths &paths)
{
    const QString folder = StateFolder(paths.programPath, paths.stateHome, paths.watchName);
    if (folder.isEmpty())
        return Result<QString>::failed(QStringLiteral("没有保存监视的文件夹：请设置 HOME 或 XDG_STATE_HOME。"));
    return Result<QString>::done(folder);
}

} // namespace

int RunHeadless(QCoreApplication &app, const SiteConfig &config, const CommandLine &command)
{
    app.setApplicationName("Quarn");
    const DesktopPaths paths = HeadlessPaths(command.watchName);
    const Result<QString> chosen = ChosenStateFolder(paths);
    if (!chosen.ok()) {
        PrintProblem(chosen.problem);
        return kRefusedStatus;
    }
    const QString &stateFolder = chosen.value;
    // The saved state is judged before anything is written: a start it
    // refuses leaves the watch's folder as it was.
    const QString stateFile = QDir(stateFolder).filePath(QStringLiteral("log.dat"));
    if (!QFileInfo::exists(stateFile)) {
        PrintProblem(QStringLiteral("%1：此监视没有保存的状态。请先设置路线：quarn%2 --set from=北京 to=上海 "
                                    "date=YYYY-MM-DD price=600 interval=10")
                         .arg(stateFile, WatchOption(paths.watchName)));
        return kRefusedStatus;
    }
    const Result<SavedValues> read = ReadSavedValues(stateFile);
    if (!read.ok()) {
        PrintProblem(read.problem);
        return kRefusedStatus;
    }
    if (const Outcome checked = CheckSavedWatch(read.value, QDate::currentDate()); !checked.ok()) {
        PrintProblem(QStringLiteral("%1：%2").arg(stateFile, checked.problem));
        return kRefusedStatus;
    }

    InstallFailureLog(FailureLogPath(stateFolder));
    WatchOwner owner(stateFolder, WatchOwner::Mode::Headless);
    switch (owner.claim()) {
    case WatchOwner::Claim::Owned:
    case WatchOwner::Claim::Unguarded:
        break;
    default:
        PrintProblem(QStringLiteral("此监视已在另一个程序中运行：%1").arg(stateFolder));
        return 1;
    }
    if (const Outcome platform = PrepareReaderWithoutDisplay(); !platform.ok()) {
        PrintProblem(platform.problem);
        return 1;
    }

    auto services = std::make_unique<HeadlessServices>(paths.watchName);
    QObject::connect(&services->history, &PriceHistory::statusChanged, &app, [](const Outcome &status) {
        if (!status.ok())
            PrintProblem(QStringLiteral("价格记录：") + status.problem);
    });
    HeadlessView view;
    auto watch = std::make_unique<WatchController>(config, services->services(paths), view);
    QueryReporter reporter(*watch, services->clock);
    bool started = false;
    QObject::connect(watch.get(), &WatchController::watchStarted, &app, [&started] { started = true; });

    // Installed before the start: a signal that comes while the watch starts
    // is taken once the event loop runs, and saves as any other.
    InstallTerminationSignals(
        [&watch, &app] {
            watch->shutDown();
            app.quit();
        },
        [&watch] {
            watch->remoteAlerts().reload();
            PrintLine(stderr, QStringLiteral("已重新读取 %1").arg(watch->remoteAlerts().settingsFile().path()));
        });
    watch->startUp();
    // No button to press: the watch starts at once, through the same checks.
    watch->startWatch();
    if (!started) {
        InstallTerminationSignals({});
        return kRefusedStatus;
    }
    PrintLine(stdout, QStringLiteral("开始监视 %1→%2 %3，关注价格 %4，每 %5 查询一次（%6）")
                          .arg(view.departureText(), view.arrivalText(), view.dateText(),
                               view.prices().watch.isEmpty() ? QStringLiteral("无") : view.prices().watch,
                               view.intervalText(), stateFile));

    const int code = app.exec();
    InstallTerminationSignals({});
    watch->shutDown();
    // The page goes with the watch, and its reader with it; then the lock.
    watch.reset();
    services.reset();
    return code;
}

int RunSetWatch(QCoreApplication &app, const CommandLine &command)
{
    app.setApplicationName("Quarn");
    const DesktopPaths paths = HeadlessPaths(command.watchName);
    const Result<QString> chosen = ChosenStateFolder(paths);
    if (!chosen.ok()) {
        PrintProblem(chosen.problem);
        return kRefusedStatus;
    }
    const QString &stateFolder = chosen.value;
    const QString stateFile = QDir(stateFolder).filePath(QStringLiteral("log.dat"));
    SavedValues saved;
    if (QFileInfo::exists(stateFile)) {
        const Result<SavedValues> read = ReadSavedValues(stateFile);
        if (!read.ok()) {
            PrintProblem(read.problem);
            return kRefusedStatus;
        }
        saved = read.value;
    }
    const Result<SettingsToSave> values = SetWatchValues(saved, command.assignments, QDate::currentDate());
    if (!values.ok()) {
        PrintProblem(QStringLiteral("%1：%2").arg(stateFile, values.problem));
        return kRefusedStatus;
    }
    // A running program writes its own state at exit, over this one.
    if (!QDir().mkpath(stateFolder)) {
        PrintProblem(QStringLiteral("无法建立文件夹 %1").arg(stateFolder));
        return 1;
    }
    QLockFile lock(StateLockPath(stateFolder));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        PrintProblem(QStringLiteral("此监视正在运行，请先结束它再设置：%1").arg(stateFolder));
        return 1;
    }
    if (const Outcome written = WriteStateFile(stateFile, FormatSettingsFile(values.value)); !written.ok()) {
        PrintProblem(QStringLiteral("无法写入 %1：%2").arg(stateFile, written.problem));
        return 1;
    }
    // What the file keeps, read back as the next start reads it: log.dat
    // leaves out a value of one character, and the line must not claim it.
    const SavedValues kept = ParseSettingsFile(FormatSettingsFile(values.value));
    const Route route = SavedRoute(kept);
    PrintLine(stdout, QStringLiteral("已保存 %1：%2→%3 %4，关注价格 %5，每 %6 查询一次")
                          .arg(stateFile, route.from, route.to, route.date,
                               kept.alarm.isEmpty() ? QStringLiteral("无") : kept.alarm, kept.interval));
    return 0;
}

int RunListWatches(QCoreApplication &app)
{
    app.setApplicationName("Quarn");
    const DesktopPaths paths = HeadlessPaths({});
    const QList<WatchListing> watches = ListWatches(paths.programPath, paths.stateHome);
    int pending = 0;
    QList<QString> lines(watches.size());
    std::vector<std::unique_ptr<SqlPriceHistory>> histories;
    QObject receiver;
    for (int i = 0; i < watches.size(); ++i) {
        // A state that cannot be read lists as a watch with nothing set.
        const SavedValues saved =
            ReadSavedValues(QDir(watches[i].stateFolder).filePath(QStringLiteral("log.dat"))).value;
        lines[i] = WatchListLine(watches[i].name, saved, std::nullopt);
        const QString database = QDir(watches[i].stateFolder).filePath(QStringLiteral("history.db"));
        const Route route = SavedRoute(saved);
        if (route.from.isEmpty() || route.date.isEmpty() || !QFileInfo::exists(database))
            continue;
        // The history is read as it is, never made: a listing writes nothing.
        histories.push_back(std::make_unique<SqlPriceHistory>());
        histories.back()->setDatabasePath(database);
        ++pending;
        histories.back()->load(route, &receiver, [&, i, saved, name = watches[i].name](std::vector<PricePoint> points) {
            if (!points.empty()) {
                const PricePoint &point = points.back();
                LastQuery last;
                last.time = QDateTime::fromMSecsSinceEpoch(point.time);
                last.outcome = point.failure.value_or(QueryOutcome::FlightsRead);
                last.price = point.price;
                lines[i] = WatchListLine(name, saved, last);
            }
            if (--pending == 0)
                app.quit();
        });
    }
    if (pending > 0)
        app.exec();
    for (const QString &line : std::as_const(lines))
        PrintLine(stdout, line);
    return 0;
}

int RunWithoutWindow(QCoreApplication &app, const SiteConfig &config, const CommandLine &command)
{
    switch (command.action) {
    case CommandLine::Action::Headless:
        return RunHeadless(app, config, command);
    case CommandLine::Action::Set:
        return RunSetWatch(app, command);
    case CommandLine::Action::List:
        return RunListWatches(app);
    case CommandLine::Action::Window:
        break;
    }
    return 1;
}

int RunWithoutWindow(int argc, char **argv, const SiteConfig &config, const CommandLine &command)
{
    QCoreApplication app(argc, argv);
    return RunWithoutWindow(app, config, command);
}

} // namespace quarn
