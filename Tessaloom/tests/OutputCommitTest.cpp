// A photo's result put in place and its source settled, one file or several: the source goes
// only while it is the file that was read, also when another file takes its name between the
// check and the swap; a commit that fails leaves every file that was there as it was; a commit
// killed at any moment, and the next run's clean-up, lose no photo.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "Tessaloom/formats/FileStamp.h"
#include "Tessaloom/formats/OutputCommit.h"
#include "Tessaloom/formats/ReplacingFile.h"
#include "Tessaloom/formats/TemporaryFolder.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/RefusingFolder.h"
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

// The rename or swap, counted from 1 before and after each, at which the process ends itself.
int kill_at_renaming = 0, renamings = 0;
void end_at_renaming()
{
    if (++renamings == kill_at_renaming)
        kill(getpid(), SIGKILL);
}

// Runs the body in a child process that ends itself (SIGKILL) at its n-th moment before or
// after a rename or swap; whether it ended there rather than finishing.
bool killed_at_renaming(int n, bool no_exchange, const std::function<void()>& body)
{
    const pid_t child = fork();
    if (child == 0)
    {
        Set_no_exchange_for_tests(no_exchange);
        kill_at_renaming = n;
        Set_renaming_hook_for_tests(end_at_renaming);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The visible files of the folders holding exactly those bytes.
std::vector<std::string> files_holding(const std::vector<std::string>& folders, const std::string& bytes)
{
    std::vector<std::string> found;
    for (const std::string& folder : folders)
        for (const std::string& name : Files_in(folder))
            if (name[0] != '.' && fs::is_regular_file(folder + "/" + name) && Read_file(folder + "/" + name) == bytes)
                found.push_back(folder + "/" + name);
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

// The names in the folders that a run keeps to itself.
std::vector<std::string> hidden_in(const std::vector<std::string>& folders)
{
    std::vector<std::string> hidden;
    for (const std::string& folder : folders)
        for (const std::string& name : Files_in(folder))
            if (name.rfind(".tessaloom-", 0) == 0)
                hidden.push_back(folder + "/" + name);
    return hidden;
}

std::string listing(const std::string& folder)
{
    std::string text;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        text += "  " + entry.path().string().substr(folder.size()) + "\n";
    return text;
}

// Changes the way back of a file swapped out of the photo's name, once one of the folder's
// temporary folders holds it: removes the name's file, or puts another file there.
std::string way_back_folder, way_back_bytes;
bool way_back_removed = false;
void block_the_way_back()
{
    if (way_back_folder.empty())
        return;
    for (const fs::directory_entry& temporary : fs::directory_iterator(way_back_folder))
        if (temporary.is_directory() && temporary.path().filename().string().rfind(".tessaloom-", 0) == 0)
            for (const fs::directory_entry& file : fs::directory_iterator(temporary.path()))
                if (Read_file(file.path().string()) == way_back_bytes)
                {
                    const std::string name = way_back_folder + "/a.png";
                    if (way_back_removed)
                        unlink(name.c_str());
                    else
                        Write_bytes(name, "another file");
                    way_back_folder.clear();
                    return;
                }
}

// Ends the process once the folder holds a source moved aside to be deleted.
std::string aside_folder;
void end_once_a_source_is_aside()
{
    for (const std::string& name : Files_in(aside_folder))
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".source") == 0)
            kill(getpid(), SIGKILL);
}

// A process id that runs no process any more: a child that has ended and been waited for.
pid_t ended_process()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Makes the folder refuse names at the n-th moment before or after a rename or swap.
std::string refusing_folder;
int refusing_at = 0, refusing_moments = 0;
void refuse_names_at_moment()
{
    if (++refusing_moments == refusing_at)
        Set_refusing_names(refusing_folder, true);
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
        Set_no_exchange_for_tests(false);
        after_check_path.clear();
        way_back_folder.clear();
        refusing_at = 0;
    }

    // A photo written to the path and read back as the run reads it: its image and its stamp.
    Magick::Image Read_photo(const std::string& path, SFileStamp& stamp)
    {
        Make_test_image(40, 30).write(path);
        return Read_photo_that_may_go(path, stamp);
    }

    SOutputResult Commit(Magick::Image& image, const std::string& output, const std::string& source,
                         const SFileStamp& read, size_t replaces_source, bool source_goes)
    {
        SOutputPlan plan;
        plan.path = output;
        plan.source = source;
        plan.read = read;
        plan.replaces_source = replaces_source;
        plan.source_goes = source_goes;
        return COutputCommit(plan).Write(image);
    }

    // Commits the image as the output, its source deleted, in a child process that ends itself
    // once the source lies aside in its folder (with the settings folder given, where one is);
    // whether it ended so.
    bool Commit_killed_once_the_source_is_aside(Magick::Image& image, const std::string& output,
                                                const std::string& source, const SFileStamp& read,
                                                const std::string& settings = "")
    {
        aside_folder = Path_folder(source);
        const pid_t child = fork();
        if (child == 0)
        {
            if (!settings.empty())
                setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
            Set_renaming_hook_for_tests(end_once_a_source_is_aside);
            Commit(image, output, source, read, no_output_file, true);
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
        const SOutputResult result = Commit(image, output, source, read, c.replaced ? 0 : no_output_file, c.source_goes);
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

        const SOutputResult result = Commit(image, folder / "a.html", source, read, c.beside_source ? 1 : no_output_file, true);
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
    const SOutputResult result = Commit(image, m_out / "a.html", source, read, no_output_file, false);
    EXPECT_EQ(result.end, EOutputEnd::written);
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"a.html", "a.png", "a_map.shtml"}));
    EXPECT_EQ(Magick::Image(m_out / "a.png").columns(), 40u);
    EXPECT_TRUE(fs::exists(source));
}

