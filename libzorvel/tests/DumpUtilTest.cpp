#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "libzorvel/Utilities/DumpUtil.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/Thread.h"

namespace
{
volatile int g_zero = 0;
volatile int g_seven = 7;  // 1 / x is compiled without a division

#pragma GCC diagnostic ignored "-Winfinite-recursion"
int overflow_stack(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return overflow_stack(depth + 1) + frame[0];
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DUMP_TEST_THREAD_SANITIZER 1
#endif
#endif
#ifdef DUMP_TEST_THREAD_SANITIZER
constexpr bool thread_sanitizer_build = true;
#else
constexpr bool thread_sanitizer_build = false;
#endif

// The faults are the point: the undefined-behaviour checks of a sanitizer build would report
// them before the signal the crash handler is tested with.
__attribute__((no_sanitize("undefined"))) void dereference_null()
{
    volatile int* null = nullptr;
    *null = 1;
}

__attribute__((no_sanitize("undefined"))) void divide_by_zero()
{
    volatile int result = g_seven / g_zero;
    (void)result;
}

void abort_process()
{
    abort();
}

void overflow_main_stack()
{
    overflow_stack(0);
}

void overflow_framework_thread_stack()
{
    CThreadManager::Instance().Start_thread(Call([] { overflow_stack(0); }));
    Sleep(test_deadline_ms);
}

// What the crashing child does: takes the folder as its current directory, installs the
// handler and crashes.
void crash_in(const std::filesystem::path& folder, void (*crash)())
{
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (chdir(folder.c_str()) != 0)
        _exit(2);
    CDumpUtil::Register_crash_dump();
    crash();
    _exit(0);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the crash in a child that takes folder as its current directory, and checks the
// report it leaves there in place of an older one.
void Expect_report(const std::filesystem::path& folder, void (*crash)(), int signal_number, const char* signal_line)
{
    const std::filesystem::path dump = folder / "dmp.dmp";
    std::ofstream(dump) << "an older report\n";
    EXPECT_EXIT(crash_in(folder, crash), testing::KilledBySignal(signal_number),
                "We are sorry to inform you that the program has encountered a critical error\\.");
    std::string report = read_file(dump);
    EXPECT_EQ(report.find("an older report"), std::string::npos);
    EXPECT_NE(report.find(signal_line), std::string::npos) << report.substr(0, 200);
    EXPECT_NE(report.find("\nthread id: "), std::string::npos);
    EXPECT_NE(report.find("\nbacktrace:\n"), std::string::npos);
    // The backtrace names our modules, and the copied memory map lists them.
    size_t maps = report.find("\nmemory map:\n");
    ASSERT_NE(maps, std::string::npos);
    EXPECT_NE(report.find("zorvel_tests"), std::string::npos);
    EXPECT_NE(report.find("libzorvel.so", maps), std::string::npos);
}

// A child of the thread-safe style is a new run of the test program, which runs the test
// again up to the crash: it takes the folder its parent made from the environment.
constexpr const char* folder_variable = "ZORVEL_DUMP_TEST_FOLDER";

class DumpUtilDeathTest : public testing::Test
{
protected:
    DumpUtilDeathTest()
    {
        if (const char* parents = getenv(folder_variable))
        {
            folder = parents;
            return;
        }
        char folder_template[] = "/tmp/dump-test-XXXXXX";
        folder = mkdtemp(folder_template);
        setenv(folder_variable, folder.c_str(), 1);
    }
    ~DumpUtilDeathTest() override
    {
        unsetenv(folder_variable);
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
};
}

TEST_F(DumpUtilDeathTest, CrashWritesTheReportReplacingAnOlderOneAndEndsBySignal)
{
    // Forked where the test stands, so the child sees the test's folder; the crashes
    // need no thread but the one that crashes.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct SCase
    {
        const char* name;
        void (*crash)();
        int signal_number;
        const char* signal_line;
    };
    const SCase cases[] = {
        {"null pointer", &dereference_null, SIGSEGV, "signal: 11 SIGSEGV"},
        {"division by zero", &divide_by_zero, SIGFPE, "signal: 8 SIGFPE"},
        {"abort", &abort_process, SIGABRT, "signal: 6 SIGABRT"},
        {"bus error", [] { raise(SIGBUS); }, SIGBUS, "signal: 7 SIGBUS"},
        {"illegal instruction", [] { raise(SIGILL); }, SIGILL, "signal: 4 SIGILL"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Expect_report(folder, c.crash, c.signal_number, c.signal_line);
    }
}

TEST_F(DumpUtilDeathTest, StackOverflowOnTheMainThreadIsReported)
{
    if (thread_sanitizer_build)
        GTEST_SKIP() << "the thread checker's own signal handling needs the stack that is gone";
    GTEST_FLAG_SET(death_test_style, "fast");
    Expect_report(folder, &overflow_main_stack, SIGSEGV, "signal: 11 SIGSEGV");
}

TEST_F(DumpUtilDeathTest, StackOverflowOnAFrameworkThreadIsReported)
{
    if (thread_sanitizer_build)
        GTEST_SKIP() << "the thread checker's own signal handling needs the stack that is gone";
    // A child forked from here would hand the job to a pooled thread that did not survive
    // the fork: a new run of the program starts its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Expect_report(folder, &overflow_framework_thread_stack, SIGSEGV, "signal: 11 SIGSEGV");
}
