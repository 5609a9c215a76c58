// The tests' own file systems: a card of each kind, mounted in a process of the test's own, and
// flock with NFS's rule in a process preloaded with the shim.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Tessaloom/tests/MountedCard.h"
#include "Tessaloom/tests/OwnMounts.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
std::vector<ECardKind> every_card_kind()
{
    std::vector<ECardKind> kinds;
    for (const SCardKind& kind : Card_kinds())
        kinds.push_back(kind.kind);
    return kinds;
}
}

class MountedCardKind : public testing::TestWithParam<ECardKind>
{
};

// What a test writes stays across a remount and is seen by every thread of its process; the
// other spelling of a name finds the file just where the kind says it folds case.
TEST_P(MountedCardKind, KeepsAFileAcrossARemountAndFoldsCaseAsItsKindSays)
{
    if (Rerun_with_own_mounts())
        return;
    CTempFolder work;
    CMountedCard card(GetParam(), work.Path());
    const std::string reason = card.Mount();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string photo = card.Folder() + "/IMG_0001.JPG";
    Write_file(photo, "photo");
    struct stat other;
    EXPECT_EQ(stat((card.Folder() + "/img_0001.jpg").c_str(), &other) == 0, card.Folds_case());
    ASSERT_EQ(card.Remount(), "");
    std::string seen;
    std::thread([&] { seen = Read_file(photo); }).join();
    EXPECT_EQ(seen, "photo");
    EXPECT_EQ(card.Unmount(), "");
}

// A card that cannot be had for a want of this machine's skips its test: here a program missing
// from PATH. One whose image has no file system on it, with all the card needs present, fails it.
TEST_P(MountedCardKind, SkipsOnlyWhereTheMachineLacksWhatTheCardNeeds)
{
    if (Rerun_with_own_mounts())
        return;
    CTempFolder work;
    CMountedCard card(GetParam(), work.Path());
    const std::string reason = card.Mount();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_EQ(card.Unmount(), "");
    struct stat image;
    ASSERT_EQ(stat(card.Image().c_str(), &image), 0);
    // Nothing but zeros on the image; a backing folder gone.
    if (S_ISDIR(image.st_mode))
        ASSERT_EQ(rmdir(card.Image().c_str()), 0);
    else
        ASSERT_TRUE(truncate(card.Image().c_str(), 0) == 0 && truncate(card.Image().c_str(), image.st_size) == 0);
    const SCardMount blank = card.Try_mount();
    EXPECT_EQ(blank.status, ECardMount::failed) << blank.reason;
    EXPECT_NONFATAL_FAILURE(card.Mount(), std::string("the ") + card.Kind().name + " card did not mount");

    if (card.Kind().mkfs.empty())
        return;
    CTempFolder other_work, no_programs;
    CMountedCard other(GetParam(), other_work.Path());
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", no_programs.Path().c_str(), 1);
    const SCardMount missing = other.Try_mount();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(missing.status, ECardMount::unavailable) << missing.reason;
    EXPECT_NE(missing.reason.find(card.Kind().mkfs.front()), std::string::npos) << missing.reason;
}

INSTANTIATE_TEST_SUITE_P(, MountedCardKind, testing::ValuesIn(every_card_kind()),
                         [](const testing::TestParamInfo<ECardKind>& info) { return Card_kind(info.param).name; });

// A regular file locks only with the access NFS asks of its lock, a folder with any.
TEST(NfsFlockShim, LocksARegularFileOnlyForTheAccessNfsAsksAndAFolderWithAny)
{
    if (Rerun_with_own_mounts({{"LD_PRELOAD", TESSALOOM_NFS_FLOCK_SHIM}}))
        return;
    CTempFolder work;
    const std::string file = work / "lock";
    Write_file(file, "");
    const struct
    {
        const char* name;
        const std::string& path;
        int access, operation, error;
    } cases[] = {
        {"exclusive, read only", file, O_RDONLY, LOCK_EX, EBADF},
        {"exclusive, write only", file, O_WRONLY, LOCK_EX, 0},
        {"exclusive, read and write", file, O_RDWR, LOCK_EX, 0},
        {"shared, write only", file, O_WRONLY, LOCK_SH, EBADF},
        {"shared, read only", file, O_RDONLY, LOCK_SH, 0},
        {"unlocked, read only", file, O_RDONLY, LOCK_UN, 0},
        {"a folder, exclusive, read only", work.Path(), O_RDONLY | O_DIRECTORY, LOCK_EX, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int descriptor = open(c.path.c_str(), c.access | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(flock(descriptor, c.operation | LOCK_NB) == 0 ? 0 : errno, c.error);
        close(descriptor);
    }
}
