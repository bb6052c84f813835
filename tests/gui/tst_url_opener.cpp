// Addresses reach the desktop's opener as exactly one argument, byte for
// byte: no shell, no re-encoding.

#include "gui/desktop_services.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quarn;

// Each data row is handed to a shell script written as the opener, which records the arguments it
// receives.
class tst_UrlOpener : public QObject {
    Q_OBJECT

private slots:
    void addressIsOneUnchangedArgument_data();
    void addressIsOneUnchangedArgument();
    void missingOpenerIsHarmless();
};

void tst_UrlOpener::addressIsOneUnchangedArgument_data()
{
    // The rows carry percent escapes, quotes, command substitution, globs, redirects and trailing
    // spaces, so any shell parsing or re-encoding would split or alter them.
    QTest::addColumn<QString>("address");
    QTest::newRow("percent and ampersand") << "http://a.localhost/t?e=m%3D2%26s&depCityName=%B1%B1&arrDate=";
    QTest::newRow("quote, semicolon, command") << "http://a.localhost/?q=\"x\";$(touch /tmp/pwned) `id` | cat";
    QTest::newRow("spaces and %u") << "http://a.localhost/SearchSite/?query=%u5317%u4EAC and more  spaces ";
    QTest::newRow("glob and redirect") << "http://a.localhost/* > /tmp/out ?x=1";
}

void tst_UrlOpener::addressIsOneUnchangedArgument()
{
    QFETCH(QString, address);
    QTemporaryDir dir;
    const QString script = dir.filePath("opener");
    const QString out = dir.filePath("args");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Records the number of arguments, then each argument NUL-terminated.
    file.write(
        QString("#!/bin/sh\n{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '%1.tmp'\n"
                "mv '%1.tmp' '%1'\n")
            .arg(out)
            .toUtf8());
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    XdgUrlOpener opener(script);
    opener.open(address);

    // The script writes to args.tmp and then renames it, so args appears only when complete; the
    // test polls for it for up to 10000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile result(out);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // The script's output "1\0<address>\0" splits into the count "1", the address and a trailing
    // empty part.
    const QList<QByteArray> parts = result.readAll().split('\0');
    QCOMPARE(parts.value(0), QByteArray("1"));
    QCOMPARE(parts.value(1), address.toUtf8());
    // This file would exist only if the second row's $(touch …) had run in a shell.
    QVERIFY(!QFile::exists("/tmp/pwned"));
}

void tst_UrlOpener::missingOpenerIsHarmless()
{
    // Nothing is verified: the test passes when open returns normally for an opener path that does
    // not exist.
    XdgUrlOpener opener("/nonexistent/xdg-open");
    opener.open("http://a.localhost/");
}

QTEST_GUILESS_MAIN(tst_UrlOpener)
#include "tst_url_opener.moc"
