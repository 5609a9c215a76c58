// A photo's result put in place and its source settled, one file or several: the source goes
// only while it is the file that was read, also when another file takes its name between the
// check and the move; a commit that fails leaves every file that was there as it was; a commit
// killed at any moment, and the next run's clean-up, lose no photo and leave nothing out of
// sight; what an older version left is kept whole where anyone sees it, and told.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "Tessaloom/formats/crashsafe/AbandonedFiles.h"
#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/formats/crashsafe/MovedAside.h"
#include "Tessaloom/formats/crashsafe/OutputCommit.h"
#include "Tessaloom/formats/crashsafe/RunFiles.h"
#include "Tessaloom/formats/crashsafe/Renames.h"
#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/RefusingFolder.h"
#include "Tessaloom/tests/StoppedRun.h"
#include "libzorvel/tests/TempFolder.h"
#include "platform/base/FilePath.h"

namespace fs = std::filesystem;

namespace
{
// Renames the prepared file over the path the first time it has been checked.
std::string after_check_path, after_check_replacement;
void rename_after_check(const std::string& path)
{
    if (!after_check_path.empty() && path == after_check_path)
    {
        EXPECT_EQ(rename(after_check_replacement.c_str(), after_check_path.c_str()), 0);
        after_check_path.clear();
    }
}

// The rename or delete, counted from 1 before and after each, at which the process ends itself.
int kill_at_renaming = 0, renamings = 0;
void end_at_renaming()
{
    if (++renamings == kill_at_renaming)
        kill(getpid(), SIGKILL);
}

// Runs the body in a child process that ends itself (SIGKILL) at its n-th moment before or
// after a rename or delete; whether it ended there rather than finishing.
bool killed_at_renaming(int n, bool no_flags, const std::function<void()>& body)
{
    const pid_t child = fork();
    if (child == 0)
    {
        Set_renames_without_flags_for_tests(no_flags);
        kill_at_renaming = n;
        Set_renaming_hook_for_tests(end_at_renaming);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The files in sight below the folders (no name on the way hidden) holding exactly those bytes.
std::vector<std::string> files_holding(const std::vector<std::string>& folders, const std::string& bytes)
{
    std::vector<std::string> found;
    for (const std::string& folder : folders)
        for (const std::string& name : Files_in(folder))
        {
            const std::string path = folder + "/" + name;
            if (name[0] == '.' || fs::is_symlink(path))
                continue;
            if (fs::is_directory(path))
                for (const std::string& file : files_holding({path}, bytes))
                    found.push_back(file);
            else if (fs::is_regular_file(path) && Read_file(path) == bytes)
                found.push_back(path);
        }
    return found;
}

// Writes the bytes as the file and stamps it as the run stamps a photo it read.
SFileStamp written_and_stamped(const std::string& path, const std::string& bytes)
{
    Write_bytes(path, bytes);
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status{};
    fstat(file, &status);
    SFileStamp stamp = SFileStamp::Of(file, status);
    stamp.Take_digest(file);
    close(file);
    return stamp;
}

// The tree's folders made again under to, with links to the same files, or with copies of
// them: new inodes, as a disk that keeps no inode numbers shows its files after a remount.
void copy_tree(const std::string& from, const std::string& to, bool linked)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(from))
    {
        const std::string copy = to + "/" + entry.path().filename().string();
        if (entry.is_directory() && !entry.is_symlink())
        {
            fs::create_directory(copy);
            copy_tree(entry.path().string(), copy, linked);
        }
        else if (linked)
            fs::create_hard_link(entry.path(), copy);
        else
            fs::copy_file(entry.path(), copy);
    }
}

// Whether each of the output's files is at its name, the picture the image.
bool output_whole(const std::string& output, const Magick::Image& image)
{
    const std::vector<std::string> files = COutputCommit::Files(output);
    if (!std::all_of(files.begin(), files.end(), [](const std::string& file) { return fs::exists(file); }))
        return false;
    try
    {
        return Magick::Image(files.size() > 1 ? files[1] : files[0]).signature() == image.signature();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The names in the folders that a run keeps to itself, or that hold files aside.
std::vector<std::string> hidden_or_aside_in(const std::vector<std::string>& folders)
{
    std::vector<std::string> found;
    for (const std::string& folder : folders)
        for (const std::string& name : Files_in(folder))
        {
            EAside why = EAside::replacing;
            if (name.rfind(".tessaloom-", 0) == 0 || Is_aside_folder_name(name, why))
                found.push_back(folder + "/" + name);
        }
    return found;
}

std::string listing(const std::string& folder)
{
    std::string text;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        text += "  " + entry.path().string().substr(folder.size()) + "\n";
    return text;
}

// What the clean-ups of the folders did, one after another.
std::vector<SKeptFile> settle(const std::vector<std::string>& folders)
{
    std::vector<SKeptFile> kept;
    for (const std::string& folder : folders)
        for (SKeptFile& file : Settle_abandoned(folder))
            kept.push_back(std::move(file));
    return kept;
}

// Ends the process once the folder holds a file moved aside for that reason, and the output
// file is at its name.
std::string aside_folder, aside_output;
EAside aside_why = EAside::deleting;
void end_once_a_file_is_aside()
{
    const std::string folder = aside_folder + "/" + Aside_folder_name(aside_why);
    if (fs::exists(folder) && !fs::is_empty(folder) && fs::exists(aside_output))
        kill(getpid(), SIGKILL);
}

// Puts a new version over the photo at the given moment, right before the photo is moved
// aside, then, once that version lies aside, another file at the photo's name: the way back of
// what was moved is taken.
std::string way_back_photo, way_back_new_version;
int way_back_moments = 0, way_back_swap_at = 0, way_back_step = 0;
void take_the_way_back()
{
    if (++way_back_moments == way_back_swap_at)
    {
        EXPECT_EQ(rename(way_back_new_version.c_str(), way_back_photo.c_str()), 0);
        way_back_step = 1;
    }
    else if (way_back_step == 1 && fs::exists(Aside_path(way_back_photo, EAside::deleting)) &&
             !fs::exists(way_back_photo))
    {
        Write_bytes(way_back_photo, "another file");
        way_back_step = 2;
    }
}

// Makes the folder refuse names at the n-th moment before or after a rename or delete.
std::string refusing_folder;
int refusing_at = 0, refusing_moments = 0;
void refuse_names_at_moment()
{
    if (++refusing_moments == refusing_at)
        Set_refusing_names(refusing_folder, true);
}

// A record as an older version wrote it, of the form given: its result's files, and the photo
// it was to move aside (folder as seen from the output's, full folder, name, aside) where given.
std::string older_record(int form, const std::vector<std::string>& files, const std::vector<std::string>& source = {})
{
    auto text = [](const std::string& value) { return std::to_string(value.size()) + " " + value; };
    const std::string digest(64, 'a');
    std::string record = "tessaloom parked files " + std::to_string(form) + "\n";
    if (form > 1)
        record += "record 12\n";
    for (const std::string& file : files)
        record += "12 34 1700000000 5 " + (form > 1 ? digest + " " : "") + text(file) + "\n";
    if (!source.empty())
    {
        record += "source 99 " + digest + " " + text(source[0]);
        if (form == 3)
            record += " " + text(source[1]);
        record += " " + text(source[2]) + " " + text(source[3]) + "\n";
    }
    record += "end\n";
    return form == 3 ? record + "mac " + std::string(64, '0') + "\n" : record;
}
}

class OutputCommit : public testing::Test
{
protected:
    void SetUp() override { Initialize_image_library(); }
    void TearDown() override
    {
        Set_file_checked_hook_for_tests(nullptr);
        Set_renaming_hook_for_tests(nullptr);
        Set_renames_without_flags_for_tests(false);
        after_check_path.clear();
        way_back_step = 0;
        refusing_at = 0;
    }

    // A photo written to the path and read back as the run reads it: its image and its stamp.
    Magick::Image Read_photo(const std::string& path, SFileStamp& stamp)
    {
        Make_test_image(40, 30).write(path);
        return Read_photo_that_may_go(path, stamp);
    }

    SOutputResult Commit(Magick::Image& image, const std::string& output, const std::string& source,
                         const SFileStamp& read, bool source_goes)
    {
        SOutputPlan plan;
        plan.path = output;
        plan.source = source;
        plan.read = read;
        plan.source_goes = source_goes;
        return COutputCommit(plan).Write(image);
    }

    // Commits the image as the output, its source deleted, in a child process that ends itself
    // once the source lies aside in its folder and the output is in place; whether it ended so.
    bool Commit_killed_once_the_source_is_aside(Magick::Image& image, const std::string& output,
                                                const std::string& source, const SFileStamp& read)
    {
        aside_folder = Path_folder(source);
        aside_output = output;
        aside_why = EAside::deleting;
        const pid_t child = fork();
        if (child == 0)
        {
            Set_renaming_hook_for_tests(end_once_a_file_is_aside);
            Commit(image, output, source, read, true);
            _exit(0);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status);
    }

    CTempFolder m_photos;
    CTempFolder m_out;
};

TEST_F(OutputCommit, TheSourceGoesOnlyWhileItIsTheFileThatWasRead)
{
    struct SCase
    {
        const char* name;
        bool replaced;          // the output takes the source's own name, rather than its going
        bool source_goes;
        bool renamed_over;      // a new version takes the source's name right after its check
        EOutputEnd end;
        bool source_is_output;  // the source's name holds the output afterwards
        bool new_version_kept;
    };
    const SCase cases[] = {
        {"deleted", false, true, false, EOutputEnd::written, false, false},
        {"replaced", true, true, false, EOutputEnd::written, true, false},
        {"kept", false, false, false, EOutputEnd::written, false, false},
        {"deleted, a new version after the check", false, true, true, EOutputEnd::source_changed, false, true},
        {"replaced, a new version after the check", true, true, true, EOutputEnd::source_changed, false, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const CTempFolder* folder : {&m_photos, &m_out})
            for (const std::string& name : Files_in(folder->Path()))
                fs::remove(fs::path(folder->Path()) / name);
        const std::string source = m_photos / "a.png";
        SFileStamp read;
        Magick::Image image = Read_photo(source, read);
        image.flip();
        const std::string bytes = Read_file(source);
        const std::string new_version = "a new version";
        if (c.renamed_over)
        {
            Write_bytes(m_photos / ".new", new_version);
            after_check_path = source;
            after_check_replacement = m_photos / ".new";
            Set_file_checked_hook_for_tests(rename_after_check);
        }
        const std::string output = c.replaced ? source : m_out / "a.png";
        const SOutputResult result = Commit(image, output, source, read, c.source_goes);
        EXPECT_EQ(result.end, c.end);
        EXPECT_TRUE(after_check_path.empty()) << "the source was never checked";
        if (c.new_version_kept)
            EXPECT_EQ(Read_file(source), new_version);
        else if (c.source_is_output)
            EXPECT_EQ(Magick::Image(source).signature(), image.signature());
        else if (c.source_goes)
            EXPECT_FALSE(fs::exists(source));
        else
            EXPECT_EQ(Read_file(source), bytes);
        EXPECT_EQ(Files_in(m_photos.Path()), c.source_goes && !c.replaced && !c.new_version_kept
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"a.png"})
            << "nothing left beside the source";
        // Where it replaces nothing, the result of what was read is saved whatever became of the source.
        EXPECT_EQ(Files_in(m_out.Path()), c.replaced ? std::vector<std::string>{} : std::vector<std::string>{"a.png"});
    }
}

// The page's picture is written first; where the page's own name is a folder, the picture
// that replaced an earlier file, and the photo itself where it took its name, are put back.
TEST_F(OutputCommit, ACommitThatFailsLeavesEveryFileThatWasThereAsItWas)
{
    struct SCase
    {
        const char* name;
        bool beside_source;  // the page's picture takes the photo's own name
    };
    for (const SCase& c : {SCase{"an earlier picture", false}, SCase{"the photo", true}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder folder;
        const std::string source = c.beside_source ? folder / "a.png" : m_photos / "a.png";
        SFileStamp read;
        Magick::Image image = Read_photo(source, read);
        if (!c.beside_source)
            Write_bytes(folder / "a.png", "an earlier picture");
        const std::string earlier = Read_file(folder / "a.png");
        fs::create_directory(folder / "a.html");
        const std::vector<std::string> files = COutputCommit::Files(folder / "a.html");
        ASSERT_EQ(files, (std::vector<std::string>{folder / "a.html", folder / "a.png", folder / "a_map.shtml"}));

        const SOutputResult result = Commit(image, folder / "a.html", source, read, true);
        EXPECT_EQ(result.end, EOutputEnd::failed);
        EXPECT_EQ(Files_in(folder.Path()), (std::vector<std::string>{"a.html", "a.png"}));
        EXPECT_EQ(Read_file(folder / "a.png"), earlier);
        EXPECT_TRUE(fs::exists(source));
    }
}

TEST_F(OutputCommit, AFormatOfSeveralFilesTakesAllItsPlacesOverEarlierOnes)
{
    const std::string source = m_photos / "a.jpg";
    SFileStamp read;
    Magick::Image image = Read_photo(source, read);
    Write_bytes(m_out / "a.png", "an earlier picture");
    const SOutputResult result = Commit(image, m_out / "a.html", source, read, false);
    EXPECT_EQ(result.end, EOutputEnd::written);
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"a.html", "a.png", "a_map.shtml"}));
    EXPECT_EQ(Magick::Image(m_out / "a.png").columns(), 40u);
    EXPECT_TRUE(fs::exists(source));
}

