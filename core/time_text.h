#pragma once
// How Quarn writes a moment for the user wherever it shows one (the watch's
// health, the history window, the alert channels' last sends): day and
// time to the minute, "12月12日 09:05".

#include <QDateTime>
#include <QString>

namespace quarn {

inline const QString kMomentFormat = QStringLiteral("M月d日 HH:mm");

inline QString MomentText(const QDateTime &time)
{
    return time.toString(kMomentFormat);
}

} // namespace quarn
