// A small file system of a given kind for a test: made in a file, loop-mounted on a thread
// of its own that has a mount namespace of its own, so that only that thread (and what it
// starts) sees the mount, and the mount goes with the thread whatever the test does.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Tessaloom/tests/RunProgram.h"

// Makes a 16 MiB file system in work/disk.img with the mkfs command given (its arguments
// before the image's path), mounts it at work/disk and runs the body there with that folder,
// on a thread of its own. The reason the disk could not be had, or "" once the body ran.
inline std::string Run_on_mounted_disk(const std::string& work, const std::vector<std::string>& mkfs,
                                       const std::function<void(const std::string& folder)>& body)
{
    const std::string image = work + "/disk.img", folder = work + "/disk";
    std::string reason;
    std::thread([&] {
        if (unshare(CLONE_NEWNS) != 0)
        {
            reason = std::string("no mount namespace of its own here: ") + std::strerror(errno);
            return;
        }
        // What is mounted here must not reach the namespace the test started in.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        {
            reason = std::string("the mounts cannot be made private here: ") + std::strerror(errno);
            return;
        }
        std::vector<std::string> make = mkfs;
        make.push_back(image);
        const int file = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool sized = file >= 0 && ftruncate(file, 16 * 1024 * 1024) == 0;
        if (file >= 0)
            close(file);
        if (mkdir(folder.c_str(), 0755) != 0 || !sized)
        {
            reason = "no room for the disk's file and folder";
            return;
        }
        if (Run_program(make) != 0)
        {
            reason = "cannot make the file system (" + mkfs.front() + ")";
            return;
        }
        if (Run_program({"mount", "-o", "loop", image, folder}) != 0)
        {
            reason = "cannot loop-mount a file system here (root, a loop device and mount are needed)";
            return;
        }
        body(folder);
        umount2(folder.c_str(), MNT_DETACH);
    }).join();
    return reason;
}
