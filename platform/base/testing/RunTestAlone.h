// Runs one test of the running test program in a process of its own, for what only a fresh
// process shows: what it does at start-up, with an environment of the test's choosing, with
// mounts of its own, or as another user.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

// Where the test's process has its mounts.
enum class ETestMounts
{
    shared,  // this process's: after Rerun_with_own_mounts, the namespace of the test's own
    // A mount namespace of its own with private propagation: what it mounts, all its threads and
    // the programs it starts see, no other process does, and it all goes when the process ends.
    own,
};

// Another user for the test's process, unprivileged: no supplementary groups, and a HOME and
// TMPDIR of its own that it owns (removed after it).
struct STestUser
{
    uid_t uid;
    gid_t gid;
};

// Run_test_alone's status where this process may not give the test a mount namespace of its own
// (not root, or the kernel refused); the output then says why.
constexpr int No_own_mounts = -2;
// Its status where the program ended well but ran no test: the filter matched none (a test
// renamed), so nothing was shown.
constexpr int No_test_ran = -3;
// Its status where this process may not run the test as another user (not root), or that user
// cannot reach this program; the output then says why.
constexpr int No_other_user = -4;

// Whether every user may pass through the folder and each one above it: another user reaches
// only what lies there.
inline bool Open_to_every_user(const std::filesystem::path& folder)
{
    for (std::filesystem::path at = folder;; at = at.parent_path())
    {
        struct stat status;
        if (stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
        if (at == at.root_path() || !at.has_relative_path())
            return true;
    }
}

namespace run_test_alone_detail
{
// Starts the program in a process set apart as asked (a mount namespace of its own, another
// user), its output and errors to the descriptor given: "" and the child, or why it was not
// started, with refused set to the status that says what the machine does not allow.
inline std::string start_apart(char* const arguments[], char* const environment[], int output, bool own_mounts,
                               const std::optional<STestUser>& user, pid_t& child, int& refused)
{
    enum EStep
    {
        none,
        new_namespace,
        private_mounts,
        no_groups,
        group,
        owner,
        output_to_pipe,
        program,
    };
    struct SFailure
    {
        EStep step;
        int error;
    };
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return "no pipe";
    child = fork();
    if (child == 0)
    {
        // The parent has threads: only plain system calls until exec. The ids are changed by the
        // system calls themselves, for the one thread the child has.
        SFailure failure{none, 0};
        const auto fail = [&](EStep step) { failure = {step, errno}; };
        if (own_mounts && unshare(CLONE_NEWNS) != 0)
            fail(new_namespace);
        // What is mounted here must not reach the namespace the test started in.
        else if (own_mounts && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail(private_mounts);
        else if (user && syscall(SYS_setgroups, 0, nullptr) != 0)
            fail(no_groups);
        else if (user && syscall(SYS_setresgid, user->gid, user->gid, user->gid) != 0)
            fail(group);
        else if (user && syscall(SYS_setresuid, user->uid, user->uid, user->uid) != 0)
            fail(owner);
        else if (dup2(output, 1) < 0 || dup2(output, 2) < 0)
            fail(output_to_pipe);
        else
        {
            execve(arguments[0], arguments, environment);
            fail(program);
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
    SFailure failure{none, 0};
    ssize_t got;
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR)
        ;
    close(report[0]);
    if (got != static_cast<ssize_t>(sizeof failure))
        return "";
    waitpid(child, nullptr, 0);
    const std::string why = std::strerror(failure.error);
    const std::string as = user ? "uid " + std::to_string(user->uid) : "";
    switch (failure.step)
    {
    case new_namespace:
        refused = No_own_mounts;
        return "no mount namespace of its own here: " + why;
    case private_mounts:
        refused = No_own_mounts;
        return "its mounts cannot be made private here: " + why;
    case no_groups:
    case group:
    case owner:
        refused = No_other_user;
        return "it may not run as " + as + " and gid " + std::to_string(user->gid) + " here (only root may): " + why;
    case program:
        if (user && failure.error == EACCES)
        {
            refused = No_other_user;
            return as + " cannot reach this program at " + arguments[0] + ": " + why;
        }
        return "cannot start it: " + why;
    default:
        return "cannot start it: " + why;
    }
}

// A folder for another user's HOME and TMPDIR that the user owns, in the temporary folder where
// every user can reach that, else in /tmp; removed with all in it when it goes.
class CHomeOfItsOwn
{
public:
    explicit CHomeOfItsOwn(const STestUser& user)
    {
        std::error_code ignored;
        std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
        if (base.empty() || !Open_to_every_user(base))
            base = "/tmp";
        std::string home = (base / "test-user-XXXXXX").string();
        if (mkdtemp(home.data()))
            m_path = home;
        if (!m_path.empty() && chown(m_path.c_str(), user.uid, user.gid) != 0)
            remove();
    }
    ~CHomeOfItsOwn() { remove(); }
    CHomeOfItsOwn(const CHomeOfItsOwn&) = delete;
    CHomeOfItsOwn& operator=(const CHomeOfItsOwn&) = delete;

    // "" where none could be made.
    const std::string& Path() const { return m_path; }

private:
    void remove()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
        m_path.clear();
    }

    std::string m_path;
};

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
// changes given (a null value removes the variable), whose mounts are as asked and that runs as
// the user given, if any: its exit status and all it printed, its own programs' output too, read
// until the last of them has ended. -1 and why when it could not be started; No_own_mounts or
// No_other_user and why when it may not have mounts of its own or run as that user; No_test_ran
// and why when it ended well but ran no test.
inline std::pair<int, std::string> Run_test_alone(const std::string& test,
                                                  const std::map<std::string, const char*>& changes,
                                                  ETestMounts mounts = ETestMounts::shared,
                                                  const std::optional<STestUser>& user = std::nullopt)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {-1, "this program's path is not known"};
    self[length] = '\0';
    std::map<std::string, const char*> all;
    // Another user writes in a home of its own, where the programs it starts look too; what the
    // caller changes comes over that.
    std::optional<run_test_alone_detail::CHomeOfItsOwn> home;
    if (user)
    {
        const std::string& path = home.emplace(*user).Path();
        if (path.empty())
            return {-1, "no home folder could be made for uid " + std::to_string(user->uid)};
        all = {{"HOME", path.c_str()},      {"TMPDIR", path.c_str()},  {"XDG_CONFIG_HOME", nullptr},
               {"XDG_CACHE_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}, {"XDG_STATE_HOME", nullptr},
               {"XDG_RUNTIME_DIR", nullptr}};
    }
    for (const auto& [name, value] : changes)
        all[name] = value;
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
    int refused = 0;
    if (mounts == ETestMounts::own || user)
    {
        not_started = run_test_alone_detail::start_apart(arguments, environment.data(), ends[1],
                                                         mounts == ETestMounts::own, user, child, refused);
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
    int status = -1;
    const bool ended = started == 0 && waitpid(child, &status, 0) == child;
    if (refused != 0)
        return {refused, not_started};
    if (!ended)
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
