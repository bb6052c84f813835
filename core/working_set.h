#pragma once
// Gives memory back to the system while a watch waits between queries.

#include <cstddef>

namespace quarn {

enum class TrimScope {
    Heap,             // only the free parts of the heap
    HeapAndFilePages, // and the pages of read-only file mappings
};

// Returns the free parts of the heap to the system and, if asked, has the
// kernel drop the resident pages of the process's read-only file mappings
// (program code, libraries, fonts). Those pages are clean copies of files on
// disk, so dropping them loses nothing: they are read back when next used,
// which costs time, so it is worth it only before a long rest. Writable and
// anonymous memory is left alone, as on Linux it could only go to swap.
// Returns how many bytes of mappings were offered to the kernel (what it
// actually takes back depends on the kernel and on who else maps the pages).
std::size_t TrimWorkingSet(TrimScope scope);

// Has the kernel read back, in the background, the pages the program was
// using when they were dropped, so that the next query finds them in memory
// instead of waiting for the disk on the window's thread.
void PrefetchWorkingSet();

} // namespace quarn
