#pragma once

#include <QIcon>

namespace quarn {

// Quarn's own icon, every drawn size of it, for the windows and the tray.
QIcon AppIcon();

} // namespace quarn
