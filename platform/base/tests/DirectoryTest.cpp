/*
 * Checks the Win32-style calls that list a folder and change the current directory against real
 * files under /tmp. The fixture gives each test a fresh folder and notes the current directory, to
 * be restored afterwards. Tests fill the folder through write and mostly read it back through
 * list, which runs a whole search from first entry to close. The last error is read straight after
 * the call it belongs to, before another call can replace it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/base/Directory.h"
#include "platform/base/File.h"
#include "platform/base/WinError.h"

namespace
{
class DirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array, not a pointer to a
        // literal.
        char pattern[] = "/tmp/directory_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_cwd = cwd;
    }
    void TearDown() override
    {
        // The current directory belongs to the whole process: without this, later tests would
        // start in a removed folder.
        ASSERT_EQ(chdir(m_cwd.c_str()), 0);
        std::filesystem::remove_all(m_folder);
    }
    void write(const std::string& name, const std::string& content = "")
    {
        FILE* f = std::fopen((m_folder + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    // Name -> attributes of every entry the pattern lists.
    std::map<std::string, WIN32_FIND_DATAA> list(const std::string& pattern)
    {
        std::map<std::string, WIN32_FIND_DATAA> found;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return found;
        // FindFirstFileA has already filled data with the first entry, so it is stored before
        // asking for the next.
        do
            found[data.cFileName] = data;
        while (FindNextFileA(find, &data));
        // Shows that the loop ended because the entries ran out, not on another error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(find));
        return found;
    }
    std::string m_folder;
    std::string m_cwd;
};
}  // namespace

TEST_F(DirectoryTest, AllEntriesPatternListsFilesFoldersAndTheirAttributes)
{
    write("b.jpg", "12345");
    write("README");
    write(".hidden");
    ASSERT_EQ(mkdir((m_folder + "/sub").c_str(), 0700), 0);
    // The photo step's pattern, with Windows separators.
    auto found = list(m_folder + "\\*.*");
    // The four entries made here plus "." and ".."; README counts too, since "*.*" also takes
    // names without a dot.
    ASSERT_EQ(found.size(), 6u) << "., .., b.jpg, README, .hidden, sub";
    EXPECT_EQ(found["b.jpg"].nFileSizeLow, 5u);
    EXPECT_EQ(found["b.jpg"].dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(found["sub"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(found[".."].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(found[".hidden"].dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    // The high half counts steps of 2^32 * 100 ns, about 429 seconds, since 1601, so any
    // present-day time makes it nonzero.
    EXPECT_GT(found["b.jpg"].ftLastWriteTime.dwHighDateTime, 0u);
}

TEST_F(DirectoryTest, WildcardsMatchIgnoringCase)
{
    for (const char* name : {"a.JPG", "b.jpg", "c.png", "ab.jpeg", "x"})
        write(name);
    // "*.jp*g" finds a.JPG, b.jpg and ab.jpeg, as a star may stand for nothing; "x.*" finds plain
    // "x".
    struct
    {
        const char* pattern;
        size_t count;
    } cases[] = {{"*.jpg", 2}, {"?.jpg", 2}, {"a*", 2}, {"*.jp*g", 3}, {"x.*", 1}, {"*.gif", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(list(m_folder + "/" + c.pattern).size(), c.count) << c.pattern;
}

TEST_F(DirectoryTest, FailuresSayWhy)
{
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA((m_folder + "/*.gif").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileA((m_folder + "/missing/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    HANDLE find = FindFirstFileA((m_folder + "/*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindClose(find));
    // A closed listing fails cleanly instead of being read after it was freed.
    EXPECT_FALSE(FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FindClose(find));
}

TEST_F(DirectoryTest, CurrentDirectoryIsSetAndReadBack)
{
    ASSERT_TRUE(SetCurrentDirectoryA(m_folder.c_str()));
    char small[4];
    // The system reports the directory with symbolic links resolved, so the expected path is
    // resolved too.
    std::string real = std::filesystem::canonical(m_folder).string();
    EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), real.size() + 1) << "too small: the size needed";
    char path[4096];
    EXPECT_EQ(GetCurrentDirectoryA(sizeof path, path), real.size());
    EXPECT_EQ(std::string(path), real);

    EXPECT_FALSE(SetCurrentDirectoryA((m_folder + "/missing").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetCurrentDirectoryA(sizeof path, path), real.size()) << "a failed change keeps the directory";
}
