#include "core/working_set.h"

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// Older C library headers may not know it; the kernel has had it since 5.4.
#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace quarn {

namespace {

// One line of /proc/self/maps: "start-end perms offset dev inode path".
struct Mapping {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    unsigned long inode = 0;
    bool hasPath = false;
};

bool ParseMapsLine(const char *line, Mapping &mapping)
{
    unsigned long offset = 0;
    unsigned int major = 0, minor = 0;
    int consumed = 0;
    if (std::sscanf(line, "%lx-%lx %4s %lx %x:%x %lu %n", &mapping.start, &mapping.end, mapping.perms, &offset, &major,
                    &minor, &mapping.inode, &consumed) < 7)
        return false;
    mapping.hasPath = line[consumed] == '/';
    return true;
}

// Pages of a read-only file mapping can always be read again from the file;
// a writable private mapping may hold changed pages, which only swap could
// keep, and a shared writable one would be written back to its file.
bool CanDrop(const Mapping &mapping)
{
    return mapping.hasPath && mapping.inode != 0 && mapping.perms[0] == 'r' && mapping.perms[1] != 'w';
}

// Runs of pages that were resident when the last trim dropped them: what the
// program was using, to be read back ahead of its next use.
std::mutex droppedLock;
std::vector<std::pair<unsigned long, unsigned long>> dropped; // start, length

void NoteResidentRuns(unsigned long start, unsigned long length,
                      std::vector<std::pair<unsigned long, unsigned long>> &runs)
{
    const unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (mincore(reinterpret_cast<void *>(start), length, resident.data()) != 0)
        return;
    for (std::size_t i = 0; i < resident.size();) {
        if (!(resident[i] & 1)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < resident.size() && (resident[end] & 1))
            ++end;
        runs.emplace_back(start + i * page, (end - i) * page);
        i = end;
    }
}

} // namespace

std::size_t TrimWorkingSet(TrimScope scope)
{
    malloc_trim(0);
    if (scope == TrimScope::Heap)
        return 0;

    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return 0;
    // Collected first: advising while reading would change what is read.
    std::vector<std::pair<unsigned long, unsigned long>> ranges; // start, length
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps)) {
        Mapping mapping;
        if (ParseMapsLine(line, mapping) && CanDrop(mapping) && mapping.end > mapping.start)
            ranges.emplace_back(mapping.start, mapping.end - mapping.start);
        // A line longer than the buffer: skip the rest of it.
        while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, maps)) {
        }
    }
    std::fclose(maps);

    std::lock_guard lock(droppedLock);
    std::size_t offered = 0;
    for (const auto &[start, length] : ranges) {
        NoteResidentRuns(start, length, dropped);
        // A kernel without the advice, or a mapping that refuses it, just keeps its pages.
        if (madvise(reinterpret_cast<void *>(start), length, MADV_PAGEOUT) == 0)
            offered += length;
    }
    return offered;
}

void PrefetchWorkingSet()
{
    std::vector<std::pair<unsigned long, unsigned long>> runs;
    {
        std::lock_guard lock(droppedLock);
        runs.swap(dropped);
    }
    // The kernel reads these into its cache in the background; a mapping
    // that has gone since merely makes the advice fail.
    for (const auto &[start, length] : runs)
        madvise(reinterpret_cast<void *>(start), length, MADV_WILLNEED);
}

} // namespace quarn
