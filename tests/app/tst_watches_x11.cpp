// The real program under a real X server, several times at once: a second
// start on a watch's state hands over to the running window and ends, a
// killed program's lock is taken over, two watches run side by side, three
// started together share one page service, and the menu entry's action
// starts a new watch. A closed main window lets its watch go even where the
// help window keeps the program running, and a watch that cannot be reached
// by later starts says so. The command line answers before any window.
//
// Buttons are pressed with xdotool, as a person would; a window is closed
// as its title bar's button asks (WM_DELETE_WINDOW).

#include "app/watch_owner.h"
#include "core/watches.h"
#include "demo_site/fixture_site.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/program_environment.h"
#include "support/real_program.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <QtTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// "北京" → "上海" and "广州" → "成都" in GBK, next year.
QByteArray SavedRoute(const char *fromGbk, const char *toGbk)
{
    const QByteArray date = QByteArray::number(QDate::currentDate().year() + 1) + "-05-09";
    return "Date: " + date + "\r\nFrom: " + fromGbk + "\r\nTo: " + toGbk + "\r\nPrice: 530\r\n";
}
const char *const kBeijing = "\xb1\xb1\xbe\xa9";
const char *const kShanghai = "\xc9\xcf\xba\xa3";
const char *const kGuangzhou = "\xb9\xe3\xd6\xdd";
const char *const kChengdu = "\xb3\xc9\xb6\xbc";

// A copy of the program in a folder of its own, with a desktop of its own.
struct Copy {
    Copy()
    {
        QDir(root.path()).mkpath("program");
        QFile::copy(QUARN_PROGRAM, program());
        env = ProgramEnvironment(root);
    }
    QString program() const { return root.filePath("program/quarn"); }
    QString folder(const QString &sub = {}) const { return root.filePath("program/" + sub); }

    std::unique_ptr<QProcess> start(const QStringList &arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(program(), arguments);
        return process;
    }
    // A start that ends by itself: its exit status, or -1 when it runs on.
    int run(const QStringList &arguments, QByteArray *output = nullptr, int waitMs = 10000)
    {
        std::unique_ptr<QProcess> process = start(arguments);
        if (!process->waitForFinished(waitMs)) {
            process->kill();
            process->waitForFinished();
            return -1;
        }
        if (output)
            *output = process->readAllStandardOutput() + process->readAllStandardError();
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    QTemporaryDir root;
    QProcessEnvironment env;
};

// The process that holds a watch's lock, from the lock file's first line.
qint64 LockHolder(const QString &stateFolder)
{
    return ReadAll(stateFolder + "/log.dat.lock").split('\n').value(0).toLongLong();
}

// A running program answers another start on its watch once its window is
// up: that start ends with 0.
bool Serving(Copy &copy, const QStringList &arguments)
{
    return copy.run(arguments) == 0;
}

// The program has taken its watch: another start now hands over to it.
bool HoldsWatch(const QString &stateFolder, const QProcess &process)
{
    return QTest::qWaitFor([&] { return LockHolder(stateFolder) == process.processId(); }, 30000);
}

// The help button "帮 助", in window coordinates: the route frame lies at
// 8,8 and the button at 168,120 inside it, 66 x 25 pixels.
constexpr int kHelpButtonX = 8 + 168 + 33;
constexpr int kHelpButtonY = 8 + 120 + 12;

QString Run(const QString &program, const QStringList &arguments, int waitMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(waitMs))
        process.kill();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The shown windows of a process whose title contains title (in Latin letters).
QStringList WindowsOf(const QProcess &process, const QString &title = QStringLiteral("."))
{
    return Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(process.processId()), "--name", title})
        .split('\n', Qt::SkipEmptyParts);
}

// The first of them, once it is up.
QString WindowOf(const QProcess &process, const QString &title)
{
    QStringList windows;
    // None by then: the caller finds the empty name.
    (void)QTest::qWaitFor([&] { return !(windows = WindowsOf(process, title)).isEmpty(); }, 60000);
    return windows.value(0);
}

// Asks a window to close, as the close button of its title bar does.
bool AskToClose(const QString &window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return false;
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.toUInt();
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    return xcb_flush(connection) > 0;
}

// Asks the window to close until done() holds. A close that reaches a
// window just mapped, before its program takes such messages, is lost on a
// busy machine; another request is harmless once the window has gone.
bool CloseUntil(const QString &window, const std::function<bool()> &done)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!AskToClose(window))
            return false;
        if (QTest::qWaitFor(done, 2000))
            return true;
    }
    return done();
}

// Nothing runs the watch: 删除监视 takes the lock for a moment to know.
bool Released(const QString &stateFolder)
{
    QLockFile lock(StateLockPath(stateFolder));
    lock.setStaleLockTime(0);
    return lock.tryLock(0);
}

