// The tests' own file systems: a card of each kind, mounted in a process of the test's own (the
// casefold card folding names as it should, a card root mounted for everyone), and flock with
// NFS's rule in a process preloaded with the shim.
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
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
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// 0 where the call succeeded, else errno.
int error_of(int result)
{
    return result == 0 ? 0 : errno;
}

constexpr uid_t other_user = 65534;  // nobody

// Writes the text to the file opened with the flags given: 0 or errno. Plain system calls only.
int write_to(const char* path, int flags, const char* text)
{
    const int file = open(path, O_WRONLY | O_CLOEXEC | flags, 0644);
    if (file < 0)
        return errno;
    const ssize_t size = static_cast<ssize_t>(std::strlen(text));
    const ssize_t written = write(file, text, static_cast<size_t>(size));
    int error = written == size ? 0 : written < 0 ? errno : EIO;
    if (close(file) != 0 && error == 0)
        error = errno;
    return error;
}

// The errors (0 for none) of the steps, taken in turn by a child process of another user that
// has none of this one's groups; -1 for a step not taken.
std::vector<int> errors_as_other_user(const std::vector<std::function<int()>>& steps)
{
    std::vector<int> errors(steps.size(), -1);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errors;
    const pid_t child = fork();
    if (child == 0)
    {
        // This process has threads: only plain system calls, in the steps too.
        close(report[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(other_user, other_user, other_user) != 0 ||
            setresuid(other_user, other_user, other_user) != 0)
            _exit(1);
        for (const std::function<int()>& step : steps)
        {
            const int error = step();
            if (write(report[1], &error, sizeof error) != sizeof error)
                _exit(1);
        }
        _exit(0);
    }
    close(report[1]);
    for (size_t n = 0; child > 0 && n < steps.size(); ++n)
        if (read(report[0], &errors[n], sizeof errors[n]) != sizeof errors[n])
            break;
    close(report[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return errors;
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

class CardForEveryone : public testing::TestWithParam<ECardKind>
{
};

// A card that root mounted for everyone shows every file, another user's too, as root's with mode
// 0777; and another user, refused where a folder of root's is not theirs to write, creates,
// writes, renames and removes files there.
TEST_P(CardForEveryone, ShowsFilesAsRootsWithMode0777AndLetsAnotherUserWrite)
{
    if (Rerun_with_own_mounts())
        return;
    CTempFolder work;
    ASSERT_EQ(chmod(work.Path().c_str(), 0755), 0);
    CMountedCard card(GetParam(), work.Path(), ECardAccess::everyone);
    const std::string reason = card.Mount();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string folder = card.Folder() + "/DCIM", photo = folder + "/IMG_0001.JPG";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(write_to(photo.c_str(), O_CREAT | O_EXCL, "root's"), 0);
    const std::string not_theirs = work / "not theirs", made = folder + "/made.jpg",
                      renamed = folder + "/IMG_0002.JPG", gone = folder + "/gone.jpg";
    const struct
    {
        const char* what;
        std::function<int()> step;
        int error;
    } steps[] = {
        {"create in root's own folder", [&] { return write_to(not_theirs.c_str(), O_CREAT | O_EXCL, "x"); }, EACCES},
        {"create", [&] { return write_to(made.c_str(), O_CREAT | O_EXCL, "another's"); }, 0},
        {"rename", [&] { return error_of(rename(made.c_str(), renamed.c_str())); }, 0},
        {"write root's", [&] { return write_to(photo.c_str(), O_TRUNC, "written by another"); }, 0},
        {"create another", [&] { return write_to(gone.c_str(), O_CREAT | O_EXCL, "gone"); }, 0},
        {"remove", [&] { return error_of(unlink(gone.c_str())); }, 0},
    };
    std::vector<std::function<int()>> taken;
    for (const auto& step : steps)
        taken.push_back(step.step);
    const std::vector<int> errors = errors_as_other_user(taken);
    for (size_t n = 0; n < errors.size(); ++n)
        EXPECT_EQ(errors[n], steps[n].error) << steps[n].what << ": " << std::strerror(errors[n]);

    for (const std::string& path : {card.Folder(), folder, photo, renamed})
    {
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_uid, 0u) << path;
        EXPECT_EQ(status.st_mode & 07777, 0777u) << path;
    }
    EXPECT_EQ(Read_file(photo), "written by another");
    EXPECT_EQ(Read_file(renamed), "another's");
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
    EXPECT_EQ(card.Unmount(), "");
}

INSTANTIATE_TEST_SUITE_P(, CardForEveryone,
                         testing::ValuesIn(Card_kinds_where([](const SCardKind& kind) { return kind.for_everyone != nullptr; })),
                         Card_test_name);

INSTANTIATE_TEST_SUITE_P(, MountedCardKind, testing::ValuesIn(Card_kinds_where()), Card_test_name);

// The casefold card finds an entry by any name that folds as its own, through folders too; keeps
// the spelling it was made with; refuses to make a name of the same folding again; and gives
// each spelling a number of its own. A rename to another spelling of an entry's own name respells
// it, and a rename that may not replace finds no free name where the name folds as an entry's.
TEST(CasefoldCard, FindsAnEntryByEveryNameThatFoldsAsItsOwnAndKeepsItsSpelling)
{
    if (Rerun_with_own_mounts())
        return;
    CTempFolder work;
    CMountedCard card(ECardKind::casefold_fuse, work.Path());
    const std::string reason = card.Mount();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string made_in = card.Folder() + "/DCIM", other_in = card.Folder() + "/dcim";
    ASSERT_EQ(mkdir(made_in.c_str(), 0755), 0);
    EXPECT_EQ(error_of(mkdir(other_in.c_str(), 0755)), EEXIST);
    const struct
    {
        const char *made, *other;
        bool same;
    } cases[] = {
        {"Caf\u00e9.jpg", "Cafe\u0301.jpg", true},        // NFC, NFD
        {"RE\u0301SUME\u0301.JPG", "r\u00e9sum\u00e9.jpg", true},  // NFD, NFC in the other case
        {"STRASSE.jpg", "stra\u00dfe.jpg", true},          // full folding: ß is ss
        {"Ma\u00df.jpg", "MASS.JPG", true},
        {"\u212a.jpg", "k.jpg", true},                     // the Kelvin sign
        {"Cafe.png", "Caf\u00e9.PNG", false},             // an accent is no case
        {"I.jpg", "\u0131.jpg", false},                   // dotless i is no i
    };
    std::set<std::string> made;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.made) + " and " + c.other);
        const std::string path = made_in + "/" + c.made, other = other_in + "/" + c.other;
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << strerror(errno);
        EXPECT_EQ(write(file, c.made, std::strlen(c.made)), static_cast<ssize_t>(std::strlen(c.made)));
        close(file);
        made.insert(c.made);
        struct stat first, second;
        ASSERT_EQ(stat(path.c_str(), &first), 0);
        EXPECT_EQ(stat(other.c_str(), &second) == 0, c.same);
        if (!c.same)
            continue;
        EXPECT_EQ(Read_file(other), c.made);
        EXPECT_NE(first.st_ino, second.st_ino);
        EXPECT_EQ(open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(names_in(made_in), made);

    EXPECT_EQ(error_of(renameat2(AT_FDCWD, (made_in + "/Cafe.png").c_str(), AT_FDCWD,
                                 (other_in + "/stra\u00dfe.jpg").c_str(), RENAME_NOREPLACE)),
              EEXIST);
    ASSERT_EQ(rename((made_in + "/STRASSE.jpg").c_str(), (other_in + "/Strasse.jpg").c_str()), 0);
    made.erase("STRASSE.jpg");
    made.insert("Strasse.jpg");
    EXPECT_EQ(names_in(made_in), made);
    EXPECT_EQ(Read_file(made_in + "/stra\u00dfe.jpg"), "STRASSE.jpg");
    EXPECT_EQ(card.Unmount(), "");
}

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
