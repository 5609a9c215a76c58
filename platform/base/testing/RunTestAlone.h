// Runs one test of the running test program in a process of its own, for what only a fresh
// process shows: what it does at start-up, with an environment of the test's choosing, or with
// mounts of its own.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

// Where the test's process has its mounts.
enum class ETestMounts
{
    shared,  // this program's
    // A mount namespace of its own with private propagation: what it mounts, all its threads and
    // the programs it starts see, no other process does, and it all goes when the process ends.
    own,
};

// Run_test_alone's status where this process may not give the test a mount namespace of its own
// (not root, or the kernel refused); the output then says why.
constexpr int No_own_mounts = -2;
// Its status where the program ended well but ran no test: the filter matched none (a test
// renamed), so nothing was shown.
constexpr int No_test_ran = -3;

namespace run_test_alone_detail
{
// Starts the program in a mount namespace of its own, its output and errors to the descriptor
// given: "" and the child, or why it was not started, with refused set where the namespace was.
inline std::string start_with_own_mounts(char* const arguments[], char* const environment[], int output,
                                         pid_t& child, bool& refused)
{
    struct SFailure
    {
        int step, error;
    };
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return "no pipe";
    child = fork();
    if (child == 0)
    {
        // The parent has threads: only plain system calls until exec.
        SFailure failure{0, 0};
        if (unshare(CLONE_NEWNS) != 0)
            failure = {1, errno};
        // What is mounted here must not reach the namespace the test started in.
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            failure = {2, errno};
        else if (dup2(output, 1) < 0 || dup2(output, 2) < 0)
            failure = {3, errno};
        else
        {
            execve(arguments[0], arguments, environment);
            failure = {3, errno};
        }
        [[maybe_unused]] const ssize_t told = write(report[1], &failure, sizeof failure);
        _exit(127);
    }
    const int error = errno;
    close(report[1]);
    if (child < 0)
    {
        close(report[0]);
        return std::string("cannot fork: ") + std::strerror(error);
    }
    // The report's end closes at exec: nothing read is a started program.
    SFailure failure{0, 0};
    ssize_t got;
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR)
        ;
    close(report[0]);
    if (got != static_cast<ssize_t>(sizeof failure))
        return "";
    waitpid(child, nullptr, 0);
    refused = failure.step < 3;
    const char* steps[] = {"no mount namespace of its own here: ", "its mounts cannot be made private here: ",
                           "cannot start it: "};
    return steps[failure.step - 1] + std::string(std::strerror(failure.error));
}

// How many tests the program's output says it ran, by the last summary Google Test printed
// ("[==========] 1 test from 1 test suite ran.", coloured or not): a test's own output, those of
// programs it ran among it, comes before. -1 where there is none.
inline long tests_ran(const std::string& output)
{
    const std::string mark = "[==========] ";
    for (size_t end = output.size(); end > 0;)
    {
        const size_t at = output.rfind(mark, end - 1);
        if (at == std::string::npos)
            break;
        const std::string line = output.substr(at, output.find('\n', at) - at);
        const size_t count = line.find_first_of("0123456789", mark.size());
        if (line.find(" ran.") != std::string::npos && count != std::string::npos)
            return std::strtol(line.c_str() + count, nullptr, 10);
        end = at;
    }
    return -1;
}
}

// This program again with one test alone, in a process of its own whose environment has the
// changes given (a null value removes the variable) and whose mounts are as asked: its exit
// status and all it printed, its own programs' output too, read until the last of them has
// ended. -1 and why when it could not be started; No_own_mounts and why when it may not have
// mounts of its own; No_test_ran and why when it ended well but ran no test.
inline std::pair<int, std::string> Run_test_alone(const std::string& test,
                                                  const std::map<std::string, const char*>& changes,
                                                  ETestMounts mounts = ETestMounts::shared)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {-1, "this program's path is not known"};
    self[length] = '\0';
    std::map<std::string, const char*> all = changes;
    // A preloaded library comes before AddressSanitizer's runtime, which would refuse to start.
    std::string sanitizer;
    const auto preload = changes.find("LD_PRELOAD");
    if (preload != changes.end() && preload->second)
    {
        const auto given = changes.find("ASAN_OPTIONS");
        const char* options = given != changes.end() ? given->second : std::getenv("ASAN_OPTIONS");
        sanitizer = options && *options ? std::string(options) + ":" : "";
        sanitizer += "verify_asan_link_order=0";
        all["ASAN_OPTIONS"] = sanitizer.c_str();
    }
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string variable = *entry;
        if (all.count(variable.substr(0, variable.find('='))) == 0)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : all)
        if (value)
            variables.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string filter = "--gtest_filter=" + test;
    char* arguments[] = {self, filter.data(), nullptr};

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {-1, "no pipe"};
    pid_t child = 0;
    int started = 0;
    std::string not_started;
    bool refused = false;
    if (mounts == ETestMounts::own)
    {
        not_started = run_test_alone_detail::start_with_own_mounts(arguments, environment.data(), ends[1], child,
                                                                   refused);
        started = not_started.empty() ? 0 : -1;
    }
    else
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        started = posix_spawn(&child, self, &actions, nullptr, arguments, environment.data());
        posix_spawn_file_actions_destroy(&actions);
    }
    close(ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    if (refused)
        return {No_own_mounts, not_started};
    int status = -1;
    if (started != 0 || waitpid(child, &status, 0) != child)
        return {-1, "not started: " + not_started + output};
    if (status == 0)
    {
        const long ran = run_test_alone_detail::tests_ran(output);
        if (ran == 0)
            return {No_test_ran, filter + " matched no test in this program:\n" + output};
        if (ran < 0)
            return {No_test_ran, "the program ran with " + filter + " and reported no test run:\n" + output};
    }
    return {status, output};
}