void Terminate(QProcess &process)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

class tst_WatchesX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void secondStartHandsOver();
    void killedProgramsLockIsTakenOver();
    void twoWatchesSideBySide();
    void threeWatchesShareOnePageService();
    void menuEntryActionStartsNewWatch();
    void closedWindowLetsTheWatchGo();
    void watchThatCannotBeReachedSaysSo();
};

void tst_WatchesX11::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
        QSKIP("needs an X server (the test script runs the suite under xvfb-run)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool (the test script installs it)");
}

void tst_WatchesX11::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "Unknown option 'bogus'";
    QTest::newRow("bad watch name") << QStringList{"--watch", "a/b"} << 2 << "'a/b' is no watch name";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--new-watch";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "quarn 1.0.0";
}

// Answered without a window and without touching any state.
void tst_WatchesX11::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    Copy copy;
    QByteArray output;
    QCOMPARE(copy.run(arguments, &output), status);
    QVERIFY2(output.contains(said.toUtf8()), output.constData());
    QCOMPARE(QDir(copy.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"quarn"});
}

// The second start on one state ends with 0 within a second, the first
// window comes forward (it takes the focus from another window), and the
// state is as the first program left it.
void tst_WatchesX11::secondStartHandsOver()
{
    Copy copy;
    WriteRaw(copy.folder("log.dat"), SavedRoute(kBeijing, kShanghai));
    std::unique_ptr<QProcess> first = copy.start();
    QVERIFY(first->waitForStarted());
    QVERIFY(HoldsWatch(copy.folder(), *first));
    QVERIFY(Serving(copy, {}));

    QWidget other;
    other.setWindowTitle("another window");
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    const QByteArray state = ReadAll(copy.folder("log.dat"));
    const QDateTime written = QFileInfo(copy.folder("log.dat")).lastModified();
    const QStringList files = QDir(copy.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProcess> second = copy.start();
    // Within a second on a quiet machine; the bound leaves room for a busy one.
    QVERIFY(second->waitForFinished(3000));
    qInfo("the second start ended after %lld ms", clock.elapsed());
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QTRY_VERIFY(!other.isActiveWindow());

    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(LockHolder(copy.folder()), first->processId());
    QCOMPARE(ReadAll(copy.folder("log.dat")), state);
    QCOMPARE(QFileInfo(copy.folder("log.dat")).lastModified(), written);
    QCOMPARE(QDir(copy.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), files);
    Terminate(*first);
    QVERIFY(ReadAll(copy.folder("log.dat")).startsWith(SavedRoute(kBeijing, kShanghai).left(40)));
}

// A program killed outright leaves its lock behind; the next start finds its
// process gone, takes the lock and runs the watch with the saved route.
void tst_WatchesX11::killedProgramsLockIsTakenOver()
{
    Copy copy;
    WriteRaw(copy.folder("log.dat"), SavedRoute(kBeijing, kShanghai));
    std::unique_ptr<QProcess> first = copy.start();
    QVERIFY(first->waitForStarted());
    QVERIFY(HoldsWatch(copy.folder(), *first));
    QVERIFY(Serving(copy, {}));
    first->kill();
    QVERIFY(first->waitForFinished());
    QVERIFY(QFile::exists(copy.folder("log.dat.lock")));

    std::unique_ptr<QProcess> next = copy.start();
    QVERIFY(next->waitForStarted());
    QVERIFY(HoldsWatch(copy.folder(), *next));
    QVERIFY(Serving(copy, {}));
    QCOMPARE(next->state(), QProcess::Running);
    Terminate(*next);
    QVERIFY(ReadAll(copy.folder("log.dat")).contains(QByteArray("From: ") + kBeijing));
    QVERIFY(!QFile::exists(copy.folder("log.dat.lock")));
}

// Two watches of one program through start-up and shut-down: each keeps its
// own route in its own log.dat, started again each comes back with it.
void tst_WatchesX11::twoWatchesSideBySide()
{
    Copy copy;
    WriteRaw(copy.folder("log.dat"), SavedRoute(kBeijing, kShanghai));
    WriteRaw(copy.folder("quarn-watch-2/log.dat"), SavedRoute(kGuangzhou, kChengdu));
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<QProcess> first = copy.start();
        std::unique_ptr<QProcess> second = copy.start({"--watch", "2"});
        QVERIFY(first->waitForStarted() && second->waitForStarted());
        QVERIFY(HoldsWatch(copy.folder(), *first));
        QVERIFY(HoldsWatch(copy.folder("quarn-watch-2"), *second));
        QVERIFY(Serving(copy, {}));
        QVERIFY(Serving(copy, {"--watch", "2"}));
        Terminate(*first);
        Terminate(*second);

        const QByteArray firstState = ReadAll(copy.folder("log.dat"));
        const QByteArray secondState = ReadAll(copy.folder("quarn-watch-2/log.dat"));
        QVERIFY2(firstState.contains(QByteArray("From: ") + kBeijing + "\r\nTo: " + kShanghai), firstState.constData());
        QVERIFY2(secondState.contains(QByteArray("From: ") + kGuangzhou + "\r\nTo: " + kChengdu),
                 secondState.constData());
    }
    // Nothing else was made: no third watch, no state elsewhere.
    QCOMPARE(QDir(copy.folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"quarn-watch-2"});
    QVERIFY(!QFileInfo::exists(copy.root.filePath("home/.local/state")));
}

