// A whole query of the watch with no window, as a server runs it: the real
// program with no display, no Wayland and no session bus, against the
// loopback fixture site (reached through Chromium's proxy switch for the
// travel site's real hosts) and a loopback ntfy stand-in. The alert reaches
// ntfy with its price, the query's line is printed, log.dat is kept at the
// alert and the history holds the reading; SIGHUP only reads alerts.ini
// again, and SIGTERM ends the watch with status 0 and nothing left running.

#include "core/alert_settings.h"
#include "core/gbk.h"
#include "demo_site/fixture_site.h"
#include "support/files.h"
#include "support/http_stand_in.h"
#include "support/page_service.h"
#include "support/processes.h"
#include "support/program_environment.h"
#include "support/real_program.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace quarn;
using namespace quarn::test;

class tst_HeadlessQuery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeQueryWithoutDisplay_data();
    void wholeQueryWithoutDisplay();
};

void tst_HeadlessQuery::initTestCase()
{
    // The page service is started detached: adopted here, it is seen until it ends.
    AdoptDetachedProcesses();
}

void tst_HeadlessQuery::wholeQueryWithoutDisplay_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("a copy of the built program, alone in a folder") << false;
    QTest::newRow("the installed program") << true;
}

void tst_HeadlessQuery::wholeQueryWithoutDisplay()
{
    QFETCH(bool, installed);
    QTemporaryDir root;
    QString program;
    QString stateFolder;
    if (installed) {
        if (!QFileInfo(QStringLiteral("/usr/bin/quarn")).isExecutable())
            QSKIP("the package is not installed (the package check installs it and runs this row)");
        program = QStringLiteral("/usr/bin/quarn");
        stateFolder = root.filePath("home/.local/state/quarn");
    } else {
        // A copy of its own keeps its state beside it.
        QVERIFY(QDir(root.path()).mkpath("program"));
        program = root.filePath("program/quarn");
        QVERIFY(QFile::copy(QStringLiteral(QUARN_PROGRAM), program));
        stateFolder = root.filePath("program");
    }
    const QString stateFile = QDir(stateFolder).filePath("log.dat");
    // Watch price 900: the first price, 777, falls below it.
    SaveRoute(stateFile, QStringLiteral("北京"), QStringLiteral("上海"));
    HttpStandIn ntfy;
    AlertSettings alerts;
    alerts.ntfyAddress = ntfy.address();
    QVERIFY(AlertSettingsFile::inFolder(stateFolder).save(alerts).ok());

    FixtureSite site;
    QVERIFY(site.listen());
    site.setFillDelayMs(0);
    site.setFlightCount(3);
    site.setFirstPrice(777);

    QProcessEnvironment env = ProgramEnvironment(root);
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(site.port()));

    QProcess quarn;
    const auto cleanUp = qScopeGuard([&quarn] {
        quarn.kill();
        quarn.waitForFinished();
    });
    quarn.setProcessEnvironment(env);
    quarn.start(program, {"--headless"});
    QVERIFY(quarn.waitForStarted());
    QString out;
    QString err;
    const auto readOutput = [&] {
        out += QString::fromLocal8Bit(quarn.readAllStandardOutput());
        err += QString::fromLocal8Bit(quarn.readAllStandardError());
    };
    connect(&quarn, &QProcess::readyReadStandardOutput, this, readOutput);
    connect(&quarn, &QProcess::readyReadStandardError, this, readOutput);

    // It starts at once: the first poll, ten seconds on, reads the flights.
    const QString date = QDate::currentDate().addDays(7).toString("yyyy-MM-dd");
    const QDate departure = QDate::currentDate().addDays(7);
    const QString day = QStringLiteral("%1月%2日").arg(departure.month()).arg(departure.day());
    QTRY_VERIFY2_WITH_TIMEOUT(out.contains(u"已读到航班 ¥777 低于关注价格"_qs), qPrintable(out + err), 90000);
    const QString line = out.split('\n').filter(u"¥777"_qs).value(0);
    QVERIFY2(line.contains(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d 北京→上海 "_qs + day +
                                              u" 已读到航班 ¥777"_qs)),
             qPrintable(line));

    // The alert reached ntfy with its price.
    QTRY_VERIFY_WITH_TIMEOUT(!ntfy.requests.isEmpty(), 30000);
    // ntfy's title carries the price, encoded as RFC 2047 has it.
    QByteArray title = ntfy.requests.first().headers.value("title");
    if (title.startsWith("=?UTF-8?B?") && title.endsWith("?="))
        title = QByteArray::fromBase64(title.mid(10, title.size() - 12));
    const QString sent = QString::fromUtf8(title);
    QVERIFY2(sent.contains(u"北京 → 上海 "_qs + day + u" ¥777"_qs), qPrintable(sent));

    // log.dat keeps the lowered watch price at once, not only at the exit.
    QTRY_VERIFY_WITH_TIMEOUT(FromGbk(ReadAll(stateFile)).contains("Alarm: 777\r\n"), 10000);
    QVERIFY(FromGbk(ReadAll(stateFile)).contains("Date: " + date + "\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(ReadingsIn(QDir(stateFolder).filePath("history.db")) > 0, 30000);

    // A hang-up reads the alert settings again and ends nothing.
    ::kill(pid_t(quarn.processId()), SIGHUP);
    QTRY_VERIFY_WITH_TIMEOUT(err.contains(u"已重新读取"_qs), 10000);
    QCOMPARE(quarn.state(), QProcess::Running);

    ::kill(pid_t(quarn.processId()), SIGTERM);
    QVERIFY(quarn.waitForFinished(30000));
    QCOMPARE(quarn.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quarn.exitCode(), 0);
    QVERIFY(FromGbk(ReadAll(stateFile)).contains("Alarm: 777\r\n"));
    // The list names the watch's last query from its history.
    QProcess list;
    list.setProcessEnvironment(env);
    list.start(program, {"--list"});
    QVERIFY(list.waitForFinished(30000));
    const QString listed = QString::fromLocal8Bit(list.readAllStandardOutput());
    QVERIFY2(listed.contains(QRegularExpression(
                 u"^1 北京→上海 "_qs + date +
                 u" 关注价格 ¥777 最后查询 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d 已读到航班 ¥777\n"_qs)),
             qPrintable(listed));
    // The page service lets go of the reader and ends when idle: nothing is left.
    QTRY_COMPARE_WITH_TIMEOUT(Descendants().size(), 0, 60000);
}

QTEST_GUILESS_MAIN(tst_HeadlessQuery)
#include "tst_headless_query.moc"
