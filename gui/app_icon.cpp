#include "gui/app_icon.h"

#include "core/app_identity.h"

namespace quarn {

QIcon AppIcon()
{
    QIcon icon;
    // The small sizes are drawn apart so they stay readable in the tray.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId), QSize(size, size));
    return icon;
}

} // namespace quarn
