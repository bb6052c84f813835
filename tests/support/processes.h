#pragma once
// What runs below a test process, read from /proc: which helper processes a
// browser started and whether any is left.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

namespace quarn::test {

struct ProcessEntry {
    qint64 parent = 0;
    qint64 group = 0;
};

// Every live process (zombies, already dead, are left out).
QHash<qint64, ProcessEntry> LiveProcesses();

// Live processes anywhere below another process.
QList<qint64> DescendantsOf(qint64 ancestor);

// Live processes anywhere below this one.
QList<qint64> Descendants();

// Live processes in a process group (the page reader starts its Chromium
// processes in a group of its own).
int GroupMembers(qint64 group);

bool IsZygote(qint64 pid);

// Chromium renderers below this process: zygote helpers fork them and they
// keep the zygote's command line, so they are told apart by their parent.
int RendererCount();

} // namespace quarn::test