// Three watches started together, as at login, against the loopback site
// standing in for the travel site: one page service loads their pages, with
// one reader for the batch, never twice within 10 s, and each reads its price.
void tst_WatchesX11::threeWatchesShareOnePageService()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool (the test script installs it)");
    FixtureSite site;
    QVERIFY(site.listen());
    site.setFillDelayMs(0);
    site.setFlightCount(3);
    site.setFirstPrice(777);

    Copy copy;
    SaveRoute(copy.folder("log.dat"), QStringLiteral("北京"), QStringLiteral("上海"));
    SaveRoute(copy.folder("quarn-watch-2/log.dat"), QStringLiteral("广州"), QStringLiteral("成都"));
    SaveRoute(copy.folder("quarn-watch-3/log.dat"), QStringLiteral("深圳"), QStringLiteral("杭州"));
    copy.env.insert("QTWEBENGINE_CHROMIUM_FLAGS",
                    QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(site.port()));
    QDir(copy.root.path()).mkpath("bin");
    WriteRaw(copy.root.filePath("bin/xdg-open"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(copy.root.filePath("bin/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    copy.env.insert("PATH", copy.root.filePath("bin") + ":" + copy.env.value("PATH"));
    const QString stages = copy.root.filePath("stages.log");
    copy.env.insert("QUARN_STAGE_LOG", stages);

    std::vector<std::unique_ptr<QProcess>> watches;
    watches.push_back(copy.start());
    watches.push_back(copy.start({"--watch", "2"}));
    watches.push_back(copy.start({"--watch", "3"}));
    for (auto &watch : watches)
        QVERIFY(watch->waitForStarted());
    for (auto &watch : watches)
        QVERIFY2(PressStart(watch->processId()), "a window never showed");
    for (const char *folder : {"", "quarn-watch-2/", "quarn-watch-3/"})
        QTRY_VERIFY_WITH_TIMEOUT(ReadingsIn(copy.folder(folder + QStringLiteral("history.db"))) > 0, 180000);

    QList<qint64> loads;
    for (const ServedRequest &request : site.served())
        if (request.path.startsWith("/homeow/trip_flight_search.htm"))
            loads << request.atMs;
    QVERIFY(loads.size() >= 3);
    for (int i = 1; i < 3; ++i)
        QVERIFY2(loads[i] - loads[i - 1] >= 10000, qPrintable(QString::number(loads[i] - loads[i - 1])));
    // One service, one reader for the three pages.
    const QMap<QByteArray, int> serviceLoads = StageNotedBy(stages, "service-load");
    QCOMPARE(serviceLoads.size(), 1);
    QCOMPARE(StageNotedBy(stages, "service-reader-start").value(serviceLoads.firstKey()), 1);
    for (auto &watch : watches)
        Terminate(*watch);
}

// The application-menu entry's "新的监视" action, run as the desktop runs it,
// starts a watch with a state of its own, a further one with another.
void tst_WatchesX11::menuEntryActionStartsNewWatch()
{
    QSettings entry(QUARN_DESKTOP_ENTRY, QSettings::IniFormat);
    QVERIFY(entry.value("Desktop Entry/Actions").toString().split(';').contains("new-watch"));
    QStringList arguments = entry.value("Desktop Action new-watch/Exec").toString().split(' ', Qt::SkipEmptyParts);
    QCOMPARE(arguments.value(0), QString("quarn"));
    arguments.removeFirst();

    Copy copy;
    WriteRaw(copy.folder("log.dat"), SavedRoute(kBeijing, kShanghai));
    std::unique_ptr<QProcess> first = copy.start(arguments);
    QVERIFY(first->waitForStarted());
    QVERIFY(HoldsWatch(copy.folder("quarn-watch-2"), *first));
    QVERIFY(Serving(copy, {"--watch", "2"}));
    std::unique_ptr<QProcess> second = copy.start(arguments);
    QVERIFY(second->waitForStarted());
    QVERIFY(HoldsWatch(copy.folder("quarn-watch-3"), *second));
    QVERIFY(Serving(copy, {"--watch", "3"}));

    // The new watch shows the empty window of a first start.
    QCOMPARE(ReadAll(copy.folder("quarn-watch-2/log.dat")), QByteArray("\" \"\r\n"));
    Terminate(*first);
    Terminate(*second);
    QVERIFY(!ReadAll(copy.folder("quarn-watch-3/log.dat")).contains("From:"));
    QCOMPARE(ReadAll(copy.folder("log.dat")), SavedRoute(kBeijing, kShanghai));
}

// The help window may keep the program running after its main window has
// closed; the watch goes with the main window all the same: its state is
// saved, its page reader ends and its lock and socket are let go, so that
// the next start of the watch shows a window of its own (and 删除监视 does
// not find it running). The help window stays until it is closed.
void tst_WatchesX11::closedWindowLetsTheWatchGo()
{
    Copy copy;
    const QString folder = copy.folder("quarn-watch-2");
    WriteRaw(folder + "/log.dat", SavedRoute(kGuangzhou, kChengdu));
    std::unique_ptr<QProcess> first = copy.start({"--watch", "2"});
    QVERIFY(first->waitForStarted());
    const auto cleanUp = qScopeGuard([&first] {
        first->kill();
        first->waitForFinished();
    });
    QVERIFY(HoldsWatch(folder, *first));
    const QString window = WindowOf(*first, "Veyo");
    QVERIFY2(!window.isEmpty(), "the window never showed");
    Run("xdotool",
        {"mousemove", "--window", window, QString::number(kHelpButtonX), QString::number(kHelpButtonY), "click", "1"});
    // The help window: the other window of the program.
    QStringList windows;
    QVERIFY2(QTest::qWaitFor([&] { return (windows = WindowsOf(*first)).size() == 2; }, 60000),
             qPrintable(windows.join(' ')));
    windows.removeAll(window);
    QCOMPARE(windows.size(), 1);
    const QString help = windows.first();

    QVERIFY2(CloseUntil(window, [&] { return ReadAll(folder + "/log.dat").contains("Finterval:"); }),
             ReadAll(folder + "/log.dat").constData());
    QTRY_VERIFY_WITH_TIMEOUT(Released(folder), 30000);
    QCOMPARE(first->state(), QProcess::Running);
    QTRY_COMPARE_WITH_TIMEOUT(DescendantsOf(first->processId()), QList<qint64>(), 30000);

    // The next start runs the watch in a window of its own.
    std::unique_ptr<QProcess> next = copy.start({"--watch", "2"});
    QVERIFY(next->waitForStarted());
    QVERIFY(HoldsWatch(folder, *next));
    QVERIFY2(!WindowOf(*next, "Veyo").isEmpty(), "the next start showed no window");
    QVERIFY(Serving(copy, {"--watch", "2"}));
    Terminate(*next);
    QVERIFY(ReadAll(folder + "/log.dat").contains(QByteArray("From: ") + kGuangzhou));

    // The program ends with its last window.
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(CloseUntil(help, [&] { return first->state() == QProcess::NotRunning; }));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
}

// A watch whose socket cannot be listened on says so where it was started,
// and a later start does not end as if it had handed over: it says that the
// watch runs but does not answer.
void tst_WatchesX11::watchThatCannotBeReachedSaysSo()
{
    Copy copy;
    WriteRaw(copy.folder("log.dat"), SavedRoute(kBeijing, kShanghai));
    // The socket's place, as the program finds it, is taken by a folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", copy.env.value("XDG_RUNTIME_DIR").toUtf8());
    const QString socket = WatchOwner::serverName(copy.folder()).value;
    qputenv("XDG_RUNTIME_DIR", runtime);
    QVERIFY(!socket.isEmpty());
    QVERIFY(QDir().mkpath(socket));

    std::unique_ptr<QProcess> first = copy.start();
    QVERIFY(first->waitForStarted());
    const auto cleanUp = qScopeGuard([&first] {
        first->kill();
        first->waitForFinished();
    });
    QVERIFY(HoldsWatch(copy.folder(), *first));
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += first->readAllStandardError()).contains("此监视再次启动时无法显示这个窗口"),
                              said.constData(), 30000);
    QVERIFY2(said.contains(socket.toUtf8()), said.constData());

    // The later start says it in a box too, which is closed as the user would.
    std::unique_ptr<QProcess> later = copy.start();
    QVERIFY(later->waitForStarted());
    const QString box = WindowOf(*later, "Quarn");
    QVERIFY2(!box.isEmpty(), "the later start showed no message");
    QVERIFY(CloseUntil(box, [&] { return later->state() == QProcess::NotRunning; }));
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 1);
    const QByteArray output = later->readAllStandardError();
    QVERIFY2(output.contains("此监视已在运行，但没有回应"), output.constData());
    Terminate(*first);
}

QTEST_MAIN(tst_WatchesX11)
#include "tst_watches_x11.moc"
