// Runs one test of the running test program in a process of its own, for what only a fresh
// process shows: what it does at start-up, with an environment of the test's choosing.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

// This program again with one test alone, in a process of its own whose environment has the
// changes given (a null value removes the variable): its exit status and all it printed, its
// own programs' output too, read until the last of them has ended.
inline std::pair<int, std::string> Run_test_alone(const std::string& test,
                                                  const std::map<std::string, const char*>& changes)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {-1, "this program's path is not known"};
    self[length] = '\0';
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string variable = *entry;
        if (changes.count(variable.substr(0, variable.find('='))) == 0)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : changes)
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    pid_t child = 0;
    const int started = posix_spawn(&child, self, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int status = -1;
    if (started != 0 || waitpid(child, &status, 0) != child)
        return {-1, "not started: " + output};
    return {status, output};
}
