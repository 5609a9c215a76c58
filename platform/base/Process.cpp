#include "platform/base/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/Thread.h"

extern char** environ;

namespace
{
std::atomic<bool (*)(const SProcessStart&)> runner_for_tests{nullptr};

constexpr const char* processors_variable = "NUMBER_OF_PROCESSORS";

// The user's environment and what this layer added to the process's own.
struct SUsersEnvironment
{
    std::mutex lock;
    bool kept = false;
    std::vector<std::string> variables;  // with kept
    bool defined_processors = false;
};

// A function's own, for the constructor below, which may run before this file's static objects
// are made.
SUsersEnvironment& users_environment()
{
    static SUsersEnvironment state;
    return state;
}

// Windows always defines NUMBER_OF_PROCESSORS; give Linux processes the same. The process's
// own: the programs it starts for the user do not get it.
__attribute__((constructor)) void define_number_of_processors()
{
    if (getenv(processors_variable))
        return;
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(GetNumberOfProcessors()));
    setenv(processors_variable, text, 0);
    users_environment().defined_processors = true;
}

// The process's environment now, less what this layer defined.
std::vector<std::string> environment_less_own(bool defined_processors)
{
    const std::string processors = std::string(processors_variable) + "=";
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
        if (!defined_processors || std::strncmp(*entry, processors.c_str(), processors.size()) != 0)
            variables.push_back(*entry);
    return variables;
}

// The file of the program: a name without '/' is looked up on the PATH of the environment it
// gets, not on the process's own, which may have a folder of the application's first. Empty
// when there is none.
std::string program_file(const std::string& name, const std::vector<std::string>& environment)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = "/bin:/usr/bin";  // glibc's when there is no PATH
    for (const std::string& variable : environment)
        if (variable.rfind("PATH=", 0) == 0)
            path = variable.substr(5);
    for (size_t start = 0; start <= path.size();)
    {
        const size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = end > start ? path.substr(start, end - start) : ".";
        const std::string file = folder + "/" + name;
        struct stat facts;
        if (stat(file.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
        start = end + 1;
    }
    return "";
}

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
    std::vector<std::string> variables = Users_environment();
    const std::string file = program_file(start.argv[0], variables);
    if (file.empty())
        return false;
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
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
    const int spawned = posix_spawn(&child, file.c_str(), &actions, nullptr, argv.data(), environment.data());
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

std::vector<std::string> Users_environment()
{
    SUsersEnvironment& state = users_environment();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.kept ? state.variables : environment_less_own(state.defined_processors);
}

void Keep_users_environment()
{
    SUsersEnvironment& state = users_environment();
    std::lock_guard<std::mutex> hold(state.lock);
    state.variables = environment_less_own(state.defined_processors);
    state.kept = true;
}

void Set_process_runner_for_tests(bool (*runner)(const SProcessStart& start))
{
    runner_for_tests = runner;
}
