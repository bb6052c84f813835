#pragma once
// The two machine settings Quarn keeps outside log.dat. The start-at-login
// value "derovizarava" under kRunKey is an XDG autostart entry (one per
// watch: the first keeps derovizarava.desktop, a further one
// derovizarava-watch-<name>.desktop), and every other value lives in a typed
// key file ($XDG_CONFIG_HOME/quarn/registry.ini) that keeps each value's type,
// so that a reader finds a number only where a number was written.

#include <QString>

namespace quarn {

inline const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString kAutoStartValueName = QStringLiteral("derovizarava");
inline const QString kBrowserEmulationKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION");

class Registry {
public:
    // A value's type; the numbers are written into registry.ini.
    enum class Type { Text = 1, ExpandableText = 2, Number = 4 };

    // configHome: $XDG_CONFIG_HOME; programPath: the running executable;
    // watchName: the watch it runs (empty for the first), whose autostart
    // entry is the Run value.
    Registry(QString configHome, QString programPath, QString watchName = {});

    // Keys and value names match without regard to letter case.
    // The text up to its first zero byte; empty when the value is missing,
    // unreadable or not plain text. The start-at-login value reads the
    // program of the autostart entry.
    QString readText(const QString &key, const QString &valueName) const;
    // 0 when the value is missing, unreadable or not a 32-bit number.
    qint32 readNumber(const QString &key, const QString &valueName) const;

    void setAutoStart();
    // True once the entry is gone (or was never there).
    bool removeAutoStart();
    void setBrowserEmulation();

    // The value name of the browser-emulation setting: program base name + ".exe".
    QString browserEmulationValueName() const;
    QString autoStartEntryPath() const;
    QString keyFilePath() const;

    // Writes a raw typed value into the key file, or the start-at-login
    // value's program into the autostart entry.
    bool writeValue(const QString &key, const QString &valueName, Type type, const QByteArray &data);

private:
    QString configHome_;
    QString programPath_;
    QString watchName_;
};

} // namespace quarn
