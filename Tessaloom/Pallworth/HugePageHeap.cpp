#include "Tessaloom/Pallworth/HugePageHeap.h"

#include <gnu/libc-version.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr const char* tunable = "glibc.malloc.hugetlb=1";

// keep_freed_memory: a freed top of up to 512 MiB stays (a few jobs' decode buffers), each
// growth takes 64 MiB more than asked, and blocks up to 32 MiB (glibc's largest mmap
// threshold on 64-bit) come from the heap.
constexpr int trim_threshold = 512 << 20;
constexpr int top_pad = 64 << 20;
constexpr int mmap_threshold = 32 << 20;

bool mentions(const char* text, const char* word)
{
    return text && std::strstr(text, word);
}

// The tunable came with glibc 2.35.
bool knows_the_tunable(const char* glibc_version)
{
    int major = 0, minor = 0;
    return std::sscanf(glibc_version, "%d.%d", &major, &minor) == 2 && (major > 2 || (major == 2 && minor >= 35));
}

std::string transparent_huge_pages()
{
    FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!file)
        return "";
    char mode[128] = {};
    const bool read = std::fgets(mode, sizeof mode, file) != nullptr;
    std::fclose(file);
    return read ? mode : "";
}

bool keep_freed_memory()
{
    return mallopt(M_MMAP_THRESHOLD, mmap_threshold) && mallopt(M_TRIM_THRESHOLD, trim_threshold) &&
           mallopt(M_TOP_PAD, top_pad);
}

// Starts the process again with the tunable; returns only when that failed.
void restart(char** argv, const char* tunables)
{
    // Started by its own file's path (not /proc/self/exe) so that it keeps its name.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    self[length] = '\0';
    const std::string before = tunables ? tunables : "";
    const std::string value = before.empty() ? tunable : before + ":" + tunable;
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    execv(self, argv);
    if (tunables)
        setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
}  // namespace

EHeapMode Choose_heap_mode(const SHeapFacts& facts)
{
    if (mentions(facts.tunables, "glibc.malloc.hugetlb") || mentions(facts.tunables, "glibc.malloc.trim_threshold") ||
        mentions(facts.tunables, "glibc.malloc.top_pad") || mentions(facts.tunables, "glibc.malloc.mmap_threshold") ||
        facts.malloc_variables_set)
        return EHeapMode::leave_alone;
    // Huge pages come only to memory that asks for them ("madvise"), which is what the
    // tunable makes glibc do; with "always" they come anyway, with "never" not at all.
    if (facts.restart_wanted && knows_the_tunable(facts.glibc_version) &&
        mentions(facts.transparent_huge_pages, "[madvise]"))
        return EHeapMode::restart_with_huge_pages;
    return EHeapMode::keep_freed_memory;
}

EHeapMode Set_up_heap(char** argv, bool restart_wanted)
{
    const std::string pages = transparent_huge_pages();
    SHeapFacts facts;
    facts.transparent_huge_pages = pages.c_str();
    facts.tunables = getenv("GLIBC_TUNABLES");
    facts.glibc_version = gnu_get_libc_version();
    facts.malloc_variables_set =
        getenv("MALLOC_TRIM_THRESHOLD_") || getenv("MALLOC_TOP_PAD_") || getenv("MALLOC_MMAP_THRESHOLD_");
    facts.restart_wanted = restart_wanted;
    const EHeapMode mode = Choose_heap_mode(facts);
    if (mode == EHeapMode::restart_with_huge_pages)
        restart(argv, facts.tunables);
    if (mode == EHeapMode::leave_alone || !keep_freed_memory())
        return EHeapMode::leave_alone;
    return EHeapMode::keep_freed_memory;
}

std::string Kept_heap_tunables()
{
    return "glibc.malloc.trim_threshold=" + std::to_string(trim_threshold) + ":glibc.malloc.top_pad=" +
           std::to_string(top_pad) + ":glibc.malloc.mmap_threshold=" + std::to_string(mmap_threshold);
}
