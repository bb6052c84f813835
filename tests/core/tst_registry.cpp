// The registry stand-in (typed key file and autostart entry) and the desktop launcher.

#include "core/desktop_entry.h"
#include "core/desktop_launcher.h"
#include "core/gbk.h"
#include "core/key_file.h"
#include "core/registry.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

class tst_Registry : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readersFollowTypes_data();
    void readersFollowTypes();
    void keysAndNamesIgnoreCase();
    void browserEmulation_data();
    void browserEmulation();

    void autoStartEntry();
    void autoStartOfFurtherWatch();
    void noConfigFolderNoStore();
    void autoStartOddValues_data();
    void autoStartOddValues();
    void programPathRoundTrip_data();
    void programPathRoundTrip();

    void filesPassValidation_data();
    void filesPassValidation();

    void launcherExactName_data();
    void launcherExactName();
    void launcherIsExecutable();
    void launcherFolderMissingOrUnwritable();

private:
    // Owns the per-test temporary tree; init() replaces it, and the old tree is deleted with it.
    std::unique_ptr<QTemporaryDir> dir_;
    // The config home given to every Registry here; autostart entries and the key file are
    // expected to land beneath it.
    QString configHome() const { return dir_->filePath("config"); }
};

namespace {

// Packs a signed value into four little-endian bytes, the payload a number-typed value carries.
// For example, -5 goes in as its 32-bit two's complement and row "negative dword" expects to read
// back -5.
QByteArray Dword(qint32 value)
{
    QByteArray data(4, '\0');
    qToLittleEndian(value, data.data());
    return data;
}

const QString kKey = QStringLiteral("SOFTWARE\\Test");

} // namespace

// Runs before every test function, so each test starts with a fresh temporary tree and nothing
// carries over between tests. The "desktop" folder is left empty so that tests can later assert it
// is still empty.
void tst_Registry::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QDir(dir_->path()).mkpath("config");
    QDir(dir_->path()).mkpath("desktop");
}

// Columns: the raw type code, the stored bytes, and what readText and readNumber must each return.
// Text (1) reads up to the first zero byte or the whole buffer. Types 2 and 3 read as empty and 0.
// Type 4 reads as a number only when the data is exactly four bytes long, so the five-byte row
// reads 0.
void tst_Registry::readersFollowTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("asString");
    QTest::addColumn<int>("asDword");

    QTest::newRow("string with its zero byte") << 1 << QByteArray("/opt/q/quarn\0", 13) << "/opt/q/quarn" << 0;
    QTest::newRow("string without a zero byte reads whole") << 1 << QByteArray("abc") << "abc" << 0;
    QTest::newRow("string ends at the first zero byte") << 1 << QByteArray("ab\0cd", 5) << "ab" << 0;
    QTest::newRow("string in GBK") << 1 << QByteArray("\xb1\xb1\xbe\xa9\0", 5) << u"北京"_qs << 0;
    QTest::newRow("expandable string reads as empty") << 2 << QByteArray("%HOME%\0", 7) << "" << 0;
    QTest::newRow("dword") << 4 << Dword(8000) << "" << 8000;
    QTest::newRow("negative dword") << 4 << Dword(-5) << "" << -5;
    QTest::newRow("binary value is neither") << 3 << Dword(8000) << "" << 0;
    QTest::newRow("dword too long for the buffer") << 4 << QByteArray("\x40\x1f\0\0\0", 5) << "" << 0;
    QTest::newRow("empty string") << 1 << QByteArray() << "" << 0;
}

void tst_Registry::readersFollowTypes()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QString, asString);
    QFETCH(int, asDword);

    Registry store(configHome(), "/opt/q/quarn");
    // The int column is cast straight to the enum, so each code in the data rows must match a
    // Registry::Type value.
    QVERIFY(store.writeValue(kKey, "v", Registry::Type(type), data));
    // Read through a fresh object: what counts is what the file keeps.
    const Registry reader(configHome(), "/opt/q/quarn");
    QCOMPARE(reader.readText(kKey, "v"), asString);
    QCOMPARE(reader.readNumber(kKey, "v"), asDword);
    // A missing name under an existing key, and a missing key, read as empty and 0 rather than
    // failing.
    QCOMPARE(reader.readText(kKey, "missing"), QString());
    QCOMPARE(reader.readNumber("SOFTWARE\\Missing", "v"), 0);
}

