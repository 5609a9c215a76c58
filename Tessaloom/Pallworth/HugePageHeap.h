// Setting up the heap at start-up so that photo buffers are not faulted in anew for every
// photo.
#pragma once

#include <cstdint>
#include <string>

// A batch run decodes every photo into buffers of tens of megabytes, one set per job, and
// gives them back when the photo is written. On 4 KiB pages each photo faults every page of
// them in anew, and the faults of all jobs queue in the kernel: on an 8-core machine the run
// spent more time there than decoding. Two cures, the better one first:
// - glibc backs its large blocks with transparent huge pages when its "glibc.malloc.hugetlb"
//   tunable is set, and reads tunables only when a process starts; so the process starts
//   itself again, once, with the tunable added to GLIBC_TUNABLES (and the one arena below).
//   That needs a kernel that gives huge pages on request ("madvise") and a glibc that knows
//   the tunable.
// - Otherwise the heap keeps what its own thresholds keep: glibc raises its mmap threshold to
//   the largest mapped block freed (up to 32 MiB) and keeps a freed top of up to twice that,
//   so the next photo reuses pages already faulted in.
// Either way, one arena for every thread. glibc gives each thread that meets another in malloc
// an arena of its own, up to eight per processor, each keeping what was freed in it; the run's
// jobs change threads from photo to photo, so each arena kept a photo's worth that no photo's
// memory budget counted (a run of eight jobs was killed in a 1 GiB control group), and the
// next photo on another thread faulted its memory in anew. With one arena the faults fell to a
// tenth, its lock cost nothing that showed at 8 jobs, and the same run peaked at 952–1002 MiB
// of the 1 GiB. What the heap keeps is the process's memory all the same, and no photo's share
// counts it: blocks just under the mmap threshold, freed between blocks still in use, are
// holes it cannot give back by itself, and a larger photo is mapped anew beside them. How many
// stay depends on how the jobs' blocks interleave; on a busy machine the run was killed. So the
// run's budget has the heap give its free memory back when a grant would otherwise reach into
// it (Tessaloom/wizard/MemoryBudget.h). The thresholds stay glibc's own: setting any of them
// fixes the mmap threshold, and then blocks that come and go with each photo are mapped and
// faulted in anew each time.
// The user's own choice wins: with the hugetlb tunable, or any other tunable or variable of
// these settings, already in the environment nothing is changed.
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
    bool malloc_variables_set = false;        // MALLOC_TRIM_THRESHOLD_, MALLOC_TOP_PAD_, MALLOC_MMAP_THRESHOLD_,
                                              // MALLOC_ARENA_MAX or MALLOC_ARENA_TEST
    bool restart_wanted = true;
};

EHeapMode Choose_heap_mode(const SHeapFacts& facts);

// Chooses the mode from the system's facts and applies it. With restart_with_huge_pages it
// does not return unless the restart failed, in which case it keeps freed memory instead.
// In the restarted process it puts the environment back as the user started the first one,
// so that the programs it starts do not inherit its heap settings. A marker of the restart
// that another process set is removed and ignored.
// Returns the mode in force. Call it first thing in main, before any thread starts.
EHeapMode Set_up_heap(char** argv, bool restart_wanted = true);

// The GLIBC_TUNABLES entries that give another process the heap of keep_freed_memory.
std::string Kept_heap_tunables();
// The GLIBC_TUNABLES entries the restart onto huge pages adds.
std::string Huge_page_heap_tunables();

// The heap's arenas: what they keep free for later blocks, what their blocks in use take
// (glibc's counts, taken at once; 0 under an allocator of its own, such as a sanitizer's), and
// how much of them is in memory. Free pages stay the process's until given back. Blocks mapped
// alone are left out: freed, they go back to the system at once, so they never leave holes;
// allocated, they hold only the pages written so far.
struct SHeapUse
{
    uint64_t free = 0;
    uint64_t in_use = 0;
    uint64_t resident = 0;
};
SHeapUse Get_heap_use();
// Gives the free pages the heap keeps back to the system, holes between blocks in use as well
// as its top: the next blocks there are faulted in anew.
void Give_back_heap_free_memory();
