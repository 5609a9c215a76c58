#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Tessaloom/Pallworth/HugePageHeap.h"
#include "libzorvel/tests/TempFolder.h"
#include "platform/base/Process.h"
#include "platform/base/testing/RunTestAlone.h"

namespace
{
constexpr const char* madvise = "always [madvise] never\n";
constexpr const char* always = "[always] madvise never\n";
constexpr const char* never = "always madvise [never]\n";

// What a shell command started now prints, started as the application starts programs.
std::string Output_of_shell(const char* command)
{
    std::string output;
    Start_process(SProcessStart{{"sh", "-c", command}, true, &output});
    return output;
}

// The heap settings of the user's besides GLIBC_TUNABLES, each of which leaves the heap alone.
constexpr const char* users_malloc_variables[] = {"MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_",
                                                  "MALLOC_MMAP_THRESHOLD_", "MALLOC_ARENA_MAX", "MALLOC_ARENA_TEST"};

// The program's own arguments, as it was started.
std::vector<std::string> Own_arguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0, end; start < text.size(); start = end + 1)
    {
        end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        arguments.push_back(text.substr(start, end - start));
    }
    return arguments;
}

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
        const auto [status, output] =
            Run_test_alone("HugePageHeapInPlace.ThreadsAllocateFromTheOneArena", {{child_variable, "1"}});
        EXPECT_EQ(status, 0) << output;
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

// The restart onto huge pages hands the new process its heap settings in GLIBC_TUNABLES; the
// programs it starts in turn (a file manager, an installer) get the variable as the user had
// it, or none, and nothing else that the first process set for itself. Seen from this program
// started again with the one test, whose second process is the restarted one: the first leaves
// a file behind to tell them apart.
// Not a test of the fixture above, whose set-up would clear the restarted process's tunables.
TEST(HugePageHeap, ProgramsStartedAfterTheRestartGetTheUsersOwnHeapSettings)
{
    constexpr const char* child_variable = "TESSALOOM_RESTART_CHILD";
    constexpr const char* seen = "a program started sees ";
    constexpr const char* not_restarted = "no restart onto huge pages here";
    if (const char* first_process_mark = std::getenv(child_variable))
    {
        const bool restarted = access(first_process_mark, F_OK) == 0;
        if (!restarted)
            Write_file(first_process_mark, "");
        std::vector<std::string> arguments = Own_arguments();
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        Set_up_heap(argv.data());
        if (!restarted)
        {
            std::printf("%s\n", not_restarted);
            return;
        }
        Keep_users_environment();  // as main does
        const std::string output = Output_of_shell(
            "echo \"${GLIBC_TUNABLES-(none)}\" \"${NUMBER_OF_PROCESSORS-(none)}\"; env | grep ^TESSALOOM_HEAP");
        std::printf("%s%s", seen, output.c_str());
        return;
    }
    for (const char* users : {static_cast<const char*>(nullptr), "glibc.pthread.rseq=1"})
    {
        SCOPED_TRACE(users ? users : "no GLIBC_TUNABLES");
        CTempFolder folder;
        const std::string mark = folder / "first process";
        // No heap setting of the user's but for the tunable given, and no NUMBER_OF_PROCESSORS:
        // the first process defined one for itself, which the restarted one is not to take for
        // the user's.
        std::map<std::string, const char*> changes = {
            {child_variable, mark.c_str()}, {"GLIBC_TUNABLES", users}, {"NUMBER_OF_PROCESSORS", nullptr}};
        for (const char* name : users_malloc_variables)
            changes[name] = nullptr;
        const auto [status, output] =
            Run_test_alone("HugePageHeap.ProgramsStartedAfterTheRestartGetTheUsersOwnHeapSettings", changes);
        if (output.find(not_restarted) != std::string::npos)
            GTEST_SKIP() << "the kernel gives no huge pages on request here, so there is no restart";
        EXPECT_EQ(status, 0) << output;
        const std::string expected = std::string(seen) + (users ? users : "(none)") + " (none)\n";
        EXPECT_NE(output.find(expected), std::string::npos) << output;
        EXPECT_EQ(output.find("TESSALOOM_HEAP_RESTARTED="), std::string::npos) << output;
    }
}

// The marker of the restart counts only in the process that restarted itself. Left in the
// environment by the user or a script, or set by a parent that is not this program (even with
// a value right for a process of its own), it is removed and the process starts as any other:
// no restart is reported that did not happen, and the user's GLIBC_TUNABLES, or none, stands
// for the programs it starts.
TEST(HugePageHeap, ARestartMarkerFromOutsideIsRemovedAndTheUsersHeapSettingsStand)
{
    constexpr const char* child_variable = "TESSALOOM_OUTSIDE_MARKER_CHILD";
    constexpr const char* marker = "TESSALOOM_HEAP_RESTARTED";
    constexpr const char* seen = "mode|marker|a program started sees: ";
    if (std::getenv(child_variable))
    {
        constexpr const char* modes[] = {"restart_with_huge_pages", "keep_freed_memory", "leave_alone"};
        char* argv[] = {nullptr};
        const EHeapMode mode = Set_up_heap(argv, false);
        const char* left = std::getenv(marker);
        const std::string output =
            Output_of_shell("printf '%s|%s' \"${GLIBC_TUNABLES-(none)}\" \"${TESSALOOM_HEAP_RESTARTED-(none)}\"");
        std::printf("%s%s|%s|%s\n", seen, modes[static_cast<int>(mode)], left ? left : "(none)", output.c_str());
        return;
    }
    // This process's id is another process's for the child.
    const std::string other = std::to_string(getpid());
    const std::string markers[] = {"none", "=glibc.pthread.rseq=1", other + ":none", other + "=glibc.pthread.rseq=1"};
    for (const char* users : {static_cast<const char*>(nullptr), "glibc.pthread.rseq=1"})
    {
        auto start = [&](const char* value) {
            std::map<std::string, const char*> changes = {
                {child_variable, "1"}, {"GLIBC_TUNABLES", users}, {marker, value}};
            for (const char* name : users_malloc_variables)
                changes[name] = nullptr;
            return Run_test_alone("HugePageHeap.ARestartMarkerFromOutsideIsRemovedAndTheUsersHeapSettingsStand",
                                  changes);
        };
        // What any start without a marker sees: its heap set up as this build's allocator lets it
        // be (a sanitizer's takes some settings or none).
        const auto [plain_status, plain] = start(nullptr);
        ASSERT_EQ(plain_status, 0) << plain;
        const size_t mode_at = plain.find(seen);
        ASSERT_NE(mode_at, std::string::npos) << plain;
        const std::string mode = plain.substr(mode_at, plain.find('|', mode_at + std::strlen(seen)) - mode_at);
        for (const std::string& value : markers)
        {
            SCOPED_TRACE(std::string(users ? users : "no GLIBC_TUNABLES") + ", marker " + value);
            const auto [status, output] = start(value.c_str());
            EXPECT_EQ(status, 0) << output;
            const std::string expected = mode + "|(none)|" + (users ? users : "(none)") + "|(none)\n";
            EXPECT_NE(output.find(expected), std::string::npos) << output;
        }
    }
}
