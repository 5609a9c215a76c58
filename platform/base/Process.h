// Starting another program: an argument vector, never a command line for a shell.
#pragma once

#include <string>
#include <vector>

struct SProcessStart
{
    // The program first; a program named without '/' is looked up on PATH.
    std::vector<std::string> argv;
    // Wait for its end: it then succeeds only when it exits with code 0.
    bool wait = false;
    // With wait: receives what it writes to its standard output, and it reads nothing and
    // writes no errors (standard input and error are /dev/null). Not owned.
    std::string* output = nullptr;
    // It takes the caller's place: once it has started, the calling process ends at once
    // with exit code 0, as an installer that replaces the running program needs.
    bool end_caller = false;
};

// Starts the program as asked; true when it started (and, waited for, exited with code 0).
// A program not waited for is reaped in the background when it ends. It gets the user's
// environment (below), and a program named without '/' is looked up on its PATH.
bool Start_process(const SProcessStart& start);

// The environment of the programs started for the user (the desktop's opener, an installer):
// the one the user started the process with, not what the process set for itself and the
// helpers it runs since (a plug-in's folder first on PATH, the image library's configuration,
// NUMBER_OF_PROCESSORS where this layer defined it). As Keep_users_environment took it; until
// then the process's own, less what this layer defined.
std::vector<std::string> Users_environment();
// Takes the environment as it is now as the user's. Call it first thing in main, once the
// process has undone any change of its own (the heap's restart), before it sets others.
void Keep_users_environment();

// Every start goes to the runner instead while one is set (null restores the real start);
// the runner's answer is Start_process's, and the caller does not end.
void Set_process_runner_for_tests(bool (*runner)(const SProcessStart& start));
