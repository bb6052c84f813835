/*
 * Reads /proc to find what runs below a test. LiveProcesses maps each pid that is not a zombie to
 * its parent and process group. The other functions walk or count that map.
 */
#include "support/processes.h"

namespace quarn::test {

QHash<qint64, ProcessEntry> LiveProcesses()
{
    QHash<qint64, ProcessEntry> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that ended between the listing and this open is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the command name, which may hold spaces: state, parent, process group.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Holds the state, the parent pid and the process group. Reads with fewer fields, and
        // zombies, are left out.
        if (fields.size() > 2 && fields[0] != "Z")
            processes.insert(pid, {fields[1].toLongLong(), fields[2].toLongLong()});
    }
    return processes;
}

QList<qint64> DescendantsOf(qint64 ancestor)
{
    const QHash<qint64, ProcessEntry> processes = LiveProcesses();
    QList<qint64> below;
    // Each process climbs its parent links until pid 1 or 0. A parent missing from the map yields
    // parent 0, which stops the climb. With 900→800→1 and ancestor 800, 900 is listed.
    for (auto it = processes.cbegin(); it != processes.cend(); ++it)
        for (qint64 p = it->parent; p > 1; p = processes.value(p).parent)
            if (p == ancestor) {
                below << it.key();
                break;
            }
    return below;
}

QList<qint64> Descendants()
{
    return DescendantsOf(QCoreApplication::applicationPid());
}

int GroupMembers(qint64 group)
{
    int members = 0;
    for (const ProcessEntry &process : LiveProcesses())
        members += process.group == group ? 1 : 0;
    return members;
}

bool IsZygote(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // Looks for a substring in the raw command line, whose arguments are separated by NUL bytes.
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--type=zygote");
}

int RendererCount()
{
    const QHash<qint64, ProcessEntry> processes = LiveProcesses();
    int renderers = 0;
    // Only a zygote whose parent is also a zygote counts. The first zygote, whose parent is not
    // one, is left out.
    for (qint64 pid : Descendants())
        if (IsZygote(pid) && IsZygote(processes.value(pid).parent))
            ++renderers;
    return renderers;
}

} // namespace quarn::test
