#pragma once
// Where the build puts Quarn's programs, and where installing it does. A
// copy of the program may lie in any folder, so these are what lets it find
// its helper programs (the page service, the page reader, the verification
// window), and tell whether it runs as the installed program.

#include <QString>
#include <QStringList>

namespace quarn {

// Quarn's helper programs, started by Quarn and never by the user.
inline const QString kReaderProgramName = QStringLiteral("quarn-reader");
inline const QString kVerifierProgramName = QStringLiteral("quarn-verifier");
inline const QString kPageServiceProgramName = QStringLiteral("quarn-pages");

// The folder that installing puts quarn in (/usr/bin for the package).
QString InstalledProgramFolder();
// A helper as installed (/usr/libexec/quarn/<name>).
QString InstalledHelperProgram(const QString &name);
// A helper in the build folder this program was built in.
QString BuiltHelperProgram(const QString &name);

// True when programPath is the program in the folder that installing puts
// it in (installFolder; tests name one of their own). Who may write that
// folder does not matter.
bool IsInstalledProgram(const QString &programPath, const QString &installFolder);
bool IsInstalledProgram(const QString &programPath);

// Where a program at programPath looks for the helper of that name, in
// order: beside itself, in ../libexec/quarn (an installed tree moved
// elsewhere), where installing puts it, and in the build folder it was built
// in. A copy of a built program thus runs its build's helpers, and a copy of
// the installed one the installed helpers.
QStringList HelperProgramCandidates(const QString &programPath, const QString &name);
// The first candidate that is an executable file; the first candidate when
// none is, so that starting it fails and Quarn says so.
QString FindHelperProgram(const QString &programPath, const QString &name);
// The page reader: FindHelperProgram of quarn-reader.
QString FindReaderProgram(const QString &programPath);

} // namespace quarn
