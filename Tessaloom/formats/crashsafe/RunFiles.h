// The files a run knows as its own: its photos as they were when it started, and each result
// as it wrote it. A commit asks it what the file it finds at a name it claimed is, for only an
// earlier output may be replaced there: never a photo of the run under another name or spelling
// (a hard link, a folder reached two ways, a card that folds case), nor another photo's result
// at a name that a folder's file system takes for the same (case folded, or NFC and NFD).
// A file is told by what it is, never by how a folder spells its name: a photo by its size and
// modification time, and its device and inode number where the file system keeps one per file,
// else its bytes; a result by its device and inode number where they are kept, else its size and
// bytes. A number alone never tells a photo: a file system gives it again to a new file once one
// is gone. Where it cannot be told (the file cannot be read), it is taken for the run's own.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "Tessaloom/formats/crashsafe/FileStamp.h"

enum class ERunFile
{
    none,    // none of the run's: an earlier output, or another program's file
    photo,   // a photo of the run (path)
    result,  // a result the run wrote (path: where it put it)
    unsure,  // it could not be read to tell; it may be the run's (path: which of its files)
};

struct SRunFileFound
{
    ERunFile kind = ERunFile::none;
    std::string path{};
};

class CRunFiles
{
public:
    // Stamps the photo as it is now; one that cannot be stamped is left out. Before the run's
    // jobs start.
    void Insert_photo(const std::string& path);
    // The result just put at path, holding the bytes digested; by a job, under the hold of its folder.
    void Insert_result(const std::string& path, const FDigest& digest);

    // What the file at path is of the run's; by any job.
    SRunFileFound Find(const std::string& path) const;

private:
    struct SPhoto
    {
        std::string path;
        struct stat status{};
        bool numbers_kept = false;
        // Taken at the first file that may be this photo.
        mutable bool digested = false;
        mutable bool readable = false;
        mutable FDigest digest{};
    };
    struct SResult
    {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        bool numbers_kept = false;
        FDigest digest{};
    };
    // Whether the photo's bytes are those digested; under the lock.
    bool holds_bytes(const SPhoto& photo, const FDigest& digest) const;

    std::vector<SPhoto> m_photos;
    std::vector<SResult> m_results;
    mutable std::mutex m_lock;
};
