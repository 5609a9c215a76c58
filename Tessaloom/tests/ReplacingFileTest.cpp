// Temporaries of files written in full before they take their place: a live writer's are never
// taken for abandoned ones, even where its process id means nothing here (a run in another
// PID namespace: a container sharing the folder), nor while they are new and a clean-up runs
// beside; an abandoned one goes whatever process id its name carries, this process's own too
// (a sandbox or container starts the program with the same one every time).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Tessaloom/formats/crashsafe/AbandonedFiles.h"
#include "Tessaloom/formats/crashsafe/ReplacingFile.h"
#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "libzorvel/tests/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
// A process id that no process has here, high in the range so that none takes it soon.
pid_t unused_pid()
{
    long highest = 32768;
    if (FILE* file = std::fopen("/proc/sys/kernel/pid_max", "r"))
    {
        if (std::fscanf(file, "%ld", &highest) != 1)
            highest = 32768;
        std::fclose(file);
    }
    for (pid_t pid = static_cast<pid_t>(highest - 2); pid > 300; --pid)
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return pid;
    return 0;
}

bool write_char(int handle, char c) { return write(handle, &c, 1) == 1; }

// In a forked child: starts a writer as the given process id of a PID namespace of its own,
// which opens a temporary folder in the folder, writes a file into it, says 'r' on the
// report pipe and holds the folder until the hold pipe closes. 'e' when that cannot be done.
[[noreturn]] void T_foreign_writer(const std::string& folder, pid_t as, int report, int hold)
{
    if (unshare(CLONE_NEWPID) != 0)
    {
        write_char(report, 'e');
        _exit(1);
    }
    const pid_t init = fork();
    if (init == 0)
    {
        // The first process of the namespace: it sets which id the next one gets.
        const int last = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        const std::string previous = std::to_string(as - 1);
        const bool set = last >= 0 && write(last, previous.data(), previous.size()) == static_cast<ssize_t>(previous.size());
        if (last >= 0)
            close(last);
        const pid_t writer = set ? fork() : -1;
        if (writer == 0)
        {
            CTemporaryFolder temporary(folder);
            char c = 0;
            if (getpid() != as || temporary.Open() != 0)
                write_char(report, 'e');
            else
            {
                std::ofstream(temporary.Path() + "/page.png") << "half a picture";
                write_char(report, 'r');
                (void)!read(hold, &c, 1);
            }
            _exit(0);
        }
        if (writer < 0)
            write_char(report, 'e');
        else
            waitpid(writer, nullptr, 0);
        _exit(0);
    }
    if (init < 0)
        write_char(report, 'e');
    else
        waitpid(init, nullptr, 0);
    _exit(0);
}
}

TEST(ReplacingFile, ALiveWritersTemporaryIsKeptWhereItsProcessIdRunsNoProcess)
{
    CTempFolder folder;
    const pid_t as = unused_pid();
    ASSERT_GT(as, 0);
    int report[2], hold[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        close(report[0]);
        close(hold[1]);
        T_foreign_writer(folder.Path(), as, report[1], hold[0]);
    }
    ASSERT_GT(child, 0);
    close(report[1]);
    close(hold[0]);
    char said = 0;
    const bool ready = read(report[0], &said, 1) == 1 && said == 'r';
    std::vector<std::string> before, after;
    if (ready)
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.Path()))
            before.push_back(entry.path().string());
        Settle_abandoned(folder.Path());
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.Path()))
            after.push_back(entry.path().string());
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
    }
    close(hold[1]);
    close(report[0]);
    waitpid(child, nullptr, 0);
    if (!ready)
        GTEST_SKIP() << "no PID namespace whose process ids can be chosen here (root is needed)";
    ASSERT_EQ(before.size(), 2u) << "the writer's temporary folder and its file";
    EXPECT_NE(before.front().find("/.tessaloom-" + std::to_string(as) + "-"), std::string::npos) << before.front();
    EXPECT_EQ(after, before) << "the live writer's temporary folder is left as it is";
}

// A writer killed with its temporaries, file and folder, under names that carry a process id
// that runs: this process's own, as every start in a sandbox has. No one holds them: they go.
TEST(ReplacingFile, AnAbandonedTemporaryGoesWhateverProcessIdItsNameCarries)
{
    CTempFolder folder;
    const pid_t child = fork();
    if (child == 0)
    {
        CReplacingFile file(folder / "a.png");
        CTemporaryFolder temporary(folder.Path());
        if (file.Open(0644) == 0 && file.Write("half", 4) == 0 && temporary.Open() == 0)
            Write_bytes(temporary.Path() + "/a.html", "half a page");
        kill(getpid(), SIGKILL);
    }
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::vector<std::string> left = Files_in(folder.Path());
    ASSERT_EQ(left.size(), 2u);
    const std::string own = ".tessaloom-" + std::to_string(getpid()) + "-";
    for (size_t n = 0; n < left.size(); ++n)
        fs::rename(folder / left[n], folder / (own + std::to_string(900 + n)));

    EXPECT_EQ(Settle_abandoned(folder.Path()).size(), 0u);
    EXPECT_EQ(Files_in(folder.Path()), std::vector<std::string>{});
}

// Writers making temporaries and committing them, one after another, while a clean-up of the
// same folder runs over and over beside them, as another run's would: no temporary is taken
// from its writer, not even in the moment between its making and its lock.
TEST(ReplacingFile, ATemporaryIsNeverTakenFromItsWriterByACleanUpBeside)
{
    CTempFolder folder;
    std::atomic<bool> writing{true};
    std::thread cleaner([&] {
        while (writing)
            Settle_abandoned(folder.Path());
    });
    int failures = 0;
    for (int n = 0; n < 300; ++n)
    {
        const std::string path = folder / ("f" + std::to_string(n % 10));
        CReplacingFile file(path);
        if (file.Open(0644) != 0 || file.Write("bytes", 5) != 0 || file.Commit(false) != 0)
            ++failures;
        CTemporaryFolder temporary(folder.Path());
        if (temporary.Open() != 0)
            ++failures;
        else
        {
            Write_bytes(temporary.Path() + "/page.html", "a page");
            if (Read_file(temporary.Path() + "/page.html") != "a page")
                ++failures;
        }
    }
    writing = false;
    cleaner.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Files_in(folder.Path()).size(), 10u);
}