// A commit killed (SIGKILL) before or after any of its renames and deletes, then the next run's
// clean-up of the output's and the photo's folders killed the same way at any of its own, then
// a whole clean-up: the output is whole exactly where the commit had made it so; the photo's
// and an earlier output's bytes are at their names or in files the clean-up names, unless the
// output became whole and they were to go; and nothing stays hidden or aside. Also where the
// disk keeps no inode numbers across a remount, and where renames take no flags.
TEST_F(OutputCommit, APhotoOutlivesACommitAndACleanUpKilledAtAnyStep)
{
    struct SCase
    {
        const char* name;
        const char* output;  // in the photo's folder
        bool earlier_output;  // a file of the output's name is there before
        bool new_inodes;      // the clean-up finds the files under other inode numbers
    };
    const SCase cases[] = {
        {"a picture over its own source", "a.png", false, false},
        {"a web page whose picture takes its source's name", "a.html", false, false},
        {"a picture over an earlier one elsewhere, its source deleted", "out/a.png", true, false},
        {"a picture over its own source, remounted", "a.png", false, true},
    };
    const std::string earlier = "an earlier output";
    CTempFolder scratch;
    SFileStamp unused;
    Magick::Image image = Read_photo(scratch / "a.png", unused);
    const std::string photo = Read_file(scratch / "a.png");
    image.flip();
    for (const SCase& c : cases)
        for (const bool no_flags : {false, true})
        {
            bool commit_finished = false;
            for (int commit_at = 1; !commit_finished; ++commit_at)
            {
                // The folder as the killed commit left it, each clean-up on a copy of it.
                CTempFolder crashed;
                fs::create_directory(crashed / "out");
                const SFileStamp read = written_and_stamped(crashed / "a.png", photo);
                if (c.earlier_output)
                    Write_bytes(crashed / c.output, earlier);
                commit_finished = !killed_at_renaming(commit_at, no_flags, [&] {
                    Commit(image, crashed / c.output, crashed / "a.png", read, true);
                });
                const bool became_whole = output_whole(crashed / c.output, image);
                bool clean_up_finished = commit_finished;
                for (int clean_up_at = 0; clean_up_at == 0 || !clean_up_finished; ++clean_up_at)
                {
                    SCOPED_TRACE(std::string(c.name) + (no_flags ? ", no rename flags" : "") + ", commit killed at " +
                                 std::to_string(commit_at) + ", clean-up at " + std::to_string(clean_up_at));
                    CTempFolder folder;
                    copy_tree(crashed.Path(), folder.Path(), !c.new_inodes);
                    const std::string source = folder / "a.png", output = folder / c.output;
                    const std::vector<std::string> folders = {folder.Path(), folder / "out"};
                    if (clean_up_at > 0)
                        clean_up_finished = !killed_at_renaming(clean_up_at, no_flags, [&] { settle(folders); });
                    Set_renames_without_flags_for_tests(no_flags);
                    const std::vector<SKeptFile> kept = settle(folders);
                    Set_renames_without_flags_for_tests(false);

                    EXPECT_EQ(output_whole(output, image), became_whole) << listing(folder.Path());
                    auto told = [&](const std::string& path) {
                        // A clean-up killed after it settled the file could not tell.
                        return clean_up_at > 0 || std::any_of(kept.begin(), kept.end(), [&](const SKeptFile& file) {
                                   return file.path == path;
                               });
                    };
                    for (const auto& [bytes, name] : {std::pair{photo, source}, std::pair{earlier, output}})
                    {
                        if (bytes == earlier && !c.earlier_output)
                            continue;
                        const std::vector<std::string> holding = files_holding(folders, bytes);
                        EXPECT_TRUE(became_whole || !holding.empty())
                            << name << " lost; left:\n" << listing(folder.Path());
                        // An output of one file that did not become whole leaves each file at
                        // its name; one of several may have its picture in, and the earlier file
                        // kept beside.
                        if (!became_whole && COutputCommit::Files(output).size() == 1)
                        {
                            EXPECT_EQ(Read_file(name), bytes) << name << " not back; left:\n" << listing(folder.Path());
                        }
                        for (const std::string& path : holding)
                        {
                            EXPECT_TRUE(path == name || told(path))
                                << path << " untold; left:\n" << listing(folder.Path());
                        }
                    }
                    EXPECT_EQ(hidden_or_aside_in(folders), std::vector<std::string>{}) << listing(folder.Path());
                }
            }
        }
}