// A commit killed (SIGKILL) before or after any of its renames and swaps, then the next run's
// clean-up killed the same way at any of its own, then a whole clean-up: where the output
// never became whole, the photo's bytes are back at its name, and so are an earlier output's,
// and nothing of the output stays under its names; where it did, it stays whole. Any other
// visible copy of the photo or the earlier output is kept beside under a name the clean-up
// tells, and nothing hidden stays in the output's folder or the photo's. Also where the disk
// keeps no inode numbers across a remount.
TEST_F(OutputCommit, APhotoOutlivesACommitAndACleanUpKilledAtAnyRename)
{
    struct SCase
    {
        const char* name;
        const char* output;  // in the photo's folder
        size_t replaces_source;
        bool earlier_output;  // a file of the output's name is there before
        bool new_inodes;      // the clean-up finds the files under other inode numbers
    };
    const SCase cases[] = {
        {"a picture over its own source", "a.png", 0, false, false},
        {"a web page whose picture takes its source's name", "a.html", 1, false, false},
        {"a picture over an earlier one elsewhere, its source deleted", "out/a.png", no_output_file, true, false},
        {"a picture over its own source, remounted", "a.png", 0, false, true},
    };
    const std::string earlier = "an earlier output";
    CTempFolder scratch;
    SFileStamp unused;
    Magick::Image image = Read_photo(scratch / "a.png", unused);
    const std::string photo = Read_file(scratch / "a.png");
    image.flip();
    for (const SCase& c : cases)
        for (const bool no_exchange : {false, true})
        {
            bool commit_finished = false;
            for (int commit_at = 1; !commit_finished; ++commit_at)
            {
                // The folder as the killed commit left it, each clean-up on a copy of it: links
                // to the same files, which the record tells by their inodes, or copies.
                CTempFolder crashed;
                fs::create_directory(crashed / "out");
                const SFileStamp read = written_and_stamped(crashed / "a.png", photo);
                if (c.earlier_output)
                    Write_bytes(crashed / c.output, earlier);
                commit_finished = !killed_at_renaming(commit_at, no_exchange, [&] {
                    Commit(image, crashed / c.output, crashed / "a.png", read, c.replaces_source, true);
                });
                const bool became_whole = output_whole(crashed / c.output, image);
                bool clean_up_finished = commit_finished;
                for (int clean_up_at = 0; clean_up_at == 0 || !clean_up_finished; ++clean_up_at)
                {
                    SCOPED_TRACE(std::string(c.name) + (no_exchange ? ", no swap" : ", swap") + ", commit killed at " +
                                 std::to_string(commit_at) + ", clean-up at " + std::to_string(clean_up_at));
                    CTempFolder folder;
                    copy_tree(crashed.Path(), folder.Path(), !c.new_inodes);
                    const std::string source = folder / "a.png", output = folder / c.output;
                    const std::string output_folder = Path_folder(output);
                    if (clean_up_at > 0)
                        clean_up_finished = !killed_at_renaming(clean_up_at, no_exchange, [&] {
                            CReplacingFile::Remove_abandoned(output_folder);
                        });
                    Set_no_exchange_for_tests(no_exchange);
                    const std::vector<SKeptFile> kept = CReplacingFile::Remove_abandoned(output_folder);
                    Set_no_exchange_for_tests(false);

                    EXPECT_EQ(output_whole(output, image), became_whole) << listing(folder.Path());
                    auto kept_beside = [&](const std::string& path) {
                        // A clean-up killed after keeping it could not tell.
                        return clean_up_at > 0 || std::any_of(kept.begin(), kept.end(), [&](const SKeptFile& file) {
                                   const bool beside = file.how == EKept::beside || file.how == EKept::replaced;
                                   return beside && file.path == path;
                               });
                    };
                    const std::vector<std::string> folders = {folder.Path(), folder / "out"};
                    for (const auto& [bytes, name] : {std::pair{photo, source}, std::pair{earlier, output}})
                    {
                        if (bytes == earlier && !c.earlier_output)
                            continue;
                        const std::vector<std::string> holding = files_holding(folders, bytes);
                        if (!became_whole)
                        {
                            EXPECT_EQ(Read_file(name), bytes) << name << " not back; left:\n" << listing(folder.Path());
                        }
                        for (const std::string& path : holding)
                        {
                            EXPECT_TRUE(path == name || kept_beside(path)) << path << " untold; left:\n"
                                                                           << listing(folder.Path());
                        }
                    }
                    for (const std::string& file : COutputCommit::Files(output))
                    {
                        EXPECT_TRUE(became_whole || !fs::exists(file) || Read_file(file) == photo ||
                                    Read_file(file) == earlier)
                            << file << " of an output that never became whole; left:\n" << listing(folder.Path());
                    }
                    EXPECT_EQ(hidden_in(folders), std::vector<std::string>{}) << listing(folder.Path());
                }
            }
        }
}

