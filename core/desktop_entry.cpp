#include "core/desktop_entry.h"

#include "core/app_identity.h"

#include <QFile>
#include <QStringList>

namespace quarn {

namespace {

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

} // namespace

QString DesktopEntryExec(const QString &programPath, const QStringList &arguments)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; % is doubled so
    // it is not taken for a field code. The string escapes come on top.
    QStringList quotedArguments;
    for (const QString &argument : QStringList{programPath} + arguments) {
        QString quoted = QStringLiteral("\"");
        for (QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            if (c == QLatin1Char('%'))
                quoted += QLatin1Char('%');
            quoted += c;
        }
        quotedArguments << quoted + QLatin1Char('"');
    }
    return EscapeEntryString(quotedArguments.join(QLatin1Char(' ')));
}

QString ReadEntryProgram(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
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

QByteArray ProgramEntryContent(const QString &comment, const QString &programPath, const QString &lastLine,
                               const QStringList &arguments)
{
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Veyo特价机票\nComment=") + comment +
                         QStringLiteral("\nExec=") + DesktopEntryExec(programPath, arguments) +
                         QStringLiteral("\nIcon=") + kAppId + QStringLiteral("\nTerminal=false\n") + lastLine +
                         QLatin1Char('\n');
    return text.toUtf8();
}

QByteArray AutoStartEntryContent(const QString &programPath, const QString &watchName)
{
    const QStringList arguments =
        watchName.isEmpty() ? QStringList() : QStringList{QStringLiteral("--watch"), watchName};
    return ProgramEntryContent(QStringLiteral("特价机票监视"), programPath,
                               QStringLiteral("X-GNOME-Autostart-enabled=true"), arguments);
}

} // namespace quarn
