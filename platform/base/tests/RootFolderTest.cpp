/*
 * Checks on real folders and symbolic links that file calls made through a root folder object stay
 * under the folder it opened. Each test runs once per way of resolving, against a fresh temporary
 * tree: a root with one file, one link that stays inside and three that lead out, beside an
 * outside folder with one file. The tests then look at the disk itself, so a call that reports
 * failure but still leaves a mark outside is caught.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/base/File.h"
#include "platform/base/RootFolder.h"
#include "platform/base/Synch.h"
#include "platform/base/WinError.h"

namespace
{
// Both ways of resolving: the kernel's openat2 and the part-by-part walk kept for
// kernels without it.
class RootFolderTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X's in place, so pattern holds the real path
        // afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "root_folder_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_root = m_folder + "/root";
        m_outside = m_folder + "/outside";
        ASSERT_EQ(mkdir(m_root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_root + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(m_outside.c_str(), 0755), 0);
        write(m_root + "/sub/in.txt", "in");
        write(m_outside + "/secret", "out");
        ASSERT_EQ(symlink("sub", (m_root + "/in-dir").c_str()), 0);
        ASSERT_EQ(symlink(m_outside.c_str(), (m_root + "/out-dir").c_str()), 0);
        ASSERT_EQ(symlink((m_outside + "/secret").c_str(), (m_root + "/out-link").c_str()), 0);
        // The target does not exist, so an open that followed this link would create it and show
        // up in outside().
        ASSERT_EQ(symlink((m_outside + "/new").c_str(), (m_root + "/dangling").c_str()), 0);
        ASSERT_TRUE(m_root_folder.Open(m_root.c_str()));
    }
    // Removes links without following them, and also clears a root that a test renamed, as that
    // stays within m_folder.
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static void write(const std::string& path, const std::string& content)
    {
        // The temporary stream closes at the end of the statement, so the content is in the file
        // before the next step.
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::string& path)
    {
        std::ostringstream content;
        content << std::ifstream(path, std::ios::binary).rdbuf();
        return content.str();
    }
    // What the outside folder holds, name and content.
    std::string outside() const
    {
        // Directory order is unspecified, so comparing with a fixed string works only while one
        // entry is expected.
        std::string listing;
        for (const auto& entry : std::filesystem::directory_iterator(m_outside))
            listing += entry.path().filename().string() + "=" + read(entry.path().string()) + ";";
        return listing;
    }
    static bool created(HANDLE file)
    {
        // Returns without another call, so the last error is still the one the failed open set.
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    }

    std::string m_folder;
    std::string m_root;
    std::string m_outside;
    // The parameter picks the way of resolving: true for the walk, false for the kernel.
    CRootFolder m_root_folder{GetParam()};
};

TEST_P(RootFolderTest, PathsThatLeadOutAreRefusedAndNothingOutsideChanges)
{
    const std::string absolute = m_outside + "/new";
    // The calls are stored and run one by one in the loop below. In the backslash case,
    // sub\..\..\outside\new goes down one part and up two, which ends beside the root.
    struct SCase
    {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"write through a folder link", [&] { return created(m_root_folder.Create_file("out-dir/secret", GENERIC_WRITE, CREATE_ALWAYS)); }},
        {"read through a folder link", [&] { return created(m_root_folder.Create_file("out-dir/secret", GENERIC_READ, OPEN_EXISTING)); }},
        {"write through a file link", [&] { return created(m_root_folder.Create_file("out-link", GENERIC_WRITE, CREATE_ALWAYS)); }},
        {"create a link's target", [&] { return created(m_root_folder.Create_file("dangling", GENERIC_WRITE, OPEN_ALWAYS)); }},
        {"parent step", [&] { return created(m_root_folder.Create_file("../outside/new", GENERIC_WRITE, CREATE_ALWAYS)); }},
        {"parent step inside", [&] { return created(m_root_folder.Create_file("sub\\..\\..\\outside\\new", GENERIC_WRITE, CREATE_ALWAYS)); }},
        {"absolute", [&] { return created(m_root_folder.Create_file(absolute.c_str(), GENERIC_WRITE, CREATE_ALWAYS)); }},
        {"folders through a link", [&] { return m_root_folder.Create_folders("out-dir/made/file") != FALSE; }},
        {"move out", [&] { return m_root_folder.Move_file("sub/in.txt", "out-dir/new") != FALSE; }},
        {"move in", [&] { return m_root_folder.Move_file("out-dir/secret", "sub/stolen") != FALSE; }},
        {"delete", [&] { return m_root_folder.Delete_file("out-dir/secret") != FALSE; }},
        {"truncate", [&] { return m_root_folder.Truncate_file("out-link", 0) != FALSE; }},
    };
    for (const SCase& c : cases)
    {
        // Cleared each time, so that a denial left by the previous case cannot pass for this
        // one's.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
    }
    EXPECT_FALSE(m_root_folder.Exists("out-dir/secret"));
    EXPECT_EQ(outside(), "secret=out;");
    // The refused move out names this file as its source, so it must still be here.
    EXPECT_EQ(read(m_root + "/sub/in.txt"), "in");
}

TEST_P(RootFolderTest, FilesUnderTheFolderAreMadeMovedAndRemoved)
{
    // Makes only the folders before the last part, here a and a/b, which leaves c.bin free to be
    // created as a file. Both kinds of slash separate parts.
    ASSERT_TRUE(m_root_folder.Create_folders("a\\b/c.bin"));
    HANDLE file = m_root_folder.Create_file("a/b/c.bin", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "xyz", 3, &written, nullptr));
    CloseHandle(file);

    EXPECT_TRUE(m_root_folder.Move_file("a/b/c.bin", "a/d.bin"));
    EXPECT_FALSE(m_root_folder.Exists("a/b/c.bin"));
    // Cutting to length 1 leaves "x" of the "xyz" written above.
    EXPECT_TRUE(m_root_folder.Truncate_file("a/d.bin", 1));
    EXPECT_EQ(read(m_root + "/a/d.bin"), "x");
    EXPECT_TRUE(m_root_folder.Delete_file("a/d.bin"));
    EXPECT_FALSE(m_root_folder.Exists("a/d.bin"));
    // A link as the last part is itself: there even when its target is not.
    EXPECT_TRUE(m_root_folder.Exists("dangling"));

    EXPECT_FALSE(created(m_root_folder.Create_file("missing", GENERIC_READ, OPEN_EXISTING)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(m_root_folder.Delete_file("missing"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A link that stays inside is followed by the kernel; the walk refuses every link.
    bool walk = GetParam();
    EXPECT_EQ(created(m_root_folder.Create_file("in-dir/in.txt", GENERIC_READ, OPEN_EXISTING)), !walk);
    if (walk)
    {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

TEST_P(RootFolderTest, TheFolderOpenedIsKeptWhateverTakesItsPathLater)
{
    // From here the root's old path is a link to the outside folder. Looking that path up again
    // would put the new file outside, while the folder already open is now called moved.
    ASSERT_EQ(rename(m_root.c_str(), (m_folder + "/moved").c_str()), 0);
    ASSERT_EQ(symlink(m_outside.c_str(), m_root.c_str()), 0);
    EXPECT_TRUE(created(m_root_folder.Create_file("new", GENERIC_WRITE, CREATE_ALWAYS)));
    // read() gives an empty string for a missing file too, so the existence check that follows is
    // what proves the file was made here.
    EXPECT_EQ(read(m_folder + "/moved/new"), "");
    EXPECT_TRUE(std::filesystem::exists(m_folder + "/moved/new"));
    EXPECT_EQ(outside(), "secret=out;");

    // A folder object that was never opened must refuse calls rather than resolve them against
    // some other folder.
    CRootFolder closed;
    EXPECT_FALSE(created(closed.Create_file("new", GENERIC_WRITE, CREATE_ALWAYS)));
    EXPECT_FALSE(closed.Open((m_folder + "/none").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The last argument names the runs, so a failure shows as Resolve/RootFolderTest with the test's
// name and then /Kernel or /Walk.
INSTANTIATE_TEST_SUITE_P(Resolve, RootFolderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Kernel"; });
}  // namespace
