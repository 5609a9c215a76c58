// Lets a test mount what it likes: the test runs again in a process with a mount namespace of
// its own, where its mounts are seen by all its threads and the programs it starts, and go
// with it. A test reads
//     if (Rerun_with_own_mounts())
//         return;
// and goes on to mount.
//
// There it may go on as another user, unprivileged, on what it mounted as root: it runs again
// once more, as that user, in a process that inherits the namespace and so sees those mounts,
// and that run's verdict is the test's. What only root may do is left to the first pass:
//     if (Rerun_with_own_mounts())
//         return;
//     CTempFolder work;  // in the run as the user, one of the user's own
//     const std::string card = work / "card";
//     if (!Is_run_as_user())
//         ...mount the card where the user can reach it (Open_to_every_user), unmounted before
//            the folder goes...
//     if (Rerun_as_user(uid, gid, {{"MY_CARD", card.c_str()}}))
//         return;
//     ...as the user, on the card at getenv("MY_CARD")...
// The run as the user has no supplementary groups and no privilege, and a HOME and TMPDIR of
// its own that it owns (made for it, removed after it); the test program must lie where that
// user can reach it, or the test skips, saying so, as it does where this process is not root.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/base/testing/RerunTestAlone.h"

// Names the test that this process runs with mounts of its own.
constexpr const char* Own_mounts_variable = "TESSALOOM_TEST_OWN_MOUNTS";
// Names the test that this process runs as another user.
constexpr const char* As_user_variable = "TESSALOOM_TEST_AS_USER";

// In the test program as started: runs the current test again in a process with a mount
// namespace of its own and the environment changes given, takes its outcome for this test's (a
// skip there skips here with its reason, a failure there fails here with its output) and
// returns true. In that process: returns false, and the test goes on.
inline bool Rerun_with_own_mounts(const std::map<std::string, const char*>& changes = {})
{
    return Rerun_test_alone(Own_mounts_variable, changes, ETestMounts::own);
}

// In the test's process: runs the current test again as the user and group given, in this
// process's mounts, with the environment changes given; takes its outcome for this test's and
// returns true. In that run: returns false, and the test goes on as that user.
inline bool Rerun_as_user(uid_t uid, gid_t gid, const std::map<std::string, const char*>& changes = {})
{
    return Rerun_test_alone(As_user_variable, changes, ETestMounts::shared, STestUser{uid, gid});
}

// Whether this is the run as another user that Rerun_as_user started.
inline bool Is_run_as_user()
{
    const char* running = std::getenv(As_user_variable);
    return running && Current_test_name() == running;
}