void tst_Registry::keysAndNamesIgnoreCase()
{
    Registry store(configHome(), "/opt/q/quarn");
    QVERIFY(store.writeValue("Software\\A", "Name", Registry::Type::Number, Dword(1)));
    // Same key and name in other letter cases, so this overwrites the value 1; the read below must
    // give 2, not two separate entries.
    QVERIFY(store.writeValue("SOFTWARE\\a", "NAME", Registry::Type::Number, Dword(2)));
    // Quotes and backslashes in a name must survive the key file's escaping and still match
    // without regard to case at the read below.
    QVERIFY(store.writeValue("SOFTWARE\\B", "name \"with\" \\quotes", Registry::Type::Number, Dword(3)));
    QCOMPARE(store.readNumber("software\\a", "name"), 2);
    QCOMPARE(store.readNumber("software\\b", "NAME \"WITH\" \\QUOTES"), 3);
    // Only the machine settings' sections are read: another hive of the
    // export is another store.
    QVERIFY(TypedKeyFile(store.keyFilePath())
                .setValue("HKEY_CURRENT_USER\\Software\\C", {"Name", quint32(Registry::Type::Number), Dword(4)}));
    // The value sits under another hive's section, so the machine store does not see it and the
    // read gives 0.
    QCOMPARE(store.readNumber("Software\\C", "Name"), 0);
    // Two machine sections: one for key A, which both writes above merged into, and one for key B.
    // The section written under the other hive is not counted.
    QCOMPARE(ReadAll(store.keyFilePath()).count("[HKEY_LOCAL_MACHINE\\"), 2);
}

// The value name is the program's file name with ".exe" appended unless it already ends in ".exe".
// "quarn-1.2" shows that a dot inside the name is not taken for an extension.
void tst_Registry::browserEmulation_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("valueName");
    QTest::newRow("plain") << "/opt/q/quarn"
                           << "quarn.exe";
    QTest::newRow("dots in the name") << "/opt/q/quarn-1.2"
                                      << "quarn-1.2.exe";
    QTest::newRow("already .exe") << "/opt/q/Quarn.exe"
                                  << "Quarn.exe";
}

void tst_Registry::browserEmulation()
{
    QFETCH(QString, program);
    QFETCH(QString, valueName);

    Registry store(configHome(), program);
    QCOMPARE(store.browserEmulationValueName(), valueName);
    // A value under an unrelated key is written first, so the test can show that
    // setBrowserEmulation leaves the rest of the store in place.
    QVERIFY(store.writeValue("Software\\Other", "x", Registry::Type::Text, "keep"));
    store.setBrowserEmulation();
    QCOMPARE(store.readNumber(kBrowserEmulationKey, valueName), 8000);
    QCOMPARE(store.readText("Software\\Other", "x"), QString("keep"));
}

void tst_Registry::autoStartEntry()
{
    Registry first(configHome(), "/opt/first/quarn");
    // The Run value is backed by this entry file (autoStartOddValues writes the file by hand and
    // reads it back). With no file yet, the read below is empty.
    QCOMPARE(first.autoStartEntryPath(), configHome() + "/autostart/derovizarava.desktop");
    QCOMPARE(first.readText(kRunKey, kAutoStartValueName), QString());

    first.setAutoStart();
    QVERIFY(QFile::exists(first.autoStartEntryPath()));
    // The session's list of start-up programs shows Quarn's own icon.
    QVERIFY(ReadAll(first.autoStartEntryPath()).contains("\nIcon=net.quarn.Quarn\n"));
    QCOMPARE(first.readText(kRunKey, kAutoStartValueName), QString("/opt/first/quarn"));
    // The key is matched without regard to case.
    QCOMPARE(first.readText("SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN", "DEROVIZARAVA"),
             QString("/opt/first/quarn"));

    // Another copy rewrites the one shared entry with its own path.
    Registry second(configHome(), "/opt/second/quarn");
    // Both objects share one config home and thus one entry path, so this overwrites the file and
    // the first object now reads the second path.
    second.setAutoStart();
    QCOMPARE(first.readText(kRunKey, kAutoStartValueName), QString("/opt/second/quarn"));

    first.removeAutoStart();
    QVERIFY(!QFile::exists(first.autoStartEntryPath()));
    // After the shared file is removed, every object reading the Run value sees it empty.
    QCOMPARE(second.readText(kRunKey, kAutoStartValueName), QString());
    // Removing a missing entry is only checked not to fail the test.
    first.removeAutoStart(); // nothing to remove: no harm
}

