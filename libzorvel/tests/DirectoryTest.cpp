/*
 * Exercises CDirectory against the real file system: splitting a path, creating a chain of folders
 * and removing a tree. Except for the split table, which is string work alone, the tests build
 * what they need inside a CTempFolder of their own and check the outcome with std::filesystem.
 * Paths given to CDirectory may mix both separators, whereas the system takes a backslash as an
 * ordinary character of a name, so the checks spell the same places with '/'.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "libzorvel/Utilities/Directory.h"
#include "libzorvel/tests/TempFolder.h"

namespace fs = std::filesystem;

TEST(Directory, FileNameAndFilePathSplitAtTheLastSeparatorOfEitherKind)
{
    // The separator at the split belongs to neither part, and earlier ones stay as written. The
    // folder is empty both for a bare name and for "/a.jpg", so the two cannot be told apart by
    // it.
    struct SCase
    {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"C:\\photos/a.jpg", "a.jpg", "C:\\photos"},
        {"C:\\photos\\a.jpg", "a.jpg", "C:\\photos"},
        {"/tmp\\x/y\\a.jpg", "a.jpg", "/tmp\\x/y"},
        {"a.jpg", "a.jpg", ""},
        {"\\a.jpg", "a.jpg", ""},
        {"/a.jpg", "a.jpg", ""},
        {"C:\\photos\\", "", "C:\\photos"},
        {"", "", ""},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(CDirectory::ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(CDirectory::Extract_file_path(c.path), c.folder) << c.path;
    }
}

TEST(Directory, MakeCreatesEveryLevelAndIsTrueOnlyWhenTheLastWasMadeNow)
{
    CTempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string deep = temp / "a\\b/c";
    EXPECT_TRUE(CDirectory::mkdir_recursivly(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(temp / "a/b/c"));
    EXPECT_FALSE(fs::exists(temp / "a\\b"));  // '\' never reaches the system as a name

    Write_file(temp / "a/b/c/keep", "data");
    // False here means that nothing was made, not that the folder is missing; a caller who needs
    // to know must look for the folder itself.
    EXPECT_FALSE(CDirectory::mkdir_recursivly(deep.c_str()));
    EXPECT_TRUE(fs::exists(temp / "a/b/c/keep"));

    // Nothing follows the final separator, so the result is false even though this very call makes
    // both d and e.
    const std::string trailing = temp / "d\\e\\";
    EXPECT_FALSE(CDirectory::mkdir_recursivly(trailing.c_str()));
    EXPECT_TRUE(fs::is_directory(temp / "d/e"));

    EXPECT_FALSE(CDirectory::mkdir_recursivly(""));

    // A regular file cannot be a parent, so the chain breaks before x.
    Write_file(temp / "file", "data");
    const std::string under_file = temp / "file/x";
    EXPECT_FALSE(CDirectory::mkdir_recursivly(under_file.c_str()));
}

TEST(Directory, RemoveDeletesATreeWithFilesAtSeveralLevels)
{
    CTempFolder temp;
    fs::create_directories(temp / "tree/a/b/c");
    fs::create_directories(temp / "tree/empty");
    // The dot file counts too: if it were passed over, its folder would not be empty and could not
    // be removed.
    for (const char* file : {"tree/1", "tree/a/2", "tree/a/b/3", "tree/a/b/c/4", "tree/a/b/c/.hidden"})
        Write_file(temp / file, "data");

    const std::string tree = temp / "tree";
    EXPECT_TRUE(CDirectory::rmdir_recursivly(tree.c_str()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_FALSE(CDirectory::rmdir_recursivly(tree.c_str()));

    // Backslashes name the same levels.
    fs::create_directories(temp / "other/x");
    Write_file(temp / "other/x/f", "data");
    const std::string other = temp / "other\\x\\";
    EXPECT_TRUE(CDirectory::rmdir_recursivly(other.c_str()));
    // Only the last level named is removed; its parent stays, though now empty.
    EXPECT_FALSE(fs::exists(temp / "other/x"));
    EXPECT_TRUE(fs::exists(temp / "other"));
}

TEST(Directory, RemoveDeletesLinksWithoutFollowingThem)
{
    CTempFolder temp;
    fs::create_directories(temp / "outside/inner");
    Write_file(temp / "outside/precious", "data");
    Write_file(temp / "outside/inner/precious", "data");
    Write_file(temp / "outside-file", "data");

    fs::create_directories(temp / "tree/sub");
    fs::create_directory_symlink(temp / "outside", temp / "tree/sub/to_dir");
    // A relative target is resolved from the folder holding the link, so from tree/sub this one
    // also reaches outside.
    fs::create_directory_symlink("../../outside", temp / "tree/sub/relative_to_dir");
    fs::create_symlink(temp / "outside-file", temp / "tree/to_file");
    // The target never exists, so a lookup that follows the link finds nothing, yet the entry must
    // go before tree can.
    fs::create_symlink(temp / "nowhere", temp / "tree/dangling");

    const std::string tree = temp / "tree";
    EXPECT_TRUE(CDirectory::rmdir_recursivly(tree.c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    for (const char* kept : {"outside/precious", "outside/inner/precious", "outside-file"})
        EXPECT_TRUE(fs::exists(temp / kept)) << kept;

    // A link named as the path itself goes; what it points to stays.
    for (const char* spelling : {"link", "link/"})
    {
        // Each pass needs the link made anew, since the previous one removed it. With a trailing
        // '/' the system would resolve the link to its target folder.
        fs::create_directory_symlink(temp / "outside", temp / "link");
        const std::string link = temp / spelling;
        EXPECT_TRUE(CDirectory::rmdir_recursivly(link.c_str())) << spelling;
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "link"))) << spelling;
        EXPECT_TRUE(fs::exists(temp / "outside/inner/precious")) << spelling;
    }
}

TEST(Directory, RemoveOfAFileIsRefusedAndLeavesIt)
{
    CTempFolder temp;
    const std::string file = temp / "file";
    Write_file(file, "data");
    EXPECT_FALSE(CDirectory::rmdir_recursivly(file.c_str()));
    EXPECT_TRUE(fs::exists(file));
}

TEST(Directory, RemoveStopsAtAFailureAndKeepsTheDirectory)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    CTempFolder temp;
    fs::create_directories(temp / "tree/locked");
    Write_file(temp / "tree/locked/stuck", "data");
    // Deleting an entry takes write permission on its folder. Reading and entering remain allowed,
    // so the failure comes at deleting stuck.
    fs::permissions(temp / "tree/locked", fs::perms::owner_read | fs::perms::owner_exec);

    const std::string tree = temp / "tree";
    EXPECT_FALSE(CDirectory::rmdir_recursivly(tree.c_str()));
    // Checked straight after the removal, because later calls may overwrite errno.
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(fs::exists(temp / "tree/locked/stuck"));
    // Until the write permission is back, the folder cannot be emptied.
    fs::permissions(temp / "tree/locked", fs::perms::owner_all);
}
