#pragma once
// The real program on the test's X server, driven as a person would: a
// route saved beside it, its start button pressed with xdotool, its price
// history read back, and the stages its page service noted.

#include "core/settings_file.h"
#include "support/files.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace quarn::test {

// The start button "查 询", in window coordinates: the route frame lies at
// 8,8 and the button at 8,120 inside it, 66 x 25 pixels.
constexpr int kStartButtonX = 8 + 8 + 33;
constexpr int kStartButtonY = 8 + 120 + 12;

inline QString RunTool(const QString &program, const QStringList &arguments, int waitMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(waitMs))
        process.kill();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// A route to watch, saved in the state file as the window saves it.
inline void SaveRoute(const QString &stateFile, const QString &from, const QString &to)
{
    SettingsToSave saved;
    saved.date = QDate::currentDate().addDays(7).toString("yyyy-MM-dd");
    saved.fromCity = from;
    saved.toCity = to;
    saved.alarm = QStringLiteral("900");
    saved.interval = QStringLiteral("2分钟");
    WriteRaw(stateFile, FormatSettingsFile(saved));
}

// Presses the start button of the program's window once it shows; false
// when no window showed.
inline bool PressStart(qint64 pid)
{
    // --sync waits for the window; the first program also pays for the fonts.
    const QString window =
        RunTool("xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(pid), "--name", "Veyo"})
            .section('\n', 0, 0);
    if (window.isEmpty())
        return false;
    // Without a window manager every window opens at the same place: this
    // one comes on top first, so that the click reaches it.
    RunTool("xdotool", {"windowraise", window, "mousemove", "--window", window, QString::number(kStartButtonX),
                        QString::number(kStartButtonY), "click", "1"});
    return true;
}

// Readings kept in a price history database; 0 while it has none.
inline int ReadingsIn(const QString &databasePath)
{
    if (!QFileInfo::exists(databasePath))
        return 0;
    int count = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM readings"), db);
            if (query.next())
                count = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return count;
}

// The processes that noted a stage in the stage log (QUARN_STAGE_LOG), and
// how often each noted it.
inline QMap<QByteArray, int> StageNotedBy(const QString &stageLog, const QByteArray &stage)
{
    QMap<QByteArray, int> by;
    for (const QByteArray &line : ReadAll(stageLog).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3 && words[1] == stage)
            ++by[words[0]];
    }
    return by;
}

} // namespace quarn::test
