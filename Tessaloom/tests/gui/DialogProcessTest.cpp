// Batch runs through the real run dialog on real files: several formats through a chain into
// another format with a counter, cancel, unreadable photos and unwritable folders, colliding
// names, outputs replacing their sources, kept dates, a failing filter, no output folder,
// sources replaced or rewritten while they are processed, damaged photos, pipes named like
// photos, formats written as several files, stale temporaries.
#include <Magick++.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/LanguageManager.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/formats/crashsafe/OutputCommit.h"
#include "Tessaloom/formats/crashsafe/Renames.h"
#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/MountedCard.h"
#include "Tessaloom/tests/OwnMounts.h"
#include "Tessaloom/tests/StoppedRun.h"
#include "Tessaloom/tests/PngBomb.h"
#include "Tessaloom/tests/RefusingFolder.h"
#include "Tessaloom/tests/gui/RunSetupSupport.h"
#include "Tessaloom/wizard/DialogProcess.h"
#include "platform/base/FilePath.h"
#include "platform/base/Process.h"
#include "platform/base/Thread.h"

namespace fs = std::filesystem;

namespace
{
// The moment, before or after a rename or delete, at which the process ends itself.
std::function<bool()> end_when;
void end_when_it_holds()
{
    if (end_when && end_when())
        kill(getpid(), SIGKILL);
}

// Commits the plan in a child process that ends itself at the first moment the test holds,
// its renames taking no flags where asked; whether it ended so.
bool killed_when(const SOutputPlan& plan, Magick::Image& image, std::function<bool()> when, bool no_flags = false)
{
    const pid_t child = fork();
    if (child == 0)
    {
        end_when = std::move(when);
        Set_renames_without_flags_for_tests(no_flags);
        Set_renaming_hook_for_tests(end_when_it_holds);
        COutputCommit(plan).Write(image);
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// Commits the plan in a child process that ends itself once the photo has left its name and
// the output is at its own; whether it ended so.
std::string photo_path, photo_bytes;
bool killed_once_the_photo_left(const SOutputPlan& plan, Magick::Image& image)
{
    const std::string output = plan.path;
    return killed_when(plan, image,
                       [output] { return Read_file(photo_path) != photo_bytes && fs::exists(output); });
}

// A photo written at the path and read as a run that may replace or delete it reads it (its
// image in image): the plan of its output at that path, the photo going.
SOutputPlan photo_that_goes(const std::string& path, const std::string& output, Magick::Image& image)
{
    photo_path = path;
    Make_test_image(40, 30).write(photo_path);
    photo_bytes = Read_file(photo_path);
    SOutputPlan plan;
    image = Read_photo_that_may_go(photo_path, plan.read);
    plan.path = output;
    plan.source = photo_path;
    plan.source_goes = true;
    return plan;
}

// The entries below the folders that a run keeps to itself: a name that starts with its own.
std::vector<std::string> hidden_in(const std::vector<std::string>& folders)
{
    std::vector<std::string> hidden;
    for (const std::string& folder : folders)
        if (fs::exists(folder))
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
                if (entry.path().filename().string().rfind(".tessaloom-", 0) == 0)
                    hidden.push_back(entry.path().string());
    return hidden;
}

// Whether the bytes lie at home, or wherever else they lie below the folders, in sight (no part
// of the path hidden) and named by a line of the log by that path; and lie somewhere, unless
// they may be gone (a photo deleted as asked).
testing::AssertionResult in_sight(const std::string& log, const std::vector<std::string>& folders,
                                  const std::string& bytes, const std::string& home, bool may_be_gone = false)
{
    bool found = false;
    for (const std::string& folder : folders)
        for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry)
        {
            const std::string path = entry->path().string();
            if (!entry->is_regular_file() || entry->is_symlink() || Read_file(path) != bytes)
                continue;
            found = true;
            if (path == home)
                continue;
            if (path.substr(folder.size()).find("/.") != std::string::npos)
                return testing::AssertionFailure() << home << "'s bytes lie hidden at " << path;
            if (log.find(path) == std::string::npos)
                return testing::AssertionFailure() << home << "'s bytes lie untold at " << path;
        }
    if (!found && !may_be_gone)
        return testing::AssertionFailure() << home << "'s bytes are found nowhere";
    return testing::AssertionSuccess();
}

// Everything below the folder, links not followed: each entry's kind, and a file's bytes or a
// link's target.
std::map<std::string, std::string> tree_of(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry)
    {
        const fs::file_status status = entry->symlink_status();
        std::string& kind = tree[entry->path().string().substr(folder.size())];
        if (fs::is_symlink(status))
            kind = "link to " + fs::read_symlink(entry->path()).string();
        else if (fs::is_directory(status))
            kind = "folder";
        else if (fs::is_regular_file(status))
            kind = "file " + Read_file(entry->path().string());
        else
            kind = "other";
    }
    return tree;
}

// The SHA-256 digest of the bytes in lower-case hex, as a run's record writes it.
std::string digest_text(const std::string& bytes)
{
    SFileStamp stamp;
    stamp.Take_digest(bytes.data(), bytes.size());
    std::string text;
    for (const unsigned char byte : stamp.digest)
    {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// A text as a run's record writes it: its length, a space and its bytes.
std::string record_text(const std::string& text)
{
    return std::to_string(text.size()) + " " + text;
}

// The lines of the log that hold the text; with at_start, that start with it.
std::vector<std::string> log_lines_with(const std::string& log, const std::string& text, bool at_start = false)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();)
    {
        const size_t end = std::min(log.find("\r\n", at), log.size());
        const std::string line = log.substr(at, end - at);
        if (at_start ? line.rfind(text, 0) == 0 : line.find(text) != std::string::npos)
            lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

// Makes the folder refuse names at the n-th moment before or after a rename or swap.
std::string refusing_folder;
std::atomic<int> refusing_at{0}, refusing_moments{0};
void refuse_names_at_moment()
{
    if (++refusing_moments == refusing_at)
        Set_refusing_names(refusing_folder, true);
}

// A filter whose image library call fails.
class CFailingFilter : public CFilter
{
public:
    CFailingFilter() : CFilter(CPallworthManager::Instance().Find_filter_type("flip"), 0, {nullptr, 0}, {nullptr, 0}) {}
    void Apply(Magick::Image&) override { throw Magick::ErrorOption("no such operation"); }
};

// Changes a photo as soon as something has read it and closed it, as an editor or a sync tool
// saving a new version would: by default renames a prepared file over it; on a thread of its own.
class CReplacingWatcher
{
public:
    CReplacingWatcher(const std::string& photo, const std::string& replacement)
        : CReplacingWatcher(photo, [=] { return rename(replacement.c_str(), photo.c_str()) == 0; })
    {
    }
    CReplacingWatcher(const std::string& photo, std::function<bool()> change)
        : m_inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        EXPECT_GE(inotify_add_watch(m_inotify, photo.c_str(), IN_CLOSE_NOWRITE), 0);
        EXPECT_EQ(pipe2(m_stop, O_CLOEXEC), 0);
        m_thread = std::thread([this, change] {
            pollfd waits[2] = {{m_inotify, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            while (poll(waits, 2, -1) >= 0 && !(waits[1].revents & POLLIN))
            {
                alignas(inotify_event) char events[4096];
                if (read(m_inotify, events, sizeof events) <= 0)
                    continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_replaced = change();
                m_changed.notify_all();
                return;
            }
        });
    }
    ~CReplacingWatcher()
    {
        EXPECT_EQ(write(m_stop[1], "x", 1), 1);
        m_thread.join();
        close(m_stop[0]);
        close(m_stop[1]);
        close(m_inotify);
    }
    // Until the photo was replaced; false when that did not happen within the deadline.
    bool Wait_replaced()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_replaced; });
    }

private:
    int m_inotify;
    int m_stop[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_replaced = false;
    std::thread m_thread;
};

// Holds the first photo that reaches it until opened, telling when one has arrived; the
// photos after it pass.
class CGateFilter : public CFilter
{
public:
    CGateFilter() : CFilter(CPallworthManager::Instance().Find_filter_type("flip"), 0, {nullptr, 0}, {nullptr, 0}) {}
    void Apply(Magick::Image&) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_arrived++ == 0)
            m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_open; });
    }
    bool Arrived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrived > 0;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_arrived = 0;
    bool m_open = false;
};

// Holds its photo until the watcher has replaced the photo's file: what the run does next,
// it does with another file under the photo's name.
class CWaitForReplacementFilter : public CFilter
{
public:
    explicit CWaitForReplacementFilter(CReplacingWatcher& watcher)
        : CFilter(CPallworthManager::Instance().Find_filter_type("flip"), 0, {nullptr, 0}, {nullptr, 0}),
          m_watcher(watcher)
    {
    }
    void Apply(Magick::Image&) override { EXPECT_TRUE(m_watcher.Wait_replaced()) << "the photo was never read"; }

private:
    CReplacingWatcher& m_watcher;
};

// Has every thread of the process, and each it starts later, refused unshare() from here on,
// as some container sandboxes' system-call filters do; false where the kernel takes no filter.
bool refuse_unshare()
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
}

// Writes the bytes over the file's own, as many as it holds, and puts its times back as they
// were, as copy and sync tools that keep times do: the same file, size and times, other bytes.
bool rewrite_keeping_times(const std::string& path, const std::string& bytes)
{
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat before{};
    bool done = file >= 0 && fstat(file, &before) == 0 && static_cast<size_t>(before.st_size) == bytes.size();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    done = done && pwrite(file, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
           futimens(file, times) == 0;
    if (file >= 0)
        close(file);
    return done;
}

// Renames a prepared file over a photo the first time the run has checked that the photo is
// still the file it read: between that check and the photo's delete or replace.
struct SReplaceAfterCheck
{
    std::string photo;
    std::string replacement;
    std::atomic<bool> replaced{false};
};
SReplaceAfterCheck replace_after_check;

void rename_after_check(const std::string& path)
{
    if (path == replace_after_check.photo && !replace_after_check.replaced)
        replace_after_check.replaced =
            rename(replace_after_check.replacement.c_str(), replace_after_check.photo.c_str()) == 0;
}

int64_t s_now = 0;
int64_t test_clock() { return s_now; }

// Bytes that LibRaw takes for the sensor dump of a small industrial camera.
void write_sensor_dump(const std::string& path)
{
    std::string bytes(786432, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + (i >> 10));
    Write_bytes(path, bytes);
}

class DialogProcess : public CRunSetupTest
{
protected:
    void SetUp() override
    {
        CRunSetupTest::SetUp();
        Open_run_window();
        opened_folders.clear();
        Set_process_runner_for_tests(Record_opened);
        Set_text(IDC_EDIT_OUTPUT_FOLDER, m_out.Path().c_str());
    }

    void TearDown() override
    {
        Set_file_checked_hook_for_tests(nullptr);
        Set_renaming_hook_for_tests(nullptr);
        Set_process_runner_for_tests(nullptr);
        CDialogProcess::Set_clock_for_tests(nullptr);
        CDialogProcess::Set_hold_wait_for_tests(0);
        Set_machine_memory_for_tests(0);
        CRunSetupTest::TearDown();
    }

    std::string Add_photo(const std::string& path, size_t columns = 64, size_t rows = 48)
    {
        fs::create_directories(fs::path(path).parent_path());
        Make_test_image(columns, rows).write(path);
        Add(path);
        return path;
    }
    void Add(const std::string& path)
    {
        CDialogStepAddFile::Instance().Add_path(fs::path(path).parent_path().c_str(),
                                                fs::path(path).filename().c_str());
    }

    // Runs the dialog modeless until it finishes; the log.
    std::string Run(const std::function<void(CDialogProcess&)>& while_running = {})
    {
        m_run = std::make_unique<CDialogProcess>(&CPallworthDlg::Instance());
        EXPECT_TRUE(m_run->Create(IDD_DIALOG_PROCESS, &CPallworthDlg::Instance()));
        m_run->ShowWindow(SW_SHOW);
        if (while_running)
            while_running(*m_run);
        EXPECT_TRUE(Ui_test_run_until([&] { return m_run->Is_finished(); }, 60000)) << m_run->Get_log();
        return m_run->Get_log();
    }

    // What the settings tests change: the resize from half to a quarter of the photo, the
    // output format from JPEG to PNG, and the name.
    void Change_settings(CFilter* resize, const char* name)
    {
        libzorvel::CXmlNode smaller("resize");
        smaller.Set_attribute("width", "25");
        smaller.Set_attribute("height", "25");
        resize->Load(smaller);
        Select_format("png");
        Set_text(IDC_EDIT_NAME_MIDDLE, name);
    }

    void Replace_after_check(const std::string& photo, const std::string& replacement)
    {
        replace_after_check.photo = photo;
        replace_after_check.replacement = replacement;
        replace_after_check.replaced = false;
        Set_file_checked_hook_for_tests(rename_after_check);
    }
    bool Was_replaced_after_check() const { return replace_after_check.replaced; }

    CTempFolder m_photos;
    CTempFolder m_out;
    std::unique_ptr<CDialogProcess> m_run;
};

bool same_pixels(const Magick::Image& a, const Magick::Image& b)
{
    return a.columns() == b.columns() && a.rows() == b.rows() && a.signature(true) == b.signature(true);
}

// The bytes of the image in that format, and an image from a file's bytes: no name of a
// file is ever handed to the image library, which would read orders in it.
std::string encoded(Magick::Image image, const char* format)
{
    Magick::Blob blob;
    image.magick(format);
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}
Magick::Image decoded(const std::string& path)
{
    const std::string bytes = Read_file(path);
    return Magick::Image(Magick::Blob(bytes.data(), bytes.size()));
}

// The image as a file of that name holds it.
Magick::Image written_as(Magick::Image image, const std::string& path)
{
    image.write(path);
    return Magick::Image(path);
}
}

