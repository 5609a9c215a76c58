#include "Tessaloom/Pallworth/HugePageHeap.h"

#include <gnu/libc-version.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Process.h"

namespace
{
constexpr const char* huge_pages = "glibc.malloc.hugetlb=1";
// Both modes (see the header): one arena for every thread.
constexpr const char* one_arena = "glibc.malloc.arena_max=1";

// The settings that are the user's to choose: given any of them, the heap is left alone.
constexpr const char* users_tunables[] = {"glibc.malloc.hugetlb",   "glibc.malloc.trim_threshold",
                                          "glibc.malloc.top_pad",   "glibc.malloc.mmap_threshold",
                                          "glibc.malloc.arena_max", "glibc.malloc.arena_test"};
constexpr const char* users_variables[] = {"MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_", "MALLOC_MMAP_THRESHOLD_",
                                           "MALLOC_ARENA_MAX", "MALLOC_ARENA_TEST"};

// Set for the restarted process alone: the process id, which the exec keeps, then ":none" where
// the user had no GLIBC_TUNABLES, else "=" and the user's value. Found with any other value, it
// came from outside (the user, a script, a parent that is not this program): no restart.
constexpr const char* restarted_variable = "TESSALOOM_HEAP_RESTARTED";
constexpr const char* had_none = ":none";
constexpr const char* had_tunables = "=";

// Where the main arena starts: the program break the process started with (start_brk, the
// 47th field of /proc/self/stat); 0 where that cannot be read.
uintptr_t main_arena_start()
{
    static const uintptr_t start = [] {
        FILE* file = std::fopen("/proc/self/stat", "r");
        if (!file)
            return uintptr_t{0};
        char line[2048] = {};
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        // The command's name, the second field, may hold spaces: the third starts after its ')'.
        const char* field = read ? std::strrchr(line, ')') : nullptr;
        for (int number = 2; field && number < 47; ++number)
        {
            field = std::strchr(field, ' ');
            if (field)
                ++field;
        }
        return field ? static_cast<uintptr_t>(std::strtoull(field, nullptr, 10)) : uintptr_t{0};
    }();
    return start;
}

// How much of [begin, end) is in memory. The heap may shrink meanwhile: counting stops where
// the range is no longer mapped.
uint64_t resident_bytes(uintptr_t begin, uintptr_t end)
{
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0)
        return 0;
    const uintptr_t page = static_cast<uintptr_t>(page_size);
    unsigned char pages[4096];
    uint64_t resident = 0;
    for (uintptr_t at = begin / page * page; at < end;)
    {
        const uintptr_t length = std::min<uintptr_t>(end - at, sizeof pages * page);
        if (mincore(reinterpret_cast<void*>(at), length, pages) != 0)
            break;
        const uintptr_t count = (length + page - 1) / page;
        for (uintptr_t i = 0; i < count; ++i)
            resident += pages[i] & 1u;
        at += count * page;
    }
    return resident * page;
}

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
    // Only the number of arenas: setting any threshold would fix the mmap threshold too (see
    // the header).
    return mallopt(M_ARENA_MAX, 1);
}

// Puts GLIBC_TUNABLES back as the user had it: null for none.
void restore_tunables(const char* tunables)
{
    if (tunables)
        setenv("GLIBC_TUNABLES", tunables, 1);
    else
        unsetenv("GLIBC_TUNABLES");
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
    const std::string value = before.empty() ? Huge_page_heap_tunables() : before + ":" + Huge_page_heap_tunables();
    // With the user's environment, not the process's: what the platform layer defined for
    // itself would pass for the user's in the restarted process. The marker tells that process
    // the user's own tunables, for the programs it starts.
    const std::string users = tunables ? had_tunables + before : had_none;
    std::vector<std::string> variables;
    for (std::string& variable : Users_environment())
        if (variable.rfind("GLIBC_TUNABLES=", 0) != 0)
            variables.push_back(std::move(variable));
    variables.push_back(std::string(restarted_variable) + "=" + std::to_string(getpid()) + users);
    variables.push_back("GLIBC_TUNABLES=" + value);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    execve(self, argv, environment.data());
}

// In the restarted process: the environment as the user started the first one, which glibc
// read its tunables from already. Whether this is the restarted process; a marker from outside
// is removed all the same, and the user's GLIBC_TUNABLES stands.
bool restore_environment_after_restart()
{
    const char* marker = getenv(restarted_variable);
    if (!marker)
        return false;
    const std::string value = marker;
    unsetenv(restarted_variable);
    const std::string own = std::to_string(getpid());
    if (value.compare(0, own.size(), own) != 0)
        return false;
    const std::string users = value.substr(own.size());
    const size_t prefix = std::strlen(had_tunables);
    const bool had_some = users.compare(0, prefix, had_tunables) == 0;
    if (!had_some && users != had_none)
        return false;
    restore_tunables(had_some ? users.c_str() + prefix : nullptr);
    return true;
}
}  // namespace

EHeapMode Choose_heap_mode(const SHeapFacts& facts)
{
    if (facts.malloc_variables_set)
        return EHeapMode::leave_alone;
    for (const char* name : users_tunables)
        if (mentions(facts.tunables, name))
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
    if (restore_environment_after_restart())
        return EHeapMode::restart_with_huge_pages;
    const std::string pages = transparent_huge_pages();
    SHeapFacts facts;
    facts.transparent_huge_pages = pages.c_str();
    facts.tunables = getenv("GLIBC_TUNABLES");
    facts.glibc_version = gnu_get_libc_version();
    for (const char* name : users_variables)
        facts.malloc_variables_set = facts.malloc_variables_set || getenv(name);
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
    return one_arena;
}

std::string Huge_page_heap_tunables()
{
    return std::string(huge_pages) + ":" + one_arena;
}

SHeapUse Get_heap_use()
{
    const uintptr_t start = main_arena_start(), end = reinterpret_cast<uintptr_t>(sbrk(0));
    const uint64_t main_arena = start != 0 && end > start ? end - start : 0;
    const uint64_t main_resident = resident_bytes(start, start + main_arena);
    // Counted last, nearest to a give-back that may follow.
    const struct mallinfo2 counts = mallinfo2();
    // Where the user's settings give threads arenas of their own, those lie apart, unread: their
    // pages count as in memory, so that only the free bytes they gain since count as holes.
    const uint64_t other_arenas = counts.arena > main_arena ? counts.arena - main_arena : 0;
    return {counts.fordblks, counts.uordblks, main_resident + other_arenas};
}

void Give_back_heap_free_memory()
{
    malloc_trim(0);
}
