#include "Tessaloom/Pallworth/HugePageHeap.h"

#include <gnu/libc-version.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr const char* tunable = "glibc.malloc.hugetlb=1";

// Huge pages come only to memory that asks for them ("madvise"), which is what the tunable
// makes glibc do.
bool huge_pages_on_request()
{
    FILE* file = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!file)
        return false;
    char mode[128] = {};
    const bool read = fgets(mode, sizeof mode, file) != nullptr;
    fclose(file);
    return read && strstr(mode, "[madvise]") != nullptr;
}

// The tunable came with glibc 2.35.
bool glibc_knows_the_tunable()
{
    int major = 0, minor = 0;
    return sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) == 2 && (major > 2 || (major == 2 && minor >= 35));
}
}

void Restart_with_huge_page_heap(char** argv)
{
    const char* tunables = getenv("GLIBC_TUNABLES");
    if ((tunables && strstr(tunables, "glibc.malloc.hugetlb")) || !glibc_knows_the_tunable() ||
        !huge_pages_on_request())
        return;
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
    // Not started again: go on as we are.
    if (tunables)
        setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
