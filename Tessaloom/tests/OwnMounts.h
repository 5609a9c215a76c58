// Lets a test mount what it likes: the test runs again in a process with a mount namespace of
// its own, where its mounts are seen by all its threads and the programs it starts, and go
// with it. A test reads
//     if (Rerun_with_own_mounts())
//         return;
// and goes on to mount.
#pragma once

#include <map>
#include <string>

#include "platform/base/testing/RerunTestAlone.h"

// Names the test that this process runs with mounts of its own.
constexpr const char* Own_mounts_variable = "TESSALOOM_TEST_OWN_MOUNTS";

// In the test program as started: runs the current test again in a process with a mount
// namespace of its own and the environment changes given, takes its outcome for this test's (a
// skip there skips here with its reason, a failure there fails here with its output) and
// returns true. In that process: returns false, and the test goes on.
inline bool Rerun_with_own_mounts(const std::map<std::string, const char*>& changes = {})
{
    return Rerun_test_alone(Own_mounts_variable, changes, ETestMounts::own);
}