// A delete-source commit killed right after its source was moved aside, beside the source
// under a hidden name: the next run's clean-up of the output's folder deletes it where the
// output is whole and it is the file that was read, else puts it back, or keeps it beside
// where its name is taken; and says which.
TEST_F(OutputCommit, ASourceAKilledCommitMovedAsideIsDeletedOrPutBackByTheNextCleanUp)
{
    struct SCase
    {
        const char* name;
        bool renamed_over;  // a new version takes the source's name right after its check
        bool output_gone;   // the output is removed before the clean-up
        bool name_taken;    // another file takes the source's name before the clean-up
        EKept how;
    };
    const SCase cases[] = {
        {"the output whole", false, false, false, EKept::source_deleted},
        {"the output gone", false, true, false, EKept::source_put_back},
        {"a new version moved aside, the output whole", true, false, false, EKept::source_put_back},
        {"the output gone, the source's name taken", false, true, true, EKept::beside},
    };
    const std::string new_version = "a new version", another = "another file";
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder photos, out;
        const std::string source = photos / "a.png";
        SFileStamp read;
        Magick::Image image = Read_photo(source, read);
        const std::string photo = Read_file(source);
        if (c.renamed_over)
        {
            Write_bytes(photos / ".new", new_version);
            after_check_path = source;
            after_check_replacement = photos / ".new";
            Set_file_checked_hook_for_tests(rename_after_check);
        }
        ASSERT_TRUE(Commit_killed_once_the_source_is_aside(image, out / "a.png", source, read))
            << "the commit ended without moving its source aside";
        ASSERT_FALSE(fs::exists(source));
        if (c.output_gone)
            fs::remove(out / "a.png");
        if (c.name_taken)
            Write_bytes(source, another);

        const std::vector<SKeptFile> kept = CReplacingFile::Remove_abandoned(out.Path());
        const std::string told = fs::canonical(photos.Path()).string() + "/a.png";
        const std::string moved = c.renamed_over ? new_version : photo;
        EXPECT_EQ(hidden_in({photos.Path(), out.Path()}), std::vector<std::string>{}) << listing(photos.Path());
        EXPECT_EQ(Files_in(out.Path()), c.output_gone ? std::vector<std::string>{} : std::vector<std::string>{"a.png"});
        Set_file_checked_hook_for_tests(nullptr);
        EXPECT_EQ(kept.size(), 1u);
        if (kept.size() != 1)
            continue;
        EXPECT_EQ(kept[0].how, c.how);
        if (c.how == EKept::beside)
        {
            EXPECT_EQ(kept[0].belongs, told);
            EXPECT_EQ(kept[0].path, fs::canonical(photos.Path()).string() + "/a.kept.png");
            EXPECT_EQ(Read_file(kept[0].path), moved);
            EXPECT_EQ(Read_file(source), another);
        }
        else if (c.how == EKept::source_deleted)
        {
            // The line names the file deleted: the hidden copy, and the photo it was.
            EXPECT_EQ(kept[0].belongs, told);
            EXPECT_EQ(Path_folder(kept[0].path), fs::canonical(photos.Path()).string());
            EXPECT_EQ(Path_name(kept[0].path).rfind(".tessaloom-", 0), 0u) << kept[0].path;
            EXPECT_FALSE(fs::exists(source));
        }
        else
        {
            EXPECT_EQ(kept[0].path, told);
            EXPECT_EQ(Read_file(source), moved);
        }
    }
}