// A delete-source commit killed right after it moved its photo aside, beside the photo under
// a name that says so: the next clean-up of the photo's folder puts it back where its name is
// free, whether or not the output is whole, and keeps it beside under a visible name where
// another file has taken its name; either way it says so. No clean-up deletes a photo.
TEST_F(OutputCommit, APhotoAKilledCommitMovedAsideIsPutBackOrKeptBesideByTheNextCleanUp)
{
    struct SCase
    {
        const char* name;
        bool output_gone;  // the output is removed before the clean-up
        bool name_taken;   // another file takes the photo's name before the clean-up
        EKept how;
    };
    const SCase cases[] = {
        {"the output whole", false, false, EKept::source_put_back},
        {"the output gone", true, false, EKept::source_put_back},
        {"the photo's name taken", false, true, EKept::source_kept},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder photos, out;
        const std::string source = photos / "a.png";
        SFileStamp read;
        Magick::Image image = Read_photo(source, read);
        const std::string photo = Read_file(source);
        ASSERT_TRUE(Commit_killed_once_the_source_is_aside(image, out / "a.png", source, read))
            << "the commit ended without moving its photo aside";
        ASSERT_EQ(Files_in(photos.Path()), std::vector<std::string>{"tessaloom-deleting"});
        ASSERT_EQ(Files_in(photos / "tessaloom-deleting"), std::vector<std::string>{"a.png"});
        if (c.output_gone)
            fs::remove(out / "a.png");
        if (c.name_taken)
            Write_bytes(source, "another file");

        EXPECT_EQ(Settle_abandoned(out.Path()).size(), 0u) << "the output's folder holds nothing of the photo's";
        const std::vector<SKeptFile> kept = Settle_abandoned(photos.Path());
        EXPECT_EQ(hidden_or_aside_in({photos.Path(), out.Path()}), std::vector<std::string>{})
            << listing(photos.Path());
        EXPECT_EQ(Files_in(out.Path()), c.output_gone ? std::vector<std::string>{} : std::vector<std::string>{"a.png"});
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].how, c.how);
        if (c.name_taken)
        {
            EXPECT_EQ(kept[0].belongs, source);
            EXPECT_EQ(kept[0].path, photos / "a.kept.png");
            EXPECT_EQ(Read_file(kept[0].path), photo);
            EXPECT_EQ(Read_file(source), "another file");
        }
        else
        {
            EXPECT_EQ(kept[0].path, source);
            EXPECT_EQ(Read_file(source), photo);
        }
    }
}

