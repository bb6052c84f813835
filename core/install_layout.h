#pragma once
// Where the build puts Quarn's programs, and where installing it does. A
// copy of the program may lie in any folder, so these are what lets it find
// its page reader, and tell whether it runs as the installed program.

#include <QString>
#include <QStringList>

namespace quarn {

// The folder that installing puts quarn in (/usr/bin for the package).
QString InstalledProgramFolder();
// The page reader as installed (/usr/libexec/quarn/quarn-reader).
QString InstalledReaderProgram();
// The page reader in the build folder this program was built in.
QString BuiltReaderProgram();

// True when programPath is the program in the folder that installing puts
// it in (installFolder; tests name one of their own). Who may write that
// folder does not matter.
bool IsInstalledProgram(const QString &programPath, const QString &installFolder);
bool IsInstalledProgram(const QString &programPath);

// Where a program at programPath looks for its page reader, in order:
// beside itself, in ../libexec/quarn (an installed tree moved elsewhere),
// where installing puts it, and in the build folder it was built in. A copy
// of a built program thus reads through its build's reader, and a copy of
// the installed one through the installed reader.
QStringList ReaderProgramCandidates(const QString &programPath);
// The first candidate that is an executable file; the first candidate when
// none is, so that starting it fails and the watch says so.
QString FindReaderProgram(const QString &programPath);

} // namespace quarn