// The same job run again into its folder, killed at any moment, and the folder then found
// with other inode numbers: its output has the earlier output's bytes, so nothing tells which
// copy is the run's. Neither is deleted: the earlier output stays at its name, or in a folder
// the clean-up names.
TEST_F(OutputCommit, AnEarlierOutputOfTheSameBytesIsNeverDeletedWhereOnlyBytesTellFiles)
{
    SFileStamp read;
    Magick::Image image = Read_photo(m_photos / "a.png", read);
    for (const bool no_exchange : {false, true})
    {
        bool commit_finished = false;
        for (int commit_at = 1; !commit_finished; ++commit_at)
        {
            SCOPED_TRACE(std::string(no_exchange ? "no swap" : "swap") + ", killed at " + std::to_string(commit_at));
            CTempFolder crashed, folder;
            // A format whose writer puts no time in the file.
            Commit(image, crashed / "a.bmp", m_photos / "a.png", read, no_output_file, false);
            const std::string earlier = Read_file(crashed / "a.bmp");
            commit_finished = !killed_at_renaming(commit_at, no_exchange, [&] {
                Commit(image, crashed / "a.bmp", m_photos / "a.png", read, no_output_file, false);
            });
            copy_tree(crashed.Path(), folder.Path(), false);

            std::vector<std::string> places = {folder.Path()};
            for (const SKeptFile& kept : CReplacingFile::Remove_abandoned(folder.Path()))
                if (kept.how == EKept::folder)
                    places.push_back(kept.path);
            const std::vector<std::string> holding = files_holding(places, earlier);
            const bool at_name = std::find(holding.begin(), holding.end(), folder / "a.bmp") != holding.end();
            EXPECT_TRUE(at_name || places.size() > 1) << listing(folder.Path());
            EXPECT_FALSE(holding.empty()) << "earlier output lost; left:\n" << listing(folder.Path());
        }
    }
}