// A file moved aside while a commit runs is held by it: a clean-up of the folder at that
// moment, another run's, leaves it where it is (here at once: it cannot wait for the commit it
// runs within).
TEST_F(OutputCommit, AFileAsideIsLeftAloneByACleanUpWhileItsCommitRuns)
{
    const std::string source = m_photos / "a.png";
    SFileStamp read;
    Magick::Image image = Read_photo(source, read);
    aside_folder = m_photos.Path();
    static std::vector<SKeptFile> seen;
    static bool cleaned = false;
    seen.clear();
    cleaned = false;
    Set_renaming_hook_for_tests([] {
        const std::string folder = aside_folder + "/tessaloom-deleting";
        if (!cleaned && fs::exists(folder) && !fs::is_empty(folder))
        {
            cleaned = true;
            seen = Settle_abandoned(aside_folder, 0);
        }
    });
    const SOutputResult result = Commit(image, m_out / "a.png", source, read, true);
    Set_renaming_hook_for_tests(nullptr);
    EXPECT_TRUE(cleaned) << "the photo was never aside";
    EXPECT_EQ(seen.size(), 0u);
    EXPECT_EQ(result.end, EOutputEnd::written);
    EXPECT_TRUE(result.kept.empty());
    EXPECT_EQ(Files_in(m_photos.Path()), std::vector<std::string>{});
    EXPECT_EQ(Files_in(m_out.Path()), std::vector<std::string>{"a.png"});
}

// A photo of several names (hard links, as some photo managers and backups make) whose names
// are deleted by jobs at the same moment: while one of its names lies aside, another goes all
// the same.
TEST_F(OutputCommit, APhotoOfSeveralNamesGoesByEachNameWhileAnotherOfItsNamesIsAside)
{
    SFileStamp read;
    Magick::Image image = Read_photo(m_photos / "a.png", read);
    fs::create_hard_link(m_photos / "a.png", m_photos / "b.png");
    CMovedAside other;
    ASSERT_EQ(other.Move(m_photos / "b.png", EAside::deleting, &read), EAsideMove::moved);

    const SOutputResult result = Commit(image, m_out / "a.png", m_photos / "a.png", read, true);
    EXPECT_EQ(result.end, EOutputEnd::written);
    EXPECT_TRUE(result.kept.empty()) << result.kept[0].path;
    EXPECT_FALSE(fs::exists(m_photos / "a.png"));
    EXPECT_EQ(other.Put_back(), 0);
    EXPECT_EQ(Files_in(m_photos.Path()), std::vector<std::string>{"b.png"});
}

