// A photo's result put in the place of its output, and its source settled: the one way every
// output goes, one file or several. The result is written in full into a temporary folder
// beside the output; then each file takes its final name, the main file last. Whatever had that
// name is moved aside first, into a folder beside it whose name says so (MovedAside.h), so that
// a failure puts every earlier file back, and it goes once every file is in place; but never a
// photo of the run under another name or spelling (PhotoStamps.h): the run then names its result
// anew. Where a file takes the source's own name, or the source is deleted, only the file that
// was read goes, and only while its result is at its name: checked against its stamp before and
// after it is moved aside, and put back where it is another file by then. From its first rename
// to its last, a commit holds the output's folder, and the source's where the source goes there
// (CFolderHold): no other commit or clean-up changes a name there meanwhile. A run that ends early
// leaves nothing of the user's out of sight: what is aside is found by its name, and put back by
// the next run into its folder (AbandonedFiles.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Tessaloom/formats/ImageError.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/formats/crashsafe/KeptFile.h"

namespace Magick
{
class Image;
}

class CFolderHold;
class CPhotoStamps;
class CTemporaryFolder;

// No file of an output.
constexpr size_t no_output_file = static_cast<size_t>(-1);

struct SOutputPlan
{
    std::string path;    // the output: its main file's path
    std::string source;  // the photo's source
    SFileStamp read;     // the source as it was read
    // Which of the output's files (COutputCommit::Files' order) takes the source's own name,
    // if any. One may only where the source goes.
    size_t replaces_source = no_output_file;
    bool source_goes = false;  // the source is deleted, or replaced, once the output is in place
    bool keep_dates = false;   // the output's files take the source's times and permissions
    // The run's photos, none of which an output file replaces but the source where it goes.
    const CPhotoStamps* photos = nullptr;  // not owned
};

enum class EOutputEnd
{
    written,         // the output is in place, the source settled as planned
    source_changed,  // the source is not the file read: it is kept as it is, and nothing took its name
    failed,          // nothing of the output took its place, and every file there before is as it was
    photo_at_name,   // a photo of the run (photo) lies at a name of the output: nothing took its place
};

struct SOutputResult
{
    EOutputEnd end = EOutputEnd::failed;
    EImageError reason = EImageError::none;  // why it failed, where known
    std::vector<SKeptFile> kept{};           // files left elsewhere than where they belong
    std::string photo{};                     // photo_at_name: the photo found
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

    // Whether the source goes without an output file taking its name: it is moved aside once
    // the output is in place, and deleted there.
    bool moves_source_aside() const;
    SOutputResult commit(Magick::Image& image);
    EImageError write_files(Magick::Image& image);
    // Holds the output's folder, and the source's where the source is moved aside; 0 or errno.
    int hold_folders();
    EPlace place(size_t file);
    void roll_back();
    EOutputEnd settle_source();
    // The file aside could not go back: it stays beside its name, and the result says where.
    void keep(class CMovedAside& aside);

    SOutputPlan m_plan;
    std::vector<std::string> m_finals;       // the output's files
    std::vector<std::string> m_temporaries;  // the same names in the temporary folder
    std::unique_ptr<CTemporaryFolder> m_folder;
    std::vector<SPlaced> m_placed;           // in the order they took their places
    std::vector<SKeptFile> m_kept;
    std::vector<CFolderHold> m_holds;
    std::string m_photo_at_name;             // the photo a place found at its name
    int m_error = 0;                         // of the last step that failed
};
