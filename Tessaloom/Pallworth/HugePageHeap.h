// Setting up the heap at start-up so that photo buffers are not faulted in anew for every
// photo.
#pragma once

#include <string>

// A batch run decodes every photo into buffers of tens of megabytes, one set per job, and
// gives them back when the photo is written. On 4 KiB pages each photo faults every page of
// them in anew, and the faults of all jobs queue in the kernel: on an 8-core machine the run
// spent more time there than decoding. Two cures, the better one first:
// - glibc backs its large blocks with transparent huge pages when its "glibc.malloc.hugetlb"
//   tunable is set, and reads tunables only when a process starts; so the process starts
//   itself again, once, with the tunable added to GLIBC_TUNABLES. That needs a kernel that
//   gives huge pages on request ("madvise") and a glibc that knows the tunable.
// - Otherwise the heap keeps what it was given: freed memory stays with the process (trim
//   threshold, top pad) and blocks up to the largest mmap threshold come from the heap rather
//   than from mappings of their own, so the next photo reuses pages already faulted in. About
//   half of the first cure's gain, with no restart.
// The user's own choice wins: with the hugetlb tunable, or any of the three malloc settings,
// already in the environment nothing is changed.
enum class EHeapMode
{
    restart_with_huge_pages,
    keep_freed_memory,
    leave_alone,
};

// What the choice depends on, read from the system by Set_up_heap.
struct SHeapFacts
{
    const char* transparent_huge_pages = "";  // /sys/kernel/mm/transparent_hugepage/enabled
    const char* tunables = nullptr;           // GLIBC_TUNABLES, or null
    const char* glibc_version = "";           // gnu_get_libc_version()
    bool malloc_variables_set = false;        // MALLOC_TRIM_THRESHOLD_, MALLOC_TOP_PAD_ or MALLOC_MMAP_THRESHOLD_
    bool restart_wanted = true;
};

EHeapMode Choose_heap_mode(const SHeapFacts& facts);

// Chooses the mode from the system's facts and applies it. With restart_with_huge_pages it
// does not return unless the restart failed, in which case it keeps freed memory instead.
// Returns the mode in force. Call it first thing in main, before any thread starts.
EHeapMode Set_up_heap(char** argv, bool restart_wanted = true);

// The GLIBC_TUNABLES entries that give another process the heap of keep_freed_memory.
std::string Kept_heap_tunables();