// Each watch starts at login in a process of its own: a further watch has an
// entry of its own that names it, and the first watch's entry is left alone.
void tst_Registry::autoStartOfFurtherWatch()
{
    Registry first(configHome(), "/opt/q/quarn");
    // The third argument names a watch. Watch "1", like no watch at all, maps to the first watch's
    // entry (next line), while "2" gets its own file.
    Registry second(configHome(), "/opt/q/quarn", "2");
    QCOMPARE(Registry(configHome(), "/opt/q/quarn", "1").autoStartEntryPath(), first.autoStartEntryPath());
    QCOMPARE(second.autoStartEntryPath(), configHome() + "/autostart/derovizarava-watch-2.desktop");

    first.setAutoStart();
    const QByteArray firstEntry = ReadAll(first.autoStartEntryPath());
    // The program path is written quoted on the Exec line.
    QVERIFY(firstEntry.contains("\nExec=\"/opt/q/quarn\"\n"));
    // Each watch reads its own entry file, so watch 2 sees nothing while only the first watch's
    // entry exists.
    QCOMPARE(second.readText(kRunKey, kAutoStartValueName), QString());

    second.setAutoStart();
    // Each argument is quoted on its own, so the further watch starts with its watch name.
    QVERIFY(ReadAll(second.autoStartEntryPath()).contains("\nExec=\"/opt/q/quarn\" \"--watch\" \"2\"\n"));
    QCOMPARE(second.readText(kRunKey, kAutoStartValueName), QString("/opt/q/quarn"));
    QCOMPARE(ReadAll(first.autoStartEntryPath()), firstEntry);

    // The validator is optional here. Without it this block is skipped and the rest of the test
    // still runs, unlike filesPassValidation, which skips as a whole.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess process;
        process.start(validator, {second.autoStartEntryPath()});
        QVERIFY(process.waitForFinished());
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        // Some validators report problems yet exit with 0, so both the exit code and the text are
        // checked; the output becomes the failure message.
        QVERIFY2(process.exitCode() == 0 && !output.contains("error"), output.constData());
    }

    second.removeAutoStart();
    QVERIFY(!QFile::exists(second.autoStartEntryPath()));
    QCOMPARE(ReadAll(first.autoStartEntryPath()), firstEntry);
    first.removeAutoStart();
    // Both removals together must leave no file behind in the autostart folder.
    QVERIFY(QDir(configHome() + "/autostart").isEmpty());
}

void tst_Registry::noConfigFolderNoStore()
{
    // Without a config folder nothing may land in the file system root or the working folder.
    const QString before = QDir::currentPath();
    // The working folder becomes the empty desktop folder, so any write through a relative path
    // would show up in the check below.
    QVERIFY(QDir::setCurrent(dir_->filePath("desktop")));
    // An empty config home: every write through this store must be refused or dropped.
    Registry store(QString(), "/opt/q/quarn");
    store.setAutoStart();
    store.setBrowserEmulation();
    // Only writeValue reports failure; setAutoStart and setBrowserEmulation are judged by the
    // files they must not create.
    QVERIFY(!store.writeValue(kKey, "v", Registry::Type::Number, Dword(1)));
    QDir::setCurrent(before);
    QVERIFY(QDir(dir_->filePath("desktop")).isEmpty());
    QVERIFY(!QFileInfo::exists("/quarn"));
    QVERIFY(!QFileInfo::exists("/autostart"));
    QCOMPARE(store.readText(kRunKey, kAutoStartValueName), QString());
    QCOMPARE(store.readNumber(kBrowserEmulationKey, "quarn.exe"), 0);
}

