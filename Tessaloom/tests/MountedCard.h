// Cards of real file system kinds for tests: an image file in a work folder with a file system
// of the kind on it (or a backing folder that a FUSE driver of the tests' serves), mounted at
// work/card in the calling process's mount namespace, which must be one of the test's own (Rerun_with_own_mounts). A card can be mounted again, which starts
// its driver's caches, and a FUSE driver's inode numbers, afresh.
#pragma once

#include <sys/types.h>

#include <iosfwd>
#include <string>
#include <vector>

#include <gtest/gtest.h>

enum class ECardKind
{
    ext4,
    btrfs,
    xfs,
    exfat_fuse,  // exfat-fuse's driver
    fat32_fuse,  // fusefat's driver
    ntfs_3g,
    vfat,   // the kernel's own
    exfat,  // the kernel's own
    // The tests' own FUSE file system (tessaloom_casefold_fs) over a backing folder, whose folders fold names as casefold
    // folders of ext4, f2fs and tmpfs do, and shares served from macOS: NFD and full case folding
    // (Café in NFC and NFD, STRASSE and straße, the Kelvin sign and k are one name), each entry
    // keeping the spelling it was made with. Each spelling has an inode number of its own.
    casefold_fuse,
};

// How a kind of card is made and mounted.
struct SCardKind
{
    ECardKind kind;
    const char* name;  // fit for a test's name
    long megabytes;    // of its image, a sparse file: what its mkfs takes at least
    // The program and its arguments before the image's path; none where a backing folder is the
    // card's image.
    std::vector<const char*> mkfs;
    const char* kernel;  // the kernel's file system type, or null where a FUSE driver serves it
    // The FUSE driver, staying in the foreground, and its arguments before the image (or its loop
    // device) and the folder.
    std::vector<const char*> driver;
    bool loop_device;  // mounted from a loop device over the image, not from the image itself
    bool folds_case;   // IMG_0001.JPG and img_0001.jpg name one file
    // The options of its mount for everyone (ECardAccess::everyone): the kernel's data, or what
    // follows the driver's -o. Null where the kind has none.
    const char* for_everyone = nullptr;
};

const std::vector<SCardKind>& Card_kinds();
const SCardKind& Card_kind(ECardKind kind);
// Names the kind where Google Test prints a parameter.
void PrintTo(ECardKind kind, std::ostream* out);
// The kinds a parameterised test runs on: those the function takes, every kind where none.
std::vector<ECardKind> Card_kinds_where(bool (*wanted)(const SCardKind& kind) = nullptr);
// Names a parameterised test by its kind.
std::string Card_test_name(const testing::TestParamInfo<ECardKind>& info);

// Who may write to a card's files.
enum class ECardAccess
{
    owner,  // as the kind mounts by default
    // As root mounts a card for all users: umask=0 and no uid= for exFAT and FAT, ntfs-3g with
    // no options, and allow_other for a FUSE driver. The work folder must let the other users
    // through to the card. Seen with the drivers: on exfat_fuse, fat32_fuse and ntfs_3g every file
    // and folder, those another user made too, shows root as its owner and mode 0777, and another
    // user creates, writes, renames and removes files there. exfat-fuse and ntfs-3g started by
    // root show the same without these options (they add allow_other themselves); fusefat
    // without them shows mode 0700 and lets no other user in. The kernel's vfat and exfat are
    // mounted with umask=0 alone; not seen here, whose kernel has neither.
    everyone,
};

// What came of mounting a card.
enum class ECardMount
{
    mounted,
    // This machine lacks what the card needs: root, /dev/fuse, loop devices, the kernel's file
    // system, a program. The test skips, saying what.
    unavailable,
    // Anything else (mkfs failed, the driver or mount(2) refused the card): the test fails.
    failed,
};

struct SCardMount
{
    ECardMount status;
    std::string reason;  // why it is not mounted
};

class CMountedCard
{
public:
    // The card's image and folder go in the work folder, which must outlive the card.
    CMountedCard(ECardKind kind, const std::string& work, ECardAccess access = ECardAccess::owner);
    ~CMountedCard();
    CMountedCard(const CMountedCard&) = delete;
    CMountedCard& operator=(const CMountedCard&) = delete;

    // Makes the file system on the first call; then mounts the card at Folder() and waits until
    // it is there: "" or why not. Where the reason is not a want of this machine's it also fails
    // the running test, so that a test reads
    //     const std::string reason = card.Mount();
    //     if (!reason.empty())
    //         GTEST_SKIP() << reason;
    // and skips only where it cannot be had here: a failure stays a failure after a skip.
    // A FUSE driver ends with the thread that mounted its card.
    std::string Mount();
    // Mount without a word to the test: what came of it.
    SCardMount Try_mount();
    // Unmounts the card and waits until its FUSE driver has ended, having written all: "" or
    // what went wrong.
    std::string Unmount();
    // "" or why the card, mounted before, is not mounted again.
    std::string Remount();

    const std::string& Folder() const { return m_folder; }
    // The image file, or the backing folder of a kind that has one.
    const std::string& Image() const { return m_image; }
    const SCardKind& Kind() const { return m_kind; }
    bool Folds_case() const { return m_kind.folds_case; }

private:
    SCardMount make();
    SCardMount attach_loop_device();
    SCardMount start_driver(const std::string& source);
    SCardMount mount_in_kernel(const std::string& source);

    const SCardKind& m_kind;
    const ECardAccess m_access;
    std::string m_image, m_folder, m_driver_log;
    bool m_made = false, m_mounted = false;
    // The loop device the image is on while mounted; it goes when the last descriptor of it closes.
    int m_loop = -1;
    std::string m_loop_path;
    pid_t m_driver = -1;
    int m_driver_end = -1;  // readable once the driver has ended
};