// What an older version left after a crash is never obeyed, whatever its record says: its
// folder of set-aside files is kept whole under a visible name and told with each file in it;
// a photo its record says it moved aside is told where it lies, or where its folder is not
// found; a folder holding nothing but its record, whose photo is neither, goes without a word.
TEST_F(OutputCommit, AnOlderVersionsFolderIsKeptWholeInSightAndToldOnce)
{
    struct SCase
    {
        const char* name;
        int form;
        const char* folder_name;               // the folder as the older version left it
        std::vector<std::string> parked;       // files in it beside the record
        enum { none, aside, away, deleted } photo;  // the photo its record names
        std::vector<EKept> told;
    };
    const SCase cases[] = {
        {"a parked earlier output, first form", 1, ".tessaloom-4000-1", {"a.png"}, SCase::none, {EKept::older_folder}},
        {"a parked photo and its copy, third form", 3, ".tessaloom-4000-2", {"a.png", "0.earlier"}, SCase::none,
         {EKept::older_folder}},
        {"a photo aside, second form", 2, ".tessaloom-4000-3", {}, SCase::aside, {EKept::older_source}},
        {"a photo whose folder is gone", 3, ".tessaloom-4000-4", {}, SCase::away, {EKept::older_source_gone}},
        {"a photo deleted as asked", 3, ".tessaloom-4000-5", {}, SCase::deleted, {}},
        {"a folder an older version kept", 3, ".tessaloom-4000-6.kept", {"a.png"}, SCase::aside,
         {EKept::older_folder, EKept::older_source}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder root;
        const std::string out = root / "out", photos = root / "photos";
        fs::create_directories(out + "/" + c.folder_name);
        fs::create_directories(photos);
        const std::string id = std::string(c.folder_name).substr(11, 6);
        const std::string aside = ".tessaloom-" + id + ".source";
        for (const std::string& file : c.parked)
            Write_bytes(out + "/" + c.folder_name + "/" + file, "parked " + file);
        Write_bytes(out + "/a.png", "the output");
        const std::vector<std::string> source = {"../photos", photos, "p1.png", aside};
        Write_bytes(out + "/" + c.folder_name + "/record",
                    older_record(c.form, {"a.png"},
                                 c.form > 1 && c.photo != SCase::none ? source : std::vector<std::string>{}));
        if (c.photo == SCase::aside)
            Write_bytes(photos + "/" + aside, "the photo");
        if (c.photo == SCase::away)
            fs::remove_all(photos);

        const std::vector<SKeptFile> kept = Settle_abandoned(out);
        std::vector<EKept> told;
        for (const SKeptFile& file : kept)
            told.push_back(file.how);
        EXPECT_EQ(told, c.told);
        const std::string visible = out + "/tessaloom-" + id + ".kept";
        const std::vector<std::string> left =
            c.told.empty() ? std::vector<std::string>{"a.png"} : std::vector<std::string>{"a.png", Path_name(visible)};
        EXPECT_EQ(Files_in(out), left);
        for (const SKeptFile& file : kept)
        {
            if (file.how == EKept::older_folder)
            {
                EXPECT_EQ(file.path, visible);
                EXPECT_EQ(file.folder, out);
                std::vector<std::string> files = file.files;
                std::sort(files.begin(), files.end());
                std::vector<std::string> parked;
                for (const std::string& name : c.parked)
                    parked.push_back(visible + "/" + name);
                std::sort(parked.begin(), parked.end());
                EXPECT_EQ(files, parked);
                for (const std::string& name : c.parked)
                {
                    EXPECT_EQ(Read_file(visible + "/" + name), "parked " + name);
                }
            }
            else
            {
                EXPECT_EQ(file.folder, visible);
                EXPECT_EQ(file.belongs, photos + "/p1.png");
                EXPECT_EQ(file.path, photos + "/" + aside);
            }
        }
        if (c.photo == SCase::aside)
        {
            EXPECT_EQ(Read_file(photos + "/" + aside), "the photo") << "a photo a record names is never moved";
        }
        EXPECT_EQ(Settle_abandoned(out).size(), 0u) << "told once";
    }
}

// A file that leaves the photo's name and is not the photo read (a new version renamed over it
// right before the move), and cannot go back (another file has taken the name), is kept beside
// it under a visible name, which the result names; with and without rename flags.
TEST_F(OutputCommit, AFileThatCannotGoBackIsKeptBesideItsNameAndNamedInTheResult)
{
    for (const bool no_flags : {false, true})
    {
        SCOPED_TRACE(no_flags ? "no rename flags" : "rename flags");
        CTempFolder folder;
        const std::string source = folder / "a.png";
        SFileStamp read;
        Magick::Image image = Read_photo(source, read);
        image.flip();
        Write_bytes(folder / ".new", "a new version");
        way_back_photo = source;
        way_back_new_version = folder / ".new";
        way_back_step = way_back_moments = 0;
        // Right before the move, the first rename of the commit.
        way_back_swap_at = 1;
        Set_renaming_hook_for_tests(take_the_way_back);
        Set_renames_without_flags_for_tests(no_flags);

        SOutputPlan plan;
        plan.path = plan.source = source;
        plan.read = read;
        plan.source_goes = true;
        const SOutputResult result = COutputCommit(plan).Write(image);
        Set_renames_without_flags_for_tests(false);
        Set_renaming_hook_for_tests(nullptr);
        EXPECT_EQ(way_back_step, 2) << "the way back was never taken";
        EXPECT_EQ(result.end, EOutputEnd::source_changed);
        ASSERT_EQ(result.kept.size(), 1u);
        EXPECT_EQ(result.kept[0].how, EKept::beside);
        EXPECT_EQ(result.kept[0].belongs, source);
        EXPECT_EQ(result.kept[0].path, folder / "a.kept.png");
        EXPECT_EQ(Read_file(folder / "a.kept.png"), "a new version");
        EXPECT_EQ(Read_file(source), "another file");
        EXPECT_EQ(Files_in(folder.Path()), (std::vector<std::string>{"a.kept.png", "a.png"}));
    }
}

// The output's folder made read-only before or after any rename or delete of the commit: the
// commit cannot remove its temporary folder from it any more, and its result names the folder
// where it stays, whether the output took its place or not; an earlier file that cannot go
// back is named where it lies. No photo and no earlier output is lost on the way.
TEST_F(OutputCommit, ATemporaryFolderTheOutputsFolderNoLongerLetsGoIsNamedInTheResult)
{
    if (!Folders_can_refuse_names())
        GTEST_SKIP() << "no folder here refuses this process a name (root, on a file system without immutable folders)";
    struct SCase
    {
        const char* name;
        const char* output;
        bool earlier_output;  // a file of the output's name is there before
        bool without_flags;
    };
    const SCase cases[] = {
        {"a picture", "a.png", false, false},
        {"a web page", "a.html", false, false},
        {"a picture over an earlier one", "a.png", true, false},
        {"a picture over an earlier one, no rename flags", "a.png", true, true},
    };
    const std::string earlier = "an earlier output";
    for (const SCase& c : cases)
    {
        bool commit_finished = false;
        for (int at = 1; !commit_finished; ++at)
        {
            SCOPED_TRACE(std::string(c.name) + ", read-only at " + std::to_string(at));
            CTempFolder photos, out;
            const std::string source = photos / "a.png";
            SFileStamp read;
            Magick::Image image = Read_photo(source, read);
            image.flip();
            const std::string photo = Read_file(source);
            const std::string output = out / c.output;
            if (c.earlier_output)
                Write_bytes(output, earlier);
            refusing_folder = out.Path();
            refusing_at = at;
            refusing_moments = 0;
            Set_renaming_hook_for_tests(refuse_names_at_moment);
            Set_renames_without_flags_for_tests(c.without_flags);
            const SOutputResult result = Commit(image, output, source, read, false);
            Set_renames_without_flags_for_tests(false);
            Set_renaming_hook_for_tests(nullptr);
            commit_finished = refusing_moments < at;
            Set_refusing_names(out.Path(), false);

            EXPECT_NE(result.end, EOutputEnd::source_changed);
            EXPECT_EQ(Read_file(source), photo);
            auto named = [&](const std::string& path) {
                return std::any_of(result.kept.begin(), result.kept.end(),
                                   [&](const SKeptFile& kept) { return kept.path == path; });
            };
            for (const std::string& name : Files_in(out.Path()))
                if (name.rfind(".tessaloom-", 0) == 0)
                {
                    EXPECT_TRUE(named(out / name)) << name << " left untold; left:\n" << listing(out.Path());
                }
            // What stays aside of an output in place is settled by the next run into the folder.
            if (fs::exists(out / "tessaloom-replacing") && result.end != EOutputEnd::written)
                for (const std::string& name : Files_in(out / "tessaloom-replacing"))
                {
                    EXPECT_TRUE(named(out / ("tessaloom-replacing/" + name))) << name << " left untold; left:\n"
                                                                             << listing(out.Path());
                }
            if (commit_finished)
            {
                EXPECT_EQ(result.end, EOutputEnd::written);
                EXPECT_TRUE(result.kept.empty());
            }
            else if (result.end == EOutputEnd::failed)
            {
                EXPECT_EQ(result.error.kind, EImageError::permission_denied);
                if (c.earlier_output)
                {
                    EXPECT_FALSE(files_holding({out.Path()}, earlier).empty()) << "earlier output lost; left:\n"
                                                                                << listing(out.Path());
                }
            }
            else
            {
                ASSERT_EQ(result.end, EOutputEnd::written);
                const std::vector<std::string> files = COutputCommit::Files(output);
                EXPECT_EQ(Magick::Image(files.size() > 1 ? files[1] : files[0]).signature(), image.signature());
            }
        }
    }
}

namespace
{
// Runs the work on a thread of its own until it ends, or finds a folder held and waits for it:
// then returns, whether it was left waiting. The thread is joined by Join().
class CWorkThatMayWait
{
public:
    explicit CWorkThatMayWait(std::function<void()> work)
    {
        s_self = this;
        Set_folder_wait_hook_for_tests([] {
            std::lock_guard<std::mutex> lock(s_self->m_mutex);
            s_self->m_waiting = true;
            s_self->m_changed.notify_all();
        });
        m_thread = std::thread([this, work = std::move(work)] {
            work();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        EXPECT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(120), [this] { return m_ended || m_waiting; }));
    }
    ~CWorkThatMayWait()
    {
        Join();
        Set_folder_wait_hook_for_tests(nullptr);
    }
    bool Waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting && !m_ended;
    }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static inline CWorkThatMayWait* s_self = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false, m_ended = false;
    std::thread m_thread;
};
}

