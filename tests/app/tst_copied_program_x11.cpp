// The program as users run it, on a real X server, through a whole query
// against the loopback fixture site: a copy of the built program alone in a
// folder of its own, the layout that installing makes, and a copy of the
// installed program where the package is installed. Each must find its page
// reader and read prices; none may stay silent.
//
// The travel site's real hosts reach the fixture site through Chromium's own
// proxy switch (the site answers requests for any host), and the start
// button is pressed with xdotool, as a person would.

#include "core/settings_file.h"
#include "demo_site/fixture_site.h"
#include "support/files.h"
#include "support/program_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace quarn;
using namespace quarn::test;

namespace {

// The start button "查 询", in window coordinates: the route frame lies at
// 8,8 and the button at 8,120 inside it, 66 x 25 pixels.
constexpr int kStartButtonX = 8 + 8 + 33;
constexpr int kStartButtonY = 8 + 120 + 12;

QString Run(const QString &program, const QStringList &arguments, int waitMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(waitMs))
        process.kill();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

int ReadingsIn(const QString &databasePath)
{
    if (!QFileInfo::exists(databasePath))
        return 0;
    int count = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM readings"), db);
            if (query.next())
                count = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return count;
}

} // namespace

class tst_CopiedProgramX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeQuery_data();
    void wholeQuery();
};

void tst_CopiedProgramX11::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (the test script runs the suite under xvfb-run)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool (the test script installs it)");
}

void tst_CopiedProgramX11::wholeQuery_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("a copy of the built program, alone in a folder") << "built copy";
    QTest::newRow("the layout installing makes") << "install";
    QTest::newRow("a copy of the installed program, alone in a folder") << "installed copy";
}

void tst_CopiedProgramX11::wholeQuery()
{
    QFETCH(QString, layout);
    QTemporaryDir root;
    QString program;
    if (layout == "built copy") {
        QDir(root.path()).mkpath("program");
        program = root.filePath("program/quarn");
        QVERIFY(QFile::copy(QStringLiteral(QUARN_PROGRAM), program));
    } else if (layout == "install") {
        QProcess install;
        install.start(QStringLiteral(QUARN_CMAKE),
                      {"--install", QStringLiteral(QUARN_BUILD_DIR), "--prefix", root.filePath("usr")});
        QVERIFY(install.waitForFinished(120000));
        QCOMPARE(install.exitCode(), 0);
        program = root.filePath("usr/bin/quarn");
    } else {
        if (!QFileInfo(QStringLiteral("/usr/bin/quarn")).isExecutable())
            QSKIP("the package is not installed (the package check installs it and runs this row)");
        QDir(root.path()).mkpath("program");
        program = root.filePath("program/quarn");
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/quarn"), program));
    }

    FixtureSite site;
    QVERIFY(site.listen());
    site.setFillDelayMs(0);
    site.setFlightCount(3);
    site.setFirstPrice(777);

    // The route waits in log.dat beside the program, as a copy keeps it.
    SettingsToSave saved;
    saved.date = QDate::currentDate().addDays(7).toString("yyyy-MM-dd");
    saved.fromCity = QStringLiteral("北京");
    saved.toCity = QStringLiteral("上海");
    saved.alarm = QStringLiteral("900");
    saved.interval = QStringLiteral("2分钟");
    const QString stateFile = QFileInfo(program).dir().filePath("log.dat");
    WriteRaw(stateFile, FormatSettingsFile(saved));

    QProcessEnvironment env = ProgramEnvironment(root);
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(site.port()));
    // The deals page the start opens goes nowhere.
    QDir(root.path()).mkpath("bin");
    WriteRaw(root.filePath("bin/xdg-open"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(root.filePath("bin/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("PATH", root.filePath("bin") + ":" + env.value("PATH"));

    QProcess quarn;
    // A failing check leaves no program running behind the test.
    const auto cleanUp = qScopeGuard([&quarn] {
        quarn.kill();
        quarn.waitForFinished();
    });
    quarn.setProcessEnvironment(env);
    quarn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quarn.start(program, QStringList());
    QVERIFY(quarn.waitForStarted());
    // --sync waits for the window; the first row also pays for the fonts.
    const QString window = Run("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                                           QString::number(quarn.processId()), "--name", "Veyo"})
                               .section('\n', 0, 0);
    QVERIFY2(!window.isEmpty(), "the window never showed");
    Run("xdotool", {"mousemove", "--window", window, QString::number(kStartButtonX), QString::number(kStartButtonY),
                    "click", "1"});

    // The first poll, ten seconds after the start, reads the page through
    // the reader this copy found, and the price goes into the history.
    const QString database = QFileInfo(program).dir().filePath("history.db");
    QTRY_VERIFY_WITH_TIMEOUT(ReadingsIn(database) > 0, 60000);
    const QStringList requests = site.requests();
    QVERIFY(std::any_of(requests.cbegin(), requests.cend(),
                        [](const QString &r) { return r.startsWith("/homeow/trip_flight_search.htm"); }));

    ::kill(pid_t(quarn.processId()), SIGTERM);
    QVERIFY(quarn.waitForFinished(30000));
    QVERIFY(ReadAll(stateFile).contains("Price: 777"));
}

QTEST_GUILESS_MAIN(tst_CopiedProgramX11)
#include "tst_copied_program_x11.moc"
