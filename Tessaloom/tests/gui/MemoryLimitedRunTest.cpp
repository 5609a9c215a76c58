// A batch run inside a memory limit of its own: a control group made below this process's
// own (cgroup v1's memory hierarchy, or v2's), a child process moved into it that runs this
// same program's run through the real run dialog, with large photos that hold more at their
// most than a job's share of the limit would be, but fit in what the run has, mixed with small
// ones, or after many medium ones whose freed memory the heap may keep. The child sets its
// heap up as the application does. The kernel must never end the child, and only a photo that
// could not fit in the whole limit is refused, with a reason in the log.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Magick++.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tessaloom/Pallworth/HugePageHeap.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/PngBomb.h"
#include "Tessaloom/tests/gui/RunSetupSupport.h"
#include "Tessaloom/wizard/DialogProcess.h"
#include "platform/base/Process.h"
#include "libzorvel/tests/SanitizerBuild.h"

extern char** environ;

namespace fs = std::filesystem;

namespace
{
constexpr uint64_t megabyte = 1024 * 1024;
// Names the folder of the photos in the child that runs inside the group.
constexpr const char* child_variable = "TESSALOOM_MEMORY_LIMITED_RUN";
// Four jobs in 1 GiB: the run has some 750 MiB beside what the process holds and its reserve,
// a fourth of it under 200 MiB. A large photo's 5000 × 3300 pixels take 126 MiB, decoded (with
// the PNG decoder's rows) or with the sharpened copy beside them some 280 MiB: more than a
// fourth, but two fit at once. 10000 × 10000 pixels take 763 MiB alone.
constexpr unsigned jobs = 4;
constexpr uint64_t limit = 1024 * megabyte;
constexpr size_t large_columns = 5000, large_rows = 3300;
constexpr uint64_t large_pixels = uint64_t{large_columns} * large_rows;

// The child sets its heap up as the application's main does, first thing, before any thread
// starts: the limit has to hold what a user's run holds, with what its heap keeps. A restart
// gets the arguments the child was started with.
const bool child_heap_set_up = [] {
    if (!getenv(child_variable))
        return false;
    std::ifstream list("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(list, argument, '\0');)
        arguments.push_back(argument);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Set_up_heap(argv.data());
    return true;
}();

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_text(const std::string& path, const std::string& text)
{
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    return written;
}

// A memory control group below the one this process is in, with a limit of its own; removed
// when it goes (once its processes have ended).
class CMemoryGroup
{
public:
    explicit CMemoryGroup(uint64_t limit)
    {
        std::ifstream list("/proc/self/cgroup");
        std::string v1_path, v2_path;
        for (std::string line; std::getline(list, line);)
        {
            const size_t first = line.find(':'), second = line.find(':', first + 1);
            if (second == std::string::npos)
                continue;
            const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
            if (controllers.find(",memory,") != std::string::npos)
                v1_path = line.substr(second + 1);
            else if (line.compare(0, first, "0") == 0 && controllers == ",,")
                v2_path = line.substr(second + 1);
        }
        if (!v1_path.empty() && fs::exists("/sys/fs/cgroup/memory" + v1_path + "/memory.limit_in_bytes"))
            make("/sys/fs/cgroup/memory" + v1_path, "memory.limit_in_bytes", limit, "");
        else if (!v2_path.empty())
        {
            const std::string root = fs::exists("/sys/fs/cgroup/cgroup.controllers") ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified";
            make(root + (v2_path == "/" ? "" : v2_path), "memory.max", limit, "+memory");
        }
        else
            m_why_not = "this process is in no memory control group";
    }
    ~CMemoryGroup()
    {
        if (!m_path.empty())
            rmdir(m_path.c_str());
    }
    CMemoryGroup(const CMemoryGroup&) = delete;
    CMemoryGroup& operator=(const CMemoryGroup&) = delete;

    // Why the group could not be made; empty when it was.
    const std::string& Why_not() const { return m_why_not; }
    // The most the group's processes held at once, in bytes; 0 where the kernel does not say.
    uint64_t Peak() const
    {
        for (const char* name : {"memory.max_usage_in_bytes", "memory.peak"})
            if (const std::string text = read_text(m_path + "/" + name); !text.empty())
                return std::stoull(text);
        return 0;
    }
    // The file that sets the peak back to what the group holds now when "0" is written into
    // it (version 1; version 2's peak stays).
    std::string Reset_peak_path() const { return m_path + "/memory.max_usage_in_bytes"; }
    // The file a process writes "0" into to move itself into the group.
    std::string Procs() const { return m_path + "/cgroup.procs"; }

private:
    void make(const std::string& parent, const char* limit_file, uint64_t limit, const char* enable)
    {
        // Version 2 hands the controller down only where the parent lists it for its children.
        if (*enable && read_text(parent + "/cgroup.subtree_control").find("memory") == std::string::npos &&
            !write_text(parent + "/cgroup.subtree_control", enable))
        {
            m_why_not = "the memory controller cannot be enabled below " + parent + ": " + std::strerror(errno);
            return;
        }
        const std::string path = parent + "/tessaloom-test-" + std::to_string(getpid());
        if (mkdir(path.c_str(), 0755) != 0)
        {
            m_why_not = "cannot make a control group below " + parent + ": " + std::strerror(errno);
            return;
        }
        m_path = path;
        if (!write_text(path + "/" + limit_file, std::to_string(limit)))
            m_why_not = "cannot set " + path + "/" + limit_file + ": " + std::strerror(errno);
    }

    std::string m_path;
    std::string m_why_not;
};

// Runs this test program again, as the child that runs the batch, inside the group; its
// output goes to the file. Its wait status, or -1 when it could not be started or did not end
// within the deadline (it is then killed).
int run_child_in(const CMemoryGroup& group, const std::vector<std::string>& environment, const std::string& output,
                 int deadline_ms)
{
    std::vector<std::string> arguments = {"/proc/self/exe",
                                          "--gtest_filter=" + std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                                              "." + testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable; ++variable)
        variables.push_back(*variable);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int procs = open(group.Procs().c_str(), O_WRONLY | O_CLOEXEC);
    const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (procs < 0 || log < 0)
        return -1;
    const pid_t child = fork();
    if (child == 0)
    {
        // Only what is safe between a fork and an exec: into the group first, then the program.
        if (write(procs, "0", 1) != 1)
            _exit(125);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(126);
    }
    close(procs);
    close(log);
    if (child < 0)
        return -1;
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    pollfd ended{handle, POLLIN, 0};
    const bool in_time = handle >= 0 && poll(&ended, 1, deadline_ms) == 1;
    if (!in_time)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (handle >= 0)
        close(handle);
    return in_time ? status : -1;
}

class MemoryLimitedRun : public CRunSetupTest
{
protected:
    void SetUp() override
    {
        CRunSetupTest::SetUp();
        Initialize_image_library();
    }

    // In the child: the photos of the folder through sharpen and a fit into 1600 × 1600, the
    // log written beside them. The large photos' jobs meet in pairs before the sharpen, so that
    // two hold its memory at the same moment, as the run lets them.
    void Run_batch(const std::string& folder)
    {
        Open_main_window();
        Set_process_runner_for_tests([](const SProcessStart&) { return true; });  // no file manager
        fs::create_directories(folder + "/out");
        Set_text(IDC_EDIT_OUTPUT_FOLDER, (folder + "/out").c_str());
        Select_format("jpg");
        for (const fs::directory_entry& entry : fs::directory_iterator(folder + "/photos"))
            CDialogStepAddFile::Instance().Add_path((folder + "/photos").c_str(), entry.path().filename().c_str());
        const unsigned run_jobs = static_cast<unsigned>(std::atoi(getenv("NUMBER_OF_PROCESSORS")));
        CDialogAddFilter::Instance().Add_filter(new CMeetingFilter(std::min(run_jobs, 2u), large_pixels));
        Add_filter("sharpen", {{"amount", "40"}});
        Add_filter("resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "1600"}, {"height", "1600"}, {"maintain_ratio", "true"}});
        CDialogProcess run(&CPallworthDlg::Instance());
        ASSERT_TRUE(run.Create(IDD_DIALOG_PROCESS, &CPallworthDlg::Instance()));
        run.ShowWindow(SW_SHOW);
        const bool finished = Ui_test_run_until([&] { return run.Is_finished(); }, 4 * 60 * 1000);
        std::ofstream(folder + "/run.log", std::ios::binary) << run.Get_log();
        EXPECT_TRUE(finished);
        Set_process_runner_for_tests(nullptr);
    }
};
}

TEST_F(MemoryLimitedRun, OnlyAPhotoThatCannotFitInTheWholeLimitIsRefusedAndTheKernelEndsNothing)
{
    if (const char* folder = getenv(child_variable))
        return Run_batch(folder);
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are no part of what the run holds";
    CMemoryGroup group(limit);
    if (!group.Why_not().empty())
        GTEST_SKIP() << "no memory-limited control group can be made here: " << group.Why_not();

    CTempFolder sources;
    Magick::Image large;
    large.size(Magick::Geometry(large_columns, large_rows));
    large.read("gradient:navy-orange");
    large.write(sources / "large.png");
    // Small enough that any sound bound lets them through.
    Make_test_image(1200, 800).write(sources / "small.png");
    Write_bytes(sources / "huge.png", Make_png_bomb(10000, 10000, false));
    // Medium photos: 2000 × 2000 of noise at 16 bits, so that the file itself is large (some
    // 20 MiB) and its pixels just under the size from which the allocator maps a block alone.
    Magick::Image medium(Magick::Geometry(2000, 2000), Magick::Color("gray"));
    medium.addNoise(Magick::GaussianNoise);
    medium.depth(16);
    medium.write(sources / "medium.png");
    // Larger photos, two of which take nearly the whole of the run's memory at eight jobs.
    large.size(Magick::Geometry(5600, 3600));
    large.read("gradient:navy-orange");
    large.write(sources / "larger.png");
    struct SCase
    {
        const char* what;
        unsigned jobs;
        int medium_photos;  // first
        int large_photos;   // then, with as many small ones between them where asked
        bool small_between;
    };
    for (const SCase& c : {SCase{"four at once: each large photo in its turn with the whole memory", jobs, 0, 6, true},
                           SCase{"one at a time", 1, 0, 1, true},
                           SCase{"eight at once, medium photos before large ones: what the heap keeps of the "
                                 "medium ones is no longer in the budget when the large ones take it",
                                 8, 16, 6, false}})
    {
        SCOPED_TRACE(c.what);
        CTempFolder folder;
        const std::string photos = folder / "photos";
        fs::create_directories(photos);
        // In the run's order, the one too large for the limit among them.
        std::vector<std::string> stems;
        const auto add = [&](const char* kind) {
            const size_t place = stems.size() + 1;
            stems.push_back((place < 10 ? "p0" : "p") + std::to_string(place) + "-" + kind);
            fs::create_hard_link(sources / (kind + std::string(".png")), photos + "/" + stems.back() + ".png");
        };
        for (int i = 0; i < c.medium_photos; ++i)
            add("medium");
        for (int i = 0; i < c.large_photos; ++i)
        {
            add(c.medium_photos ? "larger" : "large");
            if (c.small_between)
                add("small");
        }
        const std::string huge = "p02-huge";
        fs::create_hard_link(sources / "huge.png", photos + "/" + huge + ".png");
        stems.push_back(huge);

        const int status = run_child_in(
            group, {child_variable + std::string("=") + folder.Path(), "NUMBER_OF_PROCESSORS=" + std::to_string(c.jobs)},
            folder / "child.txt", 5 * 60 * 1000);
        const std::string output = read_text(folder / "child.txt");
        const std::string log = read_text(folder / "run.log");
        const size_t taken = log.find("Time taken: ");
        printf("memory-limited run, %u at once: the group's peak %ju MiB of %ju MiB; %s\n", c.jobs,
               static_cast<uintmax_t>(group.Peak() / megabyte), static_cast<uintmax_t>(limit / megabyte),
               taken == std::string::npos ? "no time taken" : log.substr(taken, log.find('\r', taken) - taken).c_str());
        ASSERT_NE(status, -1) << "the child did not start or end within 5 minutes\n" << output;
        ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the kernel killed the run: its memory grew past the group's " << limit / megabyte << " MiB\n"
            << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;

        for (const std::string& stem : stems)
        {
            const std::string photo = photos + "/" + stem + ".png";
            const bool written = fs::exists(folder / "out" + "/" + stem + ".jpg");
            const bool refused = log.find("Could not open " + photo) != std::string::npos;
            EXPECT_EQ(written, stem != huge) << photo << "\n" << log;
            EXPECT_EQ(refused, stem == huge) << photo << "\n" << log;
        }
        EXPECT_NE(log.find("Could not open " + photos + "/" + huge +
                           ".png: at 10000 x 10000 pixels it is too large to decode in the "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Done. Errors: 1\r\n"), std::string::npos) << log;
        // The peak the next case reads is its own.
        write_text(group.Reset_peak_path(), "0");
    }
}