// A file at the output's name that is a photo of the run under another name (a hard link here,
// as a card that folds case shows another spelling of it) is no earlier output: nothing takes its
// place, and the run is told which photo it is. A file that only looks like one (the same size
// and time, other bytes or another file) is an earlier output, and replaced.
TEST_F(OutputCommit, APhotoOfTheRunUnderAnotherNameIsNeverTakenForAnEarlierOutput)
{
    struct SCase
    {
        const char* name;
        const char* at_name;  // what lies at the output's name: a link to "a.png" or "b.png", or a look-alike
        bool photo;
    };
    const SCase cases[] = {
        {"the photo itself", "a.png", true},
        {"another photo of the run", "b.png", true},
        {"the same size and time, other bytes", "look-alike", false},
        {"a copy of the photo, another file", "copy", false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder photos, out;
        SFileStamp read;
        Magick::Image image = Read_photo(photos / "a.png", read);
        Make_test_image(20, 10).write(photos / "b.png");
        const std::string output = out / "x.png";
        const std::string at_name = c.at_name;
        if (at_name == "look-alike" || at_name == "copy")
        {
            std::string bytes = Read_file(photos / "a.png");
            if (at_name == "look-alike")
                bytes.back() ^= 1;
            Write_bytes(output, bytes);
            const timespec times[2] = {{0, UTIME_OMIT}, read.modified};
            ASSERT_EQ(utimensat(AT_FDCWD, output.c_str(), times, 0), 0);
        }
        else
            fs::create_hard_link(photos / at_name, output);
        CRunFiles files;
        files.Insert_photo(photos / "a.png");
        files.Insert_photo(photos / "b.png");
        const std::string before = Read_file(output);
        SOutputPlan plan;
        plan.path = output;
        plan.source = photos / "a.png";
        plan.read = read;
        plan.source_goes = true;
        plan.files = &files;
        const SOutputResult result = COutputCommit(plan).Write(image);
        if (c.photo)
        {
            EXPECT_EQ(result.end, EOutputEnd::run_file_at_name);
            EXPECT_EQ(result.found.kind, ERunFile::photo);
            EXPECT_EQ(result.found.path, photos / c.at_name);
            EXPECT_EQ(result.at, output);
            EXPECT_EQ(Read_file(output), before);
            EXPECT_EQ(Files_in(out.Path()), std::vector<std::string>{"x.png"});
            EXPECT_EQ(Files_in(photos.Path()), (std::vector<std::string>{"a.png", "b.png"}));
        }
        else
        {
            EXPECT_EQ(result.end, EOutputEnd::written);
            EXPECT_TRUE(output_whole(output, image));
            EXPECT_EQ(Files_in(photos.Path()), std::vector<std::string>{"b.png"});
        }
        EXPECT_TRUE(result.kept.empty());
    }
}

// The photo goes only while its result is at its name: where another program replaced the
// result right after it took its place, the photo stays, and the run says why; where the result
// took the photo's own name, the photo is kept beside it.
TEST_F(OutputCommit, APhotoGoesOnlyWhileItsResultIsAtItsName)
{
    struct SCase
    {
        const char* name;
        bool own_name;  // the result takes the photo's own name
    };
    for (const SCase& c : {SCase{"elsewhere", false}, SCase{"at the photo's own name", true}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder photos, out;
        SFileStamp read;
        Magick::Image image = Read_photo(photos / "a.png", read);
        const std::string photo = Read_file(photos / "a.png");
        static std::string output, aside;
        output = c.own_name ? photos / "a.png" : out / "a.png";
        aside = Aside_path(photos / "a.png", EAside::deleting);
        // Once the photo lies aside and its result took its name.
        Set_renaming_hook_for_tests([] {
            if (fs::exists(aside) && fs::exists(output) && Read_file(output) != "another program's")
                Write_bytes(output, "another program's");
        });
        const SOutputResult result = Commit(image, output, photos / "a.png", read, true);
        Set_renaming_hook_for_tests(nullptr);
        EXPECT_EQ(result.end, EOutputEnd::written);
        ASSERT_EQ(result.kept.size(), 1u);
        if (c.own_name)
        {
            EXPECT_EQ(result.kept[0].how, EKept::beside);
            EXPECT_EQ(result.kept[0].path, photos / "a.kept.png");
            EXPECT_EQ(Read_file(photos / "a.kept.png"), photo);
            EXPECT_EQ(Files_in(photos.Path()), (std::vector<std::string>{"a.kept.png", "a.png"}));
        }
        else
        {
            EXPECT_EQ(result.kept[0].how, EKept::result_gone);
            EXPECT_EQ(result.kept[0].path, photos / "a.png");
            EXPECT_EQ(result.kept[0].belongs, output);
            EXPECT_EQ(Read_file(photos / "a.png"), photo);
            EXPECT_EQ(Files_in(photos.Path()), std::vector<std::string>{"a.png"});
        }
    }
}

// An earlier output that cannot be deleted once the result took its name (its folder aside
// refuses names from then on) is named where it stays.
TEST_F(OutputCommit, AnEarlierOutputThatCannotBeDeletedIsNamedWhereItStays)
{
    if (!Folders_can_refuse_names())
        GTEST_SKIP() << "folders cannot be made to refuse names here";
    SFileStamp read;
    Magick::Image image = Read_photo(m_photos / "a.png", read);
    const std::string output = m_out / "a.png";
    Write_bytes(output, "an earlier output");
    refusing_folder = m_out / "tessaloom-replacing";
    // Before and after the move aside, before and after the placing, then the delete.
    refusing_at = 5;
    refusing_moments = 0;
    Set_renaming_hook_for_tests(refuse_names_at_moment);
    const SOutputResult result = Commit(image, output, m_photos / "a.png", read, false);
    Set_renaming_hook_for_tests(nullptr);
    Set_refusing_names(refusing_folder, false);
    EXPECT_EQ(result.end, EOutputEnd::written);
    EXPECT_TRUE(output_whole(output, image));
    ASSERT_EQ(result.kept.size(), 1u);
    EXPECT_EQ(result.kept[0].how, EKept::replaced_stays);
    EXPECT_EQ(result.kept[0].belongs, output);
    EXPECT_EQ(Read_file(result.kept[0].path), "an earlier output");
}

// Another run's clean-up puts an earlier output back at its name while a commit of a photo that
// goes wants that name, on a disk whose renames take no flags ("is the name free? then rename"):
// one waits for the other, so the photo goes only with its result at its name, and the earlier
// output is replaced as any earlier output is.
TEST_F(OutputCommit, ACleanUpAndACommitOfOneNameTakeTurns)
{
    fs::create_directory(m_out / "tessaloom-replacing");
    chmod((m_out / "tessaloom-replacing").c_str(), 0700);
    Write_bytes(m_out / "tessaloom-replacing/a.png", "an earlier output");
    SFileStamp read;
    Magick::Image image = Read_photo(m_photos / "a.png", read);
    // Stopped after it found the name free, right before its rename.
    CStoppedRun clean_up(1, true, [&] { Settle_abandoned(m_out.Path()); });
    ASSERT_TRUE(clean_up.Stopped());
    SOutputResult result;
    Set_renames_without_flags_for_tests(true);
    CWorkThatMayWait commit([&] { result = Commit(image, m_out / "a.png", m_photos / "a.png", read, true); });
    clean_up.Go_on();
    commit.Join();
    EXPECT_EQ(result.end, EOutputEnd::written);
    EXPECT_TRUE(result.kept.empty());
    EXPECT_TRUE(output_whole(m_out / "a.png", image)) << listing(m_out.Path());
    EXPECT_EQ(Files_in(m_out.Path()), std::vector<std::string>{"a.png"});
    EXPECT_EQ(Files_in(m_photos.Path()), std::vector<std::string>{});
}

// Two runs of one photo into a folder that holds an earlier output, one right after it moved
// the earlier output aside: the other waits for its end, then replaces its result as any earlier
// output. Nothing is kept beside, and neither fails.
TEST_F(OutputCommit, TwoCommitsOfOneNameTakeTurns)
{
    for (const bool no_flags : {false, true})
    {
        SCOPED_TRACE(no_flags ? "no rename flags" : "rename flags");
        CTempFolder out;
        Write_bytes(out / "p0.png", "an earlier output");
        SFileStamp read;
        Magick::Image image = Read_photo(m_photos / "p0.png", read);
        Magick::Image other = image;
        other.flip();
        // After the earlier output went aside.
        CStoppedRun first(2, no_flags, [&] { Commit(image, out / "p0.png", m_photos / "p0.png", read, false); });
        ASSERT_TRUE(first.Stopped());
        SOutputResult result;
        Set_renames_without_flags_for_tests(no_flags);
        CWorkThatMayWait second([&] { result = Commit(other, out / "p0.png", m_photos / "p0.png", read, false); });
        first.Go_on();
        second.Join();
        Set_renames_without_flags_for_tests(false);
        EXPECT_EQ(result.end, EOutputEnd::written);
        EXPECT_TRUE(result.kept.empty());
        EXPECT_EQ(Files_in(out.Path()), std::vector<std::string>{"p0.png"}) << listing(out.Path());
        EXPECT_TRUE(output_whole(out / "p0.png", other));
    }
}

// What lies in a folder aside is settled whoever owns it and whatever it is but a folder: a
// photo copied in by another user, a link, a pipe. A folder aside others may write into (an
// older version made it so) vouches only for this user's files.
TEST_F(OutputCommit, WhatLiesAsideIsSettledWhoeverOwnsItAndWhateverItIs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const std::string aside = m_out / "tessaloom-deleting", open = m_photos / "tessaloom-replacing";
    for (const std::string& folder : {aside, open})
        fs::create_directory(folder);
    chmod(aside.c_str(), 0700);
    chmod(open.c_str(), 0777);
    for (const std::string& folder : {aside, open})
    {
        Write_bytes(folder + "/another user's.png", "copied in with sudo");
        ASSERT_EQ(chown((folder + "/another user's.png").c_str(), 65534, 65534), 0);
        Write_bytes(folder + "/mine.png", "mine");
    }
    fs::create_symlink("../mine.png", aside + "/link.png");
    ASSERT_EQ(mkfifo((aside + "/pipe.png").c_str(), 0600), 0);
    fs::create_directory(aside + "/folder.png");
    Write_bytes(m_out / "mine.png", "taken meanwhile");

    const std::vector<SKeptFile> kept = Settle_abandoned(m_out.Path());
    std::map<std::string, EKept> told;
    for (const SKeptFile& file : kept)
        told[file.path] = file.how;
    EXPECT_EQ(told, (std::map<std::string, EKept>{{m_out / "another user's.png", EKept::source_put_back},
                                                  {m_out / "link.png", EKept::source_put_back},
                                                  {m_out / "pipe.png", EKept::source_put_back},
                                                  {m_out / "mine.kept.png", EKept::source_kept}}));
    EXPECT_EQ(Read_file(m_out / "another user's.png"), "copied in with sudo");
    EXPECT_EQ(fs::read_symlink(m_out / "link.png"), "../mine.png");
    EXPECT_TRUE(fs::is_fifo(m_out / "pipe.png"));
    EXPECT_EQ(Read_file(m_out / "mine.kept.png"), "mine");
    EXPECT_EQ(Files_in(aside), std::vector<std::string>{"folder.png"}) << "a folder is never one a commit moved";

    const std::vector<SKeptFile> opened = Settle_abandoned(m_photos.Path());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, m_photos / "mine.png");
    EXPECT_EQ(Files_in(open), std::vector<std::string>{"another user's.png"});
}

// A file kept beside its name finds a name however long its own is, and however many copies
// lie beside it already: it is told once, and is in sight from then on.
TEST_F(OutputCommit, AKeptFileFindsANameHoweverLongItsOwnAndHoweverManyCopiesLieBeside)
{
    const std::string long_name = std::string(247, 'l') + ".png";
    const std::string copied = "copied.png";
    for (const std::string& name : {long_name, copied})
    {
        fs::create_directories(m_out / "tessaloom-replacing");
        Write_bytes(m_out / ("tessaloom-replacing/" + name), "set aside");
        Write_bytes(m_out / name, "taken meanwhile");
    }
    Write_bytes(m_out / "copied.kept.png", "a copy");
    for (int n = 2; n <= 100; ++n)
        Write_bytes(m_out / ("copied.kept-" + std::to_string(n) + ".png"), "a copy");

    const std::vector<SKeptFile> kept = Settle_abandoned(m_out.Path());
    ASSERT_EQ(kept.size(), 2u);
    std::set<std::string> paths;
    for (const SKeptFile& file : kept)
    {
        EXPECT_EQ(file.how, EKept::replaced_kept);
        EXPECT_EQ(Read_file(file.path), "set aside");
        paths.insert(Path_name(file.path));
    }
    EXPECT_EQ(paths, (std::set<std::string>{std::string(246, 'l') + ".kept.png", "copied.kept-101.png"}));
    EXPECT_FALSE(fs::exists(m_out / "tessaloom-replacing"));
    EXPECT_TRUE(Settle_abandoned(m_out.Path()).empty()) << "told once";
}

// A photo an older version hid beside its name to delete it, ".tessaloom-<p>-<n>.source", is
// what its name says whatever became of its record: the next run in its folder brings it into
// sight and says so, once.
// However many names in sight beside it are taken: the next free one is found.
TEST_F(OutputCommit, APhotoAnOlderVersionHidIsBroughtIntoSightAndToldOnce)
{
    struct SCase
    {
        const char* name;
        unsigned taken;  // "tessaloom-4000-7.source", then "-2" and on, taken in sight
    };
    for (const SCase& c : {SCase{"one name taken", 1}, SCase{"a hundred and twenty names taken", 120}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder photos;
        Write_bytes(photos / ".tessaloom-4000-7.source", "the photo");
        for (unsigned n = 1; n <= c.taken; ++n)
            Write_bytes(photos / ("tessaloom-4000-7" + (n > 1 ? "-" + std::to_string(n) : "") + ".source"), "in the way");
        Write_bytes(photos / ".tessaloom-4000-8.sources", "another name");
        const std::vector<SKeptFile> kept = Settle_abandoned(photos.Path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].how, EKept::older_aside);
        EXPECT_EQ(kept[0].path, photos / ("tessaloom-4000-7-" + std::to_string(c.taken + 1) + ".source"));
        EXPECT_EQ(kept[0].belongs, photos / ".tessaloom-4000-7.source");
        EXPECT_EQ(Read_file(kept[0].path), "the photo");
        EXPECT_FALSE(fs::exists(photos / ".tessaloom-4000-7.source"));
        EXPECT_TRUE(Settle_abandoned(photos.Path()).empty()) << "told once";
    }
}

// What belongs to another user is never moved, renamed or called this user's: a photo another
// user's older version hid in a folder they share, and what another user put into a folder aside
// an older version left open to others, which a run leaves open and will not set files aside in.
TEST_F(OutputCommit, AnotherUsersEntriesAreNeverMovedOrCalledThisUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const uid_t other = 65534;
    Write_bytes(m_photos / ".tessaloom-4000-9.source", "another user's photo");
    ASSERT_EQ(chown((m_photos / ".tessaloom-4000-9.source").c_str(), other, other), 0);
    const std::string open = m_out / "tessaloom-replacing";
    fs::create_directory(open);
    chmod(open.c_str(), 0777);
    Write_bytes(open + "/p0.png", "another user's file");
    fs::create_symlink("/etc/hostname", open + "/p1.jpg");
    for (const char* name : {"/p0.png", "/p1.jpg"})
        ASSERT_EQ(lchown((open + name).c_str(), other, other), 0);
    SFileStamp read;
    Magick::Image image = Read_photo(m_photos / "p0.png", read);
    Write_bytes(m_out / "p0.png", "an earlier output");

    const SOutputResult result = Commit(image, m_out / "p0.png", m_photos / "p0.png", read, false);
    EXPECT_EQ(result.end, EOutputEnd::failed);
    EXPECT_EQ(result.error.kind, EImageError::aside_shared);
    EXPECT_EQ(result.error.about, open);
    EXPECT_EQ(Read_file(m_out / "p0.png"), "an earlier output");
    for (const std::string& folder : {m_photos.Path(), m_out.Path()})
        EXPECT_TRUE(Settle_abandoned(folder).empty()) << folder;
    struct stat status{};
    ASSERT_EQ(stat(open.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0777u) << "left open, as it holds others' files";
    EXPECT_EQ(Files_in(open), (std::vector<std::string>{"p0.png", "p1.jpg"}));
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"p0.png", "tessaloom-replacing"}));
    EXPECT_EQ(Read_file(m_photos / ".tessaloom-4000-9.source"), "another user's photo");
}