// readText of the Run value takes the program from Exec only in the [Desktop Entry] group, only
// when Hidden is not true, and only when Exec is not empty. An unquoted Exec gives just its first
// word, so "--x" is dropped.
void tst_Registry::autoStartOddValues_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty Exec") << QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=\n") << "";
    QTest::newRow("empty quoted Exec") << QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=\"\"\n") << "";
    QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\nName=x\n") << "";
    QTest::newRow("hidden entry counts as deleted")
        << QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=/opt/q/quarn\nHidden=true\n") << "";
    QTest::newRow("unquoted Exec with an argument")
        << QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=/opt/q/quarn --x\n") << "/opt/q/quarn";
    QTest::newRow("Exec of another group is not ours") << QByteArray("[Desktop Action a]\nExec=/opt/q/quarn\n") << "";
}

void tst_Registry::autoStartOddValues()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);
    Registry store(configHome(), "/opt/q/quarn");
    // A hand-made file is put where setAutoStart would write, to test the reader apart from the
    // writer.
    WriteRaw(store.autoStartEntryPath(), entry);
    QCOMPARE(store.readText(kRunKey, kAutoStartValueName), expected);
}

// Paths holding spaces, non-ASCII letters, and characters with meaning in an Exec line (quotes,
// backtick, dollar, backslash, percent).
void tst_Registry::programPathRoundTrip_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/opt/q/quarn";
    QTest::newRow("spaces and Chinese") << u"/home/u/我的 程序/quarn"_qs;
    QTest::newRow("shell and field-code characters") << "/opt/a\"b`c$d\\e%f/quarn";
    QTest::newRow("leading space in a folder") << "/opt/ x/quarn";
}

void tst_Registry::programPathRoundTrip()
{
    QFETCH(QString, program);
    Registry store(configHome(), program);
    store.setAutoStart();
    // Reading back gives the exact path, so the writer's escaping and the reader's unescaping undo
    // each other.
    QCOMPARE(store.readText(kRunKey, kAutoStartValueName), program);
}

void tst_Registry::filesPassValidation_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/opt/q/quarn";
    QTest::newRow("reserved characters") << u"/home/u/我的 程序/a\"b`c$d\\e%f/quarn"_qs;
}

void tst_Registry::filesPassValidation()
{
    QFETCH(QString, program);
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");

    Registry store(configHome(), program);
    store.setAutoStart();
    QVERIFY(CreateDesktopShortcut(dir_->filePath("desktop"), program));

    // Checks both files this code writes: the autostart entry and the desktop launcher under its
    // fixed file name.
    for (const QString &file : {store.autoStartEntryPath(), dir_->filePath("desktop/" + kLauncherFileName)}) {
        QProcess process;
        process.start(validator, {file});
        QVERIFY(process.waitForFinished());
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        QVERIFY2(process.exitCode() == 0 && !output.contains("error"), output.constData());
    }
}

// A trailing "/" in an existing name means a folder. Writing is refused only when a file or folder
// with exactly the launcher's name is there. Other letter case, a renamed copy, or the same stem
// with another extension do not count.
void tst_Registry::launcherExactName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<bool>("written");
    QTest::newRow("empty desktop") << QStringList{} << true;
    QTest::newRow("launcher there") << QStringList{"a.desktop", kLauncherFileName, "z.desktop"} << false;
    QTest::newRow("renamed by the user") << QStringList{u"Veyo特价机票 (2).desktop"_qs} << true;
    QTest::newRow("other letter case") << QStringList{u"veyo特价机票.desktop"_qs} << true;
    QTest::newRow("same stem, other kind") << QStringList{u"Veyo特价机票.lnk"_qs} << true;
    QTest::newRow("a folder of that name") << QStringList{kLauncherFileName + "/"} << false;
}

