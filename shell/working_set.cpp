#include "shell/working_set.h"

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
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

    std::size_t offered = 0;
    for (const auto &[start, length] : ranges)
        // A kernel without the advice, or a mapping that refuses it, just keeps its pages.
        if (madvise(reinterpret_cast<void *>(start), length, MADV_PAGEOUT) == 0)
            offered += length;
    return offered;
}

} // namespace quarn
