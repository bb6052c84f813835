#pragma once

#include <QString>

namespace quarn {

// The application's id on the desktop: the name of its menu entry, its icon
// in the icon theme and its AppStream component.
inline const QString kAppId = QStringLiteral("net.quarn.Quarn");

} // namespace quarn
