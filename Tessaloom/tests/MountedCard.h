// Cards of real file system kinds for tests: an image file in a work folder with a file system
// of the kind on it, mounted at work/card in the calling process's mount namespace, which must
// be one of the test's own (Rerun_with_own_mounts). A card can be mounted again, which starts
// its driver's caches, and a FUSE driver's inode numbers, afresh.
#pragma once

#include <sys/types.h>

#include <iosfwd>
#include <string>
#include <vector>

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
};

// How a kind of card is made and mounted.
struct SCardKind
{
    ECardKind kind;
    const char* name;  // fit for a test's name
    long megabytes;    // of its image, a sparse file: what its mkfs takes at least
    std::vector<const char*> mkfs;  // the program and its arguments before the image's path
    const char* kernel;  // the kernel's file system type, or null where a FUSE driver serves it
    // The FUSE driver, staying in the foreground, and its arguments before the image (or its loop
    // device) and the folder.
    std::vector<const char*> driver;
    bool loop_device;  // mounted from a loop device over the image, not from the image itself
    bool folds_case;   // IMG_0001.JPG and img_0001.jpg name one file
};

const std::vector<SCardKind>& Card_kinds();
const SCardKind& Card_kind(ECardKind kind);
// Names the kind where Google Test prints a parameter.
void PrintTo(ECardKind kind, std::ostream* out);

class CMountedCard
{
public:
    // The card's image and folder go in the work folder, which must outlive the card.
    CMountedCard(ECardKind kind, const std::string& work);
    ~CMountedCard();
    CMountedCard(const CMountedCard&) = delete;
    CMountedCard& operator=(const CMountedCard&) = delete;

    // Makes the file system on the first call; then mounts the card at Folder() and waits until
    // it is there: "" or why it cannot be had here (a program or the kernel's driver missing,
    // not root, no loop device...). A FUSE driver ends with the thread that mounted its card.
    std::string Mount();
    // Unmounts the card and waits until its FUSE driver has ended, having written all: "" or
    // what went wrong.
    std::string Unmount();
    std::string Remount();

    const std::string& Folder() const { return m_folder; }
    const std::string& Image() const { return m_image; }
    const SCardKind& Kind() const { return m_kind; }
    bool Folds_case() const { return m_kind.folds_case; }

private:
    std::string make();
    std::string attach_loop_device();
    std::string start_driver(const std::string& source);
    std::string mount_in_kernel(const std::string& source);

    const SCardKind& m_kind;
    std::string m_image, m_folder, m_driver_log;
    bool m_made = false, m_mounted = false;
    // The loop device the image is on while mounted; it goes when the last descriptor of it closes.
    int m_loop = -1;
    std::string m_loop_path;
    pid_t m_driver = -1;
    int m_driver_end = -1;  // readable once the driver has ended
};
