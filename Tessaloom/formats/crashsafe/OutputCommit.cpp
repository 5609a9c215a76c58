#include "Tessaloom/formats/crashsafe/OutputCommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <tuple>
#include <utility>

#include <Magick++/Blob.h>
#include <Magick++/Exception.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/ImageEncoder.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/AbandonedFiles.h"
#include "Tessaloom/formats/crashsafe/FileSystemKinds.h"
#include "Tessaloom/formats/crashsafe/Renames.h"
#include "Tessaloom/formats/crashsafe/ReplacingFile.h"
#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"
#include "Tessaloom/formats/crashsafe/TemporaryName.h"
#include "platform/base/FilePath.h"

namespace
{
// Tries at a name that another program frees or takes between the looks.
constexpr int place_tries = 3;
// How much longer than this result another encode of its picture may be: a few chunks of text.
constexpr uint64_t same_picture_slack = 4096;

bool is_folder(const std::string& path)
{
    struct stat status{};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path)
{
    struct stat status{};
    return lstat(path.c_str(), &status) == 0;
}

// Whether the folder takes a new name of this process's own.
bool takes_a_name(const std::string& folder)
{
    const std::string probe = Join_path(folder, Temporary_name());
    const int file = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    close(file);
    unlink(probe.c_str());
    return true;
}

// Why a file could not be made under the name (in the temporary folder first, then where it
// belongs), or moved there from written: a name the folder's file system does not take is
// refused with EINVAL, by some FUSE drivers with ENOENT though the folders and the file are there,
// or with EPERM or EACCES though the folder takes other names.
SImageError name_error(int error, const std::string& written, const std::string& name)
{
    const std::string folder = Path_folder_or_current(name);
    const bool there = written.empty() ? is_folder(folder) : exists(written) && is_folder(folder);
    const bool refused = error == EINVAL || (error == ENOENT && there) ||
                         ((error == EPERM || error == EACCES) && takes_a_name(folder));
    if (refused)
        return Image_error_at(EImageError::name_refused, name);
    if (error == ENAMETOOLONG)
        return Image_error_at(EImageError::name_too_long, name);
    return Image_error_at(error, error == EEXIST ? name : folder);
}

// Whether the plain file at path holds the picture the bytes hold, encoded again: a format that
// writes when it was written (PNG) gives other bytes for the same picture each second. The file
// is read as the run reads a photo: by its bytes, in the format of ours, never by its name.
bool holds_same_picture(const std::string& path, const Magick::Blob& bytes)
{
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status{};
    // Another encode of the same picture is about as long; a file far longer is another picture.
    const bool readable = file >= 0 && fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
                          static_cast<uint64_t>(status.st_size) <= bytes.length() + same_picture_slack;
    std::string found;
    if (readable)
    {
        found.resize(static_cast<size_t>(status.st_size));
        if (pread(file, found.data(), found.size(), 0) != static_cast<ssize_t>(found.size()))
            found.clear();
    }
    if (file >= 0)
        close(file);
    if (found.empty())
        return false;
    try
    {
        Magick::Image ours(bytes);
        Magick::Image theirs;
        theirs.magick(ours.magick());
        theirs.read(Magick::Blob(found.data(), found.size()));
        return theirs.columns() == ours.columns() && theirs.rows() == ours.rows() &&
               theirs.signature() == ours.signature();
    }
    catch (const Magick::Exception&)
    {
        return false;
    }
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
    refused,           // the source changed, and the name holds a file
    run_file_at_name,  // the name holds a photo or a result of the run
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
    // temporary folder, whatever became of the output. Removed while the folder is held.
    if (m_folder)
    {
        const std::string temporary = m_folder->Path();
        if (!m_folder->Remove())
            m_kept.push_back({EKept::temporary_stays, temporary});
    }
    m_holds.clear();
    result.kept = std::move(m_kept);
    if (result.end == EOutputEnd::run_file_at_name)
    {
        result.found = m_found;
        result.at = m_found_at;
    }
    return result;
}

SOutputResult COutputCommit::commit(Magick::Image& image)
{
    // Encoded, and its bytes digested, before the folders are held: the longest steps, and ones
    // that change no name.
    Magick::Blob bytes;
    const bool one_file = Several_file_names(Path_name(m_finals.front())).empty();
    if (one_file && !Encode_image(image, Get_extension(m_finals.front().c_str()), bytes))
        return {EOutputEnd::failed, SImageError{EImageError::other}};
    std::vector<FDigest> digests;
    if (one_file && !Digest_of_bytes(bytes.data(), bytes.length(), digests.emplace_back()))
        digests.clear();
    // The temporary folder's own lock keeps a clean-up of another run away from it where the
    // file system keeps one number per folder; elsewhere a clean-up that reached the folder by
    // another spelling would not see that lock, and the folder is held before it is made.
    const int output_folder = open(Path_folder_or_current(m_plan.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool hold_first = output_folder < 0 || !Keeps_file_numbers(output_folder);
    if (output_folder >= 0)
        close(output_folder);
    SOutputResult end{EOutputEnd::written};
    auto hold = [&] {
        std::string held;
        if (const int error = hold_folders(held))
        {
            end = error == ECANCELED ? SOutputResult{EOutputEnd::cancelled}
                                     : SOutputResult{EOutputEnd::failed, Image_error_at(error, held)};
            return false;
        }
        if (m_plan.settle_folder)
            Settle_held_folder(m_holds.front().Path(), m_holds.front().Descriptor(), m_kept);
        return true;
    };
    if (hold_first && !hold())
        return end;
    m_folder = std::make_unique<CTemporaryFolder>(Path_folder_or_current(m_plan.path));
    if (SImageError error = write_files(image, one_file ? &bytes : nullptr, digests))
        return {EOutputEnd::failed, error};
    if (!hold_first && !hold())
        return end;
    if (m_plan.source_goes)
        move_source_aside();
    // Another run did this very work: its result is where this one would go.
    if (m_source_changed && source_name_holds_result(one_file ? &bytes : nullptr))
        return {EOutputEnd::done_by_another};
    // The main file, first of the files, goes in last: whoever finds it finds the others whole.
    for (size_t n = 1; n <= m_finals.size(); ++n)
    {
        const EPlace placed = place(n % m_finals.size());
        if (placed == EPlace::placed)
            continue;
        roll_back();
        if (placed == EPlace::refused)
            return {EOutputEnd::source_changed};
        if (placed == EPlace::run_file_at_name)
            return {EOutputEnd::run_file_at_name};
        return {EOutputEnd::failed, m_error};
    }
    // Only once the output is on disk may what it replaced, or its source, go.
    if (m_plan.source_goes)
        if (const int error = Sync_folder(Path_folder_or_current(m_plan.path)))
        {
            roll_back();
            return {EOutputEnd::failed, Image_error_at(error, Path_folder_or_current(m_plan.path))};
        }
    // One that cannot be deleted stays beside its name, and says so.
    for (SPlaced& placed : m_placed)
        if (placed.earlier.Is_aside() && placed.earlier.Delete() != 0)
        {
            const std::string name = placed.earlier.Name();
            m_kept.push_back({EKept::replaced_stays, placed.earlier.Keep(), name});
        }
    m_placed.clear();
    // Known from now on as the run's own, by what they are: no other photo's result takes their names.
    if (m_plan.files)
        for (size_t file = 0; file < m_finals.size(); ++file)
        {
            FDigest digest{};
            m_folder->Written_digest(file, digest);
            m_plan.files->Insert_result(m_finals[file], digest);
        }
    settle_source();
    return {m_source_changed ? EOutputEnd::source_changed : EOutputEnd::written};
}

int COutputCommit::hold_folders(std::string& folder)
{
    for (const bool output : {true, false})
    {
        if (!output && !m_plan.source_goes)
            continue;
        const std::string path = Path_folder_or_current(output ? m_plan.path : m_plan.source);
        CFolderHold hold;
        if (const int error = hold.Open(path))
        {
            // A source whose folder is gone is gone: nothing of it to settle.
            if (!output)
                continue;
            folder = path;
            return error;
        }
        m_holds.push_back(std::move(hold));
    }
    // Taken in one order by every commit, so that two that each hold the other's folder never
    // wait for each other; a folder that locks as another (the same folder, or one of the same
    // card) is held with it.
    std::vector<size_t> order(m_holds.size());
    std::iota(order.begin(), order.end(), size_t{0});
    auto object = [this](size_t n) { return std::tuple(m_holds[n].Locked_device(), m_holds[n].Locked_inode()); };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return object(a) < object(b); });
    for (size_t n = 0; n < order.size(); ++n)
    {
        if (n > 0 && object(order[n]) == object(order[n - 1]))
            continue;
        if (const int error = m_holds[order[n]].Hold(m_plan.wait))
        {
            folder = m_holds[order[n]].Path();
            return error;
        }
    }
    return 0;
}

SImageError COutputCommit::write_files(Magick::Image& image, const Magick::Blob* bytes,
                                      const std::vector<FDigest>& digests)
{
    // Read before the source may be moved aside.
    struct stat source{};
    const bool keep_dates = m_plan.keep_dates && stat(m_plan.source.c_str(), &source) == 0;
    const std::string folder = Path_folder_or_current(m_plan.path);
    if (const int error = m_folder->Open())
        return Image_error_at(error, folder);
    std::vector<std::string> names;
    for (const std::string& file : m_finals)
    {
        names.push_back(Path_name(file));
        m_temporaries.push_back(Join_path(m_folder->Path(), names.back()));
    }
    if (bytes)
    {
        const int file = open(m_temporaries.front().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0)
        {
            // Told of the name it is to have: the temporary folder's takes any other.
            SImageError error = name_error(errno, "", m_temporaries.front());
            error.about = error.about == m_temporaries.front() ? m_finals.front() : folder;
            return error;
        }
        int error = Write_all(file, bytes->data(), bytes->length());
        if (close(file) != 0 && error == 0)
            error = errno;
        if (error != 0)
            return Image_error_at(error, folder);
    }
    else
    {
        if (const EImageError error = Write_several_files(image, m_folder->Path(), names.front());
            error != EImageError::none)
            return SImageError{error};
        if (!m_folder->Holds_only(names))
            return SImageError{EImageError::other};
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
            return Image_error_at(error, folder);
    m_folder->Note_written(names, digests);
    return {};
}

bool COutputCommit::source_name_holds_result(const Magick::Blob* bytes) const
{
    for (size_t file = 0; file < m_finals.size(); ++file)
        if (m_folder->Holds_written(m_plan.source, file))
            return true;
    return bytes && holds_same_picture(m_plan.source, *bytes);
}

void COutputCommit::move_source_aside()
{
    const EFileNow now = File_now(m_plan.source, m_plan.read);
    // Gone already: nothing to delete.
    if (now == EFileNow::gone)
        return;
    if (now == EFileNow::changed)
    {
        m_source_changed = true;
        return;
    }
    const EAsideMove moved = m_source.Move(m_plan.source, EAside::deleting, &m_plan.read);
    for (SKeptFile& kept : m_source.Take_kept())
        m_kept.push_back(std::move(kept));
    switch (moved)
    {
    case EAsideMove::moved:
    case EAsideMove::gone:
        break;
    case EAsideMove::changed:
        if (m_source.Is_aside())
            keep(m_source);
        m_source_changed = true;
        break;
    case EAsideMove::failed:
        // A source that cannot be moved stays, as one that cannot be deleted: its result is saved
        // all the same, under another name where it would take the source's.
        m_source_stays = true;
        break;
    }
}

COutputCommit::EPlace COutputCommit::place(size_t file)
{
    const std::string& ours = m_temporaries[file];
    const std::string& name = m_finals[file];
    for (int attempt = 0; attempt < place_tries; ++attempt)
    {
        if (is_folder(name))
        {
            m_error = Image_error_at(EImageError::folder_at_name, name);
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
            m_error = name_error(error, ours, name);
            return EPlace::failed;
        }
        // A source that is another file now may be that file, under any spelling: nothing that
        // has a name is replaced for it.
        if (m_source_changed)
            return EPlace::refused;
        // Only an earlier output leaves the name: a photo or a result of the run stays, told by
        // what it is, however the folder spells or folds the name it has there.
        if (m_plan.files)
        {
            m_found = m_plan.files->Find(name);
            if (m_found.kind != ERunFile::none)
            {
                m_found_at = name;
                return EPlace::run_file_at_name;
            }
        }
        CMovedAside earlier;
        const EAsideMove moved = earlier.Move(name, EAside::replacing);
        for (SKeptFile& kept : earlier.Take_kept())
            m_kept.push_back(std::move(kept));
        switch (moved)
        {
        case EAsideMove::moved:
            break;
        case EAsideMove::gone:  // freed meanwhile: placed at once
            continue;
        case EAsideMove::changed:
            if (earlier.Is_aside())
                keep(earlier);
            m_error = Image_error_at(EImageError::changed, name);
            return EPlace::failed;
        case EAsideMove::failed:
            m_error = earlier.Error();
            return EPlace::failed;
        }
        if ((error = Rename_no_replace(ours, name)) != 0)
        {
            if (earlier.Put_back() != 0)
                keep(earlier);
            m_error = name_error(error, ours, name);
            return EPlace::failed;
        }
        m_placed.push_back({file, std::move(earlier)});
        return EPlace::placed;
    }
    m_error = Image_error_at(EImageError::in_the_way, name);
    return EPlace::failed;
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
    if (m_source.Is_aside() && m_source.Put_back() != 0)
        keep(m_source);
}

void COutputCommit::keep(CMovedAside& aside)
{
    const std::string name = aside.Name();
    m_kept.push_back({EKept::beside, aside.Keep(), name});
}

void COutputCommit::settle_source()
{
    if (m_source_stays)
        m_kept.push_back({EKept::source_stays, m_plan.source});
    if (!m_source.Is_aside())
        return;
    // Deleted only while every file of its result is where the run put it: another program may
    // have replaced or removed one since.
    for (size_t file = 0; file < m_finals.size(); ++file)
        if (!m_folder->Is_written(m_finals[file], file))
        {
            if (m_source.Put_back() != 0)
                keep(m_source);
            else
                m_kept.push_back({EKept::result_gone, m_plan.source, m_finals[file]});
            return;
        }
    if (m_source.Delete() == 0)
        return;
    // Not deleted after all: back at its name, as a source that cannot be deleted stays.
    if (m_source.Put_back() != 0)
        keep(m_source);
    else
        m_kept.push_back({EKept::source_stays, m_plan.source});
}
