// log.dat: reading, writing and replacing the file.

#include "core/gbk.h"
#include "core/settings_file.h"
#include "support/files.h"
#include "support/ordinary_user.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

class tst_SettingsFile : public QObject {
    Q_OBJECT

private slots:
    void reader_data();
    void reader();
    void writer_data();
    void writer();
    void filePath_data();
    void filePath();
    void failedWriteKeepsOldFile();
    void unwritableFolderWritesNothing();
    void stateFileInEitherFolder_data();
    void stateFileInEitherFolder();
    void stateFolder_data();
    void stateFolder();
    void installedOrCopy_data();
    void installedOrCopy();
};

namespace {

QByteArray Gbk(const char16_t *text)
{
    return ToGbk(QString::fromUtf16(text));
}

} // namespace

void tst_SettingsFile::reader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected"); // date, from, to, price, alarm, interval

    QTest::newRow("as written at shut-down")
        << Gbk(u"Date: 2016-05-09\r\nFrom: 北京\r\nTo: 三亚\r\nPrice: 530\r\nAlarm: 600\r\nFinterval: 3分钟\r\n")
        << QStringList{"2016-05-09", u"北京"_qs, u"三亚"_qs, "530", "600", u"3分钟"_qs};
    QTest::newRow("first-start file") << FirstStartFileContent() << QStringList{"", "", "", "", "", ""};
    QTest::newRow("empty file") << QByteArray() << QStringList{"", "", "", "", "", ""};
    QTest::newRow("keys in any case, spaces around values")
        << Gbk(u"FROM:   北京市  \r\nto:三亚市\r\nDaTe:  2016-5-9 \r\n")
        << QStringList{"2016-5-9", u"北京"_qs, u"三亚"_qs, "", "", ""};
    QTest::newRow("key anywhere in the line")
        << Gbk(u"xx price: 530元\r\n") << QStringList{"", "", "", u"xx  530元"_qs, "", ""};
    QTest::newRow("values come back in lower case") << Gbk(u"From: ABC\r\n") << QStringList{"", "abc", "", "", "", ""};
    QTest::newRow("interval without digits kept as read")
        << Gbk(u"Finterval: 分钟\r\n") << QStringList{"", "", "", "", "", u"分钟"_qs};
    QTest::newRow("invalid date kept as read")
        << Gbk(u"Date: 2016-02-31\r\n") << QStringList{"2016-02-31", "", "", "", "", ""};
    QTest::newRow("later line wins") << Gbk(u"From: 上海\r\nFrom: 北京\r\n")
                                     << QStringList{"", u"北京"_qs, "", "", "", ""};
    QTest::newRow("unrelated lines, any order")
        << Gbk(u"hello\r\nAlarm: 600\r\n\r\n# note\r\nTo: 三亚\r\nDate: 2016-05-09\r\n")
        << QStringList{"2016-05-09", "", u"三亚"_qs, "", "600", ""};
    QTest::newRow("lone CR ends a line, last line without ending")
        << Gbk(u"Date: 2016-05-09\rFrom: 北京\rTo: 三亚")
        << QStringList{"2016-05-09", u"北京"_qs, u"三亚"_qs, "", "", ""};
    // A LF alone does not end a line: both keys match the one line.
    QTest::newRow("lone LF stays inside the line")
        << Gbk(u"Alarm: 600\nPrice: 530\r\n")
        << QStringList{"", "", "", u"alarm: 600\n 530"_qs, u"600\nprice: 530"_qs, ""};
    QTest::newRow("GBK bytes, not UTF-8") << QByteArray("From: \xb1\xb1\xbe\xa9\r\nTo: \xc8\xfd\xd1\xc7\r\n")
                                          << QStringList{"", u"北京"_qs, u"三亚"_qs, "", "", ""};
}

void tst_SettingsFile::reader()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);

    const SavedValues saved = ParseSettingsFile(file);
    const QStringList actual{saved.date, saved.fromCity, saved.toCity, saved.price, saved.alarm, saved.interval};
    QCOMPARE(actual, expected);
}

void tst_SettingsFile::writer_data()
{
    QTest::addColumn<QStringList>("values"); // date, from, to, history price, alarm, interval
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("full") << QStringList{"2016-05-09", u"北京"_qs, u"三亚"_qs, "530", "600", u"3分钟"_qs}
                          << QByteArray("Date: 2016-05-09\r\nFrom: \xb1\xb1\xbe\xa9\r\nTo: \xc8\xfd\xd1\xc7\r\n"
                                        "Price: 530\r\nAlarm: 600\r\nFinterval: 3\xb7\xd6\xd6\xd3\r\n");
    QTest::newRow("date line always, even with empty lists")
        << QStringList{"--", "", "", "", "", ""} << QByteArray("Date: --\r\n");
    QTest::newRow("one-character values are dropped")
        << QStringList{"2016-05-09", u"京"_qs, "x", "5", "6", "7"} << QByteArray("Date: 2016-05-09\r\n");
    QTest::newRow("two characters are kept, written as they stand")
        << QStringList{"2026-12-20", u"北京市 "_qs, "", "", "60", ""}
        << QByteArray("Date: 2026-12-20\r\nFrom: \xb1\xb1\xbe\xa9\xca\xd0 \r\nAlarm: 60\r\n");
}

