#pragma once
// Desktop Entry files: the autostart entry and the desktop launcher are both
// written in this format, and the autostart entry is read back for its program.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quarn {

// Desktop Entry Exec value for a path and its arguments: each quoted, with
// the reserved characters escaped.
QString DesktopEntryExec(const QString &programPath, const QStringList &arguments = {});

// The program an entry file starts (its Exec value's first argument,
// unquoted); empty when the file is missing, hidden (the XDG way of deleting
// an autostart entry) or has no Exec.
QString ReadEntryProgram(const QString &path);

// An entry that starts the given program under the name "Veyo特价机票", with
// Quarn's icon; lastLine is the one key its kind of entry adds.
QByteArray ProgramEntryContent(const QString &comment, const QString &programPath, const QString &lastLine,
                               const QStringList &arguments = {});

// The autostart entry for the given program; a further watch is named to it
// with --watch.
QByteArray AutoStartEntryContent(const QString &programPath, const QString &watchName = {});

} // namespace quarn
