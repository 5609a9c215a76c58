// Lets a test mount what it likes: the test runs again in a process with a mount namespace of
// its own, where its mounts are seen by all its threads and the programs it starts, and go
// with it. A test reads
//     if (Rerun_with_own_mounts())
//         return;
// and goes on to mount.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/testing/RunTestAlone.h"

// Names the test that this process runs with mounts of its own.
constexpr const char* Own_mounts_variable = "TESSALOOM_TEST_OWN_MOUNTS";

namespace own_mounts_detail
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

// In the test program as started: runs the current test again in a process with a mount
// namespace of its own and the environment changes given, takes its outcome for this test's (a
// skip there skips here with its reason, a failure there fails here with its output) and
// returns true. In that process: returns false, and the test goes on.
inline bool Rerun_with_own_mounts(const std::map<std::string, const char*>& changes = {})
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    const char* running = std::getenv(Own_mounts_variable);
    if (running && test == running)
        return false;

    std::map<std::string, const char*> inner = changes;
    inner[Own_mounts_variable] = test.c_str();
    // Its verdict is read from its output; and it must not write over this run's report.
    inner["GTEST_BRIEF"] = "0";
    inner["GTEST_COLOR"] = "no";
    inner["GTEST_OUTPUT"] = nullptr;
    const auto [status, output] = Run_test_alone(test, inner, ETestMounts::own);
    // GTEST_SKIP returns from the function it is in: a lambda, so that this one returns true.
    const auto skip = [&](const std::string& reason) { GTEST_SKIP() << reason; };
    if (status == No_own_mounts)
        skip(output);
    else if (status != 0)
        ADD_FAILURE() << "in a process with mounts of its own (status " << status << "):\n" << output;
    else if (output.find("[  SKIPPED ] " + test) != std::string::npos)
    {
        const std::string reason = own_mounts_detail::skip_reason(output, test);
        skip(reason.empty() ? "skipped in a process with mounts of its own:\n" + output : reason);
    }
    else if (output.find("[       OK ] " + test) == std::string::npos)
        ADD_FAILURE() << "did not run in a process with mounts of its own:\n" << output;
    return true;
}
