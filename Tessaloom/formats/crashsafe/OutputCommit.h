// A photo's result put in the place of its output, and its source settled: the one way every
// output goes, one file or several. The result is written in full into a temporary folder beside
// the output; then each file takes its final name, the main file last. From its first rename to
// its last (from the temporary folder's making where a folder's spellings lock apart) the commit
// holds the output's folder, and the source's where the source goes (CFolderHold): no other
// commit or clean-up changes a name there meanwhile. Whatever had that name is
// moved aside first, into a folder beside it whose name says so (MovedAside.h), so that a failure
// puts every earlier file back, and it goes once every file is in place; but only an earlier
// output: a photo or a result of the run found at the name, told by what it is (RunFiles.h), stays,
// and the run names its result anew. A source that goes is moved aside under its own name before
// any file takes a name, only while it is the file that was read, and deleted only once every
// file of its result is at its name, as the file system lets that be told (by the file where it
// keeps numbers, else by what it holds); otherwise it goes back. A run that ends early leaves
// nothing of the user's out of sight: what is aside is found by its name, and put back by the
// next run into its folder (AbandonedFiles.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Tessaloom/formats/ImageError.h"
#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/formats/crashsafe/KeptFile.h"
#include "Tessaloom/formats/crashsafe/MovedAside.h"
#include "Tessaloom/formats/crashsafe/RunFiles.h"

namespace Magick
{
class Blob;
class Image;
}

class CTemporaryFolder;

struct SOutputPlan
{
    std::string path;    // the output: its main file's path
    std::string source;  // the photo's source
    SFileStamp read;     // the source as it was read
    bool source_goes = false;  // the source is deleted once the output is in place
    bool keep_dates = false;   // the output's files take the source's times and permissions
    // The run's photos and results, none of which an output file replaces; the output joins its
    // results once in place.
    CRunFiles* files = nullptr;  // not owned
    // What runs that ended early left in the output's folder is settled first (AbandonedFiles.h).
    bool settle_folder = false;
    SHoldWait wait{};  // for a folder another run holds
};

enum class EOutputEnd
{
    written,          // the output is in place, the source settled as planned
    source_changed,   // the source is not the file read: it is kept as it is, and the output is in
                      // place only where its names were free
    done_by_another,  // the source's name holds this very result: another run did the photo's work
    failed,           // nothing of the output took its place, and every file there before is as it was
    cancelled,        // the wait for a folder was cancelled: nothing done
    run_file_at_name, // a file of the run (found) lies at a name of the output (at): nothing took its place
};

struct SOutputResult
{
    EOutputEnd end = EOutputEnd::failed;
    SImageError error{};             // why it failed, where known
    std::vector<SKeptFile> kept{};   // files left elsewhere than where they belong, or put back
    SRunFileFound found{};           // run_file_at_name: what was found
    std::string at{};                // run_file_at_name: the name it was found at
};

class COutputCommit
{
public:
    explicit COutputCommit(SOutputPlan plan);
    ~COutputCommit();
    COutputCommit(const COutputCommit&) = delete;
    COutputCommit& operator=(const COutputCommit&) = delete;

    // The files an output of that path is written as: the path, and for a format written as
    // several files the others beside it; the main file first.
    static std::vector<std::string> Files(const std::string& path);

    // Writes the image as the plan's output and settles its source; once. Changes the image's
    // own name and format, not its pixels.
    SOutputResult Write(Magick::Image& image);

private:
    struct SPlaced;
    enum class EPlace;

    SOutputResult commit(Magick::Image& image);
    // Writes the output's files into the temporary folder: the bytes given as its one file, else
    // the image as the several files of its format; digests: of the files' bytes, where known.
    SImageError write_files(Magick::Image& image, const Magick::Blob* bytes, const std::vector<FDigest>& digests);
    // Holds the output's folder, and the source's where the source goes; 0 or errno, and the
    // folder that could not be held.
    int hold_folders(std::string& folder);
    // Moves the source aside to go, where it is still the file that was read.
    void move_source_aside();
    // Whether the source's name holds a file of this very result, or the same picture encoded
    // again where bytes are given.
    bool source_name_holds_result(const Magick::Blob* bytes) const;
    EPlace place(size_t file);
    void roll_back();
    void settle_source();
    // The file aside could not go back: it stays beside its name, and the result says where.
    void keep(CMovedAside& aside);

    SOutputPlan m_plan;
    std::vector<std::string> m_finals;       // the output's files
    std::vector<std::string> m_temporaries;  // the same names in the temporary folder
    std::unique_ptr<CTemporaryFolder> m_folder;
    std::vector<SPlaced> m_placed;           // in the order they took their places
    CMovedAside m_source;                    // the source while it is aside to go
    bool m_source_stays = false;             // the source was to go and could not be moved
    bool m_source_changed = false;           // the source is another file than the one read
    std::vector<SKeptFile> m_kept;
    std::vector<CFolderHold> m_holds;
    SRunFileFound m_found;                   // what a place found at its name
    std::string m_found_at;
    SImageError m_error;                     // of the last step that failed
};
