#pragma once
// Desktop Entry files: the autostart entry and the desktop launcher are both
// written in this format, and the autostart entry is read back for its program.

#include <QByteArray>
#include <QString>

namespace quarn {

// Desktop Entry Exec value for a path: quoted, with the reserved characters escaped.
QString DesktopEntryExec(const QString &programPath);

// The program an entry file starts (its Exec value's first argument,
// unquoted); empty when the file is missing, hidden (the XDG way of deleting
// an autostart entry) or has no Exec.
QString ReadEntryProgram(const QString &path);

// The autostart entry for the given program.
QByteArray AutoStartEntryContent(const QString &programPath);

} // namespace quarn
