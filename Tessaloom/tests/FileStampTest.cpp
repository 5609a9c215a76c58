// What tells the file a photo was read from apart from the same file written over since: on a
// file system with fine times, and on one that keeps whole seconds (an ext4 made with 128-byte
// inodes, loop-mounted in a mount namespace of the test's own).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/MountedDisk.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string jpeg_bytes(size_t columns, size_t rows)
{
    Magick::Image image = Make_test_image(columns, rows);
    Magick::Blob blob;
    image.magick("JPEG");
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// Writes the bytes over the file's own, as many as it holds; with keep_times puts its times
// back as they were, as copy and sync tools that keep times do.
bool rewrite_in_place(const std::string& path, const std::string& bytes, bool keep_times)
{
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat before{};
    bool done = file >= 0 && fstat(file, &before) == 0;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    done = done && pwrite(file, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
           (!keep_times || futimens(file, times) == 0);
    if (file >= 0)
        close(file);
    return done;
}

// The stamp the loader takes of the photo it reads, as a run that may delete it does.
SFileStamp read_stamp(const std::string& path)
{
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    loader.GetCore()->Set_source_may_go(true);
    Magick::Image image;
    loader.Load(image, path.c_str());
    EXPECT_GT(image.columns(), 0u) << path;
    return loader.GetCore()->Get_source_stamp();
}

struct SRewrite
{
    const char* name;
    bool keep_times;
};
const SRewrite rewrites[] = {{"plain rewrite", false}, {"rewrite keeping its times", true}};

// Rewrites the photo in place, the same size, and asks File_now; again where the rewrite
// fell into another second than the write before it, which whole seconds would tell.
void expect_rewrite_seen(const std::string& folder, const SRewrite& rewrite)
{
    SCOPED_TRACE(rewrite.name);
    const std::string path = folder + "/photo.jpg";
    const std::string bytes = jpeg_bytes(64, 48);
    std::string other = bytes;
    for (size_t i = other.size() / 3; i < other.size() / 2; ++i)
        other[i] = static_cast<char>(other[i] ^ 0x55);
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        write_bytes(path, bytes);
        struct stat before{}, after{};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        const SFileStamp stamp = read_stamp(path);
        ASSERT_TRUE(stamp.known);
        EXPECT_EQ(File_now(path, stamp), EFileNow::same);
        ASSERT_TRUE(rewrite_in_place(path, other, rewrite.keep_times));
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        if (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_ctim.tv_sec != before.st_ctim.tv_sec)
            continue;
        EXPECT_EQ(File_now(path, stamp), EFileNow::changed);
        return;
    }
    ADD_FAILURE() << "every rewrite fell into another second";
}
}

class FileStamp : public testing::Test
{
protected:
    void SetUp() override { Initialize_image_library(); }
    CTempFolder temp;
};

TEST_F(FileStamp, ASameSizeRewriteIsSeenOnAFileSystemWithFineTimes)
{
    for (const SRewrite& rewrite : rewrites)
        expect_rewrite_seen(temp.Path(), rewrite);
}

TEST_F(FileStamp, ASameSizeRewriteWithinTheSecondIsSeenOnAFileSystemWithWholeSeconds)
{
    const std::string reason = Run_on_mounted_disk(temp.Path(), {"mkfs.ext4", "-q", "-F", "-I", "128"},
                                                   [&](const std::string& folder) {
                                                       for (const SRewrite& rewrite : rewrites)
                                                           expect_rewrite_seen(folder, rewrite);
                                                   });
    if (!reason.empty())
        GTEST_SKIP() << reason;
}

// A link added or removed, or new permissions, move the change time but leave the bytes: the
// file is still the one read (a run that deletes one link of a photo must not take the other
// links of it, in the same run, for changed photos).
TEST_F(FileStamp, AFileWhoseLinksOrPermissionsChangedIsStillTheFileRead)
{
    const std::string path = temp / "photo.jpg", link = temp / "link.jpg";
    struct SChange
    {
        const char* name;
        std::function<bool()> change;
    };
    const SChange changes[] = {
        {"a link added", [&] { return ::link(path.c_str(), link.c_str()) == 0; }},
        {"a link removed", [&] { return unlink(link.c_str()) == 0; }},
        {"permissions changed", [&] { return chmod(path.c_str(), 0600) == 0; }},
    };
    write_bytes(path, jpeg_bytes(64, 48));
    for (const SChange& c : changes)
    {
        SCOPED_TRACE(c.name);
        const SFileStamp stamp = read_stamp(path);
        ASSERT_TRUE(c.change());
        EXPECT_EQ(File_now(path, stamp), EFileNow::same);
    }
}

// Only a source that may be deleted or replaced is hashed: previews and runs that keep their
// sources read each photo once.
TEST_F(FileStamp, OnlyALoadWhoseSourceMayGoTakesADigest)
{
    const std::string jpeg = temp / "photo.jpg";
    write_bytes(jpeg, jpeg_bytes(64, 48));
    for (bool may_go : {false, true})
    {
        SCOPED_TRACE(may_go ? "the source may go" : "the source stays");
        CImageLoader loader(new CImageLoaderCoreImageMagick);
        loader.GetCore()->Set_source_may_go(may_go);
        Magick::Image image;
        ASSERT_GT(loader.Load(image, jpeg.c_str()).columns(), 0u);
        const SFileStamp stamp = loader.GetCore()->Get_source_stamp();
        EXPECT_TRUE(stamp.known);
        EXPECT_EQ(stamp.digested, may_go);
    }
}
