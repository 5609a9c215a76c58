#include "platform/base/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/base/Thread.h"

extern char** environ;

namespace
{
std::atomic<bool (*)(const SProcessStart&)> runner_for_tests{nullptr};

int wait_for(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void read_all(int from, std::string* output)
{
    char block[4096];
    for (;;)
    {
        const ssize_t count = read(from, block, sizeof block);
        if (count > 0)
            output->append(block, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            return;
    }
}
}

bool Start_process(const SProcessStart& start)
{
    if (auto runner = runner_for_tests.load())
        return runner(start);
    if (start.argv.empty() || start.argv[0].empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& argument : start.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const bool capture = start.wait && start.output;
    int pipe_ends[2] = {-1, -1};
    if (capture && pipe2(pipe_ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture)
    {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (start.end_caller)
        fflush(nullptr);  // what the caller printed goes out before it ends
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture)
    {
        close(pipe_ends[1]);
        if (spawned == 0)
            read_all(pipe_ends[0], start.output);
        close(pipe_ends[0]);
    }
    if (spawned != 0)
        return false;
    if (start.end_caller)
        TerminateCurrentProcess(0);
    if (start.wait)
        return wait_for(child) == 0;
    std::thread([child] { wait_for(child); }).detach();
    return true;
}

void Set_process_runner_for_tests(bool (*runner)(const SProcessStart& start))
{
    runner_for_tests = runner;
}