// A temporary folder whose record an older build wrote carries no check that this user's
// application wrote it, and is not obeyed: the folder is kept as it is, under a name no
// clean-up takes, and the files it names stay where they are.
TEST_F(OutputCommit, ARecordOfAnOlderBuildIsKeptWholeAndNothingItNamesIsTouched)
{
    for (const bool whole : {false, true})
    {
        SCOPED_TRACE(whole ? "the output in place" : "the output never in place");
        CTempFolder out;
        const std::string final = out / "a.png";
        const std::string temporary = out / (".tessaloom-" + std::to_string(ended_process()) + "-0");
        fs::create_directory(temporary);
        // The output written in the folder, and the photo parked there under its name: as a swap left them.
        const std::string output = whole ? final : temporary + "/a.png";
        Write_bytes(output, "the output");
        Write_bytes(whole ? temporary + "/a.png" : temporary + "/0.earlier", "the photo");
        struct stat written{};
        ASSERT_EQ(stat(output.c_str(), &written), 0);
        Write_bytes(temporary + "/record", "tessaloom parked files 1\n" + std::to_string(written.st_ino) + " " +
                                               std::to_string(written.st_size) + " " +
                                               std::to_string(written.st_mtim.tv_sec) + " " +
                                               std::to_string(written.st_mtim.tv_nsec) + " 5 a.png\nend\n");
        const std::string before = listing(temporary);

        const std::vector<SKeptFile> kept = CReplacingFile::Remove_abandoned(out.Path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].how, EKept::older_record);
        EXPECT_EQ(Path_folder(kept[0].path), out.Path());
        EXPECT_EQ(kept[0].path.substr(kept[0].path.size() - 5), ".kept");
        EXPECT_EQ(listing(kept[0].path), before);
        EXPECT_EQ(Read_file(output == final ? final : kept[0].path + "/a.png"), "the output");
        EXPECT_EQ(Files_in(out.Path()), whole ? (std::vector<std::string>{Path_name(kept[0].path), "a.png"})
                                              : std::vector<std::string>{Path_name(kept[0].path)});
    }
}

// A delete-source commit killed once its photo lay aside, and the photo's folder not where the
// record leads at the next clean-up: its disk taken out (or the folder renamed), another disk
// with the same folders in its place. The clean-up leaves the temporary folder as it is, record
// and all, and says which photo is hidden where; once the folder is back, the next clean-up
// deletes the photo as the run was to. An output folder moved as a whole still leads to it by
// the full path the record keeps.
TEST_F(OutputCommit, APhotoMovedAsideWhoseFolderIsNotFoundIsSettledOnceTheFolderIsBack)
{
    enum class EChange
    {
        taken_out,
        another_disk,
        output_moved,
    };
    const std::pair<const char*, EChange> cases[] = {
        {"the photo's folder taken away", EChange::taken_out},
        {"another folder of that name in its place", EChange::another_disk},
        {"the output's folder moved into another", EChange::output_moved},
    };
    for (const auto& [name, change] : cases)
    {
        SCOPED_TRACE(name);
        CTempFolder place;
        const std::string root = fs::canonical(place.Path()).string();
        const std::string photos = root + "/photos", away = root + "/away";
        std::string out = root + "/out";
        fs::create_directories(photos);
        fs::create_directories(out);
        SFileStamp read;
        Magick::Image image = Read_photo(photos + "/a.png", read);
        ASSERT_TRUE(Commit_killed_once_the_source_is_aside(image, out + "/a.png", photos + "/a.png", read))
            << "the commit ended without moving its photo aside";
        const std::vector<std::string> hidden = hidden_in({photos});
        ASSERT_EQ(hidden.size(), 1u);
        const std::string photo = Read_file(hidden[0]);

        if (change == EChange::output_moved)
        {
            fs::create_directories(root + "/moved");
            fs::rename(out, root + "/moved/out");
            out = root + "/moved/out";
        }
        else
        {
            fs::rename(photos, away);
            if (change == EChange::another_disk)
            {
                fs::create_directories(photos);
                Write_bytes(photos + "/a.png", "another photo");
            }
            // Each run while the folder is away says so again, and keeps the record.
            const std::vector<std::string> temporaries = hidden_in({out});
            for (int run = 0; run < 2; ++run)
            {
                const std::vector<SKeptFile> kept = CReplacingFile::Remove_abandoned(out);
                ASSERT_EQ(kept.size(), 1u);
                EXPECT_EQ(kept[0].how, EKept::source_hidden);
                EXPECT_EQ(kept[0].belongs, photos + "/a.png");
                EXPECT_EQ(kept[0].path, hidden[0]);
                EXPECT_EQ(kept[0].folder, out);
                EXPECT_EQ(hidden_in({out}), temporaries) << "the record was not kept";
            }
            EXPECT_EQ(Read_file(away + "/" + Path_name(hidden[0])), photo);
            if (change == EChange::another_disk)
            {
                EXPECT_EQ(Files_in(photos), std::vector<std::string>{"a.png"});
                EXPECT_EQ(Read_file(photos + "/a.png"), "another photo");
                fs::remove_all(photos);
            }
            fs::rename(away, photos);
        }

        const std::vector<SKeptFile> kept = CReplacingFile::Remove_abandoned(out);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].how, EKept::source_deleted);
        EXPECT_EQ(kept[0].path, hidden[0]);
        EXPECT_EQ(kept[0].belongs, photos + "/a.png");
        EXPECT_EQ(Files_in(photos), std::vector<std::string>{});
        EXPECT_EQ(Files_in(out), std::vector<std::string>{"a.png"});
    }
}

