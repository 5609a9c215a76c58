// Temporaries of files written in full before they take their place: a live writer's are never
// taken for abandoned ones, even where its process id means nothing here (a run in another
// PID namespace: a container sharing the folder).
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
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessaloom/formats/ReplacingFile.h"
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
        CReplacingFile::Remove_abandoned(folder.Path());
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
