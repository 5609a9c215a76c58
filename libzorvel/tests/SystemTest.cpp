/*
 * Checks the program's own path, file name and folder, comparing them with each other and with
 * what the kernel reports.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "libzorvel/Utilities/System.h"
#include "libzorvel/tests/TempFolder.h"

namespace fs = std::filesystem;

TEST(System, ExecutablePathNamesThisTestProgramNotTheLibrary)
{
    const std::string path = CSystem::Get_executable_filepath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(CSystem::Get_executable_filename(), "zorvel_tests");
    // Compares the files themselves and not the path texts.
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

TEST(System, WorkingDirectoryIsTheExecutablesFolderNotTheCurrentDirectory)
{
    CTempFolder temp;
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process, so it is put back before the first check
    // can fail.
    fs::current_path(temp.Path());
    const std::string folder = CSystem::GetWorkingDirectory();
    fs::current_path(before);

    EXPECT_EQ(folder + "/" + CSystem::Get_executable_filename(), CSystem::Get_executable_filepath());
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::equivalent(folder, temp.Path()));
}
