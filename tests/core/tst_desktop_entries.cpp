// The start-at-login entry and the desktop launcher.

#include "core/autostart_entry.h"
#include "core/desktop_entry.h"
#include "core/desktop_launcher.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

// Tests for the per-user start-at-login entry (AutoStartEntry) and the desktop launcher
// (CreateDesktopShortcut), each run against folders inside a fresh temporary directory.
class tst_DesktopEntries : public QObject {
    Q_OBJECT

private slots:
    void init();

    void autoStartEntry();
    void autoStartOfFurtherWatch();
    void noConfigFolderNoEntry();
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
    // Replaced in init before every test function, so no test sees files left by another; the old
    // QTemporaryDir removes its folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> dir_;
    // Passed wherever the code under test expects the user's config folder, so autostart entries
    // land under dir_/config/autostart.
    QString configHome() const { return dir_->filePath("config"); }
};

void tst_DesktopEntries::init()
{
    // QTest calls init before each test function, and also before each data row of a data-driven
    // test.
    dir_ = std::make_unique<QTemporaryDir>();
    QDir(dir_->path()).mkpath("config");
    // Empty "desktop" folder: the launcher tests write here, and noConfigFolderNoEntry uses it as
    // a working folder that must stay empty.
    QDir(dir_->path()).mkpath("desktop");
}

void tst_DesktopEntries::autoStartEntry()
{
    const AutoStartEntry first(configHome(), "/opt/first/quarn");
    QCOMPARE(first.path(), configHome() + "/autostart/derovizarava.desktop");
    // Before set the entry file does not exist, and program() reports that as an empty string.
    QCOMPARE(first.program(), QString());

    QVERIFY(first.set().ok());
    QVERIFY(QFile::exists(first.path()));
    // The session's list of start-up programs shows Quarn's own icon.
    QVERIFY(ReadAll(first.path()).contains("\nIcon=net.quarn.Quarn\n"));
    QCOMPARE(first.program(), QString("/opt/first/quarn"));

    // Another copy rewrites the one shared entry with its own path.
    const AutoStartEntry second(configHome(), "/opt/second/quarn");
    QVERIFY(second.set().ok());
    // program() is read back from the file on disk, not from the object, so first now reports the
    // path second wrote.
    QCOMPARE(first.program(), QString("/opt/second/quarn"));

    QVERIFY(first.remove().ok());
    QVERIFY(!QFile::exists(first.path()));
    // After the shared file is removed, every AutoStartEntry on that path reads an empty program.
    QCOMPARE(second.program(), QString());
    QVERIFY(first.remove().ok()); // nothing to remove: no harm
}

// Each watch starts at login in a process of its own: a further watch has an
// entry of its own that names it, and the first watch's entry is left alone.
void tst_DesktopEntries::autoStartOfFurtherWatch()
{
    const AutoStartEntry first(configHome(), "/opt/q/quarn");
    const AutoStartEntry second(configHome(), "/opt/q/quarn", "2");
    // Watch id "1" yields the same file as giving no id, so the first watch keeps the plain name.
    QCOMPARE(AutoStartEntry(configHome(), "/opt/q/quarn", "1").path(), first.path());
    QCOMPARE(second.path(), configHome() + "/autostart/derovizarava-watch-2.desktop");

    QVERIFY(first.set().ok());
    const QByteArray firstEntry = ReadAll(first.path());
    QVERIFY(firstEntry.contains("\nExec=\"/opt/q/quarn\"\n"));
    QCOMPARE(second.program(), QString());

    QVERIFY(second.set().ok());
    // Each argument is quoted separately, so a watch id reaches the program as its own argument
    // after --watch.
    QVERIFY(ReadAll(second.path()).contains("\nExec=\"/opt/q/quarn\" \"--watch\" \"2\"\n"));
    QCOMPARE(second.program(), QString("/opt/q/quarn"));
    // Byte-for-byte equality proves that writing the further watch's entry leaves the first
    // watch's file untouched.
    QCOMPARE(ReadAll(first.path()), firstEntry);

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess process;
        process.start(validator, {second.path()});
        QVERIFY(process.waitForFinished());
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        // Passes only when the validator exits with 0 and prints nothing containing "error"; this
        // check is skipped when the tool is not installed.
        QVERIFY2(process.exitCode() == 0 && !output.contains("error"), output.constData());
    }

    QVERIFY(second.remove().ok());
    QVERIFY(!QFile::exists(second.path()));
    QCOMPARE(ReadAll(first.path()), firstEntry);
    QVERIFY(first.remove().ok());
    QVERIFY(QDir(configHome() + "/autostart").isEmpty());
}

