#include "core/registry.h"

#include "core/desktop_entry.h"
#include "core/gbk.h"
#include "core/key_file.h"
#include "core/settings_file.h"
#include "core/watches.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace quarn {

namespace {

// Every key is a section of registry.ini named as in a registry export of
// the machine settings; the prefix is part of the file's format.
QString SectionOf(const QString &key)
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\") + key;
}

bool IsAutoStartValue(const QString &key, const QString &valueName)
{
    return key.compare(kRunKey, Qt::CaseInsensitive) == 0 &&
           valueName.compare(kAutoStartValueName, Qt::CaseInsensitive) == 0;
}

bool WriteAutoStartEntry(const QString &entryPath, const QString &programPath, const QString &watchName)
{
    if (entryPath.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(entryPath).absolutePath());
    return WriteFileAtomically(entryPath, AutoStartEntryContent(programPath, watchName)).ok();
}

} // namespace

Registry::Registry(QString configHome, QString programPath, QString watchName)
    : configHome_(std::move(configHome)), programPath_(std::move(programPath)),
      watchName_(CanonicalWatchName(watchName))
{
}

// Without a config folder there is no store: reads find nothing, writes fail.
QString Registry::autoStartEntryPath() const
{
    if (configHome_.isEmpty())
        return {};
    const QString name =
        watchName_.isEmpty() ? kAutoStartValueName : kAutoStartValueName + QStringLiteral("-watch-") + watchName_;
    return configHome_ + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString Registry::keyFilePath() const
{
    if (configHome_.isEmpty())
        return {};
    return configHome_ + QStringLiteral("/quarn/registry.ini");
}

QString Registry::browserEmulationValueName() const
{
    QString name = QFileInfo(programPath_).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name + QStringLiteral(".exe");
}

QString Registry::readText(const QString &key, const QString &valueName) const
{
    if (IsAutoStartValue(key, valueName))
        return ReadEntryProgram(autoStartEntryPath());
    const auto value = TypedKeyFile(keyFilePath()).value(SectionOf(key), valueName);
    if (!value || value->type != quint32(Type::Text))
        return {};
    // Up to the first zero byte, or the whole data when it has none.
    const qsizetype zero = value->data.indexOf('\0');
    return FromGbk(zero < 0 ? value->data : value->data.left(zero));
}

qint32 Registry::readNumber(const QString &key, const QString &valueName) const
{
    const auto value = TypedKeyFile(keyFilePath()).value(SectionOf(key), valueName);
    // A 4-byte buffer cannot take more than 4 bytes: such a read fails.
    if (!value || value->type != quint32(Type::Number) || value->data.size() > 4)
        return 0;
    QByteArray data = value->data;
    data.append(QByteArray(4 - data.size(), '\0'));
    return qFromLittleEndian<qint32>(data.constData());
}

void Registry::setAutoStart()
{
    WriteAutoStartEntry(autoStartEntryPath(), programPath_, watchName_);
}

bool Registry::removeAutoStart()
{
    const QString path = autoStartEntryPath();
    if (path.isEmpty() || QFile::remove(path))
        return true;
    const QFileInfo entry(path);
    return !entry.exists() && !entry.isSymLink();
}

void Registry::setBrowserEmulation()
{
    QByteArray data(4, '\0');
    qToLittleEndian<qint32>(8000, data.data());
    writeValue(kBrowserEmulationKey, browserEmulationValueName(), Type::Number, data);
}

bool Registry::writeValue(const QString &key, const QString &valueName, Type type, const QByteArray &data)
{
    if (IsAutoStartValue(key, valueName)) {
        // The autostart entry holds a program path and nothing else.
        if (type != Type::Text)
            return false;
        const qsizetype zero = data.indexOf('\0');
        return WriteAutoStartEntry(autoStartEntryPath(), FromGbk(zero < 0 ? data : data.left(zero)), watchName_);
    }
    return TypedKeyFile(keyFilePath()).setValue(SectionOf(key), {valueName, quint32(type), data});
}

} // namespace quarn