TEST_F(DialogProcess, PhotosOfSeveralFormatsGoThroughTheChainIntoAnotherFormatWithACounter)
{
    const std::vector<std::string> sources = {
        Add_photo(m_photos / "a.jpg", 80, 60), Add_photo(m_photos / "b.png", 64, 48),
        Add_photo(m_photos / "c.tif", 50, 70)};
    write_sensor_dump(m_photos / "d.raw");
    Add(m_photos / "d.raw");
    const std::vector<CFilter*> chain = {
        Add_filter("flip"), Add_filter("rotate"), Add_filter("roll"), Add_filter("crop"), Add_filter("resize")};
    Select_format("bmp");
    Set_text(IDC_EDIT_NAME_MIDDLE, "[Filename]-[Counter]");

    const std::string log = Run();
    EXPECT_NE(log.find("Photos: 4, filters: 5\r\nProcessors: 2\r\nPhotos processed at once: 2\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 0\r\nTime taken: "), std::string::npos) << log;
    EXPECT_EQ(opened_folders, std::vector<std::string>{m_out.Path()});

    std::set<std::string> counters;
    for (const std::string& name : Files_in(m_out.Path()))
    {
        ASSERT_EQ(name.size(), std::string("a-01.bmp").size()) << name;
        counters.insert(name.substr(2, 2));
        const std::string source = m_photos / (name.substr(0, 1) + (name[0] == 'a' ? ".jpg" : name[0] == 'b' ? ".png" : name[0] == 'c' ? ".tif" : ".raw"));
        Magick::Image expected;
        CPallworthManager::Instance().CreateLoader(source.c_str()).Load(expected, source.c_str());
        for (CFilter* filter : chain)
            filter->Apply(expected);
        Magick::Image written(m_out / name);
        EXPECT_EQ(written.magick(), "BMP") << name;
        EXPECT_TRUE(same_pixels(written, written_as(expected, m_photos / "expected.bmp"))) << name;
    }
    EXPECT_EQ(counters, (std::set<std::string>{"01", "02", "03", "04"}));
    for (const std::string& source : sources)
        EXPECT_TRUE(fs::exists(source));
}

TEST_F(DialogProcess, AJpegDecodedSmallerForAChainStartingWithResizeKeepsTheWholeDecodesSizeAndLook)
{
    const std::string photo = Add_photo(m_photos / "big.jpg", 1200, 800);
    const std::vector<CFilter*> chain = {
        Add_filter("resize", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "30"}, {"height", "30"}, {"maintain_ratio", "true"}}),
        Add_filter("negate")};
    Select_format("png");
    const std::string log = Run();
    EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;

    Magick::Image expected;
    CPallworthManager::Instance().CreateLoader(photo.c_str()).Load(expected, photo.c_str());
    for (CFilter* filter : chain)
        filter->Apply(expected);
    Magick::Image written(m_out / "big.png");
    EXPECT_EQ(written.columns(), 360u);  // 30 % of the photo, not of the smaller decode
    EXPECT_EQ(written.rows(), 240u);
    EXPECT_GE(written.compare(expected, MagickCore::PeakSignalToNoiseRatioMetric), 35.0);
}

// The jobs read the chain's and the setup's settings once a run: what the user changes between
// runs reaches the next.
TEST_F(DialogProcess, SettingsChangedBetweenRunsReachTheNextRun)
{
    Add_photo(m_photos / "photo.jpg", 200, 100);
    CFilter* resize =
        Add_filter("resize", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "50"}, {"height", "50"}, {"maintain_ratio", "true"}});
    Select_format("jpg");
    Set_text(IDC_EDIT_NAME_MIDDLE, "[Filename]");
    EXPECT_NE(Run().find("Done. Errors: 0"), std::string::npos);

    Change_settings(resize, "[Filename]-second");
    EXPECT_NE(Run().find("Done. Errors: 0"), std::string::npos);

    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"photo-second.png", "photo.jpg"}));
    const Magick::Image first(m_out / "photo.jpg"), second(m_out / "photo-second.png");
    EXPECT_EQ(first.columns(), 100u);
    EXPECT_EQ(second.columns(), 50u);
    EXPECT_EQ(second.rows(), 25u);
}

// The user's settings change on the UI thread while the run's one job is inside its first
// photo: every photo of the run is made with the settings the run started with.
TEST_F(DialogProcess, SettingsChangedDuringARunLeaveItsPhotosAsTheRunStarted)
{
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        Add_photo(m_photos / name, 200, 100);
    CFilter* resize =
        Add_filter("resize", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "50"}, {"height", "50"}, {"maintain_ratio", "true"}});
    auto* gate = new CGateFilter;
    CDialogAddFilter::Instance().Add_filter(gate);
    Select_format("jpg");
    Set_text(IDC_EDIT_NAME_MIDDLE, "[Filename]");

    const std::string log = Run([&](CDialogProcess&) {
        EXPECT_TRUE(Ui_test_run_until([&] { return gate->Arrived(); }, 30000));
        Change_settings(resize, "[Filename]-changed");
        gate->Open();
    });
    EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_EQ(fs::exists(m_out / name) ? Magick::Image(m_out / name).columns() : 0u, 100u) << name;
}

TEST_F(DialogProcess, CancelStopsTheRunWithoutWritingAfterwardsAndOnlyThenOffersOk)
{
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    for (int i = 0; i < 12; ++i)
        Add_photo(m_photos / std::string("p").append(std::to_string(10 + i)).append(".png"), 400, 300);
    Add_filter("resize");
    std::string log = Run([](CDialogProcess& run) {
        // Escape while running only asks for the stop.
        Ui_test_run_until([&] {
            std::string count;
            run.GetDlgItem(IDC_STATIC_COUNT)->GetWindowTextA(count);
            return count != "0/12";
        });
        run.OnCancel();
        EXPECT_TRUE(IsWindow(run.m_hWnd));
        EXPECT_FALSE(run.GetDlgItem(IDCANCEL)->IsWindowEnabled());
    });
    unsigned done = 0;
    int errors = -1;
    const size_t at = log.find("Cancelled. ");
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "Cancelled. Photos done: %u, errors: %d", &done, &errors), 2);
    EXPECT_LT(done, 12u);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(log.find("Time taken: "), log.find("\r\n", at) + 2) << log;
    EXPECT_EQ(Files_in(m_out.Path()).size(), done) << "one output per photo reported, no leftovers";
    EXPECT_FALSE(m_run->GetDlgItem(IDCANCEL)->IsWindowVisible());
    EXPECT_TRUE(m_run->GetDlgItem(IDOK)->IsWindowVisible());
    m_run->OnCancel();  // finished: now it closes
}

// A stray Enter while photos are processed is no Cancel, wherever the keyboard is short of
// the Cancel button itself: the run goes on to its end. Escape, the Cancel button and Enter on
// it, tabbed to, still stop a run; once the run has ended Enter closes the dialog as OK.
TEST_F(DialogProcess, EnterLeavesARunningRunGoingWhileEscapeAndCancelStillStopIt)
{
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    for (const char* name : {"a.png", "b.png", "c.png"})
        Add_photo(m_photos / name);
    auto* gate = new CGateFilter;
    CDialogAddFilter::Instance().Add_filter(gate);
    std::string log = Run([&](CDialogProcess& run) {
        ASSERT_TRUE(Ui_test_run_until([&] { return gate->Arrived(); }, 30000));
        // The keyboard is the dialog's once it is the active window, which another test's
        // window may still be.
        ::SetForegroundWindow(run.m_hWnd);
        ASSERT_TRUE(Ui_test_run_until([&] { return ::IsChild(run.m_hWnd, ::GetFocus()); }, 30000));
        const std::pair<const char*, HWND> places[] = {
            {"where the dialog put it", ::GetFocus()}, {"on the dialog", run.m_hWnd}, {"on the log", run.GetDlgItem(IDC_EDIT_RUN_LOG)->m_hWnd}};
        for (const auto& [what, focus] : places)
        {
            SCOPED_TRACE(what);
            ASSERT_TRUE(focus);
            ::SetFocus(focus);
            Ui_test_key(focus, EUiTestKey::Return);
            Ui_test_process_events();
            EXPECT_TRUE(run.IsWindowVisible());
            EXPECT_TRUE(run.GetDlgItem(IDCANCEL)->IsWindowEnabled());
        }
        gate->Open();
    });
    EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_out.Path()).size(), 3u);
    Ui_test_key(m_run->GetDlgItem(IDC_EDIT_RUN_LOG)->m_hWnd, EUiTestKey::Return);
    EXPECT_FALSE(m_run->IsWindowVisible()) << "Enter is OK once the run has ended";

    struct SStop
    {
        const char* how;
        void (*stop)(CWnd& cancel);
    };
    const SStop stops[] = {
        {"Escape", [](CWnd& cancel) { Ui_test_key(cancel.GetParent()->m_hWnd, EUiTestKey::Escape); }},
        {"the Cancel button", [](CWnd& cancel) { cancel.SendMessageA(BM_CLICK, 0, 0); }},
        {"Enter on the Cancel button", [](CWnd& cancel) {
             cancel.SetFocus();
             Ui_test_key(cancel.m_hWnd, EUiTestKey::Return);
         }},
    };
    for (const SStop& stop : stops)
    {
        SCOPED_TRACE(stop.how);
        gate = new CGateFilter;
        CDialogAddFilter::Instance().Add_filter(gate);
        log = Run([&](CDialogProcess& run) {
            ASSERT_TRUE(Ui_test_run_until([&] { return gate->Arrived(); }, 30000));
            stop.stop(*run.GetDlgItem(IDCANCEL));
            Ui_test_process_events();
            EXPECT_TRUE(run.IsWindowVisible());
            EXPECT_FALSE(run.GetDlgItem(IDCANCEL)->IsWindowEnabled());
            gate->Open();
        });
        EXPECT_NE(log.find("Cancelled. Photos done: 0, errors: 0"), std::string::npos) << log;
    }
}

TEST_F(DialogProcess, UnreadablePhotosAndUnwritableFoldersAreLoggedAndTheSourcesStay)
{
    Write_bytes(m_photos / "broken.jpg", "not a picture");
    Add(m_photos / "broken.jpg");
    const std::string good = Add_photo(m_photos / "good.png");
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    // Below a plain file no folder can be made, not even by the superuser.
    Write_bytes(m_out / "file", "x");
    Set_text(IDC_EDIT_OUTPUT_FOLDER, (m_out / "file/sub").c_str());

    const std::string log = Run();
    EXPECT_NE(log.find("Could not open " + (m_photos / "broken.jpg") + ": it is not a picture in a format Tessaloom reads\r\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Could not save the result for " + good + ": " + (m_out / "file/sub") + " is not there\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Done. Errors: 2"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_photos.Path()), (std::vector<std::string>{"broken.jpg", "good.png"}));
    EXPECT_EQ(Files_in(m_out.Path()), std::vector<std::string>{"file"});
}

TEST_F(DialogProcess, ATranslatedLogWhoseTextsWouldNotTakeTheValuesReadsTheProgramsOwnTexts)
{
    // Each of these would make printf read values that were never passed or write through one.
    libzorvel::CXmlNode process = CLanguageManager::Instance().Get_root().Get_child("process");
    std::map<std::string, std::string> shipped;
    for (const char* key : {"message_image_filter_count", "message_cpu_core_count", "message_thread_count",
                            "message_open_file_reason", "message_complete", "message_time_elapsed"})
    {
        shipped[key] = process.Get_attribute(key);
        process.Set_attribute(key, "%s%s%s%s%n");
    }
    Write_bytes(m_photos / "broken.jpg", "not a picture");
    Add(m_photos / "broken.jpg");
    Add_photo(m_photos / "good.png");

    const std::string log = Run();
    for (const auto& [key, text] : shipped)
        process.Set_attribute(key.c_str(), text.c_str());
    EXPECT_NE(log.find("Photos: 2, filters: 0\r\nProcessors: 2\r\nPhotos processed at once: 2\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Could not open " + (m_photos / "broken.jpg") + ": it is not a picture in a format Tessaloom reads\r\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 1\r\nTime taken: "), std::string::npos) << log;
}