void tst_DesktopEntries::noConfigFolderNoEntry()
{
    // Without a config folder nothing may land in the file system root or the working folder.
    const QString before = QDir::currentPath();
    // With the working folder set to the empty desktop folder, any relative path built from the
    // empty config home would land there and be caught at the check below.
    QVERIFY(QDir::setCurrent(dir_->filePath("desktop")));
    const AutoStartEntry entry(QString(), "/opt/q/quarn");
    // An empty config home makes set fail, while remove still reports success because there is
    // nothing to delete.
    QVERIFY(!entry.set().ok());
    QVERIFY(entry.remove().ok());
    // The working folder is restored before the remaining checks.
    QDir::setCurrent(before);
    QVERIFY(QDir(dir_->filePath("desktop")).isEmpty());
    QVERIFY(!QFileInfo::exists("/autostart"));
    QCOMPARE(entry.path(), QString());
    QCOMPARE(entry.program(), QString());
}

void tst_DesktopEntries::autoStartOddValues_data()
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
    // An Exec key under a group other than [Desktop Entry] is ignored, so program() stays empty.
    QTest::newRow("Exec of another group is not ours") << QByteArray("[Desktop Action a]\nExec=/opt/q/quarn\n") << "";
}

void tst_DesktopEntries::autoStartOddValues()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);
    const AutoStartEntry store(configHome(), "/opt/q/quarn");
    // Raw bytes are written straight to the entry path, bypassing set, so program() has to parse
    // entries it did not write itself.
    WriteRaw(store.path(), entry);
    QCOMPARE(store.program(), expected);
}

void tst_DesktopEntries::programPathRoundTrip_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/opt/q/quarn";
    QTest::newRow("spaces and Chinese") << u"/home/u/我的 程序/quarn"_qs;
    // Quotes, backquotes, dollar signs, backslashes and percent signs must all be escaped when
    // written and unescaped when read, or the round trip differs.
    QTest::newRow("shell and field-code characters") << "/opt/a\"b`c$d\\e%f/quarn";
    QTest::newRow("leading space in a folder") << "/opt/ x/quarn";
}

void tst_DesktopEntries::programPathRoundTrip()
{
    QFETCH(QString, program);
    const AutoStartEntry store(configHome(), program);
    QVERIFY(store.set().ok());
    // Round trip: the path read back from the file must equal the one given to set.
    QCOMPARE(store.program(), program);
}

void tst_DesktopEntries::filesPassValidation_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/opt/q/quarn";
    QTest::newRow("reserved characters") << u"/home/u/我的 程序/a\"b`c$d\\e%f/quarn"_qs;
}

void tst_DesktopEntries::filesPassValidation()
{
    QFETCH(QString, program);
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");

    const AutoStartEntry store(configHome(), program);
    QVERIFY(store.set().ok());
    QVERIFY(CreateDesktopShortcut(dir_->filePath("desktop"), program));

    // The launcher is always named kLauncherFileName inside the desktop folder passed in.
    for (const QString &file : {store.path(), dir_->filePath("desktop/" + kLauncherFileName)}) {
        QProcess process;
        process.start(validator, {file});
        QVERIFY(process.waitForFinished());
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        QVERIFY2(process.exitCode() == 0 && !output.contains("error"), output.constData());
    }
}

void tst_DesktopEntries::launcherExactName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<bool>("written");
    // written is true when CreateDesktopShortcut must create the launcher; it is false only when
    // the exact name is already taken, whether by a file or a folder.
    QTest::newRow("empty desktop") << QStringList{} << true;
    QTest::newRow("launcher there") << QStringList{"a.desktop", kLauncherFileName, "z.desktop"} << false;
    // Only an exact, case-sensitive match with the full name counts as present, so renamed copies,
    // other letter case and other extensions still get a new launcher.
    QTest::newRow("renamed by the user") << QStringList{u"Veyo特价机票 (2).desktop"_qs} << true;
    QTest::newRow("other letter case") << QStringList{u"veyo特价机票.desktop"_qs} << true;
    QTest::newRow("same stem, other kind") << QStringList{u"Veyo特价机票.lnk"_qs} << true;
    QTest::newRow("a folder of that name") << QStringList{kLauncherFileName + "/"} << false;
}

