/*
 * Checks the helpers for paths, letter case, packed colours, user folders, file replacement,
 * memory limits and file kinds by calling them and comparing what they return or leave on disk.
 * The pure ones run through small tables or single values. Those that touch the file system work
 * in a temporary folder made by the test itself, so the tests can run in any order. The control
 * group test goes further and builds a small imitation of the system's group tree, then changes it
 * step by step, so its later checks depend on the files written earlier. The folder test sets
 * environment variables, which belong to the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <Magick++/Color.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/formats/Utility.h"
#include "libzorvel/Utilities/CharsetUtil.h"
#include "libzorvel/Utilities/System.h"
#include "libzorvel/tests/TempFolder.h"

TEST(Utility, DirectoryIsEverythingBeforeTheLaterSeparatorOfEitherKind)
{
    const struct
    {
        const char* path;
        const char* directory;
    } cases[] = {
        {"C:\\a\\b.jpg", "C:\\a"}, {"/x/y", "/x"}, {"b.jpg", ""}, {"C:/a\\b/c.jpg", "C:/a\\b"}, {"/a/b/", "/a/b"},
    };
    // With both separators in a path the later one decides, and earlier ones stay as written:
    // "C:/a\b/c.jpg" gives "C:/a\b". A path ending in a separator loses just that, and one without
    // any gives an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(Get_directory(c.path), c.directory) << c.path;
}

TEST(Utility, ExtensionComesFromTheFileNameNeverFromAFolder)
{
    const struct
    {
        const char* path;
        const char* extension;
    } cases[] = {
        {"C:\\a\\b.JPG", "JPG"},      {"C:\\my.photos\\img", ""}, {"/x.y/z.tar.gz", "gz"},
        {"noext", ""},                {"a/b.", ""},               {"dir.d/photo.Nef", "Nef"},
    };
    // A dot counts if it comes after the last separator, which is why "my.photos\img" has no
    // extension. The last such dot wins, a trailing dot gives an empty result, and the letter case
    // is kept.
    for (const auto& c : cases)
        EXPECT_EQ(Get_extension(c.path), c.extension) << c.path;
}

TEST(Utility, CaseChangesAsciiLettersAndKeepsMultibyteTextIntact)
{
    CCharsetUtil::Instance().Get_current_charset();  // takes the user's locale, as start-up does
    EXPECT_EQ(To_lower("IMG_0001.JPG"), "img_0001.jpg");
    EXPECT_EQ(To_upper("img_0001.jpg"), "IMG_0001.JPG");
    // Lower-casing "Ä" would turn its second byte from 0x84 into 0xA4; here just the ASCII "B" may
    // change.
    EXPECT_EQ(To_lower("\xC3\x84-B"), "\xC3\x84-b");  // "Ä-B" in UTF-8: its bytes stay as they are
}

TEST(Utility, PackedColourBecomesSixteenBitChannelsWithOpacity)
{
    // From the lowest byte up, the value holds red, green, blue and opacity. An 8-bit channel
    // widens by repeating its byte: 0xBB * 257 = 0xBBBB.
    const Magick::Color light_blue = Color_from_rgba(0xFFBBBB);
    EXPECT_EQ(light_blue.redQuantum(), 0xBBBB);
    EXPECT_EQ(light_blue.greenQuantum(), 0xBBBB);
    EXPECT_EQ(light_blue.blueQuantum(), 0xFFFF);
    EXPECT_EQ(light_blue.alphaQuantum(), 0);  // Magick++ 6 names the opacity "alpha"

    const Magick::Color half_black = Color_from_rgba(0x80000000);
    EXPECT_EQ(half_black.redQuantum(), 0);
    EXPECT_EQ(half_black.blueQuantum(), 0);
    // The top byte 0x80 is the opacity, where 0 is opaque, so this black is about half
    // transparent.
    EXPECT_EQ(half_black.alphaQuantum(), 0x8080);
}

TEST(Utility, EightBitSamplesSurviveTheQuantumRangeBothWays)
{
    // The counter is wider than a byte on purpose: an unsigned char would wrap from 255 to 0 and
    // the loop would not end.
    for (unsigned value = 0; value <= 255; ++value)
        EXPECT_EQ(Scale_quantum_to_char(Scale_char_to_quantum(static_cast<unsigned char>(value))), value);
    EXPECT_EQ(Scale_char_to_quantum(255), 65535);
    // 0x8000 is 32768, and 32768 / 257 is about 127.5020, so 128 is the nearest 8-bit value.
    EXPECT_EQ(Scale_quantum_to_char(0x8000), 128);
}

TEST(Utility, FoldersComeFromTheUsersHomeAndAreCreated)
{
    // Either variable, if set on the machine, could lead the lookup away from the temporary home
    // set below.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        unsetenv(variable);
    CTempFolder home;
    setenv("HOME", home.Path().c_str(), 1);
    const std::string app_data = Get_app_data_folder();
    EXPECT_EQ(app_data, home / ".local/share/Tessaloom");
    EXPECT_TRUE(std::filesystem::is_directory(app_data));
    EXPECT_EQ(Get_app_data_folder(), app_data);  // an existing folder is found again
    const std::string pictures = Get_my_pictures_folder();
    EXPECT_EQ(pictures, home / "Pictures");
    EXPECT_TRUE(std::filesystem::is_directory(pictures));

    // A home that is a file holds no folders: the executable's folder, and no pictures.
    Write_file(home / "file", "");
    // HOME now names a plain file, so no folder can be created beneath it and both functions must
    // fall back.
    setenv("HOME", (home / "file").c_str(), 1);
    EXPECT_EQ(Get_app_data_folder(), CSystem::GetWorkingDirectory());
    EXPECT_EQ(Get_my_pictures_folder(), "");
}

TEST(Utility, AFileOfAnyNameTheFileSystemTakesIsReplacedWholeKeepingItsMode)
{
    CTempFolder folder;
    // 255 bytes: the longest name there is; the temporary beside it must not be longer.
    std::string name(251, 'p');
    name += ".qzf";
    const std::string path = folder / name;
    ASSERT_TRUE(Write_file_replacing(path, "first", 5));
    // Sets the mode between the two writes, so the second one has to carry it over to the new
    // contents.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(Write_file_replacing(path, "second", 6));
    EXPECT_EQ(Read_file(path), "second");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The default-constructed iterator marks the end, so the distance is the number of entries:
    // the target alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1) << "no temporary left";
    // One byte over the limit, so the write must fail, and the folder must still hold its single
    // file afterwards.
    EXPECT_FALSE(Write_file_replacing(folder / (std::string(256, 'p')), "x", 1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1) << "no temporary left";
}

TEST(Utility, TheMemoryLimitIsTheLowestOfTheProcesssOwnControlGroupAndThoseAboveIt)
{
    CTempFolder root;
    auto write = [&](const std::string& file, const std::string& text) {
        // Creates the parent folders first, so a group can be written at any depth.
        std::filesystem::create_directories(std::filesystem::path(root / file).parent_path());
        Write_file(root / file, text);
    };
    // Version 2: the process's own group sets 512 MiB, its parent none, the root 8 GiB.
    write("memory.max", "8589934592\n");
    write("user.slice/memory.max", "max\n");
    write("user.slice/app.scope/memory.max", "536870912\n");
    // In the group list a version 2 line has hierarchy 0 and no controller names; its path is
    // taken below the mount point.
    write("groups-v2", "0::/user.slice/app.scope\n");
    EXPECT_EQ(Control_group_memory_limit(root / "groups-v2", root.Path()), 536870912u);

    // A parent's lower limit holds for the groups below it.
    write("user.slice/memory.max", "268435456\n");
    // 268435456 is 256 MiB, now lower than the 512 MiB still set on the group itself.
    EXPECT_EQ(Control_group_memory_limit(root / "groups-v2", root.Path()), 268435456u);

    // Version 1's memory hierarchy, beside version 2 mounted at "unified" with no limit.
    write("memory/batch/job/memory.limit_in_bytes", "1073741824\n");
    // The kernel's way of saying "no limit" in version 1: 2^63 less one 4096-byte page.
    write("memory/memory.limit_in_bytes", "9223372036854771712\n");
    write("groups-v1", "12:pids:/batch/job\n4:memory:/batch/job\n0::/batch/job\n");
    // The "memory" line leads to the 1 GiB file. The "batch" level has no limit file at all, which
    // must not stop the search or count as a limit.
    EXPECT_EQ(Control_group_memory_limit(root / "groups-v1", root.Path()), 1073741824u);

    // No limit anywhere, or no list of groups.
    write("groups-none", "0::/elsewhere\n");
    // The 8 GiB root limit from the first step would otherwise still apply to any group below it.
    std::filesystem::remove(root / "memory.max");
    EXPECT_EQ(Control_group_memory_limit(root / "groups-none", root.Path()), 0u);
    EXPECT_EQ(Control_group_memory_limit(root / "missing", root.Path()), 0u);
}

TEST(Utility, OnlyPlainFilesAndLinksToThemAreFilesAPhotoCanBeReadFrom)
{
    CTempFolder folder;
    Write_file(folder / "a.jpg", "x");
    std::filesystem::create_symlink(folder / "a.jpg", folder / "link.jpg");
    // The target is not created, so the link exists but leads nowhere.
    std::filesystem::create_symlink(folder / "gone.jpg", folder / "dangling.jpg");
    std::filesystem::create_directory(folder / "folder.jpg");
    EXPECT_TRUE(Is_regular_file(folder / "a.jpg"));
    EXPECT_TRUE(Is_regular_file(folder / "link.jpg"));
    EXPECT_FALSE(Is_regular_file(folder / "dangling.jpg"));
    EXPECT_FALSE(Is_regular_file(folder / "folder.jpg"));
    // It exists and can be opened, but it is a character device, not a file with contents of its
    // own.
    EXPECT_FALSE(Is_regular_file("/dev/null"));
}
