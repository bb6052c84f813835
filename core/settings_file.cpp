#include "core/settings_file.h"

#include "core/gbk.h"
#include "core/spaces.h"
#include "core/watches.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace quarn {

namespace {

const QString kCityMark = QStringLiteral("市");

// A line ends at CR LF or at a CR alone; a LF alone stays inside the line.
// The last line counts even without an ending.
QStringList SplitLines(const QString &text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            lines << line;
            line.clear();
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

QByteArray FirstStartFileContent()
{
    return QByteArrayLiteral("\" \"\r\n");
}

SavedValues ParseSettingsFile(const QByteArray &bytes)
{
    SavedValues saved;
    struct Key {
        QString key;
        QString SavedValues::*value;
        bool city;
    };
    const Key keys[] = {
        {QStringLiteral("date:"), &SavedValues::date, false},
        {QStringLiteral("from:"), &SavedValues::fromCity, true},
        {QStringLiteral("to:"), &SavedValues::toCity, true},
        {QStringLiteral("price:"), &SavedValues::price, false},
        {QStringLiteral("alarm:"), &SavedValues::alarm, false},
        {QStringLiteral("finterval:"), &SavedValues::interval, false},
    };
    // GBK trail bytes are never CR, so splitting the decoded text is safe.
    for (const QString &line : SplitLines(FromGbk(bytes))) {
        const QString lower = line.toLower();
        for (const Key &k : keys) {
            if (!lower.contains(k.key))
                continue;
            QString value = TrimSpaces(QString(lower).remove(k.key)).toString();
            if (k.city)
                value.remove(kCityMark);
            saved.*k.value = value;
        }
    }
    return saved;
}

QByteArray FormatSettingsFile(const SettingsToSave &values)
{
    QString text = QStringLiteral("Date: ") + values.date + QStringLiteral("\r\n");
    const std::pair<QString, const QString *> optional[] = {
        {QStringLiteral("From: "), &values.fromCity},      {QStringLiteral("To: "), &values.toCity},
        {QStringLiteral("Price: "), &values.historyPrice}, {QStringLiteral("Alarm: "), &values.alarm},
        {QStringLiteral("Finterval: "), &values.interval},
    };
    // A value of one character is not worth keeping (a stray keystroke).
    for (const auto &[key, value] : optional)
        if (value->size() > 1)
            text += key + *value + QStringLiteral("\r\n");
    return ToGbk(text);
}

std::optional<QDate> SavedDate(const QString &text)
{
    if (text.size() <= 5)
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString SettingsFilePath(const QString &programPath)
{
    const QString folder = QFileInfo(programPath).absolutePath();
    if (folder.endsWith(QLatin1Char('/')))
        return folder + QStringLiteral("log.dat");
    return folder + QStringLiteral("/log.dat");
}

namespace {

Outcome SaveWhole(const QString &path, const QByteArray &bytes, bool failBeforeCommit)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Outcome::failed(file.errorString());
    if (file.write(bytes) != bytes.size())
        file.cancelWriting();
    if (failBeforeCommit)
        file.cancelWriting();
    if (!file.commit())
        return Outcome::failed(file.errorString());
    return {};
}

// Truncates the file and writes it where it stands: a crash in between
// leaves it short, but it is the only way into a folder that takes no new
// file. Every step is checked, the last ones (flush and close) included,
// since a network file system may report its failure only there.
Outcome WriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Outcome::failed(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Outcome::failed(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return Outcome::failed(file.errorString());
    return {};
}

} // namespace

bool KeepsStateBesideProgram(const QString &programPath, const QString &stateHome, const QString &installFolder)
{
    if (IsInstalledProgram(programPath, installFolder))
        return false;
    const QFileInfo beside(QFileInfo(programPath).absolutePath());
    const QFileInfo file(SettingsFilePath(programPath));
    return (beside.isDir() && beside.isWritable()) || (file.isFile() && file.isWritable()) || stateHome.isEmpty();
}

QString StateFolder(const QString &programPath, const QString &stateHome, const QString &watchName,
                    const QString &installFolder)
{
    const QString name = CanonicalWatchName(watchName);
    if (!name.isEmpty()) {
        const QString folder = WatchesFolder(programPath, stateHome, installFolder);
        return folder.isEmpty() ? QString() : QDir(folder).filePath(WatchFolderName(programPath, name));
    }
    if (KeepsStateBesideProgram(programPath, stateHome, installFolder))
        return QFileInfo(QFileInfo(programPath).absolutePath()).absoluteFilePath();
    if (stateHome.isEmpty())
        return {};
    // Named after the program, so that the demo keeps a state of its own.
    const QString program = QFileInfo(programPath).fileName();
    return QDir(stateHome).filePath(program.isEmpty() ? QStringLiteral("quarn") : program);
}

Outcome WriteFileAtomically(const QString &path, const QByteArray &bytes, bool failBeforeCommit)
{
    return SaveWhole(path, bytes, failBeforeCommit);
}

Outcome WriteStateFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Qt's own fallback covers a refusal for want of permission only; a
    // folder may refuse the temporary file for other reasons (EPERM from an
    // immutable folder or a security module, EROFS, a network file system),
    // and each of them is met below in the same way.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return WriteInPlace(path, bytes);
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return Outcome::failed(error);
    }
    if (file.commit())
        return {};
    // The bytes did not reach the disk: writing in place would only risk the
    // old file as well.
    if (file.error() == QFileDevice::WriteError)
        return Outcome::failed(file.errorString());
    // The temporary file could not take the file's name. One made without a
    // name (O_TMPFILE) is given a name of its own only now, which the folder
    // may still refuse.
    return WriteInPlace(path, bytes);
}

} // namespace quarn
