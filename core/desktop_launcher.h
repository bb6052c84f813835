#pragma once
// The desktop launcher "Veyo特价机票.desktop" with its hot key.

#include <QString>

namespace quarn {

inline const QString kLauncherFileName = QStringLiteral("Veyo特价机票.desktop");

// The launcher's content for the given program.
QByteArray DesktopLauncherContent(const QString &programPath);

// Places the launcher in desktopDir unless a *.desktop file of exactly that
// name is there. Returns true when it wrote one. Failures are silent.
bool CreateDesktopShortcut(const QString &desktopDir, const QString &programPath);

} // namespace quarn
