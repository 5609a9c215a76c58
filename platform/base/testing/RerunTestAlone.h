// Lets a test run again alone, in a process of its own (Run_test_alone), and take that run's
// verdict for its own: for what only a fresh process shows, such as counts of the whole heap
// that no thread of an earlier test may touch. A test reads
//     if (Rerun_test_alone("MY_TEST_ALONE"))
//         return;
// and goes on in the process of its own, where the variable names it.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/testing/RunTestAlone.h"

namespace rerun_test_alone_detail
{
// Why the test skipped, as Google Test printed it between the skip's place and its verdict.
inline std::string skip_reason(const std::string& output, const std::string& test)
{
    const size_t verdict = output.find("[  SKIPPED ] " + test);
    const std::string mark = ": Skipped\n";
    const size_t skipped = output.rfind(mark, verdict);
    if (verdict == std::string::npos || skipped == std::string::npos)
        return "";
    std::string reason = output.substr(skipped + mark.size(), verdict - skipped - mark.size());
    while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back())))
        reason.pop_back();
    return reason;
}
}

// The name of the test running now, as a filter selects it.
inline std::string Current_test_name()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// In the test program as started: runs the current test again alone with the variable naming
// it, the environment changes given, mounts as asked and as the user given, if any; takes its
// outcome for this test's (a skip there skips here with its reason, a failure there fails here
// with its output, and so does a run that ran no test) and returns true. In that process:
// returns false, and the test goes on. Where the process may not have mounts of its own or run
// as another user, the test skips, saying why.
inline bool Rerun_test_alone(const char* variable, const std::map<std::string, const char*>& changes = {},
                             ETestMounts mounts = ETestMounts::shared,
                             const std::optional<STestUser>& user = std::nullopt)
{
    const std::string test = Current_test_name();
    const char* running = std::getenv(variable);
    if (running && test == running)
        return false;

    std::map<std::string, const char*> inner = changes;
    inner[variable] = test.c_str();
    // Its verdict is read from its output; and it must not write over this run's report.
    inner["GTEST_BRIEF"] = "0";
    inner["GTEST_COLOR"] = "no";
    inner["GTEST_OUTPUT"] = nullptr;
    const auto [status, output] = Run_test_alone(test, inner, mounts, user);
    std::string where = mounts == ETestMounts::own ? "in a process with mounts of its own" : "in a process of its own";
    if (user)
        where += " as uid " + std::to_string(user->uid) + " and gid " + std::to_string(user->gid);
    // GTEST_SKIP returns from the function it is in: a lambda, so that this one returns true.
    const auto skip = [&](const std::string& reason) { GTEST_SKIP() << reason; };
    if (status == No_own_mounts || status == No_other_user)
        skip(output);
    else if (status != 0)
        ADD_FAILURE() << where << " (status " << status << "):\n" << output;
    else if (output.find("[  SKIPPED ] " + test) != std::string::npos)
    {
        const std::string reason = rerun_test_alone_detail::skip_reason(output, test);
        skip(reason.empty() ? "skipped " + where + ":\n" + output : reason);
    }
    else if (output.find("[       OK ] " + test) == std::string::npos)
        ADD_FAILURE() << "did not run " << where << ":\n" << output;
    return true;
}
