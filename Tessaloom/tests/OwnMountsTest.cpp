// A test's run as another user in the mount namespace of the test's own.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Tessaloom/tests/OwnMounts.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
// A tmpfs on the folder given, as root may mount it; unmounted when it goes, so that the folder
// can go after it.
class CTmpfsMount
{
public:
    explicit CTmpfsMount(const std::string& folder)
        : m_folder(folder), m_error(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0 ? 0 : errno)
    {
    }
    ~CTmpfsMount()
    {
        if (m_error == 0)
            umount(m_folder.c_str());
    }
    CTmpfsMount(const CTmpfsMount&) = delete;
    CTmpfsMount& operator=(const CTmpfsMount&) = delete;

    int Error() const { return m_error; }

private:
    const std::string m_folder;
    const int m_error;
};
}

// The run as the user is that user through and through, with no group or privilege of root's
// left, writes in a home of its own and not where only root may, and sees what the test mounted
// as root in its namespace. An id that no password file names, so that nothing leans on one.
TEST(OwnMounts, ARunAsAnotherUserIsThatUserAloneAndSeesWhatTheTestMountedAsRoot)
{
    constexpr uid_t user = 47011;
    constexpr gid_t group = 47012;
    constexpr const char* card_variable = "TESSALOOM_TEST_CARD";
    if (Rerun_with_own_mounts())
        return;
    CTempFolder work;  // in the run as the user, one of its own, in its TMPDIR
    ASSERT_FALSE(work.Path().empty()) << "no temporary folder in " << std::getenv("TMPDIR");
    const std::string card = work / "card";
    std::optional<CTmpfsMount> mounted;
    if (!Is_run_as_user())
    {
        // The user reaches the card, and may only read it.
        ASSERT_EQ(chmod(work.Path().c_str(), 0755), 0) << std::strerror(errno);
        if (!Open_to_every_user(work.Path()))
            GTEST_SKIP() << "the temporary folder " << work.Path() << " lies where other users cannot reach";
        ASSERT_EQ(mkdir(card.c_str(), 0755), 0) << std::strerror(errno);
        ASSERT_EQ(mounted.emplace(card).Error(), 0) << std::strerror(mounted->Error());
        Write_file(card + "/DCIM.TXT", "written by root");
    }
    if (Rerun_as_user(user, group, {{card_variable, card.c_str()}}))
        return;

    uid_t real = 0, effective = 0, saved = 0;
    ASSERT_EQ(getresuid(&real, &effective, &saved), 0);
    EXPECT_EQ(real, user);
    EXPECT_EQ(effective, user);
    EXPECT_EQ(saved, user);
    gid_t real_group = 0, effective_group = 0, saved_group = 0;
    ASSERT_EQ(getresgid(&real_group, &effective_group, &saved_group), 0);
    EXPECT_EQ(real_group, group);
    EXPECT_EQ(effective_group, group);
    EXPECT_EQ(saved_group, group);
    EXPECT_EQ(getgroups(0, nullptr), 0) << "supplementary groups left";
    const std::string status = Read_file("/proc/self/status");
    EXPECT_NE(status.find("\nCapEff:\t0000000000000000\n"), std::string::npos) << status;

    const char* const roots_card = std::getenv(card_variable);
    ASSERT_NE(roots_card, nullptr);
    struct statfs file_system;
    ASSERT_EQ(statfs(roots_card, &file_system), 0) << std::strerror(errno);
    EXPECT_EQ(file_system.f_type, static_cast<decltype(file_system.f_type)>(TMPFS_MAGIC));
    EXPECT_EQ(Read_file(std::string(roots_card) + "/DCIM.TXT"), "written by root");
    const std::string refused = std::string(roots_card) + "/by user";
    EXPECT_EQ(open(refused.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), -1);
    EXPECT_EQ(errno, EACCES);

    struct stat home;
    ASSERT_EQ(stat(std::getenv("HOME"), &home), 0) << std::strerror(errno);
    EXPECT_EQ(home.st_uid, user);
    Write_file(work / "note", "written by the user");
    EXPECT_EQ(Read_file(work / "note"), "written by the user");
}