// A delete-source commit ended right before, or right after, it deleted its photo from where
// it lay aside, once it had marked it as deleted: the next clean-up deletes the photo where it
// is still there, and otherwise has nothing left to settle, nor anything to say of a photo it
// cannot find; without the mark, a photo found nowhere is one whose disk is away.
TEST_F(OutputCommit, APhotoMarkedAsDeletedIsSettledWhetherOrNotItIsStillThere)
{
    for (const bool deleted : {false, true})
    {
        SCOPED_TRACE(deleted ? "ended right after the delete" : "ended right before the delete");
        CTempFolder photos, out;
        SFileStamp read;
        Magick::Image image = Read_photo(photos / "a.png", read);
        ASSERT_TRUE(Commit_killed_once_the_source_is_aside(image, out / "a.png", photos / "a.png", read))
            << "the commit ended without moving its photo aside";
        const std::vector<std::string> hidden = hidden_in({photos.Path()}), temporaries = hidden_in({out.Path()});
        ASSERT_EQ(hidden.size(), 1u);
        ASSERT_EQ(temporaries.size(), 1u);
        Write_bytes(temporaries[0] + "/source-deleted", "");
        if (deleted)
            fs::remove(hidden[0]);

        const std::vector<SKeptFile> kept = CReplacingFile::Remove_abandoned(out.Path());
        EXPECT_EQ(kept.size(), deleted ? 0u : 1u);
        if (!deleted && kept.size() == 1)
        {
            EXPECT_EQ(kept[0].how, EKept::source_deleted);
        }
        EXPECT_EQ(Files_in(photos.Path()), std::vector<std::string>{});
        EXPECT_EQ(Files_in(out.Path()), std::vector<std::string>{"a.png"});
    }
}

// A record that its own commit wrote, read back where the user's key is another (another user,
// another computer, the key removed): not obeyed, the folder kept as it is, the photo it
// holds aside left there.
TEST_F(OutputCommit, AGenuineRecordUnderAnotherKeyIsKeptWhole)
{
    CTempFolder photos, out, writer_config, reader_config;
    const std::string source = photos / "a.png";
    SFileStamp read;
    Magick::Image image = Read_photo(source, read);
    ASSERT_TRUE(Commit_killed_once_the_source_is_aside(image, out / "a.png", source, read, writer_config.Path()))
        << "the commit ended without moving its photo aside";
    const std::vector<std::string> hidden = hidden_in({photos.Path()}), temporaries = hidden_in({out.Path()});
    ASSERT_EQ(hidden.size(), 1u);
    ASSERT_EQ(temporaries.size(), 1u);
    const std::string before = listing(temporaries[0]);

    const std::string config = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", reader_config.Path().c_str(), 1);
    const std::vector<SKeptFile> kept = CReplacingFile::Remove_abandoned(out.Path());
    config.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].how, EKept::unchecked_record);
    EXPECT_EQ(listing(kept[0].path), before);
    EXPECT_EQ(hidden_in({photos.Path()}), hidden);
    EXPECT_EQ(Files_in(out.Path()), (std::vector<std::string>{Path_name(kept[0].path), "a.png"}));
    // Kept under a name that no clean-up takes, even under the writer's key.
    setenv("XDG_CONFIG_HOME", writer_config.Path().c_str(), 1);
    EXPECT_EQ(CReplacingFile::Remove_abandoned(out.Path()).size(), 0u);
    config.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(listing(kept[0].path), before);
}

