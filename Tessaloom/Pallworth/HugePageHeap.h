// Starting the process so that its heap backs large blocks with huge pages.
#pragma once

// A batch run decodes every photo into buffers of tens of megabytes, one set per job, and
// gives them back when the photo is written. On 4 KiB pages each photo faults every page of
// them in anew, and the faults of all jobs queue in the kernel: on an 8-core machine the run
// spent more time there than decoding. glibc backs its large blocks with transparent huge
// pages when its "glibc.malloc.hugetlb" tunable is set, and reads tunables only when a
// process starts; so the process starts itself again, once, with the tunable added to
// GLIBC_TUNABLES. Nothing happens when the tunable is already there (the user's own choice
// included), when the kernel gives huge pages to every process anyway or to none, or when
// this glibc does not know the tunable. Returns only when the process was not started again.
// Call it first thing in main, before any thread starts.
void Restart_with_huge_page_heap(char** argv);
