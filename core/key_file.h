#pragma once
// A typed key file in the shape of a registry export, so a person can read it:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\...\FEATURE_BROWSER_EMULATION]
//   "quarn.exe"=dword:00001f40
//   "other"=hex(1):41,42,00
//
// Every value keeps its type number and its raw bytes, exactly as stored.
// Key paths and value names compare without regard to letter case, as the
// registry does ("Software" and "SOFTWARE" name one key).

#include <QByteArray>
#include <QString>
#include <optional>

namespace quarn {

struct StoredValue {
    QString name;
    quint32 type = 0;
    QByteArray data;
};

class TypedKeyFile {
public:
    // An empty path is a store that holds nothing and takes nothing.
    explicit TypedKeyFile(QString path);

    const QString &path() const { return path_; }
    std::optional<StoredValue> value(const QString &keyPath, const QString &name) const;
    // Adds or replaces the value; the file is replaced whole. False on failure.
    bool setValue(const QString &keyPath, const StoredValue &value);

private:
    QString path_;
};

} // namespace quarn