void tst_Registry::launcherExactName()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, written);

    const QString desktop = dir_->filePath("desktop");
    for (const QString &name : existing) {
        // Folders and files are created differently, since a folder of the launcher's name must
        // also block writing.
        if (name.endsWith('/'))
            QVERIFY(QDir(desktop).mkpath(name));
        else
            WriteRaw(desktop + "/" + name, "user's own");
    }
    QCOMPARE(CreateDesktopShortcut(desktop, "/opt/q/quarn"), written);
    const QString launcher = desktop + "/" + kLauncherFileName;
    // A written launcher must equal the content built for the same program, byte for byte.
    if (written)
        QCOMPARE(ReadAll(launcher), DesktopLauncherContent("/opt/q/quarn"));
    // The user's own files are never touched.
    for (const QString &name : existing)
        if (!name.endsWith('/'))
            QCOMPARE(ReadAll(desktop + "/" + name), QByteArray("user's own"));

    // A second exit finds the launcher and leaves it alone, even when the program moved.
    if (written) {
        // The launcher already exists, so the call returns false and the file keeps the first
        // program's path.
        QVERIFY(!CreateDesktopShortcut(desktop, "/elsewhere/quarn"));
        QCOMPARE(ReadAll(launcher), DesktopLauncherContent("/opt/q/quarn"));
    }
}

void tst_Registry::launcherIsExecutable()
{
    const QString desktop = dir_->filePath("desktop");
    QVERIFY(CreateDesktopShortcut(desktop, "/opt/q/quarn"));
    const QString launcher = desktop + "/" + kLauncherFileName;
    // The owner's execute bit must be set on the written launcher.
    QVERIFY(QFileInfo(launcher).permissions() & QFile::ExeOwner);

    const QByteArray content = ReadAll(launcher);
    for (const char *line : {"Type=Application\n", "Exec=\"/opt/q/quarn\"\n", "X-KDE-Shortcuts=Ctrl+Shift+F\n",
                             "Terminal=false\n", "Icon=net.quarn.Quarn\n"})
        QVERIFY2(content.contains(line), line);
    // Name and Comment are compared as UTF-8 bytes, so the launcher must store its text in UTF-8.
    QVERIFY(content.contains(QStringLiteral("Name=Veyo特价机票\n").toUtf8()));
    QVERIFY(content.contains(QStringLiteral("Comment=特价机票秒杀\n").toUtf8()));
}

void tst_Registry::launcherFolderMissingOrUnwritable()
{
    // An empty folder path is refused, not resolved against the working folder.
    QVERIFY(!CreateDesktopShortcut(QString(), "/opt/q/quarn"));
    QVERIFY(!CreateDesktopShortcut(dir_->filePath("no-such-desktop"), "/opt/q/quarn"));
    // A missing desktop folder is not created on the way.
    QVERIFY(!QFileInfo::exists(dir_->filePath("no-such-desktop")));
    WriteRaw(dir_->filePath("plain"), "x");
    // A plain file in place of the folder is refused as well.
    QVERIFY(!CreateDesktopShortcut(dir_->filePath("plain"), "/opt/q/quarn"));

    // Root ignores permission bits, so the read-only case below cannot fail for root and is
    // skipped.
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    const QString desktop = dir_->filePath("desktop");
    QFile::setPermissions(desktop, QFile::ReadOwner | QFile::ExeOwner);
    const bool written = CreateDesktopShortcut(desktop, "/opt/q/quarn");
    // Write permission is restored before asserting, so a failing QVERIFY still leaves a folder
    // the temporary directory can delete.
    QFile::setPermissions(desktop, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    // The refused write must leave nothing, including any temporary file.
    QVERIFY(QDir(desktop).isEmpty());
}

QTEST_GUILESS_MAIN(tst_Registry)
#include "tst_registry.moc"
