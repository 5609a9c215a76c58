#include "Tessaloom/formats/crashsafe/OutputCommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>
#include <utility>

#include <Magick++/Blob.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/ImageEncoder.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"
#include "Tessaloom/formats/crashsafe/MovedAside.h"
#include "Tessaloom/formats/crashsafe/PhotoStamps.h"
#include "Tessaloom/formats/crashsafe/Renames.h"
#include "Tessaloom/formats/crashsafe/ReplacingFile.h"
#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"
#include "platform/base/FilePath.h"

namespace
{
bool is_folder(const std::string& path)
{
    struct stat status{};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string folder_of(const std::string& path)
{
    const std::string folder = Path_folder(path);
    return folder.empty() ? "." : folder;
}
}

// A file of the output in its place, and the file that had its name, aside until the output
// is whole.
struct COutputCommit::SPlaced
{
    size_t file;
    CMovedAside earlier;  // nothing aside where the name was free
};

enum class COutputCommit::EPlace
{
    placed,
    refused,        // the name holds another file than the source that was read
    photo_at_name,  // the name holds a photo of the run
    failed,
};

COutputCommit::COutputCommit(SOutputPlan plan) : m_plan(std::move(plan)), m_finals(Files(m_plan.path)) {}

COutputCommit::~COutputCommit() = default;

std::vector<std::string> COutputCommit::Files(const std::string& path)
{
    std::vector<std::string> files = Several_file_names(Path_name(path));
    for (std::string& file : files)
        file = Join_path(Path_folder(path), file);
    return files.empty() ? std::vector<std::string>{path} : files;
}

SOutputResult COutputCommit::Write(Magick::Image& image)
{
    SOutputResult result = commit(image);
    // A folder beside that no longer lets a name go (made read-only meanwhile) keeps the
    // temporary folder, whatever became of the output.
    if (m_folder)
    {
        const std::string temporary = m_folder->Path();
        if (!m_folder->Remove())
            m_kept.push_back({EKept::temporary_stays, temporary});
    }
    result.kept = std::move(m_kept);
    return result;
}

bool COutputCommit::moves_source_aside() const
{
    return m_plan.source_goes && m_plan.replaces_source == no_output_file;
}

SOutputResult COutputCommit::commit(Magick::Image& image)
{
    if (const EImageError error = write_files(image); error != EImageError::none)
        return {EOutputEnd::failed, error};
    if (const int error = hold_folders())
        return {EOutputEnd::failed, Image_error_from_errno(error)};
    // The main file, first of the files, goes in last: whoever finds it finds the others whole.
    for (size_t n = 1; n <= m_finals.size(); ++n)
    {
        const EPlace placed = place(n % m_finals.size());
        if (placed == EPlace::placed)
            continue;
        roll_back();
        if (placed == EPlace::refused)
            return {EOutputEnd::source_changed, EImageError::none};
        if (placed == EPlace::photo_at_name)
        {
            SOutputResult result{EOutputEnd::photo_at_name, EImageError::none};
            result.photo = m_photo_at_name;
            return result;
        }
        return {EOutputEnd::failed, Image_error_from_errno(m_error)};
    }
    // Only once the output is on disk may what it replaced, or its source, go.
    if (m_plan.source_goes)
        if (const int error = Sync_folder(folder_of(m_plan.path)))
        {
            roll_back();
            return {EOutputEnd::failed, Image_error_from_errno(error)};
        }
    // One that cannot be deleted stays beside its name, and says so.
    for (SPlaced& placed : m_placed)
        if (placed.earlier.Is_aside() && placed.earlier.Delete() != 0)
        {
            const std::string name = placed.earlier.Name();
            m_kept.push_back({EKept::replaced_stays, placed.earlier.Keep(), name});
        }
    m_placed.clear();
    return {settle_source()};
}

int COutputCommit::hold_folders()
{
    struct SFolder
    {
        dev_t device;
        ino_t inode;
        std::string path;
        bool output;
    };
    std::vector<SFolder> folders;
    for (const bool output : {true, false})
    {
        if (!output && !moves_source_aside())
            continue;
        const std::string path = folder_of(output ? m_plan.path : m_plan.source);
        struct stat status{};
        if (stat(path.c_str(), &status) != 0)
        {
            // A source whose folder is gone is gone: nothing of it to settle.
            if (output)
                return errno;
            continue;
        }
        folders.push_back({status.st_dev, status.st_ino, path, output});
    }
    // Taken in one order by every commit, so that two that each hold the other's folder never
    // wait for each other.
    std::sort(folders.begin(), folders.end(), [](const SFolder& a, const SFolder& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    for (size_t n = 0; n < folders.size(); ++n)
    {
        if (n > 0 && folders[n].device == folders[n - 1].device && folders[n].inode == folders[n - 1].inode)
            continue;
        CFolderHold hold;
        const int error = hold.Take(folders[n].path);
        if (error != 0 && (folders[n].output || error == EBUSY))
            return error;
        if (error == 0)
            m_holds.push_back(std::move(hold));
    }
    return 0;
}

EImageError COutputCommit::write_files(Magick::Image& image)
{
    // Read before any output may take the source's place.
    struct stat source{};
    const bool keep_dates = m_plan.keep_dates && stat(m_plan.source.c_str(), &source) == 0;
    m_folder = std::make_unique<CTemporaryFolder>(folder_of(m_plan.path));
    if (const int error = m_folder->Open())
        return Image_error_from_errno(error);
    std::vector<std::string> names;
    for (const std::string& file : m_finals)
    {
        names.push_back(Path_name(file));
        m_temporaries.push_back(Join_path(m_folder->Path(), names.back()));
    }
    if (Several_file_names(names.front()).empty())
    {
        Magick::Blob bytes;
        if (!Encode_image(image, Get_extension(names.front().c_str()), bytes))
            return EImageError::other;
        const int file = open(m_temporaries.front().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0)
            return Image_error_from_errno(errno);
        int error = Write_all(file, bytes.data(), bytes.length());
        if (close(file) != 0 && error == 0)
            error = errno;
        if (error != 0)
            return Image_error_from_errno(error);
    }
    else
    {
        if (const EImageError error = Write_several_files(image, m_folder->Path(), names.front());
            error != EImageError::none)
            return error;
        if (!m_folder->Holds_only(names))
            return EImageError::other;
    }
    if (keep_dates)
    {
        // The times and the permissions; never the set-user or set-group bits.
        const timespec times[2] = {source.st_atim, source.st_mtim};
        for (const std::string& path : m_temporaries)
        {
            utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
            chmod(path.c_str(), source.st_mode & 0777);
        }
    }
    if (m_plan.source_goes)
        if (const int error = m_folder->Sync(names))
            return Image_error_from_errno(error);
    m_folder->Note_written(names);
    return EImageError::none;
}

COutputCommit::EPlace COutputCommit::place(size_t file)
{
    const std::string& ours = m_temporaries[file];
    const std::string& name = m_finals[file];
    const bool source = file == m_plan.replaces_source;
    // What may leave the name: where it is the source's, only the file that was read; elsewhere
    // an earlier file of that name (no photo of the run: the names were claimed so), never a folder.
    EFileNow source_now = EFileNow::same;
    if (source)
    {
        source_now = File_now(name, m_plan.read);
        if (source_now == EFileNow::changed)
            return EPlace::refused;
    }
    else if (is_folder(name))
    {
        m_error = EISDIR;
        return EPlace::failed;
    }
    int error = Rename_no_replace(ours, name);
    if (error == 0)
    {
        m_placed.push_back({file, CMovedAside()});
        return EPlace::placed;
    }
    if (error != EEXIST)
    {
        m_error = error;
        return EPlace::failed;
    }
    // The source that was gone is back, or another file took its name.
    if (source_now == EFileNow::gone)
        return EPlace::refused;
    // Another name of a photo of the run is no earlier output: both stay, the result named anew.
    if (!source && m_plan.photos)
    {
        m_photo_at_name = m_plan.photos->Find(name);
        if (!m_photo_at_name.empty())
            return EPlace::photo_at_name;
    }
    CMovedAside earlier;
    switch (earlier.Move(name, EAside::replacing, source ? &m_plan.read : nullptr))
    {
    case EAsideMove::moved:
        break;
    case EAsideMove::changed:
        if (earlier.Is_aside())
            keep(earlier);
        m_error = EISDIR;
        return source ? EPlace::refused : EPlace::failed;
    case EAsideMove::gone:
        m_error = ENOENT;
        return source ? EPlace::refused : EPlace::failed;
    case EAsideMove::failed:
        m_error = earlier.Error();
        return EPlace::failed;
    }
    if ((error = Rename_no_replace(ours, name)) != 0)
    {
        if (earlier.Put_back() != 0)
            keep(earlier);
        m_error = error;
        return EPlace::failed;
    }
    m_placed.push_back({file, std::move(earlier)});
    return EPlace::placed;
}

void COutputCommit::roll_back()
{
    for (auto placed = m_placed.rbegin(); placed != m_placed.rend(); ++placed)
    {
        const std::string& ours = m_temporaries[placed->file];
        const std::string& name = m_finals[placed->file];
        // Only this commit's own file leaves the name again, and only then may the earlier go back.
        const bool taken_back = m_folder->Is_written(name, placed->file) && Rename_no_replace(name, ours) == 0;
        if (placed->earlier.Is_aside() && (!taken_back || placed->earlier.Put_back() != 0))
            keep(placed->earlier);
    }
    m_placed.clear();
}

void COutputCommit::keep(CMovedAside& aside)
{
    const std::string name = aside.Name();
    m_kept.push_back({EKept::beside, aside.Keep(), name});
}

EOutputEnd COutputCommit::settle_source()
{
    if (!moves_source_aside())
        return EOutputEnd::written;
    const EFileNow now = File_now(m_plan.source, m_plan.read);
    if (now != EFileNow::same)
        return now == EFileNow::gone ? EOutputEnd::written : EOutputEnd::source_changed;
    CMovedAside source;
    switch (source.Move(m_plan.source, EAside::deleting, &m_plan.read))
    {
    case EAsideMove::moved:
        break;
    case EAsideMove::gone:
        return EOutputEnd::written;
    case EAsideMove::changed:
        if (source.Is_aside())
            keep(source);
        return EOutputEnd::source_changed;
    case EAsideMove::failed:
        // A source that cannot go stays, as one that cannot be deleted.
        m_kept.push_back({EKept::source_stays, m_plan.source});
        return EOutputEnd::written;
    }
    // Deleted only while its result is where the run put it: another program may have replaced
    // or removed it since.
    if (!m_folder->Is_written(m_finals.front(), 0))
    {
        if (source.Put_back() != 0)
            keep(source);
        else
            m_kept.push_back({EKept::result_gone, m_plan.source, m_finals.front()});
        return EOutputEnd::written;
    }
    if (source.Delete() == 0)
        return EOutputEnd::written;
    // Not deleted after all: back at its name, as a source that cannot be deleted stays.
    if (source.Put_back() != 0)
        keep(source);
    else
        m_kept.push_back({EKept::source_stays, m_plan.source});
    return EOutputEnd::written;
}