void tst_SettingsFile::writer()
{
    QFETCH(QStringList, values);
    QFETCH(QByteArray, expected);

    SettingsToSave save;
    save.date = values[0];
    save.fromCity = values[1];
    save.toCity = values[2];
    save.historyPrice = values[3];
    save.alarm = values[4];
    save.interval = values[5];
    QCOMPARE(FormatSettingsFile(save), expected);
}

void tst_SettingsFile::filePath_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "/opt/quarn/quarn"
                            << "/opt/quarn/log.dat";
    QTest::newRow("root folder: one separator") << "/quarn"
                                                << "/log.dat";
    QTest::newRow("Chinese folder") << u"/home/u/北京线路/quarn"_qs << u"/home/u/北京线路/log.dat"_qs;
}

void tst_SettingsFile::filePath()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(SettingsFilePath(program), expected);
}

void tst_SettingsFile::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.dat");
    const QByteArray old("Date: 2016-05-09\r\nAlarm: 600\r\n");
    WriteRaw(path, old);

    QVERIFY(!WriteFileAtomically(path, "Date: --\r\n", /*failBeforeCommit=*/true).ok());
    QCOMPARE(ReadAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.dat"}); // no temporary left behind

    QVERIFY(WriteFileAtomically(path, "Date: --\r\n").ok());
    QCOMPARE(ReadAll(path), QByteArray("Date: --\r\n"));
}

// A program folder holding a log.dat that an ordinary user may write; lock()
// makes the folder take no new files (as one installed by someone else).
// Given a path length, the folder lies so deep that log.dat's path has that
// many characters.
struct ProgramFolder {
    explicit ProgramFolder(const QByteArray &content, int pathLength = 0)
    {
        const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther |
                         QFile::ExeOther;
        // The temporary folder itself must be reachable for the ordinary user.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther);
        path = dir.filePath("program");
        const int fileName = int(QStringLiteral("/log.dat").size());
        while (path.size() + fileName < pathLength)
            path += "/" + QString(std::min(200, int(pathLength - fileName - path.size() - 1)), QLatin1Char('d'));
        QDir().mkpath(folder());
        QFile::setPermissions(folder(), all);
        WriteRaw(file(), content);
        QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    }
    ~ProgramFolder() { QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    QString folder() const { return path; }
    QString file() const { return folder() + "/log.dat"; }
    void lock()
    {
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }

    QTemporaryDir dir;
    QString path;
};

void tst_SettingsFile::unwritableFolderWritesNothing()
{
    QTemporaryDir dir;

    // A "folder" that is a plain file: nothing can be created below it, and
    // the failure says why.
    WriteRaw(dir.filePath("plain"), "x");
    QVERIFY(!WriteFileAtomically(dir.filePath("plain/log.dat"), "Date: --\r\n").ok());
    const Outcome written = WriteStateFile(dir.filePath("plain/log.dat"), "Date: --\r\n");
    QVERIFY(!written.ok());
    QCOMPARE(written.problem, qt_error_string(ENOTDIR));
    QCOMPARE(ReadAll(dir.filePath("plain")), QByteArray("x"));

    // A folder that takes no new files: the atomic write cannot make its
    // temporary file, and fails without touching the old one.
    const QByteArray old("Date: 2016-05-09\r\n");
    ProgramFolder readOnly(old);
    readOnly.lock();
    QVERIFY(!test::AsOrdinaryUser([&] { return WriteFileAtomically(readOnly.file(), "Date: --\r\n").ok(); }));
    QCOMPARE(ReadAll(readOnly.file()), old);
    QCOMPARE(QDir(readOnly.folder()).entryList(QDir::Files), QStringList{"log.dat"});

    // Nor does it take a new log.dat.
    QVERIFY(QFile::remove(readOnly.file()));
    QVERIFY(test::AsOrdinaryUser([&] {
        const Outcome written = WriteStateFile(readOnly.file(), "Date: --\r\n");
        return !written.ok() && written.problem == qt_error_string(EACCES);
    }));
    QVERIFY(QDir(readOnly.folder()).entryList(QDir::Files).isEmpty());
}

// log.dat is replaced whole where its folder allows it, and rewritten in
// place where the folder takes no temporary file, for whatever reason, but
// the file may be written. A second name (hard link) of the old file tells
// the two apart: a replaced file leaves the old content under it, one
// written in place does not.
void tst_SettingsFile::stateFileInEitherFolder_data()
{
    QTest::addColumn<bool>("folderLocked");
    QTest::addColumn<int>("pathLength"); // of log.dat's path; 0: short
    QTest::addColumn<QByteArray>("underOldName");
    QTest::newRow("writable folder: replaced whole") << false << 0 << QByteArray("Date: 2016-05-09\r\n");
    QTest::newRow("folder takes no new files: written in place") << true << 0 << QByteArray("Date: 2027-01-05\r\n");
    // The temporary file's name ("log.dat." and six characters) takes the
    // path past PATH_MAX, where log.dat's own name still fits: the folder
    // refuses it with ENAMETOOLONG, not for want of permission.
    QTest::newRow("folder refuses the temporary name: written in place")
        << false << PATH_MAX - 6 << QByteArray("Date: 2027-01-05\r\n");
}

void tst_SettingsFile::stateFileInEitherFolder()
{
    QFETCH(bool, folderLocked);
    QFETCH(int, pathLength);
    QFETCH(QByteArray, underOldName);

    ProgramFolder program("Date: 2016-05-09\r\n", pathLength);
    QVERIFY(pathLength == 0 || program.file().size() == pathLength);
    const QString oldName = program.dir.filePath("old-log.dat");
    QCOMPARE(::link(QFile::encodeName(program.file()).constData(), QFile::encodeName(oldName).constData()), 0);
    if (folderLocked)
        program.lock();

    QVERIFY(test::AsOrdinaryUser([&] { return WriteStateFile(program.file(), "Date: 2027-01-05\r\n").ok(); }));
    QCOMPARE(ReadAll(program.file()), QByteArray("Date: 2027-01-05\r\n"));
    QCOMPARE(ReadAll(oldName), underOldName);
    QCOMPARE(QDir(program.folder()).entryList(QDir::Files), QStringList{"log.dat"}); // no temporary left behind
}

// The state folder as an ordinary user's program finds it.
void tst_SettingsFile::stateFolder_data()
{
    QTest::addColumn<bool>("folderLocked");
    QTest::addColumn<bool>("stateFileThere");
    QTest::addColumn<bool>("beside");
    QTest::newRow("writable folder") << false << false << true;
    QTest::newRow("writable folder with a state file") << false << true << true;
    QTest::newRow("locked folder") << true << false << false;
    QTest::newRow("locked folder with a writable state file") << true << true << true;
}

void tst_SettingsFile::stateFolder()
{
    QFETCH(bool, folderLocked);
    QFETCH(bool, stateFileThere);
    QFETCH(bool, beside);
    ProgramFolder program("Date: 2016-05-09\r\n");
    if (!stateFileThere)
        QFile::remove(program.file());
    if (folderLocked)
        program.lock();
    const QString stateHome = program.dir.filePath("state");
    const QString expected = beside ? program.folder() : stateHome + "/quarn";
    QVERIFY(test::AsOrdinaryUser([&] { return StateFolder(program.folder() + "/quarn", stateHome) == expected; }));
}

// Installed or a copy is told by the program's path against the install
// folder (a temporary one here), never by who may write that folder: root may
// write /usr/bin, and still the installed program keeps every watch under
// the state home. A copy keeps the first watch beside itself and further
// watches in folders beside that.
void tst_SettingsFile::installedOrCopy_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("folderLocked");
    QTest::addColumn<bool>("ordinaryUser"); // else as the test runs (root in CI)
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QString>("expected"); // <program>: the program's folder, <state>: the state home

