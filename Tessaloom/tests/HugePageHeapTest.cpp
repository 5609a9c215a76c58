#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Tessaloom/Pallworth/HugePageHeap.h"

namespace
{
constexpr const char* madvise = "always [madvise] never\n";
constexpr const char* always = "[always] madvise never\n";
constexpr const char* never = "always madvise [never]\n";
}  // namespace

TEST(HugePageHeap, RestartsOnlyWhereHugePagesComeOnRequestElseKeepsFreedMemory)
{
    const struct
    {
        const char* pages;
        const char* tunables;
        const char* glibc;
        bool malloc_variables;
        bool restart_wanted;
        EHeapMode mode;
    } cases[] = {
        {madvise, nullptr, "2.36", false, true, EHeapMode::restart_with_huge_pages},
        {madvise, "glibc.pthread.rseq=0", "2.36", false, true, EHeapMode::restart_with_huge_pages},
        {madvise, nullptr, "3.0", false, true, EHeapMode::restart_with_huge_pages},
        // No restart: wrong kernel setting, an old glibc, or not wanted.
        {always, nullptr, "2.36", false, true, EHeapMode::keep_freed_memory},
        {never, nullptr, "2.36", false, true, EHeapMode::keep_freed_memory},
        {"", nullptr, "2.36", false, true, EHeapMode::keep_freed_memory},  // no such file
        {madvise, nullptr, "2.34", false, true, EHeapMode::keep_freed_memory},
        {madvise, nullptr, "", false, true, EHeapMode::keep_freed_memory},
        {madvise, nullptr, "2.36", false, false, EHeapMode::keep_freed_memory},
        // The user's own heap settings, or the restarted process.
        {madvise, "glibc.malloc.hugetlb=1", "2.36", false, true, EHeapMode::leave_alone},
        {never, "glibc.malloc.hugetlb=0", "2.36", false, true, EHeapMode::leave_alone},
        {madvise, "glibc.malloc.top_pad=0", "2.36", false, true, EHeapMode::leave_alone},
        {never, "glibc.malloc.trim_threshold=1", "2.36", false, false, EHeapMode::leave_alone},
        {never, "glibc.malloc.mmap_threshold=1", "2.36", false, false, EHeapMode::leave_alone},
        {madvise, "glibc.malloc.arena_max=2", "2.36", false, true, EHeapMode::leave_alone},
        {never, "glibc.pthread.rseq=0:glibc.malloc.arena_test=1", "2.36", false, true, EHeapMode::leave_alone},
        {never, nullptr, "2.36", true, true, EHeapMode::leave_alone},
        {madvise, nullptr, "2.36", true, true, EHeapMode::leave_alone},
    };
    for (const auto& c : cases)
    {
        SHeapFacts facts;
        facts.transparent_huge_pages = c.pages;
        facts.tunables = c.tunables;
        facts.glibc_version = c.glibc;
        facts.malloc_variables_set = c.malloc_variables;
        facts.restart_wanted = c.restart_wanted;
        EXPECT_EQ(Choose_heap_mode(facts), c.mode)
            << c.pages << (c.tunables ? c.tunables : "(no tunables)") << " glibc " << c.glibc << " malloc variables "
            << c.malloc_variables << " restart " << c.restart_wanted;
    }
}

// Whether blocks come from glibc's heap (a sanitizer brings its own allocator).
bool Glibc_allocates()
{
    static char* volatile block;
    const size_t before = mallinfo2().uordblks;
    block = static_cast<char*>(std::malloc(4096));
    const bool counted = mallinfo2().uordblks >= before + 4096;
    std::free(block);
    return counted;
}

// Without the restart: the heap set up in place, then the environment as it was. The one
// arena stays: glibc takes no setting back to its own count.
class HugePageHeapInPlace : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : names)
            if (const char* value = std::getenv(name))
                saved[name] = value;
        for (const char* name : names)
            unsetenv(name);
    }
    void TearDown() override
    {
        for (const char* name : names)
            unsetenv(name);
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
    }

    static constexpr const char* names[] = {"GLIBC_TUNABLES",         "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_",
                                            "MALLOC_MMAP_THRESHOLD_", "MALLOC_ARENA_MAX",       "MALLOC_ARENA_TEST"};
    std::map<std::string, std::string> saved;
};

// The jobs' threads share one arena: what one photo freed is there for the next on any thread.
// glibc gives a thread its own arena on its first allocation, mapped apart from the main
// arena's, which lies below the program break. The application sets its heap up before any
// thread starts, and an arena that a thread left is given to the next thread whatever the
// setting: so the threads are counted in a process of their own, this program started again
// for this test alone.
TEST_F(HugePageHeapInPlace, ThreadsAllocateFromTheOneArena)
{
    if (!Glibc_allocates())
        GTEST_SKIP() << "malloc is not glibc's here (a sanitizer's)";
    constexpr const char* child_variable = "TESSALOOM_ONE_ARENA_CHILD";
    if (!std::getenv(child_variable))
    {
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(length, 0);
        self[length] = '\0';
        const std::string command = std::string(child_variable) + "=1 '" + self +
                                    "' --gtest_filter=HugePageHeapInPlace.ThreadsAllocateFromTheOneArena 2>&1";
        FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
            output.append(buffer, got);
        EXPECT_EQ(pclose(child), 0) << output;
        return;
    }
    char* argv[] = {nullptr};
    ASSERT_EQ(Set_up_heap(argv, false), EHeapMode::keep_freed_memory);
    // Eight threads allocating at once, each until all have started, so that they meet.
    constexpr int threads = 8;
    std::atomic<int> started{0}, apart{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            started.fetch_add(1);
            std::vector<char*> blocks;
            while (started.load() < threads || blocks.size() < 1000)
                blocks.push_back(static_cast<char*>(std::malloc(64 + blocks.size() % 4096)));
            // Read while the blocks are held: the break never falls below a block in use.
            const char* const program_break = static_cast<char*>(sbrk(0));
            for (char* block : blocks)
            {
                apart.fetch_add(block >= program_break);
                std::free(block);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(apart.load(), 0) << "blocks from arenas of their own";
}
