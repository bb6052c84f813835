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
#include "support/real_program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

// The environment of a program that reaches the fixture site for the travel
// site's real hosts, and opens nothing in a browser.
QProcessEnvironment SiteEnvironment(const QTemporaryDir &root, const FixtureSite &site)
{
    QProcessEnvironment env = ProgramEnvironment(root);
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(site.port()));
    // The deals page the start opens goes nowhere.
    QDir(root.path()).mkpath("bin");
    WriteRaw(root.filePath("bin/xdg-open"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(root.filePath("bin/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("PATH", root.filePath("bin") + ":" + env.value("PATH"));
    return env;
}

bool InstallInto(const QString &prefix)
{
    QProcess install;
    install.start(QStringLiteral(QUARN_CMAKE), {"--install", QStringLiteral(QUARN_BUILD_DIR), "--prefix", prefix});
    return install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
}

} // namespace

class tst_CopiedProgramX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeQuery_data();
    void wholeQuery();
    void copyAndInstalledShareOneService();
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
        QVERIFY(InstallInto(root.filePath("usr")));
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
    const QString stateFile = QFileInfo(program).dir().filePath("log.dat");
    SaveRoute(stateFile, QStringLiteral("北京"), QStringLiteral("上海"));
    const QProcessEnvironment env = SiteEnvironment(root, site);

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
    QVERIFY2(PressStart(quarn.processId()), "the window never showed");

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

// A copy of the program alone in a folder and the program as installing
// lays it out, started together: one page service loads the pages of both,
// whichever started it, and both read their prices.
void tst_CopiedProgramX11::copyAndInstalledShareOneService()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("program");
    const QString copy = root.filePath("program/quarn");
    QVERIFY(QFile::copy(QStringLiteral(QUARN_PROGRAM), copy));
    QVERIFY(InstallInto(root.filePath("usr")));
    const QString installed = root.filePath("usr/bin/quarn");

    FixtureSite site;
    QVERIFY(site.listen());
    site.setFillDelayMs(0);
    site.setFlightCount(3);
    site.setFirstPrice(777);
    SaveRoute(QFileInfo(copy).dir().filePath("log.dat"), QStringLiteral("北京"), QStringLiteral("上海"));
    SaveRoute(QFileInfo(installed).dir().filePath("log.dat"), QStringLiteral("广州"), QStringLiteral("成都"));
    QProcessEnvironment env = SiteEnvironment(root, site);
    const QString stages = root.filePath("stages.log");
    env.insert("QUARN_STAGE_LOG", stages);

    std::vector<std::unique_ptr<QProcess>> programs;
    const auto cleanUp = qScopeGuard([&programs] {
        for (auto &program : programs) {
            program->kill();
            program->waitForFinished();
        }
    });
    for (const QString &program : {copy, installed}) {
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->setProcessEnvironment(env);
        programs.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        programs.back()->start(program, QStringList());
        QVERIFY(programs.back()->waitForStarted());
    }
    for (auto &program : programs)
        QVERIFY2(PressStart(program->processId()), "a window never showed");
    for (const QString &program : {copy, installed})
        QTRY_VERIFY_WITH_TIMEOUT(ReadingsIn(QFileInfo(program).dir().filePath("history.db")) > 0, 120000);

    // Both pages were loaded by one service, a gap apart.
    const QMap<QByteArray, int> loads = StageNotedBy(stages, "service-load");
    QCOMPARE(loads.size(), 1);
    QVERIFY(loads.first() >= 2);
    QList<qint64> times;
    for (const ServedRequest &request : site.served())
        if (request.path.startsWith("/homeow/trip_flight_search.htm"))
            times << request.atMs;
    QVERIFY(times.size() >= 2);
    QVERIFY2(times[1] - times[0] >= 10000, qPrintable(QString::number(times[1] - times[0])));
    for (auto &program : programs) {
        ::kill(pid_t(program->processId()), SIGTERM);
        QVERIFY(program->waitForFinished(30000));
    }
}

QTEST_GUILESS_MAIN(tst_CopiedProgramX11)
#include "tst_copied_program_x11.moc"