// A file a run that ended early left aside under the name a live commit needs there is kept
// beside its name, as the next clean-up would keep it, and the commit goes on: an earlier output
// left aside, and a photo left aside to be deleted.
TEST_F(OutputCommit, AFileAKilledRunLeftAsideNeverFailsALiveCommit)
{
    struct SCase
    {
        const char* name;
        EAside why;
        EKept how;
    };
    for (const SCase& c : {SCase{"an earlier output", EAside::replacing, EKept::replaced_kept},
                           SCase{"a photo to be deleted", EAside::deleting, EKept::source_kept}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder photos, out;
        SFileStamp read;
        Magick::Image image = Read_photo(photos / "a.png", read);
        Write_bytes(out / "a.png", "an earlier output");
        const std::string folder = c.why == EAside::replacing ? out.Path() : photos.Path();
        const std::string left = Aside_path(folder + "/a.png", c.why);
        fs::create_directory(Path_folder(left));
        chmod(Path_folder(left).c_str(), 0700);
        Write_bytes(left, "left aside by a killed run");

        const SOutputResult result = Commit(image, out / "a.png", photos / "a.png", read, true);
        EXPECT_EQ(result.end, EOutputEnd::written);
        ASSERT_EQ(result.kept.size(), 1u);
        EXPECT_EQ(result.kept[0].how, c.how);
        EXPECT_EQ(result.kept[0].path, folder + "/a.kept.png");
        EXPECT_EQ(result.kept[0].belongs, folder + "/a.png");
        EXPECT_EQ(Read_file(folder + "/a.kept.png"), "left aside by a killed run");
        EXPECT_TRUE(output_whole(out / "a.png", image));
        EXPECT_FALSE(fs::exists(photos / "a.png"));
        EXPECT_EQ(hidden_or_aside_in({photos.Path(), out.Path()}), std::vector<std::string>{});
    }
}
