// Where a copy of Quarn finds its helper programs (the page reader, the
// verification window): in a folder of its own, in an installed tree moved
// elsewhere, or where installing puts them.

#include "core/install_layout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quarn;

namespace {

// A file of the test tree: executable or not, or a folder of that name.
enum class Entry { Executable, PlainFile, Folder };

// Builds one entry of the test tree below root and reports any failed step as false, so the
// caller's QVERIFY stops the row before the lookup runs. A plain file and an executable differ
// only in the owner's execute bit.
bool MakeEntry(const QDir &root, const QString &path, Entry entry)
{
    // For "bin/quarn-x" the parent is "bin", and mkpath on root makes it relative to the temporary
    // tree. For a bare name the parent is "." and mkpath just succeeds.
    if (!root.mkpath(QFileInfo(path).path()))
        return false;
    if (entry == Entry::Folder)
        return root.mkpath(path);
    QFile file(root.filePath(path));
    // write returns -1 on failure, so any negative count is a failure. A shell line gives the file
    // some content.
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n") < 0)
        return false;
    // Closed before the permissions change, so nothing of the write is left pending on an open
    // handle.
    file.close();
    // Only owner bits are set. Without ExeOwner the file cannot run, which is what the "cannot
    // run" rows rely on.
    QFile::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (entry == Entry::Executable)
        permissions |= QFileDevice::ExeOwner;
    return file.setPermissions(permissions);
}

} // namespace

// Needed so QList<Entry> can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(Entry)

class tst_InstallLayout : public QObject {
    Q_OBJECT

private slots:
    void candidatesInOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("page reader") << kReaderProgramName;
        QTest::newRow("verification window") << kVerifierProgramName;
    }

    // For a program at /opt/copy/bin/quarn, the first two candidates are /opt/copy/bin/<name> and
    // /opt/copy/libexec/quarn/<name>, beside and relative to the program's parent. Then come the
    // fixed install location and the build location, in that order.
    void candidatesInOrder()
    {
        QFETCH(QString, name);
        const QStringList candidates = HelperProgramCandidates(QStringLiteral("/opt/copy/bin/quarn"), name);
        QCOMPARE(candidates, QStringList({QStringLiteral("/opt/copy/bin/") + name,
                                          QStringLiteral("/opt/copy/libexec/quarn/") + name,
                                          InstalledHelperProgram(name), BuiltHelperProgram(name)}));
        QVERIFY(InstalledHelperProgram(name).endsWith(QStringLiteral("/libexec/quarn/") + name));
        QCOMPARE(QFileInfo(BuiltHelperProgram(name)).fileName(), name);
    }

    // The installed program's own folders are the installed helper: it is
    // looked for once.
    void installedProgramLooksOnce()
    {
        // Here the sibling libexec path of the program is the installed helper itself, so the
        // expected list has three entries, not four. The installed helper appears once, after the
        // beside candidate.
        const QString program = QDir(InstalledProgramFolder()).filePath(QStringLiteral("quarn"));
        const QStringList candidates = HelperProgramCandidates(program, kVerifierProgramName);
        QCOMPARE(candidates,
                 QStringList({QDir(InstalledProgramFolder()).filePath(kVerifierProgramName),
                              InstalledHelperProgram(kVerifierProgramName), BuiltHelperProgram(kVerifierProgramName)}));
    }

    // paths and entries are parallel lists: entries[i] says what is made at paths[i]. found is the
    // expected result, relative to the tree.
    void findsTheFirstExecutable_data()
    {
        QTest::addColumn<QString>("name");
        // Paths below the tree of a copy whose program is bin/quarn.
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("found");

        const QString verifier = kVerifierProgramName;
        const QString beside = QStringLiteral("bin/") + verifier;
        const QString libexec = QStringLiteral("libexec/quarn/") + verifier;
        using E = Entry;
        QTest::newRow("beside the program") << verifier << QStringList{beside} << QList<E>{E::Executable} << beside;
        QTest::newRow("in an installed tree moved elsewhere")
            << verifier << QStringList{libexec} << QList<E>{E::Executable} << libexec;
        QTest::newRow("beside comes first")
            << verifier << QStringList{libexec, beside} << QList<E>{E::Executable, E::Executable} << beside;
        QTest::newRow("a file that cannot run is passed over")
            << verifier << QStringList{beside, libexec} << QList<E>{E::PlainFile, E::Executable} << libexec;
        QTest::newRow("a folder of that name is passed over")
            << verifier << QStringList{beside, libexec} << QList<E>{E::Folder, E::Executable} << libexec;
        QTest::newRow("each helper by its own name")
            << verifier << QStringList{QStringLiteral("bin/") + kReaderProgramName, libexec}
            << QList<E>{E::Executable, E::Executable} << libexec;
        QTest::newRow("the reader beside the program")
            << kReaderProgramName << QStringList{QStringLiteral("bin/") + kReaderProgramName, libexec}
            << QList<E>{E::Executable, E::Executable} << QStringLiteral("bin/") + kReaderProgramName;
        // No helper of that name is built or installed anywhere: starting
        // the first candidate fails, and Quarn says so.
        const QString nowhere = QStringLiteral("quarn-helper-nobody-built");
        // The only entry is a plain file that cannot run, and nothing exists at libexec. The
        // lookup still returns the first candidate rather than an empty string, so the failure
        // shows when it is started.
        QTest::newRow("none anywhere: the first candidate")
            << nowhere << QStringList{QStringLiteral("bin/") + nowhere} << QList<E>{E::PlainFile}
            << QStringLiteral("bin/") + nowhere;
    }

    void findsTheFirstExecutable()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, paths);
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, found);

        // The tree is removed when this goes out of scope, at the end of each row.
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        for (qsizetype i = 0; i < paths.size(); ++i)
            QVERIFY(MakeEntry(root, paths[i], entries[i]));
        // bin/quarn itself is never created; only its path is used to derive the candidates.
        const QString program = root.filePath(QStringLiteral("bin/quarn"));

        QCOMPARE(FindHelperProgram(program, name), root.filePath(found));
        // FindReaderProgram is checked only on rows that ask for the reader, and must agree with
        // FindHelperProgram for that name.
        if (name == kReaderProgramName)
            QCOMPARE(FindReaderProgram(program), root.filePath(found));
    }
};

// Runs with a QCoreApplication only; no GUI is needed for file lookups.
QTEST_GUILESS_MAIN(tst_InstallLayout)
#include "tst_install_layout.moc"
