#include "shell/registry.h"

#include "core/gbk.h"
#include "shell/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <optional>
#include <vector>

namespace quarn {

namespace {

const QString kAutoStartDesktopName = QStringLiteral("Veyo特价机票");

// --- the typed key file ---
//
// A text file in the shape of a registry export, so a person can read it:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\...\FEATURE_BROWSER_EMULATION]
//   "quarn.exe"=dword:00001f40
//   "other"=hex(1):41,42,00
//
// Every value keeps its type number and its raw bytes, exactly as stored.

struct StoredValue {
    QString name;
    quint32 type = 0;
    QByteArray data;
};

struct StoredKey {
    QString path; // hive name + "\" + sub-key
    std::vector<StoredValue> values;
};

QString HiveName(quint32 hive)
{
    switch (hive) {
    case 0x80000000:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case 0x80000001:
        return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case 0x80000003:
        return QStringLiteral("HKEY_USERS");
    default:
        return QStringLiteral("HKEY_%1").arg(hive, 8, 16, QLatin1Char('0'));
    }
}

QString KeyPath(quint32 hive, const QString &subKey)
{
    return HiveName(hive) + QLatin1Char('\\') + subKey;
}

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
    if (value.type == quint32(Registry::Type::Dword) && value.data.size() == 4)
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
        value.type = quint32(Registry::Type::Dword);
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

std::vector<StoredKey> ReadKeyFile(const QString &path)
{
    std::vector<StoredKey> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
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

bool WriteKeyFile(const QString &path, const std::vector<StoredKey> &keys)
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
    return WriteFileAtomically(path, text.toUtf8());
}

// Key paths and value names compare without regard to letter case, as the
// registry does ("Software" and "SOFTWARE" name one key).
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

std::optional<StoredValue> ReadValue(const QString &file, quint32 hive, const QString &subKey, const QString &name)
{
    std::vector<StoredKey> keys = ReadKeyFile(file);
    StoredKey *key = FindKey(keys, KeyPath(hive, subKey));
    if (!key)
        return std::nullopt;
    StoredValue *value = FindValue(*key, name);
    if (!value)
        return std::nullopt;
    return *value;
}

// --- the autostart entry ---

bool IsAutoStartValue(quint32 hive, const QString &subKey, const QString &valueName)
{
    return hive == HKEY_LOCAL_MACHINE && subKey.compare(kRunKey, Qt::CaseInsensitive) == 0 &&
           valueName.compare(kAutoStartValueName, Qt::CaseInsensitive) == 0;
}

// The general string escapes of desktop entry values: \s \n \t \r \\.
QString EscapeEntryString(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString UnescapeEntryString(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('\\') + QString(next);
    }
    return out;
}

// The program of an Exec value (after the string escapes are undone): the
// first argument, unquoted, with "%%" back to "%".
QString ProgramOfExec(const QString &exec)
{
    QString program;
    qsizetype i = 0;
    while (i < exec.size() && exec.at(i) == QLatin1Char(' '))
        ++i;
    if (i < exec.size() && exec.at(i) == QLatin1Char('"')) {
        for (++i; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
            if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            program += exec.at(i);
        }
    } else {
        for (; i < exec.size() && exec.at(i) != QLatin1Char(' '); ++i)
            program += exec.at(i);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The Exec program of a desktop entry file; empty when the file is missing,
// hidden (the XDG way of deleting an autostart entry) or has no Exec.
QString ReadEntryProgram(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inMainGroup = false;
    QString exec;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return {};
        if (key == QLatin1String("Exec"))
            exec = value;
    }
    return ProgramOfExec(UnescapeEntryString(exec));
}

QByteArray AutoStartEntryContent(const QString &programPath)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=") +
                         kAutoStartDesktopName +
                         QStringLiteral("\n"
                                        "Comment=特价机票监视\n"
                                        "Exec=") +
                         DesktopEntryExec(programPath) +
                         QStringLiteral("\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool WriteAutoStartEntry(const QString &entryPath, const QString &programPath)
{
    if (entryPath.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(entryPath).absolutePath());
    return WriteFileAtomically(entryPath, AutoStartEntryContent(programPath));
}

} // namespace

QString DesktopEntryExec(const QString &programPath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; % is doubled so
    // it is not taken for a field code. The string escapes come on top.
    QString quoted = QStringLiteral("\"");
    for (QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return EscapeEntryString(quoted);
}

Registry::Registry(QString configHome, QString programPath)
    : configHome_(std::move(configHome)), programPath_(std::move(programPath))
{
}

// Without a config folder there is no store: reads find nothing, writes fail.
QString Registry::AutoStartEntryPath() const
{
    if (configHome_.isEmpty())
        return {};
    return configHome_ + QStringLiteral("/autostart/") + kAutoStartValueName + QStringLiteral(".desktop");
}

QString Registry::KeyFilePath() const
{
    if (configHome_.isEmpty())
        return {};
    return configHome_ + QStringLiteral("/quarn/registry.ini");
}

QString Registry::BrowserEmulationValueName() const
{
    QString name = QFileInfo(programPath_).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name + QStringLiteral(".exe");
}

QString Registry::GetRegString(quint32 hive, const QString &subKey, const QString &valueName) const
{
    if (IsAutoStartValue(hive, subKey, valueName))
        return ReadEntryProgram(AutoStartEntryPath());
    const auto value = ReadValue(KeyFilePath(), hive, subKey, valueName);
    if (!value || value->type != quint32(Type::String))
        return {};
    // Up to the first zero byte, or the whole data when it has none.
    const qsizetype zero = value->data.indexOf('\0');
    return FromGbk(zero < 0 ? value->data : value->data.left(zero));
}

qint32 Registry::GetRegDword(quint32 hive, const QString &subKey, const QString &valueName) const
{
    const auto value = ReadValue(KeyFilePath(), hive, subKey, valueName);
    // A 4-byte buffer cannot take more than 4 bytes: such a read fails.
    if (!value || value->type != quint32(Type::Dword) || value->data.size() > 4)
        return 0;
    QByteArray data = value->data;
    data.append(QByteArray(4 - data.size(), '\0'));
    return qFromLittleEndian<qint32>(data.constData());
}

void Registry::SetAutoStart()
{
    WriteAutoStartEntry(AutoStartEntryPath(), programPath_);
}

void Registry::RemoveAutoStart()
{
    QFile::remove(AutoStartEntryPath());
}

void Registry::SetBrowserEmulation()
{
    QByteArray data(4, '\0');
    qToLittleEndian<qint32>(8000, data.data());
    SetValue(HKEY_LOCAL_MACHINE, kBrowserEmulationKey, BrowserEmulationValueName(), Type::Dword, data);
}

bool Registry::SetValue(quint32 hive, const QString &subKey, const QString &valueName, Type type,
                        const QByteArray &data)
{
    if (IsAutoStartValue(hive, subKey, valueName)) {
        // The autostart entry holds a program path and nothing else.
        if (type != Type::String)
            return false;
        const qsizetype zero = data.indexOf('\0');
        return WriteAutoStartEntry(AutoStartEntryPath(), FromGbk(zero < 0 ? data : data.left(zero)));
    }
    const QString file = KeyFilePath();
    std::vector<StoredKey> keys = ReadKeyFile(file);
    StoredKey *key = FindKey(keys, KeyPath(hive, subKey));
    if (!key) {
        keys.push_back({KeyPath(hive, subKey), {}});
        key = &keys.back();
    }
    StoredValue *value = FindValue(*key, valueName);
    if (!value) {
        key->values.push_back({valueName, 0, {}});
        value = &key->values.back();
    }
    value->type = quint32(type);
    value->data = data;
    return WriteKeyFile(file, keys);
}

} // namespace quarn