// A damaged photo's result may be partly grey: its source is all there is of the rest, and
// stays whatever the setup says about sources.
TEST_F(DialogProcess, ACutShortPhotoIsProcessedLoggedAsDamagedAndKeepsItsSource)
{
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    struct SCase
    {
        const char* name;
        bool delete_source;
        bool source_folder;  // the output would take the photo's own name
        std::vector<std::string> outputs;  // in the output folder, or beside the photos
        const char* line_end;  // what follows the photo's path in its line
    };
    const SCase cases[] = {
        {"sources kept", false, false, {"cut.jpg", "whole.jpg"},
         " is damaged or incomplete: its result may show grey or missing parts\r\n"},
        {"sources deleted, outputs elsewhere", true, false, {"cut.jpg", "whole.jpg"},
         " is damaged or incomplete: its result may show grey or missing parts, so the photo itself is kept\r\n"},
        {"sources deleted, outputs replacing them", true, true, {"cut.jpg", "cut_2.jpg", "whole.jpg"},
         " is damaged or incomplete: its result may show grey or missing parts, so the photo itself is kept\r\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDialogStepAddFile::Instance().Clear();
        for (const std::string& folder : {m_photos.Path(), m_out.Path()})
            for (const std::string& name : Files_in(folder))
                fs::remove(fs::path(folder) / name);
        const std::string whole = Add_photo(m_photos / "whole.jpg", 400, 300);
        const std::string cut = m_photos / "cut.jpg";
        const std::string bytes = Read_file(whole).substr(0, Read_file(whole).size() / 2);
        Write_bytes(cut, bytes);
        Add(cut);
        Select_format("jpg");
        Set_check(IDC_CHECK_DELETE_SOURCE, c.delete_source);
        Set_check(IDC_CHECK_USE_SOURCE_FOLDER, c.source_folder);

        const std::string log = Run();
        EXPECT_NE(log.find(cut + c.line_end), std::string::npos) << log;
        EXPECT_EQ(log.find("whole.jpg is damaged"), std::string::npos) << log;
        EXPECT_NE(log.find("Done. Errors: 0, warnings: 1\r\n"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(cut) && Read_file(cut) == bytes) << "the damaged photo is kept as it is";
        EXPECT_EQ(fs::exists(whole), !c.delete_source || c.source_folder);
        const std::string outputs = c.source_folder ? m_photos.Path() : m_out.Path();
        EXPECT_EQ(Files_in(outputs), c.outputs);
        const std::string cut_output = c.source_folder ? m_photos / "cut_2.jpg" : m_out / "cut.jpg";
        EXPECT_EQ(fs::exists(cut_output) ? Magick::Image(cut_output).columns() : 0u, 400u);
    }
}

TEST_F(DialogProcess, AFailingFilterEndsItsPhotoWithAnErrorAndTheRunGoesOn)
{
    Add_photo(m_photos / "a.png");
    Add_photo(m_photos / "b.png");
    CDialogAddFilter::Instance().Add_filter(new CFailingFilter);
    const std::string log = Run();
    EXPECT_NE(log.find("A filter failed on " + (m_photos / "a.png")), std::string::npos) << log;
    EXPECT_NE(log.find("A filter failed on " + (m_photos / "b.png")), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 2"), std::string::npos) << log;
    EXPECT_TRUE(Files_in(m_out.Path()).empty());
}

// The line names what has the name: another photo's result, not another photo.
TEST_F(DialogProcess, PhotosSharingANameGetDistinctOutputsAndNoneIsLost)
{
    Add_photo(m_photos / "x/p.png", 30, 20);
    Add_photo(m_photos / "y/p.png", 40, 20);
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    const std::string log = Run();
    EXPECT_NE(log.find("is saved as " + (m_out / "p_2.png") + ": the result of another photo of this run has that name\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"p.png", "p_2.png"}));
    std::set<size_t> widths;
    for (const char* name : {"p.png", "p_2.png"})
        widths.insert(Magick::Image(m_out / name).columns());
    EXPECT_EQ(widths, (std::set<size_t>{30, 40}));
}

TEST_F(DialogProcess, AnOutputReplacingItsOwnSourceIsKeptAndAnotherPhotosSourceIsNotReplaced)
{
    const std::string png = Add_photo(m_photos / "q.png", 30, 20);
    const std::string jpg = Add_photo(m_photos / "q.jpg", 50, 20);
    CFilter* flip = Add_filter("flip");
    Magick::Image expected(png);
    flip->Apply(expected);
    CTempFolder elsewhere;
    expected = written_as(expected, elsewhere / "q.png");
    Set_check(IDC_CHECK_USE_SOURCE_FOLDER, true);
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    const std::string log = Run();
    EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_photos.Path()), (std::vector<std::string>{"q.png", "q_2.png"}));
    EXPECT_TRUE(same_pixels(Magick::Image(png), expected));
    EXPECT_EQ(Magick::Image(m_photos / "q_2.png").columns(), 50u);
}

TEST_F(DialogProcess, KeepDatesGivesOutputsTheSourcesTimesAndAttributes)
{
    const std::string source = Add_photo(m_photos / "old.png");
    const fs::file_time_type then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(source, then);
    chmod(source.c_str(), 0444);
    Run();
    struct stat status{};
    ASSERT_EQ(stat((m_out / "old.png").c_str(), &status), 0);
    EXPECT_EQ(fs::last_write_time(m_out / "old.png"), then);
    EXPECT_EQ(status.st_mode & 07777, 0444u);

    // The permissions, never the set-user or set-group bits.
    fs::remove(m_out / "old.png");
    chmod(source.c_str(), 06755);
    Run();
    ASSERT_EQ(stat((m_out / "old.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(fs::last_write_time(m_out / "old.png"), then);

    Set_check(IDC_CHECK_KEEP_DATES, false);
    fs::remove(m_out / "old.png");
    Run();
    EXPECT_NE(fs::last_write_time(m_out / "old.png"), then);
}

TEST_F(DialogProcess, AnEmptyOutputFolderRefusesTheRun)
{
    Add_photo(m_photos / "a.png");
    Set_text(IDC_EDIT_OUTPUT_FOLDER, "");
    const std::string log = Run();
    EXPECT_NE(log.find("Choose an output folder first.\r\nTime taken: "), std::string::npos) << log;
    EXPECT_FALSE(fs::exists("/a.png"));
    EXPECT_TRUE(opened_folders.empty());
}

TEST_F(DialogProcess, JobsNamingTheirOutputsAtTheSameMomentGetDistinctNames)
{
    constexpr unsigned jobs = 6;
    setenv("NUMBER_OF_PROCESSORS", std::to_string(jobs).c_str(), 1);
    std::set<size_t> widths;
    for (unsigned i = 0; i < jobs; ++i)
        widths.insert(
            Magick::Image(Add_photo(m_photos / std::string("f").append(std::to_string(i)).append("/p.png"), 20 + i, 10))
                .columns());
    auto* meeting = new CMeetingFilter(jobs);
    CDialogAddFilter::Instance().Add_filter(meeting);

    struct SCase
    {
        const char* name;
        std::vector<std::string> outputs;
    };
    const SCase cases[] = {
        {"[Filename]", {"p.png", "p_2.png", "p_3.png", "p_4.png", "p_5.png", "p_6.png"}},
        {"[Filename]-[Counter]", {"p-01.png", "p-02.png", "p-03.png", "p-04.png", "p-05.png", "p-06.png"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const std::string& name : Files_in(m_out.Path()))
            fs::remove(m_out / name);
        Set_text(IDC_EDIT_NAME_MIDDLE, c.name);
        const unsigned meetings = meeting->Meetings();
        const std::string log = Run();
        EXPECT_NE(log.find("Photos processed at once: 6\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
        // Jobs of one run take turns at the folder: no other run is there.
        EXPECT_EQ(log.find("another run"), std::string::npos) << log;
        EXPECT_EQ(meeting->Meetings(), meetings + 1) << "the jobs did not all run at once";
        EXPECT_EQ(Files_in(m_out.Path()), c.outputs);
        std::set<size_t> written;
        for (const std::string& name : Files_in(m_out.Path()))
            written.insert(Magick::Image(m_out / name).columns());
        EXPECT_EQ(written, widths) << "every photo has its own output";
    }
}

TEST_F(DialogProcess, TheClockShowsMinutesPastTheHourAndEndsWithTheLoggedTime)
{
    s_now = 1'000'000;
    CDialogProcess::Set_clock_for_tests(test_clock);
    Add_photo(m_photos / "a.png");
    auto shown = [&] {
        std::string text;
        m_run->GetDlgItem(IDC_STATIC_ELAPSED)->GetWindowTextA(text);
        return text;
    };
    // The photo's result reaches the dialog only when its loop runs, 75 s later here.
    const std::string log = Run([&](CDialogProcess&) {
        EXPECT_EQ(shown(), "00:00");
        s_now += 75;
    });
    EXPECT_NE(log.find("Time taken: 75 seconds"), std::string::npos) << log;
    EXPECT_EQ(shown(), "01:15") << "the label ends with the time the log gives";

    struct SCase
    {
        int64_t seconds;
        const char* shown;
    };
    for (const SCase& c : {SCase{59, "00:59"}, SCase{3605, "60:05"}, SCase{61 * 60, "61:00"}, SCase{100 * 3600 + 7, "6000:07"}})
    {
        s_now = 1'000'000 + c.seconds;
        m_run->Time_out(nullptr);
        EXPECT_EQ(shown(), c.shown) << c.seconds;
    }
}

TEST_F(DialogProcess, OutputsAreToldApartFromSourcesByTheFileNotByHowItsPathIsSpelt)
{
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    fs::create_symlink(m_photos.Path(), m_out / "link");
    Select_format("png");
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    for (const std::string& folder : {m_photos.Path() + "//", m_photos.Path() + "/./", m_out / "link"})
    {
        SCOPED_TRACE(folder);
        for (const std::string& name : Files_in(m_photos.Path()))
            fs::remove(m_photos / name);
        CDialogStepAddFile::Instance().Clear();
        Add_photo(m_photos / "x.jpg", 80, 60);
        Add_photo(m_photos / "x.png", 50, 40);
        Set_text(IDC_EDIT_OUTPUT_FOLDER, folder.c_str());
        // x.jpg goes first, and its result must not take x.png's place before x.png is read.
        const std::string log = Run();
        EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
        ASSERT_EQ(Files_in(m_photos.Path()), (std::vector<std::string>{"x.png", "x_2.png"})) << log;
        EXPECT_EQ(Magick::Image(m_photos / "x.png").columns(), 50u);
        EXPECT_EQ(Magick::Image(m_photos / "x_2.png").columns(), 80u);
    }
}

// Earlier outputs that are one file under two names (hard links, as backups make) are earlier
// outputs all the same: each is replaced by the result of its name, and no line speaks of
// another photo of the run. A number a file has is no name of a photo.
TEST_F(DialogProcess, EarlierOutputsThatAreOneFileAreReplacedEachByItsResult)
{
    Select_format("png");
    Add_photo(m_photos / "a.png", 30, 20);
    Add_photo(m_photos / "b.png", 40, 20);
    Write_bytes(m_out / "a.png", "an earlier output");
    fs::create_hard_link(m_out / "a.png", m_out / "b.png");
    const std::string log = Run();
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("another photo of this run"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(Magick::Image(m_out / "a.png").columns(), 30u);
    EXPECT_EQ(Magick::Image(m_out / "b.png").columns(), 40u);
}

TEST_F(DialogProcess, WithoutDeletingSourcesNoOutputReplacesItsOwnSource)
{
    const std::string source = Add_photo(m_photos / "q.png", 30, 20);
    const std::string bytes = Read_file(source);
    Add_filter("flip");
    Select_format("png");
    Set_check(IDC_CHECK_USE_SOURCE_FOLDER, true);
    const std::string log = Run();
    EXPECT_NE(log.find("The result for " + source + " is saved as " + (m_photos / "q_2.png") +
                       ", so that the original is kept"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_photos.Path()), (std::vector<std::string>{"q.png", "q_2.png"}));
    EXPECT_EQ(Read_file(source), bytes);
}

// A line says what happened once it has: a result that could not take the name it was given
// is not said to be saved under it.
TEST_F(DialogProcess, AResultIsSaidToBeSavedUnderANewNameOnlyOnceItIs)
{
    Add_photo(m_photos / "x/p.png", 30, 20);
    Add_photo(m_photos / "y/p.png", 40, 20);
    fs::create_directory(m_out / "p_2.png");
    const std::string log = Run();
    EXPECT_EQ(log.find("is saved as"), std::string::npos) << log;
    EXPECT_NE(log.find(": a folder has the name " + (m_out / "p_2.png") + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 1\r\n"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"p.png", "p_2.png"}));
}

namespace
{
// Once the photo lies aside and its result has taken its own name, another program writes
// over the result.
std::string overwritten_photo;
void overwrite_the_result_once_the_photo_is_aside()
{
    const std::string folder = Path_folder(overwritten_photo), name = Path_name(overwritten_photo);
    const bool aside = fs::exists(folder + "/tessaloom-deleting/" + name) ||
                       fs::exists(folder + "/tessaloom-replacing/" + name);
    if (aside && fs::exists(overwritten_photo) && Read_file(overwritten_photo) != "another program's")
        Write_bytes(overwritten_photo, "another program's");
}
}

// A photo whose result takes its own name is deleted only while the result is at that name:
// another program that wrote over the result meanwhile leaves the photo kept beside it.
TEST_F(DialogProcess, APhotoWhoseResultTookItsNameStaysWhereTheResultWent)
{
    const std::string source = Add_photo(m_photos / "q.png", 30, 20);
    const std::string bytes = Read_file(source);
    Add_filter("flip");
    Select_format("png");
    Set_check(IDC_CHECK_USE_SOURCE_FOLDER, true);
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    overwritten_photo = source;
    Set_renaming_hook_for_tests(overwrite_the_result_once_the_photo_is_aside);
    const std::string log = Run();
    Set_renaming_hook_for_tests(nullptr);
    EXPECT_EQ(Read_file(source), "another program's");
    EXPECT_EQ(Files_in(m_photos.Path()), (std::vector<std::string>{"q.kept.png", "q.png"})) << log;
    EXPECT_EQ(Read_file(m_photos / "q.kept.png"), bytes) << log;
    EXPECT_NE(log.find(source + " could not be put back and is kept as " + (m_photos / "q.kept.png")),
              std::string::npos)
        << log;
}

// Another run halted inside its commit into the output folder (a debugger, a signal, a card
// that stalls): the run's window stays live and says which folder another run holds, the start
// leaves that folder for later, and each photo waits for it while Cancel works. Let go, the
// photos are saved; held past the wait, each ends with that reason.
TEST_F(DialogProcess, AFolderAnotherRunHoldsIsWaitedForWhileTheWindowLivesAndCancelWorks)
{
    enum class EThen
    {
        let_go,
        cancel,
        held_past_the_wait,
    };
    struct SCase
    {
        const char* name;
        EThen then;
    };
    const SCase cases[] = {
        {"the other run lets go", EThen::let_go},
        {"cancelled while waiting", EThen::cancel},
        {"held past the wait", EThen::held_past_the_wait},
    };
    Add_photo(m_photos / "a.png");
    Add_photo(m_photos / "b.png");
    CTempFolder elsewhere;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder out;
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.Path().c_str());
        CDialogProcess::Set_hold_wait_for_tests(c.then == EThen::held_past_the_wait ? 500 : 0);
        Magick::Image image;
        SOutputPlan plan = photo_that_goes(elsewhere / "other.png", out / "other.png", image);
        plan.source_goes = false;
        // Halted with its result written in full, right before it takes its name.
        CStoppedRun other(1, false, [&] { COutputCommit(plan).Write(image); });
        ASSERT_TRUE(other.Stopped());
        const std::string waiting = "Waiting for another run of Tessaloom, which is working in " + out.Path() + "\r\n";
        const std::string log = Run([&](CDialogProcess& run) {
            if (c.then == EThen::held_past_the_wait)
                return;
            ASSERT_TRUE(Ui_test_run_until([&] { return run.Get_log().find(waiting) != std::string::npos; }, 30000))
                << run.Get_log();
            EXPECT_FALSE(run.Is_finished());
            if (c.then == EThen::cancel)
                run.OnCancel();
            else
                other.Go_on();
        });
        other.Go_on();
        EXPECT_NE(log.find("Another run of Tessaloom is working in " + out.Path() + ": "), std::string::npos) << log;
        switch (c.then)
        {
        case EThen::let_go:
            EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
            EXPECT_EQ(Files_in(out.Path()), (std::vector<std::string>{"a.png", "b.png", "other.png"}));
            break;
        case EThen::cancel:
            EXPECT_NE(log.find("Cancelled. Photos done: 0, errors: 0\r\n"), std::string::npos) << log;
            EXPECT_EQ(Files_in(out.Path()), std::vector<std::string>{"other.png"});
            break;
        case EThen::held_past_the_wait:
            for (const char* photo : {"a.png", "b.png"})
                EXPECT_NE(log.find("Could not save the result for " + (m_photos / photo) +
                                   ": another run of Tessaloom is working in " + out.Path() +
                                   " and did not let it go in time\r\n"),
                          std::string::npos)
                    << log;
            EXPECT_NE(log.find("Done. Errors: 2\r\n"), std::string::npos) << log;
            EXPECT_EQ(Files_in(out.Path()), std::vector<std::string>{"other.png"});
            break;
        }
        EXPECT_TRUE(fs::exists(m_photos / "a.png"));
    }
}

namespace
{
// Another run of the same photo, with the same chain, into the same name: it saves its result
// over the photo while this run works on the photo; encoded in another second, where asked (a
// PNG tells when it was written: the same picture in other bytes).
class CAnotherRunOfThePhoto : public CFilter
{
public:
    CAnotherRunOfThePhoto(std::string photo, bool encoded_apart)
        : CFilter(CPallworthManager::Instance().Find_filter_type("flip"), 0, {nullptr, 0}, {nullptr, 0}),
          m_photo(std::move(photo)), m_encoded_apart(encoded_apart)
    {
    }
    void Apply(Magick::Image& image) override
    {
        image.flip();
        SOutputPlan plan;
        Magick::Image result = Read_photo_that_may_go(m_photo, plan.read);
        result.flip();
        plan.path = plan.source = m_photo;
        plan.source_goes = true;
        m_end = COutputCommit(plan).Write(result).end;
        if (!m_encoded_apart)
            return;
        Magick::Blob bytes;
        result.magick("PNG");
        result.defineValue("png", "exclude-chunk", "tIME");
        result.write(&bytes);
        Write_bytes(m_photo, std::string(static_cast<const char*>(bytes.data()), bytes.length()));
    }
    EOutputEnd End() const { return m_end; }

private:
    const std::string m_photo;
    const bool m_encoded_apart;
    EOutputEnd m_end = EOutputEnd::failed;
};
}

// Two runs of one photo at once, the photo to be deleted and its result taking its own name:
// the run that comes second finds the other's result at the name, which is its own result, to
// the byte or to the pixel. It says so plainly, and it is no error.
TEST_F(DialogProcess, APhotoAnotherRunDidAtTheSameTimeIsToldAsDoneAndNoError)
{
    for (const bool encoded_apart : {false, true})
    {
        SCOPED_TRACE(encoded_apart ? "encoded in another second" : "the same bytes");
        CDialogStepAddFile::Instance().Clear();
        CDialogAddFilter::Instance().Clear();
        CTempFolder photos;
        const std::string photo = Add_photo(photos / "q.png", 30, 20);
        Select_format("png");
        Set_check(IDC_CHECK_USE_SOURCE_FOLDER, true);
        Set_check(IDC_CHECK_DELETE_SOURCE, true);
        auto* another = new CAnotherRunOfThePhoto(photo, encoded_apart);
        CDialogAddFilter::Instance().Add_filter(another);
        const std::string log = Run();
        EXPECT_EQ(another->End(), EOutputEnd::written);
        EXPECT_NE(log.find(photo + " was processed by another run of Tessaloom at the same time, which saved its result "
                                   "as " +
                           photo + "\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
        EXPECT_EQ(Files_in(photos.Path()), std::vector<std::string>{"q.png"});
    }
}

// Every failure line names the file and a reason a user can act on: a folder at the output's
// name, something that is no folder where files are set aside, such a folder of another user's,
// and an earlier output another program replaced as it was set aside.
TEST_F(DialogProcess, AFailureToSaveNamesTheFileAndWhy)
{
    struct SCase
    {
        const char* name;
        std::function<void(const std::string& out)> prepare;
        std::function<std::string(const std::string& out)> reason;
        bool root_only;
    };
    const SCase cases[] = {
        {"a folder at the output's name", [](const std::string& out) { fs::create_directory(out + "/a.png"); },
         [](const std::string& out) { return "a folder has the name " + out + "/a.png"; }, false},
        {"a file at the name of the folder aside",
         [](const std::string& out) {
             Write_bytes(out + "/a.png", "an earlier output");
             Write_bytes(out + "/tessaloom-replacing", "a file");
         },
         [](const std::string& out) {
             return out + "/tessaloom-replacing, where Tessaloom sets files aside while their names change, is no "
                          "folder";
         },
         false},
        {"another user's folder aside",
         [](const std::string& out) {
             Write_bytes(out + "/a.png", "an earlier output");
             fs::create_directory(out + "/tessaloom-replacing");
             ASSERT_EQ(chown((out + "/tessaloom-replacing").c_str(), 65534, 65534), 0);
         },
         [](const std::string& out) {
             return out + "/tessaloom-replacing, where Tessaloom sets files aside while their names change, belongs "
                          "to another user";
         },
         true},
        {"an earlier output another program replaced as it was set aside",
         [](const std::string& out) {
             Write_bytes(out + "/a.png", "an earlier output");
             Write_bytes(out + "/.new", "another program's");
             static std::string folder;
             static int moments;
             folder = out;
             moments = 0;
             // Right before the move aside: the second moment, after the name was first refused.
             Set_renaming_hook_for_tests([] {
                 if (++moments == 2)
                     fs::rename(folder + "/.new", folder + "/a.png");
             });
         },
         [](const std::string& out) { return out + "/a.png changed while the result took its place"; }, false},
    };
    const std::string photo = Add_photo(m_photos / "a.png");
    Select_format("png");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.root_only && geteuid() != 0)
            continue;
        CTempFolder out;
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.Path().c_str());
        c.prepare(out.Path());
        const std::string log = Run();
        Set_renaming_hook_for_tests(nullptr);
        EXPECT_NE(log.find("Could not save the result for " + photo + ": " + c.reason(out.Path()) + "\r\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("unexpected"), std::string::npos) << log;
    }
}

TEST_F(DialogProcess, NamesTheImageLibraryWouldReadAsOrdersAreWrittenAndReadAsTheFilesTheyName)
{
    setenv("NUMBER_OF_PROCESSORS", "4", 1);
    // 255 bytes is the longest name a file system takes, extension included.
    const std::vector<std::string> stems = {
        "cup%d", "100%%", "a%o%x%[width]", "x[0]", "y[1x1+0+0]", "a:b", "png:c", "ephemeral:d", "-dash",
        " spaced  name ", "new\nline", "latin1-\xe9\xe8", std::string(251, 'n')};
    std::map<std::string, size_t> widths;
    for (size_t i = 0; i < stems.size(); ++i)
    {
        const std::string path = m_photos / (stems[i] + ".jpg");
        Write_bytes(path, encoded(Make_test_image(20 + i, 10), "JPEG"));
        Add(path);
        widths[stems[i] + ".png"] = 20 + i;
    }
    Select_format("png");
    Set_check(IDC_CHECK_DELETE_SOURCE, true);

    const std::string log = Run();
    EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
    std::map<std::string, size_t> written;
    for (const std::string& name : Files_in(m_out.Path()))
        written[name] = decoded(m_out / name).columns();
    EXPECT_EQ(written, widths) << "one whole output of each photo, under its own name, and nothing else";
    EXPECT_TRUE(Files_in(m_photos.Path()).empty()) << "each source goes once its output is there";
}

TEST_F(DialogProcess, AFailedPhotoIsLoggedWithAReasonTheUserCanActOn)
{
    Write_bytes(m_photos / "empty.jpg", "");
    Add(m_photos / "empty.jpg");
    Write_bytes(m_photos / "notes.jpg", "a text file, not a photo\n");
    Add(m_photos / "notes.jpg");
    const std::string good = Add_photo(m_photos / "good.png");
    Add(m_photos / "gone.png");  // removed after it was added
    // A photo the image library wrote, cut short, and one with bytes damaged.
    Make_test_image(200, 150).write(m_photos / "whole.tif");
    const std::string tiff = Read_file(m_photos / "whole.tif");
    Write_bytes(m_photos / "cut.tif", tiff.substr(0, tiff.size() / 2));
    Add(m_photos / "cut.tif");
    std::string damaged = Read_file(good);
    size_t idat = 0, idat_length = 0;
    ASSERT_TRUE(Find_png_chunk(damaged, "IDAT", idat, idat_length));
    damaged[idat + idat_length] = static_cast<char>(damaged[idat + idat_length] ^ 0x55);  // its CRC
    Write_bytes(m_photos / "damaged.png", damaged);
    Add(m_photos / "damaged.png");
    // A name part that makes the output's name longer than the file system takes.
    Set_text(IDC_EDIT_NAME_LEFT, std::string(250, 'n').c_str());
    const std::string long_output = m_out / (std::string(250, 'n') + "good.png");
    const std::string log = Run();
    for (const std::string& line :
         {"Could not open " + (m_photos / "empty.jpg") + ": the file is empty",
          "Could not open " + (m_photos / "notes.jpg") + ": it is not a picture in a format Tessaloom reads",
          "Could not open " + (m_photos / "gone.png") + ": no such file or folder",
          "Could not open " + (m_photos / "cut.tif") + ": the file is cut short",
          "Could not open " + (m_photos / "damaged.png") + ": the file is damaged",
          "Could not save the result for " + good + ": the name " + long_output + " is too long for its disk"})
        EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\n" << log;
    EXPECT_NE(log.find("Done. Errors: 6"), std::string::npos) << log;
}

TEST_F(DialogProcess, ADecompressionBombIsRefusedQuicklyWithoutItsMemory)
{
    Write_bytes(m_photos / "bomb.png", Make_png_bomb(30000, 30000, false));
    Write_bytes(m_photos / "full.png", Make_png_bomb(30000, 30000, true));
    Add(m_photos / "bomb.png");
    Add(m_photos / "full.png");
    const std::string good = Add_photo(m_photos / "good.png");
    Select_format("jpg");
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const std::string log = Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes more at the peak";
    for (const char* name : {"bomb.png", "full.png"})
        EXPECT_NE(log.find("Could not open " + (m_photos / name) + ": at 30000 x 30000 pixels it is too large to decode in the "),
                  std::string::npos)
            << log;
    EXPECT_NE(log.find("Done. Errors: 2"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_out.Path()), std::vector<std::string>{"good.jpg"});
}

TEST_F(DialogProcess, TemporariesNoOneHoldsAreRemovedAtTheNextRunIntoTheirFolderAndNothingElse)
{
    // A process id that no longer runs: a child that has ended and been waited for.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended), running = std::to_string(getppid()), own = std::to_string(getpid());
    // Only the exact name of a temporary, ending in its number, of this user: not an older
    // build's longer name, not a name of that look that a user gave a file or folder.
    for (const std::string& name : {".tessaloom-" + dead + "-7", ".tessaloom-" + dead + "-0-old photo.png",
                                    ".tessaloom-" + running + "-3", std::string(".tessaloom-notes"), ".tessaloom-" + dead,
                                    ".tessaloom-" + dead + "-12", ".tessaloom-" + dead + "-14.jpg",
                                    ".tessaloom-" + own + "-15"})
        Write_bytes(m_out / name, "left over");
    ASSERT_EQ(chown((m_out / (".tessaloom-" + dead + "-12")).c_str(), 65534, 65534), 0);
    fs::create_directory(m_out / ".tessaloom-4000000-album");
    Write_bytes(m_out / ".tessaloom-4000000-album/holiday.jpg", "a user's photo");
    // Temporary folders of several files: those no one holds go with their files, unless
    // something else than a file of this user lies in them, whatever process id they name: this
    // one's own too, as a sandbox starts every run with the same one.
    fs::create_directory(m_out / (".tessaloom-" + dead + "-9"));
    Write_bytes(m_out / (".tessaloom-" + dead + "-9/page.html"), "left over");
    fs::create_directories(m_out / (".tessaloom-" + dead + "-10/sub"));
    fs::create_directory(m_out / (".tessaloom-" + dead + "-13"));
    Write_bytes(m_out / (".tessaloom-" + dead + "-13/page.html"), "another user's");
    ASSERT_EQ(chown((m_out / (".tessaloom-" + dead + "-13/page.html")).c_str(), 65534, 65534), 0);
    fs::create_directory(m_out / (".tessaloom-" + running + "-11"));
    fs::create_directory(m_out / (".tessaloom-" + own + "-16"));
    Write_bytes(m_out / (".tessaloom-" + own + "-16/page.html"), "left over");
    // A writer at work holds its temporaries.
    std::vector<int> held;
    for (const std::string& name : {".tessaloom-" + running + "-3", ".tessaloom-" + running + "-11"})
    {
        held.push_back(open((m_out / name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(held.back(), LOCK_EX | LOCK_NB), 0);
    }
    Add_photo(m_photos / "a.png");

    const std::string log = Run();
    for (const int handle : held)
        close(handle);
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    const std::vector<std::string> left = Files_in(m_out.Path());
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
              (std::set<std::string>{".tessaloom-" + dead, ".tessaloom-" + dead + "-0-old photo.png",
                                     ".tessaloom-" + dead + "-10", ".tessaloom-" + dead + "-12",
                                     ".tessaloom-" + dead + "-13", ".tessaloom-" + dead + "-14.jpg",
                                     ".tessaloom-" + running + "-3", ".tessaloom-" + running + "-11",
                                     ".tessaloom-4000000-album", ".tessaloom-notes", "a.png"}));
    EXPECT_EQ(Read_file(m_out / ".tessaloom-4000000-album/holiday.jpg"), "a user's photo");
    EXPECT_EQ(Read_file(m_out / (".tessaloom-" + dead + "-13/page.html")), "another user's");
}

// A run killed while its output took the photo's own name: right after the photo left the name,
// or right after the output took it. The next run into the folder puts the photo back where its
// name is free, and keeps it beside under a visible name where the output holds it; either way
// it says so, and the output stays where it is.
TEST_F(DialogProcess, APhotoAKilledRunHadMovedAsideIsBackInItsPlaceOrKeptBesideAndLogged)
{
    struct SCase
    {
        const char* name;
        bool output_in;  // killed once the output took the photo's name
    };
    Add_photo(m_photos / "b.png");
    for (const SCase& c : {SCase{"killed once the photo left its name", false},
                           SCase{"killed once the output took its name", true}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder out;
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.Path().c_str());
        Magick::Image image;
        const SOutputPlan plan = photo_that_goes(out / "a.png", out / "a.png", image);
        image.flip();
        ASSERT_TRUE(killed_when(plan, image, [&] {
            return c.output_in ? fs::exists(photo_path) && Read_file(photo_path) != photo_bytes
                               : !fs::exists(photo_path);
        })) << "the commit ended without being killed";

        const std::string log = Run();
        if (c.output_in)
        {
            EXPECT_NE(log.find("\r\n" + photo_path + " was moved aside by a run that ended early, to be deleted once "
                               "its result was saved, and cannot go back as the name is taken now: it is kept as " +
                               (out / "a.kept.png") + ", for you to keep, rename or delete\r\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("Done. Errors: 0, warnings: 1\r\n"), std::string::npos) << log;
            EXPECT_EQ(Read_file(out / "a.kept.png"), photo_bytes);
            EXPECT_EQ(Magick::Image(photo_path).signature(), image.signature()) << "the output stays in its place";
            EXPECT_EQ(Files_in(out.Path()), (std::vector<std::string>{"a.kept.png", "a.png", "b.png"}));
        }
        else
        {
            EXPECT_NE(log.find("\r\n" + photo_path + " is back in its place: a run that ended early had moved it "
                                                     "aside to delete it once its result was saved\r\n" +
                               photo_path + " is not among this run's photos: add it to the photos to process it\r\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
            EXPECT_EQ(Read_file(photo_path), photo_bytes);
            EXPECT_EQ(Files_in(out.Path()), (std::vector<std::string>{"a.png", "b.png"}));
        }
        EXPECT_EQ(Run().find(photo_path + " "), std::string::npos) << "told once";
    }
}

// A delete-source run killed right after it moved a photo aside, its output whole: the next run
// that works in the photo's folder puts the photo back, and says so in a line that is no
// warning and names the photo and why it was aside. A name that holds line breaks is shown
// with them escaped: it makes no line of its own.
TEST_F(DialogProcess, APhotoAKilledRunHadMovedAsideToDeleteIsBackInItsPlaceAndLogged)
{
    struct SCase
    {
        const char* name;
        const char* shown;
    };
    const SCase cases[] = {
        {"a.png", "a.png"},
        {"a\nDone. Errors: 0\r\nTime taken: 1 seconds\n.png", "a%0ADone. Errors: 0%0D%0ATime taken: 1 seconds%0A.png"},
    };
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        SCOPED_TRACE(n);
        const std::string folder = m_photos / std::to_string(n);
        fs::create_directory(folder);
        Magick::Image image;
        const SOutputPlan plan =
            photo_that_goes(folder + "/" + cases[n].name, m_out / ("out" + std::to_string(n) + ".png"), image);
        ASSERT_TRUE(killed_once_the_photo_left(plan, image)) << "the commit ended without moving the photo aside";
        ASSERT_EQ(Files_in(folder).size(), 1u);
        CDialogStepAddFile::Instance().Clear();
        Add_photo(folder + "/b.png");

        const std::string log = Run();
        EXPECT_NE(log.find("\r\n" + folder + "/" + cases[n].shown +
                           " is back in its place: a run that ended early had moved it aside to delete it once its "
                           "result was saved\r\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log_lines_with(log, "Done.", true).size(), 1u) << log;
        EXPECT_EQ(log_lines_with(log, "Time taken", true).size(), 1u) << log;
        EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
        EXPECT_EQ(Files_in(folder), (std::vector<std::string>{cases[n].name, "b.png"}));
        EXPECT_EQ(Read_file(photo_path), photo_bytes);
    }
}

// Where locks follow NFS's rule (an exclusive lock on a file needs it open for writing), what a
// killed run set aside is settled all the same: a photo aside to be deleted and an earlier
// output aside to be replaced are back at their names, and a killed writer's temporary goes.
TEST_F(DialogProcess, WhatAKilledRunSetAsideIsSettledWhereLocksFollowNfsRules)
{
    if (Rerun_with_own_mounts({{"LD_PRELOAD", TESSALOOM_NFS_FLOCK_SHIM}}))
        return;
    const std::string card = m_photos / "card";
    fs::create_directory(card);
    Magick::Image image;
    const SOutputPlan going = photo_that_goes(card + "/p.png", m_out / "p.png", image);
    ASSERT_TRUE(killed_once_the_photo_left(going, image)) << "the commit ended without moving the photo aside";
    const std::string photo = photo_path, bytes = photo_bytes;
    const std::string earlier = "an earlier output";
    Write_bytes(m_out / "e.png", earlier);
    const SOutputPlan replacing = photo_that_goes(m_photos / "e.png", m_out / "e.png", image);
    ASSERT_TRUE(killed_when(replacing, image, [&] { return !fs::exists(m_out / "e.png"); }))
        << "the commit ended without moving the earlier output aside";
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string temporary = m_out / (".tessaloom-" + std::to_string(ended) + "-7");
    Write_bytes(temporary, "left over");
    CDialogStepAddFile::Instance().Clear();
    Add_photo(card + "/b.png");

    const std::string log = Run();
    EXPECT_NE(log.find("\r\n" + photo + " is back in its place: a run that ended early had moved it aside to delete "
                       "it once its result was saved\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\r\n" + (m_out / "e.png") + " is back in its place"), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    EXPECT_EQ(Read_file(photo), bytes);
    EXPECT_EQ(Read_file(m_out / "e.png"), earlier);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(hidden_in({m_out.Path(), card}), std::vector<std::string>{}) << log;
    EXPECT_EQ(Files_in(card), (std::vector<std::string>{"b.png", "p.png"}));
}

// A delete-source run on a FAT card, which stamps a file with the time of each rename: another
// program removes the result once the photo has left its name. The photo is not deleted: it
// goes back with the time it had, as another machine reads the card, and the log says why it
// stays.
TEST_F(DialogProcess, APhotoWhoseResultWentIsPutBackWithItsTimeOnACardThatStampsRenames)
{
    if (Rerun_with_own_mounts())
        return;
    CTempFolder work;
    CMountedCard card(ECardKind::fat32_fuse, work.Path());
    const std::string reason = card.Mount();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string photo = Add_photo(card.Folder() + "/DCIM/IMG_0001.PNG");
    const std::string bytes = Read_file(photo);
    // An even second long ago, as FAT keeps times.
    const time_t taken = 1577836800;
    const timespec times[2] = {{taken, 0}, {taken, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    Select_format("png");
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    static std::string result, home;
    result = m_out / "IMG_0001.png";
    home = photo;
    Set_renaming_hook_for_tests([] {
        if (!fs::exists(home) && fs::exists(result))
            fs::remove(result);
    });

    const std::string log = Run();
    Set_renaming_hook_for_tests(nullptr);
    EXPECT_NE(log.find("\r\n" + photo + " stays where it is: its result " + result +
                       " was replaced or removed by another program before the photo was to be deleted\r\n"),
              std::string::npos)
        << log;
    ASSERT_EQ(card.Remount(), "");
    struct stat status;
    ASSERT_EQ(stat(photo.c_str(), &status), 0) << log;
    EXPECT_EQ(status.st_mtime, taken);
    EXPECT_EQ(Read_file(photo), bytes);
    EXPECT_EQ(Files_in(card.Folder() + "/DCIM"), std::vector<std::string>{"IMG_0001.PNG"});
}

// A delete-source run killed once it had deleted every photo of a folder added whole but the
// one it had moved aside: the folder added again holds no photo, and the run settles it all
// the same, for it was added.
TEST_F(DialogProcess, AFolderAddedWholeIsSettledThoughItHoldsNoPhotoAnyMore)
{
    const std::string folder = m_photos / "card";
    fs::create_directory(folder);
    Magick::Image image;
    const SOutputPlan plan = photo_that_goes(folder + "/last.png", m_out / "last.png", image);
    ASSERT_TRUE(killed_once_the_photo_left(plan, image)) << "the commit ended without moving the photo aside";
    CDialogStepAddFile& step = CDialogStepAddFile::Instance();
    CScriptedAnswerer answerer;
    answerer.Answer_paths({folder});
    step.OnAddFolder();
    EXPECT_EQ(step.Get_photo_count(), 0);

    // The photo back in a folder added whole is one of the run's.
    const std::string log = Run();
    EXPECT_NE(log.find("Photos: 1, filters: 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(m_out / "last.png"));
    EXPECT_NE(log.find("\r\n" + photo_path + " is back in its place: a run that ended early had moved it aside to "
                       "delete it once its result was saved\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Read_file(photo_path), photo_bytes);
    EXPECT_EQ(Files_in(folder), std::vector<std::string>{"last.png"});
}

// A delete-source run killed right after it moved a photo aside on a card, and the card taken
// out before the next run: that run has nothing to say of it, for nothing of it is in the
// output's folder, and the copy on the card lies under a name that says what it is. The first
// run that works on the card once it is back puts the photo back and says so; later runs say
// nothing more.
TEST_F(DialogProcess, APhotoMovedAsideOnACardThatIsOutIsBackOnceARunWorksOnTheCardAgain)
{
    const std::string card = m_photos / "card", away = m_photos / "away";
    fs::create_directory(card);
    Magick::Image image;
    const SOutputPlan plan = photo_that_goes(card + "/p1.png", m_out / "p1.png", image);
    ASSERT_TRUE(killed_once_the_photo_left(plan, image)) << "the commit ended without moving the photo aside";
    // The copy lies on the card in sight, under the photo's own name.
    std::vector<std::string> copies;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(card))
        if (entry.is_regular_file())
            copies.push_back(entry.path().string().substr(card.size()));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Path_name(copies[0]), "p1.png") << copies[0];
    EXPECT_EQ(copies[0].find("/."), std::string::npos) << copies[0];
    Add_photo(m_photos / "b.png");
    fs::rename(card, away);

    std::string log = Run();
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("p1.png"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"b.png", "p1.png"}));
    EXPECT_EQ(Read_file(away + copies[0]), photo_bytes);

    fs::rename(away, card);
    Add_photo(card + "/q.png");
    log = Run();
    EXPECT_NE(log.find("\r\n" + photo_path + " is back in its place: a run that ended early had moved it aside to "
                                             "delete it once its result was saved\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    EXPECT_EQ(Read_file(photo_path), photo_bytes);
    log = Run();
    EXPECT_EQ(log.find("p1.png"), std::string::npos) << log;
    EXPECT_EQ(Files_in(card), (std::vector<std::string>{"p1.png", "q.png"}));
}

// A run killed once a photo, or an earlier output, had left its name, and the user's settings
// changed before the next run in any way a machine may change them: a settings folder restored
// or synced (files readable by others), cleared, another one, none at all. The next run puts
// what was moved back, or names where it lies (or deletes the photo, its output whole, as
// asked): nothing stays out of sight, whatever the settings hold.
TEST_F(DialogProcess, WhatAKilledRunMovedIsBackWhateverBecameOfTheSettings)
{
    enum class EChange
    {
        none,
        cleared,
        readable_by_others,
        another_folder,
        no_home,
    };
    struct SCase
    {
        const char* name;
        EChange change;
        bool earlier_output;  // what was moved is an earlier output, not the photo
    };
    const SCase cases[] = {
        {"nothing changed", EChange::none, false},
        {"the settings' files deleted", EChange::cleared, false},
        {"the settings' files readable by others", EChange::readable_by_others, false},
        {"another settings folder", EChange::another_folder, false},
        {"no home", EChange::no_home, false},
        {"an earlier output, the settings' files deleted", EChange::cleared, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder card, out, settings;
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.Path().c_str());
        CDialogStepAddFile::Instance().Clear();
        Add_photo(card / "q.png");
        Magick::Image image;
        const SOutputPlan plan = photo_that_goes(card / "p1.png", out / "p1.png", image);
        const std::string earlier = "an earlier output", moved = c.earlier_output ? out / "p1.png" : photo_path;
        if (c.earlier_output)
            Write_bytes(moved, earlier);
        const std::string bytes = c.earlier_output ? earlier : photo_bytes;
        ASSERT_TRUE(killed_when(plan, image, [&] { return !fs::exists(moved) || Read_file(moved) != bytes; }))
            << "the commit ended without moving the file aside";

        const std::string config = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
        const std::string home = getenv("HOME") ? getenv("HOME") : "";
        const std::string settings_files = config + "/Tessaloom";
        if (c.change == EChange::cleared)
            fs::remove_all(settings_files);
        if (c.change == EChange::readable_by_others && fs::exists(settings_files))
            for (const fs::directory_entry& entry : fs::directory_iterator(settings_files))
                chmod(entry.path().c_str(), 0644);
        if (c.change == EChange::another_folder)
            setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
        if (c.change == EChange::no_home)
        {
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("HOME");
        }
        const std::string log = Run();
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("HOME", home.c_str(), 1);

        EXPECT_TRUE(in_sight(log, {card.Path(), out.Path()}, bytes, moved, !c.earlier_output)) << log;
        EXPECT_EQ(hidden_in({card.Path(), out.Path()}), std::vector<std::string>{}) << log;
        EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    }
}

// A killed run's leftovers whose names carry a process id that runs when the next run starts:
// in a sandbox or a container the program starts with the same process id every time. No one
// holds them, so the next run settles them all the same: the photo is back, nothing hidden stays.
TEST_F(DialogProcess, AKilledRunIsSettledThoughItsProcessIdRunsAgain)
{
    Magick::Image image;
    const SOutputPlan plan = photo_that_goes(m_out / "a.png", m_out / "a.png", image);
    image.flip();
    ASSERT_TRUE(killed_once_the_photo_left(plan, image)) << "the commit ended without being killed";
    // The same process id as this run's.
    unsigned n = 900;
    for (const std::string& name : Files_in(m_out.Path()))
        if (name.rfind(".tessaloom-", 0) == 0)
            fs::rename(m_out / name, m_out / (".tessaloom-" + std::to_string(getpid()) + "-" + std::to_string(n++)));
    ASSERT_GT(n, 900u) << "the killed run left no temporary";
    Add_photo(m_photos / "b.png");

    const std::string log = Run();
    EXPECT_TRUE(in_sight(log, {m_out.Path()}, photo_bytes, photo_path)) << log;
    EXPECT_EQ(hidden_in({m_out.Path()}), std::vector<std::string>{}) << log;
    EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
}

// A run killed at a moment whose state the user's machine then changed: the photo changed or
// deleted after a kill before it moved, or its card gone for good after it moved. Nothing of it
// is in the output's folder, so no run says anything of it: no warning speaks of a photo that
// was never moved, or that nothing can find any more, run after run.
TEST_F(DialogProcess, NoWarningOfAKilledRunOutlivesItsState)
{
    enum class EAfter
    {
        changed,
        deleted,
        card_gone,
    };
    struct SCase
    {
        const char* name;
        bool photo_moved;  // killed once the photo left its name, else once the output took its own
        EAfter after;
    };
    const SCase cases[] = {
        {"killed before the photo moved, the photo changed since", false, EAfter::changed},
        {"killed before the photo moved, the photo deleted since", false, EAfter::deleted},
        {"killed once the photo was aside, its card gone for good", true, EAfter::card_gone},
    };
    Add_photo(m_photos / "b.png");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder card, out;
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.Path().c_str());
        Magick::Image image;
        const SOutputPlan plan = photo_that_goes(card / "p1.png", out / "p1.png", image);
        ASSERT_TRUE(killed_when(plan, image, [&] {
            return c.photo_moved ? !fs::exists(photo_path) : fs::exists(plan.path);
        })) << "the commit ended without being killed";
        if (c.after == EAfter::changed)
            Write_bytes(photo_path, photo_bytes + "tags");
        if (c.after == EAfter::deleted)
            fs::remove(photo_path);
        if (c.after == EAfter::card_gone)
            fs::remove_all(card.Path());

        for (int run = 0; run < 2; ++run)
        {
            const std::string log = Run();
            EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << "run " << run << ":\n" << log;
            EXPECT_EQ(log.find("p1.png"), std::string::npos) << "run " << run << ":\n" << log;
        }
        if (c.after == EAfter::changed)
        {
            EXPECT_EQ(Read_file(photo_path), photo_bytes + "tags");
        }
        EXPECT_EQ(hidden_in({out.Path()}), std::vector<std::string>{});
    }
}

// A delete-source run killed once its output had taken the place of an earlier output, on a
// disk whose renames take no flags, and the photo's card out at the next run: that run keeps
// the earlier output beside its name under a visible name and says so, and says nothing of the
// photo, which lies aside on the card that is out.
TEST_F(DialogProcess, AnEarlierOutputAKilledRunMovedAsideIsSettledWhileThePhotosCardIsOut)
{
    const std::string card = m_photos / "card", away = m_photos / "away";
    fs::create_directory(card);
    Magick::Image image;
    const SOutputPlan plan = photo_that_goes(card + "/p1.png", m_out / "p1.png", image);
    const std::string earlier = "an earlier output";
    Write_bytes(m_out / "p1.png", earlier);
    ASSERT_TRUE(killed_when(
        plan, image, [&] { return fs::exists(plan.path) && Read_file(plan.path) != earlier; }, true))
        << "the commit ended without being killed";
    fs::rename(card, away);
    Add_photo(m_photos / "b.png");

    const std::string log = Run();
    EXPECT_TRUE(in_sight(log, {m_out.Path()}, earlier, m_out / "p1.png")) << log;
    EXPECT_NE(log.find("\r\n" + (m_out / "p1.png") + " was moved aside by a run that ended early, for its result to "
                                                      "take that name, and cannot go back as the name is taken now: "
                                                      "it is kept as " +
                       (m_out / "p1.kept.png") + ", for you to keep, rename or delete\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(card), std::string::npos) << "a line speaks of the photo:\n" << log;
    EXPECT_NE(log.find("Done. Errors: 0, warnings: 1\r\n"), std::string::npos) << log;
    EXPECT_EQ(hidden_in({m_out.Path()}), std::vector<std::string>{}) << log;
    // The photo lies aside on the card under its own name, for a run on the card to put back.
    EXPECT_EQ(Files_in(away), std::vector<std::string>{"tessaloom-deleting"});
    EXPECT_EQ(Read_file(away + "/tessaloom-deleting/p1.png"), photo_bytes);
}

// What an older version left when a run of it ended early: its folder of set-aside files with
// the record of what it moved, and a photo it moved aside to delete, beside the photo's name
// under a hidden name. The next run moves nothing the record names: it keeps the folder whole
// under a visible name and names each file in it, and names the photo's hidden copy and the
// photo, or says that the photo's folder is not found; it says so once. A folder holding
// nothing but its record, whose photo was deleted as asked, goes without a word.
TEST_F(DialogProcess, AnOlderVersionsCrashIsToldOnceAndNothingItNamesIsMoved)
{
    enum class EPhoto
    {
        none,      // the record names no photo
        aside,     // the photo lies aside on its card
        deleted,   // the photo was deleted as asked
        card_out,  // the photo's card is not there
    };
    struct SCase
    {
        const char* name;
        int form;
        EPhoto photo;
        bool marked;  // the record's folder says the photo was being deleted
        bool parked;  // the folder holds an earlier output
        std::vector<const char*> lines;
    };
    const SCase cases[] = {
        {"the version before: a photo aside to delete", 3, EPhoto::aside, false, false, {"older_source"}},
        {"the version before that", 2, EPhoto::aside, false, false, {"older_source"}},
        {"ended between deleting the photo and its record", 3, EPhoto::deleted, false, false, {}},
        {"ended between marking and deleting, the card out", 3, EPhoto::card_out, true, false, {"older_source_gone"}},
        {"an earlier output parked", 3, EPhoto::none, false, true, {"older_folder"}},
    };
    Add_photo(m_photos / "b.png");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder root;
        const std::string out = root / "out", card = root / "card";
        const std::string id = "4000000-5", folder = out + "/.tessaloom-" + id, aside = ".tessaloom-" + id + ".source";
        fs::create_directories(folder);
        fs::create_directories(card);
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.c_str());
        Write_bytes(out + "/p1.png", "the output");
        std::string record = "tessaloom parked files " + std::to_string(c.form) + "\nrecord 1\n1 10 1 1 " +
                             digest_text("the output") + " " + record_text("p1.png") + "\n";
        if (c.photo != EPhoto::none)
        {
            record += "source 9 " + digest_text("the photo") + " " + record_text("../card");
            if (c.form == 3)
                record += " " + record_text(card);
            record += " " + record_text("p1.png") + " " + record_text(aside) + "\n";
        }
        record += "end\n";
        if (c.form == 3)
            record += "mac " + std::string(64, '0') + "\n";
        Write_bytes(folder + "/record", record);
        if (c.marked)
            Write_bytes(folder + "/source-deleted", "");
        if (c.parked)
            Write_bytes(folder + "/p1.png", "an earlier output");
        if (c.photo == EPhoto::aside)
            Write_bytes(card + "/" + aside, "the photo");
        if (c.photo == EPhoto::card_out)
            fs::remove_all(card);

        const std::string log = Run();
        const std::string kept = out + "/tessaloom-" + id + ".kept";
        std::vector<std::string> expected;
        for (const std::string line : c.lines)
        {
            if (line == "older_source")
                expected.push_back(card + "/" + aside + " is " + card + "/p1.png, moved aside by a run of an older "
                                   "version that ended early, to be deleted once its result was saved, as the record "
                                   "in " + kept + " says: give it back its name, or delete it");
            if (line == "older_source_gone")
                expected.push_back("A run of an older version that ended early was to move " + card +
                                   "/p1.png aside as " + card + "/" + aside +
                                   " and delete it once its result was saved, as the record in " + kept +
                                   " says, and that folder is not found now (its disk taken out, or the folder moved "
                                   "or renamed): if the copy is there once it is back, give it back its name or "
                                   "delete it");
            if (line == "older_folder")
                expected.push_back(kept +
                                   " holds what a run of an older version that ended early had set aside, kept as it "
                                   "was: " + kept + "/p1.png. Each is a result that run saved into " + out +
                                   ", or the file that had that name there before: put back what you need, then "
                                   "delete the folder");
        }
        for (const std::string& line : expected)
            EXPECT_NE(log.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\nnot in:\n" << log;
        EXPECT_NE(log.find(expected.empty() ? std::string("Done. Errors: 0\r\n")
                                            : "Done. Errors: 0, warnings: " + std::to_string(expected.size()) + "\r\n"),
                  std::string::npos)
            << log;
        const std::vector<std::string> left =
            expected.empty() ? std::vector<std::string>{"b.png", "p1.png"}
                             : std::vector<std::string>{"b.png", "p1.png", "tessaloom-" + id + ".kept"};
        EXPECT_EQ(Files_in(out), left);
        if (c.photo == EPhoto::aside)
        {
            EXPECT_EQ(Files_in(card), std::vector<std::string>{aside}) << "nothing the record names is moved";
        }
        const std::string again = Run();
        EXPECT_NE(again.find("Done. Errors: 0\r\n"), std::string::npos) << "told once:\n" << again;
    }
}


// What a run finds in a temporary folder in its output's folder may come from anyone (a card,
// an archive, a synced folder): a record there is read only to tell what it says, and never
// obeyed. A run into a folder holding such a folder, with a record of any of these, touches
// nothing outside it: it deletes, renames or takes back nothing the record names. It keeps the
// folder whole in sight where it holds anything, and says so in one line, and names a hidden
// copy of a photo where the record leads to one.
TEST_F(DialogProcess, ACraftedRecordIsNeverObeyedAndNothingItNamesIsTouched)
{
    const std::string photo = "a public photo", mine = "my photo", decoy = "bytes of a whole output";
    // What a record names: its main written file, known by its bytes (the record's own inode is
    // not its inode any more) or, in the first form, by its inode; the user's photo as another
    // written file; a source moved aside, by its folder from the output's, its name and its aside.
    struct SCase
    {
        const char* name;
        int form;         // an older version's form: 1, 2, or 3 with a check no one can make
        bool whole;       // the main file is at its name: what it replaced was to go
        bool names_mine;  // the user's photo in the output's folder is a written file
        std::string folder;  // the source's folder; "" for no source, "victim" for its full path
        std::string source;  // its name
        std::string aside;
        bool digest = false;  // the aside has the public photo's digest
        std::map<std::string, std::string> parked{};  // files beside the record
        bool copy = false;  // a file of the shape of a photo's hidden copy lies where the record says
    };
    const std::string ups = "../../../../../../../../../..";
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string crafted = ".tessaloom-" + std::to_string(ended) + "-5", copy_name = crafted + ".source";
    const SCase cases[] = {
        {"a source in ../victim deleted by its digest", 2, true, false, "../victim", "holiday.jpg", "public.jpg", true},
        {"a file in ../victim renamed", 2, true, false, "../victim", "holiday.jpg", "notes.txt"},
        {"a folder as the aside", 2, true, false, "../victim", "Documents-moved", "Documents"},
        {"a pipe as the aside", 2, true, false, "../victim", "moved", "pipe"},
        {"a link in the output's folder as the source's folder", 2, true, false, "pictures", "holiday.jpg", "public.jpg",
         true},
        {"a chain of ../ to a full path", 2, true, false, "victim", "holiday.jpg", "public.jpg", true},
        {"a NUL in a name", 2, true, false, "../victim", "holiday.jpg", std::string("public.jpg\0.x", 13), true},
        {"line breaks in a name", 2, true, false, "../victim", "holiday\nDone. Errors: 0\nTime taken: 1 seconds\n.jpg",
         "notes.txt"},
        {"the user's photo at a written name", 2, false, true, "", "", ""},
        {"the user's photo at a written name, the attacker's parked there", 2, false, true, "", "", "", false,
         {{"1.earlier", "the attacker's bytes"}}},
        {"an older build's first form, by the inodes it names", 1, false, true, "", "", ""},
        {"the third form, its check under another key", 3, true, false, "../victim", "holiday.jpg", "public.jpg",
         true},
        {"a hidden copy's shape in ../victim", 3, true, false, "../victim", "holiday.jpg", copy_name, true, {}, true},
        {"line breaks in the name of a hidden copy's photo", 2, true, false, "../victim",
         "holiday\nDone. Errors: 0\nTime taken: 1 seconds\n.jpg", copy_name, false, {}, true},
    };
    auto record_of = [&](const SCase& c, const std::string& out, const std::string& victim) {
        auto file = [&](const std::string& name, const std::string& bytes) {
            if (c.form == 1)
            {
                struct stat status{};
                status.st_ino = 1;  // where no file has the name: no file's
                stat((out + "/" + name).c_str(), &status);
                return std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " " +
                       std::to_string(status.st_mtim.tv_sec) + " " + std::to_string(status.st_mtim.tv_nsec) + " " +
                       record_text(name) + "\n";
            }
            return "1 " + std::to_string(bytes.size()) + " 1 1 " + digest_text(bytes) + " " + record_text(name) + "\n";
        };
        std::string text = "tessaloom parked files " + std::to_string(c.form) + "\n";
        if (c.form != 1)
            text += "record 1\n";
        text += c.whole ? file("decoy.png", decoy) : file("result.png", "never written");
        if (c.names_mine)
            text += file("mine.jpg", mine);
        if (!c.folder.empty())
        {
            text += "source " + std::to_string(c.digest ? photo.size() : 0) + " " + (c.digest ? digest_text(photo) : "-");
            text += " " + record_text(c.folder == "victim" ? ups + victim : c.folder);
            if (c.form == 3)
                text += " " + record_text(victim);
            text += " " + record_text(c.source) + " " + record_text(c.aside) + "\n";
        }
        text += "end\n";
        return c.form == 3 ? text + "mac " + std::string(64, '0') + "\n" : text;
    };
    Add_photo(m_photos / "a.png");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempFolder root;
        struct
        {
            std::string out, victim;
        } const place{root / "out", root / "victim"};
        fs::create_directories(place.out + "/" + crafted);
        fs::create_directories(place.victim + "/Documents");
        Write_bytes(place.victim + "/public.jpg", photo);
        Write_bytes(place.victim + "/notes.txt", "notes");
        Write_bytes(place.victim + "/Documents/letter.txt", "a letter");
        ASSERT_EQ(mkfifo((place.victim + "/pipe").c_str(), 0600), 0);
        Write_bytes(place.out + "/decoy.png", decoy);
        Write_bytes(place.out + "/mine.jpg", mine);
        fs::create_directory_symlink(place.victim, place.out + "/pictures");
        Write_bytes(place.out + "/" + crafted + "/record", record_of(c, place.out, place.victim));
        for (const auto& [name, bytes] : c.parked)
            Write_bytes(place.out + "/" + crafted + "/" + name, bytes);
        if (c.copy)
            Write_bytes(place.victim + "/" + copy_name, photo);
        const std::map<std::string, std::string> victim = tree_of(place.victim), out = tree_of(place.out);
        const std::map<std::string, std::string> record = tree_of(place.out + "/" + crafted);
        Set_text(IDC_EDIT_OUTPUT_FOLDER, place.out.c_str());

        const std::string log = Run();
        EXPECT_EQ(tree_of(place.victim), victim);
        const std::map<std::string, std::string> now = tree_of(place.out);
        for (const auto& [name, kind] : out)
            if (name.rfind("/" + crafted, 0) != 0)
            {
                EXPECT_EQ(now.count(name) ? now.at(name) : "gone", kind) << name;
            }
        EXPECT_EQ(log_lines_with(log, "Done.", true).size(), 1u) << log;
        EXPECT_EQ(log_lines_with(log, "Time taken", true).size(), 1u) << log;
        // Kept whole in sight, and told, where it holds anything of the user's or its record
        // names a copy where one lies; gone without a word where it holds nothing but its record.
        const std::string kept = "tessaloom-" + std::to_string(ended) + "-5.kept";
        const bool keeps = !c.parked.empty() || c.copy;
        EXPECT_EQ(fs::exists(place.out + "/" + kept), keeps) << log;
        EXPECT_FALSE(fs::exists(place.out + "/" + crafted)) << log;
        if (!keeps)
        {
            EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(tree_of(place.out + "/" + kept), record);
        EXPECT_EQ(log_lines_with(log, place.out + "/" + kept).size(), 1u) << log;
        if (c.copy)
        {
            std::string name = c.source;
            for (size_t at = 0; (at = name.find('\n', at)) != std::string::npos;)
                name.replace(at, 1, "%0A");
            EXPECT_NE(log.find("\r\n" + place.victim + "/" + copy_name + " is " + place.victim + "/" + name +
                               ", moved aside by a run of an older version"),
                      std::string::npos)
                << log;
        }
        else
        {
            EXPECT_NE(log.find("\r\n" + place.out + "/" + kept + " holds what a run of an older version that ended "
                               "early had set aside, kept as it was: " + place.out + "/" + kept + "/1.earlier. "),
                      std::string::npos)
                << log;
        }
        EXPECT_NE(log.find("Done. Errors: 0, warnings: 1\r\n"), std::string::npos) << log;
    }
}

// The output folder made to refuse names right before, or right after, the photo's output took
// its name: the photo ends in its output or in one line, and the temporary folder that the run
// could not remove any more is named by a warning.
TEST_F(DialogProcess, ATemporaryFolderTheRunCouldNotRemoveIsNamedByAWarning)
{
    if (!Folders_can_refuse_names())
        GTEST_SKIP() << "no folder here refuses this process a name (root, on a file system without immutable folders)";
    const std::string photo = Add_photo(m_photos / "a.png");
    struct SCase
    {
        const char* name;
        int at;  // the moment: 1 right before the output's rename, 2 right after
        bool written;
    };
    for (const SCase& c : {SCase{"before its output took its name", 1, false}, SCase{"after", 2, true}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder out;
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.Path().c_str());
        refusing_folder = out.Path();
        refusing_at = c.at;
        refusing_moments = 0;
        Set_renaming_hook_for_tests(refuse_names_at_moment);
        const std::string log = Run();
        Set_renaming_hook_for_tests(nullptr);
        Set_refusing_names(out.Path(), false);

        const std::vector<std::string> left = Files_in(out.Path());
        ASSERT_EQ(left.size(), c.written ? 2u : 1u) << log;
        const std::string temporary = left.front();
        EXPECT_EQ(temporary.rfind(".tessaloom-", 0), 0u) << temporary;
        EXPECT_TRUE(fs::is_empty(out / temporary));
        EXPECT_NE(log.find("Could not remove the temporary folder " + (out / temporary) + "\r\n"), std::string::npos)
            << log;
        if (c.written)
        {
            EXPECT_EQ(left.back(), "a.png");
            EXPECT_EQ(log.find(photo), std::string::npos) << log;
        }
        else
            EXPECT_NE(log.find("Could not save the result for " + photo + ": permission denied for " + out.Path() +
                               "\r\n"),
                      std::string::npos)
                << log;
        EXPECT_NE(log.find(std::string("Done. Errors: ") + (c.written ? "0" : "1") + ", warnings: 1\r\n"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(fs::exists(photo));
    }
}

TEST_F(DialogProcess, ASourceReplacedWhileItIsProcessedIsKeptAsItIsAndLogged)
{
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    enum class EChange
    {
        renamed_over,             // a new version saved under the name while the photo is processed
        rewritten_keeping_times,  // the same file written over, the same size, its times put back
        renamed_over_after_check, // a new version saved between the run's check and its delete or replace
    };
    struct SCase
    {
        const char* name;
        bool source_folder;  // the output would replace its source: same folder, same format
        EChange change;
    };
    const SCase cases[] = {
        {"renamed over, output elsewhere", false, EChange::renamed_over},
        {"renamed over, output replacing its source", true, EChange::renamed_over},
        {"rewritten keeping its times, output elsewhere", false, EChange::rewritten_keeping_times},
        {"rewritten keeping its times, output replacing its source", true, EChange::rewritten_keeping_times},
        {"renamed over after the check, output elsewhere", false, EChange::renamed_over_after_check},
        {"renamed over after the check, output replacing its source", true, EChange::renamed_over_after_check},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDialogStepAddFile::Instance().Clear();
        CDialogAddFilter::Instance().Clear();
        for (const std::string& name : Files_in(m_out.Path()))
            fs::remove(m_out / name);
        const std::string source = Add_photo(m_photos / "a.jpg", 80, 60);
        Select_format("jpg");
        Set_check(IDC_CHECK_USE_SOURCE_FOLDER, c.source_folder);
        std::string new_version;
        std::unique_ptr<CReplacingWatcher> watcher;
        if (c.change == EChange::rewritten_keeping_times)
        {
            new_version = Read_file(source);
            for (size_t i = new_version.size() / 3; i < new_version.size() / 2; ++i)
                new_version[i] = static_cast<char>(new_version[i] ^ 0x55);
            watcher = std::make_unique<CReplacingWatcher>(source, [&] { return rewrite_keeping_times(source, new_version); });
        }
        else
        {
            // Another picture, in another format, under the same name.
            new_version = encoded(Make_test_image(1080, 1920), "PNG");
            Write_bytes(m_photos / ".new", new_version);
            if (c.change == EChange::renamed_over)
                watcher = std::make_unique<CReplacingWatcher>(source, m_photos / ".new");
            else
                Replace_after_check(source, m_photos / ".new");
        }
        if (watcher)
            CDialogAddFilter::Instance().Add_filter(new CWaitForReplacementFilter(*watcher));

        const std::string log = Run();
        EXPECT_TRUE(c.change != EChange::renamed_over_after_check || Was_replaced_after_check())
            << "the run never checked the photo";
        EXPECT_NE(log.find(source + " changed while it was processed"), std::string::npos) << log;
        EXPECT_NE(log.find("Done. Errors: 1"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(source) && Read_file(source) == new_version)
            << "the new version is neither deleted nor written over";
        EXPECT_EQ(Files_in(m_photos.Path()), std::vector<std::string>{"a.jpg"});
        // The result of what was read, where it replaces nothing.
        EXPECT_EQ(Files_in(m_out.Path()), c.source_folder ? std::vector<std::string>{} : std::vector<std::string>{"a.jpg"});
    }
}

TEST_F(DialogProcess, PipesSocketsAndDevicesNamedAsPhotosEndWithAReasonAndTheRunFinishes)
{
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    const std::string pipe = m_photos / "pipe.jpg", socket_path = m_photos / "socket.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    Add(pipe);
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Add(socket_path);
    CDialogStepAddFile::Instance().Add_path("/dev", "null");
    const std::string good = Add_photo(m_photos / "good.png");

    std::string log = Run();
    // A job blocked on the pipe waits for a writer: one that opens and closes it sets it free,
    // so that the run can end here even where it failed.
    if (!m_run->Is_finished())
    {
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        Ui_test_run_until([&] { return m_run->Is_finished(); }, 60000);
        log = m_run->Get_log();
    }
    close(listening);
    for (const std::string& path : {pipe, socket_path, std::string("/dev/null")})
        EXPECT_NE(log.find("Could not open " + path + ": it is a pipe, socket or device, not a file\r\n"), std::string::npos)
            << log;
    EXPECT_NE(log.find("Done. Errors: 3"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_out.Path()), std::vector<std::string>{"good.png"});
}

TEST_F(DialogProcess, WebPagesAndPixelCachesAreWrittenWholeWithAllTheirFilesNumberedTogether)
{
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    // Beside its photo a web page's picture would take the photo's own name, "a.png".
    const std::string photo = Add_photo(m_photos / "a.png", 70, 46);
    Set_check(IDC_CHECK_USE_SOURCE_FOLDER, true);
    const std::string bytes = Read_file(photo);
    struct SCase
    {
        const char* format;
        std::vector<std::string> written;  // in the photo's folder, beside it
    };
    const SCase cases[] = {
        {"html", {"a.png", "a_2.html", "a_2.png", "a_2_map.shtml"}},
        {"shtml", {"a.png", "a.shtml"}},
        {"mpc", {"a.cache", "a.mpc", "a.png"}},
    };
    auto check_written = [&](const std::string& format) {
        if (format == "html")
        {
            // The page shows its own picture, named as it is beside the page.
            const std::string page = Read_file(m_photos / "a_2.html");
            EXPECT_NE(page.find("src=\"./a_2.png\""), std::string::npos) << page;
            EXPECT_EQ(page.find(m_photos.Path()), std::string::npos) << "no path of the folder it was written in";
            EXPECT_EQ(decoded(m_photos / "a_2.png").columns(), 70u);
        }
        else if (format == "mpc")
        {
            // The pixel cache reads back whole through its ".cache" file.
            EXPECT_TRUE(same_pixels(Magick::Image(m_photos / "a.mpc"), Magick::Image(photo)));
        }
        else
            EXPECT_NE(Read_file(m_photos / "a.shtml").find("<map"), std::string::npos);
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.format);
        for (const std::string& name : Files_in(m_photos.Path()))
            if (name != "a.png")
                fs::remove(m_photos / name);
        Select_format(c.format);
        const std::string log = Run();
        EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
        ASSERT_EQ(Files_in(m_photos.Path()), c.written) << log;
        check_written(c.format);
        EXPECT_EQ(Read_file(photo), bytes) << "the photo itself is never written over";
    }

    // The library reads a "%" in the name it writes to as an order: the pixel cache takes an
    // escaped one, the web page names its picture from it a second time, and is not saved.
    CDialogStepAddFile::Instance().Clear();
    const std::string percent = m_photos / "100%d.png";
    Write_bytes(percent, encoded(Make_test_image(64, 48), "PNG"));
    Add(percent);
    Set_check(IDC_CHECK_USE_SOURCE_FOLDER, false);
    Select_format("mpc");
    EXPECT_NE(Run().find("Done. Errors: 0"), std::string::npos);
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"100%d.cache", "100%d.mpc"}));
    for (const std::string& name : Files_in(m_out.Path()))
        fs::remove(m_out / name);
    Select_format("html");
    const std::string log = Run();
    // The log shows a "%" of a name escaped too, as it shows a line break: "%0A" is no name's line break.
    EXPECT_NE(log.find("Could not save the result for " + (m_photos / "100%25d.png") +
                       ": an unexpected error occurred\r\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(Files_in(m_out.Path()).empty()) << "no part of it, and no temporary folder";
}

// The page's picture takes the photo's own name, and goes in before the page, which a folder
// of its name then keeps out: nothing of the page is left, and the photo is as it was.
TEST_F(DialogProcess, AWebPageThatCannotTakeItsPlaceLeavesThePhotoItsPictureWouldHaveReplaced)
{
    const std::string photo = Add_photo(m_photos / "a.png", 70, 46);
    const std::string bytes = Read_file(photo);
    fs::create_directory(m_photos / "a.html");
    Set_check(IDC_CHECK_USE_SOURCE_FOLDER, true);
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    Select_format("html");

    const std::string log = Run();
    EXPECT_NE(log.find("Could not save the result for " + photo), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 1"), std::string::npos) << log;
    EXPECT_EQ(Files_in(m_photos.Path()), (std::vector<std::string>{"a.html", "a.png"}));
    EXPECT_TRUE(fs::is_directory(m_photos / "a.html"));
    EXPECT_TRUE(fs::exists(photo) && Read_file(photo) == bytes) << "the photo is neither deleted nor written over";
}

// Some container sandboxes refuse unshare(). The filter stays with the process that takes it,
// so the run goes in a process of its own.
TEST_F(DialogProcess, AWebPageWhereTheSystemRefusesAThreadAFolderOfItsOwnFailsWithThatReason)
{
    const pid_t probe = fork();
    if (probe == 0)
        _exit(refuse_unshare() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "this kernel takes no system-call filter, so unshare() cannot be refused here";
    const std::string photo = Add_photo(m_photos / "a.png");
    Select_format("html");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!refuse_unshare())
                TerminateCurrentProcess(2);
            const std::string log = Run();
            fprintf(stderr, "%s\n", log.c_str());
            const bool told = log.find("Could not save the result for " + photo +
                                       ": the system refuses a thread a working folder of its own (unshare), "
                                       "which web pages and pixel caches need\r\n") != std::string::npos;
            fprintf(stderr, told && Files_in(m_out.Path()).empty() ? "told, nothing written\n" : "not told\n");
            fflush(nullptr);
            TerminateCurrentProcess(0);
        },
        testing::ExitedWithCode(0), "told, nothing written");
}

TEST_F(DialogProcess, APhotoIsRefusedOnlyWhereWhatItHoldsAtItsMostDoesNotFitTheRunsWholeMemory)
{
    // The run has 88 MiB beside what the process holds and its reserve. A 2000 x 2000 PNG
    // takes 65 MiB to decode (its pixels and the decoder's rows): two do not fit at once, but
    // each fits alone, so two jobs take turns. Turned by a free angle it is counted 2737 x 2737,
    // whose pixels and JPEG encoder take 107 MiB. A 3000 x 3000 PNG takes 146 MiB to decode.
    constexpr uint64_t megabyte = 1024 * 1024;
    struct SCase
    {
        const char* what;
        unsigned jobs;
        size_t side;
        std::vector<std::pair<const char*, std::map<std::string, std::string>>> chain;
        const char* refusal;  // the reason after "Could not open <photo>"; null when it is written
    };
    const SCase cases[] = {
        {"alone", 1, 2000, {}, nullptr},
        {"two at once, each in its turn with the whole memory", 2, 2000, {}, nullptr},
        {"turned by a free angle, which makes it larger to encode", 1, 2000, {{"rotate", {{"degrees", "30"}}}},
         ": its filters' result of 2737 x 2737 pixels does not fit in the "},
        {"flipped after it was made smaller", 1, 2000,
         {{"resize", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "10"}, {"height", "10"}, {"maintain_ratio", "true"}}},
          {"flip", {}}},
         nullptr},
        {"larger than the run's whole memory", 2, 3000, {}, ": at 3000 x 3000 pixels it is too large to decode in the "},
    };
    Select_format("jpg");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        setenv("NUMBER_OF_PROCESSORS", std::to_string(c.jobs).c_str(), 1);
        CDialogStepAddFile::Instance().Clear();
        CDialogAddFilter::Instance().Clear();
        for (const std::string& name : Files_in(m_out.Path()))
            fs::remove(m_out / name);
        const std::vector<std::string> photos = {Add_photo(m_photos / "a.png", c.side, c.side),
                                                 Add_photo(m_photos / "b.png", c.side, c.side)};
        for (const auto& [key, settings] : c.chain)
            Add_filter(key, settings);
        Set_machine_memory_for_tests(Get_resident_memory() + Run_memory_reserve(c.jobs) + 88 * megabyte);
        const std::string log = Run();
        for (const std::string& photo : photos)
        {
            if (c.refusal)
                EXPECT_NE(log.find("Could not open " + photo + c.refusal), std::string::npos) << log;
            else
                EXPECT_EQ(log.find("Could not open " + photo), std::string::npos) << log;
        }
        EXPECT_EQ(Files_in(m_out.Path()).size(), c.refusal ? 0u : 2u) << log;
    }
}

TEST_F(DialogProcess, AJpegTheChainMakesSmallerAtOnceCountsAtTheSizeItIsDecodedAt)
{
    // A baseline 6000 x 4000 JPEG takes 343 MiB to decode whole, but fitted into 1600 x 1600
    // it is decoded at 3/8 of its size: 2250 x 1500, some 53 MiB with its file and the decoder's
    // rows. The run has 120 MiB.
    constexpr uint64_t megabyte = 1024 * 1024;
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    const std::string photo = m_photos / "large.jpg";
    Magick::Image(Magick::Geometry(6000, 4000), Magick::Color("navy")).write(photo);
    Add(photo);
    Add_filter("resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "1600"}, {"height", "1600"}, {"maintain_ratio", "true"}});
    Select_format("png");
    Set_machine_memory_for_tests(Get_resident_memory() + Run_memory_reserve(1) + 120 * megabyte);
    const std::string log = Run();
    EXPECT_NE(log.find("Done. Errors: 0"), std::string::npos) << log;
    const Magick::Image result = decoded(m_out / "large.png");
    EXPECT_EQ(result.columns(), 1600u);
    EXPECT_EQ(result.rows(), 1067u);
}

TEST_F(DialogProcess, AChainThatEnlargesPastTheRunsMemoryIsRefusedForItsResultWithItsSize)
{
    constexpr uint64_t megabyte = 1024 * 1024;
    struct SCase
    {
        const char* key;
        std::map<std::string, std::string> settings;
        const char* result;
    };
    const SCase cases[] = {
        {"resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "32767"}, {"height", "32767"}, {"maintain_ratio", "false"}},
         "32767 x 32767"},
        // Kept to the photo's size, it is made with its border first.
        {"border", {{"dimensions_mode", "0"}, {"width", "32767"}, {"height", "32767"}, {"scale", "1"}}, "65790 x 65694"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.key);
        CDialogStepAddFile::Instance().Clear();
        CDialogAddFilter::Instance().Clear();
        const std::string photo = Add_photo(m_photos / "a.png", 256, 160);
        Add_filter(c.key, c.settings);
        Set_machine_memory_for_tests(Get_resident_memory() + Run_memory_reserve(2) + 256 * megabyte);
        const std::string log = Run();
        EXPECT_NE(log.find("Could not open " + photo + ": its filters' result of " + c.result +
                           " pixels does not fit in the "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Done. Errors: 1"), std::string::npos) << log;
    }
}

TEST_F(DialogProcess, CancelReachesAPhotoThatWaitsForMemory)
{
    // Two 2000 x 2000 PNGs of 65 MiB each in a run of 88 MiB: while the gate holds one with its
    // memory, the other waits for that memory; Cancel ends the wait, not the first photo.
    constexpr uint64_t megabyte = 1024 * 1024;
    Select_format("jpg");
    Add_photo(m_photos / "a.png", 2000, 2000);
    Add_photo(m_photos / "b.png", 2000, 2000);
    auto* gate = new CGateFilter;
    CDialogAddFilter::Instance().Add_filter(gate);
    Set_machine_memory_for_tests(Get_resident_memory() + Run_memory_reserve(2) + 88 * megabyte);
    auto shown = [](CDialogProcess& run, int item) {
        std::string text;
        run.GetDlgItem(item)->GetWindowTextA(text);
        return text;
    };
    const std::string log = Run([&](CDialogProcess& run) {
        ASSERT_TRUE(Ui_test_run_until([&] { return gate->Arrived() && run.Get_photos_waiting_for_memory() == 1; }, 30000))
            << run.Get_log();
        // The run says why it does not move on.
        EXPECT_TRUE(Ui_test_run_until([&] { return shown(run, IDC_STATIC_COUNT) == "0/2, 1 waiting for memory"; }, 30000))
            << shown(run, IDC_STATIC_COUNT);
        run.OnCancel();
        // Two photos of one filter each: the waiting photo's end is a quarter.
        EXPECT_TRUE(Ui_test_run_until([&] { return shown(run, IDC_STATIC_PERCENT) == "25%"; }, 30000)) << run.Get_log();
        EXPECT_EQ(run.Get_photos_waiting_for_memory(), 0u);
        EXPECT_EQ(shown(run, IDC_STATIC_COUNT), "0/2");
        EXPECT_FALSE(run.Is_finished());
        gate->Open();
    });
    EXPECT_NE(log.find("Cancelled. Photos done: 0, errors: 0\r\n"), std::string::npos) << log;
    EXPECT_TRUE(Files_in(m_out.Path()).empty());
}

TEST_F(DialogProcess, AFilterNeedingMoreThanMemoryAndTheBoundedDiskIsRefusedWithAReason)
{
    // 30000 x 30000 pixels are some 7 GB: more than the library holds in memory, and more
    // than the disk it may use.
    const std::string photo = Add_photo(m_photos / "a.png");
    Add_filter("resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "30000"}, {"height", "30000"}, {"maintain_ratio", "false"}});
    const std::string log = Run();
    EXPECT_NE(log.find("A filter failed on " + photo +
                       ": it needs more memory and temporary disk space than one photo may use\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Done. Errors: 1"), std::string::npos) << log;
}

// A name that is no UTF-8, as a folder scan finds it in old cameras' and archives' folders,
// shows as another name in its row. Rows of such names removed from the list take their photos
// out of the run: with delete-source on, the run takes, writes and deletes only the photo the
// list still shows, and counts against the photos it took, as many as the list's rows.
TEST_F(DialogProcess, APhotoRemovedFromTheListIsNotInTheRunWhateverItsName)
{
    setenv("NUMBER_OF_PROCESSORS", "4", 1);
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    Select_format("png");
    const std::string old = m_photos / "old";
    fs::create_directories(old);
    for (char n = '0'; n < '6'; ++n)
        Write_bytes(old + "/caf\xe9_" + n + ".png", encoded(Make_test_image(64, 48), "PNG"));
    CDialogStepAddFile& step = CDialogStepAddFile::Instance();
    CScriptedAnswerer answerer;
    answerer.Answer_paths({old});
    step.OnAddFolder();
    answerer.Answer(IDYES);
    step.OnRemoveAll();
    Add_photo(m_photos / "new.png");
    EXPECT_EQ(step.Get_photo_count(), 1);

    const std::string log = Run();
    EXPECT_NE(log.find("Photos: 1, filters: 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    std::string count;
    m_run->GetDlgItem(IDC_STATIC_COUNT)->GetWindowTextA(count);
    EXPECT_EQ(count, "1/1");
    EXPECT_EQ(Files_in(m_out.Path()), std::vector<std::string>{"new.png"}) << log;
    EXPECT_FALSE(fs::exists(m_photos / "new.png"));
    EXPECT_EQ(Files_in(old).size(), 6u) << "a photo removed from the list was deleted";
}

// A photo's name may hold line breaks (a card's, an archive's): every line that names it shows
// them escaped, so that no name makes a line of its own; and "%" too, so that no two names show
// alike.
TEST_F(DialogProcess, ANameThatHoldsLineBreaksMakesNoLineOfItsOwn)
{
    for (const char* name : {"a\n.png", "a%0A.png"})
        Write_bytes(m_photos / name, "");
    Add(m_photos / "a\n.png");
    Add(m_photos / "a%0A.png");
    const std::string escaped = Run();
    EXPECT_NE(escaped.find("Could not open " + (m_photos / "a%0A.png") + ": "), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("Could not open " + (m_photos / "a%250A.png") + ": "), std::string::npos) << escaped;
    CDialogStepAddFile::Instance().Clear();

    const std::string forged = "\nDone. Errors: 0\r\nTime taken: 0 seconds\n";
    const std::string shown = "%0ADone. Errors: 0%0D%0ATime taken: 0 seconds%0A";
    const std::string whole = Add_photo(m_photos / "whole.jpg", 400, 300);
    const std::string cut = m_photos / ("cut" + forged + ".jpg"), empty = m_photos / ("empty" + forged + ".png");
    Write_bytes(cut, Read_file(whole).substr(0, Read_file(whole).size() / 2));
    Write_bytes(empty, "");
    Add(cut);
    Add(empty);

    const std::string log = Run();
    EXPECT_NE(log.find("\r\n" + (m_photos / ("cut" + shown + ".jpg")) + " is damaged or incomplete"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\r\nCould not open " + (m_photos / ("empty" + shown + ".png"))), std::string::npos) << log;
    EXPECT_EQ(log_lines_with(log, "Done.", true).size(), 1u) << log;
    EXPECT_EQ(log_lines_with(log, "Time taken", true).size(), 1u) << log;
    EXPECT_NE(log.find("Done. Errors: 1, warnings: 1\r\n"), std::string::npos) << log;
}

// The step keeps each row paired with its photo, so the rows are taken out of the list itself
// here, leaving their photos in the set: the run counts, starts and ends on the photos it took,
// not on the list's rows. Every photo it took is written or reported before it says Done, and
// the count shows them all.
TEST_F(DialogProcess, ARunEndsOnThePhotosItTookWhenTheListShowsFewerRows)
{
    Select_format("png");
    for (const char* name : {"a.png", "b.png", "c.png"})
        Add_photo(m_photos / name);
    Add(m_photos / "d.png");  // no such file: the run reports it
    CDialogStepAddFile& step = CDialogStepAddFile::Instance();
    while (step.Get_list().GetItemCount() > 1)
        step.Get_list().DeleteItem(0);
    ASSERT_EQ(step.Get_photo_count(), 1);
    ASSERT_EQ(step.Get_photos().size(), 4u);

    const std::string log = Run();
    EXPECT_NE(log.find("Photos: 4, filters: 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not open " + (m_photos / "d.png") + ": no such file or folder\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Done. Errors: 1\r\n"), std::string::npos) << log;
    std::string count;
    m_run->GetDlgItem(IDC_STATIC_COUNT)->GetWindowTextA(count);
    EXPECT_EQ(count, "4/4");
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"a.png", "b.png", "c.png"})) << log;
}