void tst_DesktopEntries::launcherExactName()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, written);

    const QString desktop = dir_->filePath("desktop");
    for (const QString &name : existing) {
        // A trailing slash in a row marks a folder to create rather than a file to write.
        if (name.endsWith('/'))
            QVERIFY(QDir(desktop).mkpath(name));
        else
            WriteRaw(desktop + "/" + name, "user's own");
    }
    QCOMPARE(CreateDesktopShortcut(desktop, "/opt/q/quarn"), written);
    const QString launcher = desktop + "/" + kLauncherFileName;
    // The launcher holds exactly what DesktopLauncherContent builds for that program.
    if (written)
        QCOMPARE(ReadAll(launcher), DesktopLauncherContent("/opt/q/quarn"));
    // The user's own files are never touched.
    for (const QString &name : existing)
        if (!name.endsWith('/'))
            QCOMPARE(ReadAll(desktop + "/" + name), QByteArray("user's own"));

    // A second exit finds the launcher and leaves it alone, even when the program moved.
    if (written) {
        // An existing launcher makes the call return false and leaves the file as it was, even
        // though the path given differs.
        QVERIFY(!CreateDesktopShortcut(desktop, "/elsewhere/quarn"));
        QCOMPARE(ReadAll(launcher), DesktopLauncherContent("/opt/q/quarn"));
    }
}

void tst_DesktopEntries::launcherIsExecutable()
{
    const QString desktop = dir_->filePath("desktop");
    QVERIFY(CreateDesktopShortcut(desktop, "/opt/q/quarn"));
    const QString launcher = desktop + "/" + kLauncherFileName;
    // The owner's execute bit is set on the launcher.
    QVERIFY(QFileInfo(launcher).permissions() & QFile::ExeOwner);

    const QByteArray content = ReadAll(launcher);
    for (const char *line : {"Type=Application\n", "Exec=\"/opt/q/quarn\"\n", "X-KDE-Shortcuts=Ctrl+Shift+F\n",
                             "Terminal=false\n", "Icon=net.quarn.Quarn\n"})
        QVERIFY2(content.contains(line), line);
    QVERIFY(content.contains(QStringLiteral("Name=Veyo特价机票\n").toUtf8()));
    QVERIFY(content.contains(QStringLiteral("Comment=特价机票秒杀\n").toUtf8()));
}

void tst_DesktopEntries::launcherFolderMissingOrUnwritable()
{
    // An empty folder path, a folder that does not exist and a plain file all return false, and
    // the missing folder is not created.
    QVERIFY(!CreateDesktopShortcut(QString(), "/opt/q/quarn"));
    QVERIFY(!CreateDesktopShortcut(dir_->filePath("no-such-desktop"), "/opt/q/quarn"));
    QVERIFY(!QFileInfo::exists(dir_->filePath("no-such-desktop")));
    WriteRaw(dir_->filePath("plain"), "x");
    QVERIFY(!CreateDesktopShortcut(dir_->filePath("plain"), "/opt/q/quarn"));

    // A root process can write into a folder without write permission, so the read-only case
    // cannot fail there.
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    const QString desktop = dir_->filePath("desktop");
    // Read and search rights only: the folder can be listed, but no file can be created in it.
    QFile::setPermissions(desktop, QFile::ReadOwner | QFile::ExeOwner);
    const bool written = CreateDesktopShortcut(desktop, "/opt/q/quarn");
    // Write permission is restored before the checks so that QTemporaryDir can still delete the
    // folder when an assertion fails.
    QFile::setPermissions(desktop, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QVERIFY(QDir(desktop).isEmpty());
}

// A QCoreApplication is enough here, since no test creates widgets.
QTEST_GUILESS_MAIN(tst_DesktopEntries)
#include "tst_desktop_entries.moc"
