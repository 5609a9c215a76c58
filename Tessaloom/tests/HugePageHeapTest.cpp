#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <map>
#include <string>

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

// Without the restart, a block of a photo buffer's size comes from the heap and stays there
// when freed, so the next photo's decode reuses pages already faulted in.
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
        // glibc's defaults again (fixed, so no longer adjusted by what is freed).
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        mallopt(M_TOP_PAD, 128 * 1024);
    }

    static constexpr const char* names[] = {"GLIBC_TUNABLES", "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_",
                                            "MALLOC_MMAP_THRESHOLD_"};
    std::map<std::string, std::string> saved;
};

TEST_F(HugePageHeapInPlace, KeepsPhotoSizedBlocksInTheHeapWhenNotRestarted)
{
    if (!Glibc_allocates())
        GTEST_SKIP() << "malloc is not glibc's here (a sanitizer's)";
    char* argv[] = {nullptr};
    ASSERT_EQ(Set_up_heap(argv, false), EHeapMode::keep_freed_memory);
    constexpr size_t size = 24 << 20;
    const size_t mapped = mallinfo2().hblks;
    // Kept in a volatile so that the compiler cannot leave the allocation out.
    static char* volatile block;
    block = static_cast<char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mapped) << "a block of its own mapping";
    // Measured around the free, not from before the allocation: tests run earlier may have
    // left free space in the heap that the block was carved from.
    const struct mallinfo2 with_block = mallinfo2();
    std::free(block);
    const struct mallinfo2 freed = mallinfo2();
    EXPECT_EQ(freed.arena, with_block.arena) << "given back to the system";
    EXPECT_GE(freed.fordblks, with_block.fordblks + size) << "not kept as free space";
}