// A file swapped or moved out of the photo's name that is not the photo read, and cannot go
// back (its name taken, or gone), stays in the temporary folder, kept, which the result names.
TEST_F(OutputCommit, AFileThatCannotGoBackIsKeptInAFolderTheResultNames)
{
    struct SCase
    {
        const char* name;
        bool no_exchange;
        bool name_removed;  // rather than taken by another file
    };
    for (const SCase& c : {SCase{"swapped, its name gone", false, true}, SCase{"moved aside, its name taken", true, false}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder folder;
        const std::string source = folder / "a.png";
        SFileStamp read;
        Magick::Image image = Read_photo(source, read);
        image.flip();
        const std::string new_version = "a new version";
        Write_bytes(folder / ".new", new_version);
        after_check_path = source;
        after_check_replacement = folder / ".new";
        Set_file_checked_hook_for_tests(rename_after_check);
        way_back_folder = folder.Path();
        way_back_bytes = new_version;
        way_back_removed = c.name_removed;
        Set_renaming_hook_for_tests(block_the_way_back);
        Set_no_exchange_for_tests(c.no_exchange);

        SOutputPlan plan;
        plan.path = plan.source = source;
        plan.read = read;
        plan.replaces_source = 0;
        plan.source_goes = true;
        const SOutputResult result = COutputCommit(plan).Write(image);
        Set_no_exchange_for_tests(false);
        EXPECT_TRUE(way_back_folder.empty()) << "the way back was never blocked";
        EXPECT_EQ(result.end, EOutputEnd::source_changed);
        ASSERT_EQ(result.kept.size(), 1u);
        EXPECT_EQ(result.kept[0].how, EKept::folder);
        EXPECT_EQ(Path_folder(result.kept[0].path), folder.Path());
        EXPECT_EQ(result.kept[0].path.substr(result.kept[0].path.size() - 5), ".kept");
        EXPECT_EQ(files_holding({result.kept[0].path}, new_version).size(), 1u) << listing(folder.Path());
    }
}

// The output's folder made read-only before or after any rename or swap of the commit: the
// commit cannot remove its temporary folder from it any more, and its result names the folder
// where it stays, whether the output took its place or not. No photo is lost on the way.
TEST_F(OutputCommit, ATemporaryFolderTheOutputsFolderNoLongerLetsGoIsNamedInTheResult)
{
    if (!Folders_can_refuse_names())
        GTEST_SKIP() << "no folder here refuses this process a name (root, on a file system without immutable folders)";
    struct SCase
    {
        const char* name;
        const char* output;
        bool earlier_output;  // a file of the output's name is there before
        bool no_exchange;
    };
    const SCase cases[] = {
        {"a picture", "a.png", false, false},
        {"a web page", "a.html", false, false},
        {"a picture over an earlier one, swapped", "a.png", true, false},
        {"a picture over an earlier one, moved aside", "a.png", true, true},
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
            Set_no_exchange_for_tests(c.no_exchange);
            const SOutputResult result = Commit(image, output, source, read, no_output_file, false);
            Set_no_exchange_for_tests(false);
            Set_renaming_hook_for_tests(nullptr);
            commit_finished = refusing_moments < at;
            Set_refusing_names(out.Path(), false);

            EXPECT_NE(result.end, EOutputEnd::source_changed);
            EXPECT_EQ(Read_file(source), photo);
            std::vector<std::string> kept_folders;
            for (const SKeptFile& kept : result.kept)
                if (kept.how == EKept::folder || kept.how == EKept::temporary_stays)
                    kept_folders.push_back(kept.path);
            for (const std::string& name : Files_in(out.Path()))
                if (name.rfind(".tessaloom-", 0) == 0)
                {
                    const bool named = std::find(kept_folders.begin(), kept_folders.end(), out / name) != kept_folders.end();
                    EXPECT_TRUE(named) << name << " left untold; left:\n" << listing(out.Path());
                }
            if (commit_finished)
            {
                EXPECT_EQ(result.end, EOutputEnd::written);
                EXPECT_TRUE(result.kept.empty());
            }
            else if (result.end == EOutputEnd::failed)
            {
                EXPECT_EQ(result.reason, EImageError::permission_denied);
                if (c.earlier_output)
                {
                    kept_folders.push_back(out.Path());
                    EXPECT_FALSE(files_holding(kept_folders, earlier).empty()) << "earlier output lost; left:\n"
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
