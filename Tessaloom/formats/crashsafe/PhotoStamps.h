// The photos of a run as they were when it started, for a commit to tell whether the file it
// finds at an output's name is one of them under another name: a hard link, a folder reached two
// ways, or on a card that folds case another spelling of the same name. Told by the photo's stamp
// (its size and modification time, and its device and inode number where the file system keeps
// one per file) and where the number tells nothing, by its bytes: never by a number alone, which
// a file system may give to each spelling of one name, or again to a new file once one is gone.
#pragma once

#include <sys/stat.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

class CPhotoStamps
{
public:
    // Stamps the photo as it is now; one that cannot be read is left out.
    void Insert(const std::string& path);

    // The photo the file at path is, or "" where it is none of them (or no plain file). Where
    // that cannot be told (the file cannot be read), the photo it may be.
    std::string Find(const std::string& path) const;

private:
    struct SPhoto
    {
        std::string path;
        struct stat status{};
        bool numbers_kept = false;
        // Taken at the first file that may be this photo.
        mutable bool digested = false;
        mutable bool readable = false;
        mutable std::array<unsigned char, 32> digest{};
    };
    // Whether the photo's bytes are those digested; under the lock.
    bool holds_bytes(const SPhoto& photo, const std::array<unsigned char, 32>& digest) const;

    std::vector<SPhoto> m_photos;
    mutable std::mutex m_digests;
};
