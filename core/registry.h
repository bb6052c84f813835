#pragma once
// The two machine settings Quarn keeps outside log.dat. On Linux the Run value
// "derovizarava" is an XDG autostart entry (one per watch: the first keeps
// derovizarava.desktop, a further one derovizarava-watch-<name>.desktop), and every other value lives in a
// typed key file ($XDG_CONFIG_HOME/quarn/registry.ini) that keeps the value
// types, so a reader sees the same type rules as on the original platform.

#include <QString>

namespace quarn {

inline constexpr quint32 HKEY_LOCAL_MACHINE = 0x80000002;
inline const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString kAutoStartValueName = QStringLiteral("derovizarava");
inline const QString kBrowserEmulationKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION");

class Registry {
public:
    enum class Type { String = 1, ExpandString = 2, Dword = 4 };

    // configHome: $XDG_CONFIG_HOME; programPath: the running executable;
    // watchName: the watch it runs (empty for the first), whose autostart
    // entry is the Run value.
    Registry(QString configHome, QString programPath, QString watchName = {});

    // Empty when the value is missing, unreadable or not a plain string.
    QString getRegString(quint32 hive, const QString &subKey, const QString &valueName) const;
    // 0 when the value is missing, unreadable or not a 32-bit number.
    qint32 getRegDword(quint32 hive, const QString &subKey, const QString &valueName) const;

    void setAutoStart();
    void removeAutoStart();
    void setBrowserEmulation();

    // The value name of the browser-emulation setting: program base name + ".exe".
    QString browserEmulationValueName() const;
    QString autoStartEntryPath() const;
    QString keyFilePath() const;

    // Writes a raw typed value into the key file (tests and the stand-in store).
    bool setValue(quint32 hive, const QString &subKey, const QString &valueName, Type type, const QByteArray &data);

private:
    QString configHome_;
    QString programPath_;
    QString watchName_;
};

} // namespace quarn
