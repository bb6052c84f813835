#include "core/key_file.h"

#include "core/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <vector>

namespace quarn {

namespace {

constexpr quint32 kDwordType = 4;

struct StoredKey {
    QString path; // hive name + "\" + sub-key
    std::vector<StoredValue> values;
};

QString QuoteName(const QString &name)
{
    QString out = QStringLiteral("\"");
    for (QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// Reads a quoted name at the start of line; returns the position after it, or -1.
qsizetype UnquoteName(const QString &line, QString &name)
{
    if (!line.startsWith(QLatin1Char('"')))
        return -1;
    name.clear();
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            name += line.at(++i);
        } else if (c == QLatin1Char('"')) {
            return i + 1;
        } else {
            name += c;
        }
    }
    return -1;
}

QString FormatValue(const StoredValue &value)
{
    QString line = QuoteName(value.name) + QLatin1Char('=');
    if (value.type == kDwordType && value.data.size() == 4)
        return line + QStringLiteral("dword:%1")
                          .arg(qFromLittleEndian<quint32>(value.data.constData()), 8, 16, QLatin1Char('0'));
    QStringList bytes;
    for (char b : value.data)
        bytes << QStringLiteral("%1").arg(quint8(b), 2, 16, QLatin1Char('0'));
    return line + QStringLiteral("hex(%1):").arg(value.type, 0, 16) + bytes.join(QLatin1Char(','));
}

bool ParseValue(const QString &line, StoredValue &value)
{
    const qsizetype end = UnquoteName(line, value.name);
    if (end < 0 || end >= line.size() || line.at(end) != QLatin1Char('='))
        return false;
    const QString data = line.mid(end + 1).trimmed();
    bool ok = false;
    if (data.startsWith(QLatin1String("dword:"))) {
        const quint32 number = data.mid(6).toUInt(&ok, 16);
        if (!ok)
            return false;
        value.type = kDwordType;
        value.data.resize(4);
        qToLittleEndian(number, value.data.data());
        return true;
    }
    if (!data.startsWith(QLatin1String("hex(")))
        return false;
    const qsizetype close = data.indexOf(QLatin1String("):"));
    if (close < 0)
        return false;
    value.type = data.mid(4, close - 4).toUInt(&ok, 16);
    if (!ok)
        return false;
    value.data.clear();
    const QString hex = data.mid(close + 2);
    if (hex.isEmpty())
        return true;
    for (const QString &part : hex.split(QLatin1Char(','))) {
        const uint byte = part.trimmed().toUInt(&ok, 16);
        if (!ok || byte > 0xFF)
            return false;
        value.data.append(char(byte));
    }
    return true;
}

std::vector<StoredKey> ReadKeys(const QString &path)
{
    std::vector<StoredKey> keys;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return keys;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            keys.push_back({line.mid(1, line.size() - 2), {}});
            continue;
        }
        StoredValue value;
        if (!keys.empty() && ParseValue(line, value))
            keys.back().values.push_back(value);
    }
    return keys;
}

bool WriteKeys(const QString &path, const std::vector<StoredKey> &keys)
{
    if (path.isEmpty())
        return false;
    QString text;
    for (const StoredKey &key : keys) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QLatin1Char('[') + key.path + QStringLiteral("]\n");
        for (const StoredValue &value : key.values)
            text += FormatValue(value) + QLatin1Char('\n');
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    return WriteFileAtomically(path, text.toUtf8()).ok();
}

StoredKey *FindKey(std::vector<StoredKey> &keys, const QString &path)
{
    for (StoredKey &key : keys)
        if (key.path.compare(path, Qt::CaseInsensitive) == 0)
            return &key;
    return nullptr;
}

StoredValue *FindValue(StoredKey &key, const QString &name)
{
    for (StoredValue &value : key.values)
        if (value.name.compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    return nullptr;
}

} // namespace

TypedKeyFile::TypedKeyFile(QString path) : path_(std::move(path)) {}

std::optional<StoredValue> TypedKeyFile::value(const QString &keyPath, const QString &name) const
{
    std::vector<StoredKey> keys = ReadKeys(path_);
    StoredKey *key = FindKey(keys, keyPath);
    if (!key)
        return std::nullopt;
    StoredValue *value = FindValue(*key, name);
    if (!value)
        return std::nullopt;
    return *value;
}

bool TypedKeyFile::setValue(const QString &keyPath, const StoredValue &newValue)
{
    std::vector<StoredKey> keys = ReadKeys(path_);
    StoredKey *key = FindKey(keys, keyPath);
    if (!key) {
        keys.push_back({keyPath, {}});
        key = &keys.back();
    }
    StoredValue *value = FindValue(*key, newValue.name);
    if (!value) {
        key->values.push_back({newValue.name, 0, {}});
        value = &key->values.back();
    }
    value->type = newValue.type;
    value->data = newValue.data;
    return WriteKeys(path_, keys);
}

} // namespace quarn