    QTest::newRow("installed, run by root") << true << false << false << ""
                                            << "<state>/quarn";
    QTest::newRow("installed, run by an ordinary user") << true << true << true << ""
                                                        << "<state>/quarn";
    QTest::newRow("installed, watch \"1\" is the first") << true << false << false << "1"
                                                         << "<state>/quarn";
    QTest::newRow("installed, further watch, run by root") << true << false << false << "2"
                                                           << "<state>/quarn-watch-2";
    QTest::newRow("installed, named watch, run by an ordinary user")
        << true << true << true << u"北京"_qs << u"<state>/quarn-watch-北京"_qs;
    QTest::newRow("copy in the user's folder") << false << false << true << ""
                                               << "<program>";
    QTest::newRow("copy run by root") << false << false << false << ""
                                      << "<program>";
    QTest::newRow("copy, further watch beside it") << false << false << true << "3"
                                                   << "<program>/quarn-watch-3";
    QTest::newRow("copy in a locked folder, further watch") << false << true << true << "3"
                                                            << "<state>/quarn-watch-3";
}

void tst_SettingsFile::installedOrCopy()
{
    QFETCH(bool, installed);
    QFETCH(bool, folderLocked);
    QFETCH(bool, ordinaryUser);
    QFETCH(QString, watch);
    QFETCH(QString, expected);

    ProgramFolder program("Date: 2016-05-09\r\n");
    QFile::remove(program.file());
    if (folderLocked)
        program.lock();
    const QString stateHome = program.dir.filePath("state");
    const QString installFolder = installed ? program.folder() : program.dir.filePath("usr/bin");
    expected.replace("<program>", program.folder()).replace("<state>", stateHome);
    const auto matches = [&] {
        return StateFolder(program.folder() + "/quarn", stateHome, watch, installFolder) == expected &&
               (IsInstalledProgram(program.folder() + "/quarn", installFolder) == installed);
    };
    QVERIFY(ordinaryUser ? test::AsOrdinaryUser(matches) : matches());
}

QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settings_file.moc"
