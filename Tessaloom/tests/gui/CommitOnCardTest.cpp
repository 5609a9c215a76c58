// Commits and clean-ups on cards of each file system kind: a folder reached by two spellings is
// one folder to hold; a photo goes only while its result is at its name, told as the card lets it
// be told; a photo set aside keeps its own spelling. Each card is mounted in a process of the
// test's own; another run is a child process stopped inside its commit.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessaloom/formats/crashsafe/AbandonedFiles.h"
#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"
#include "Tessaloom/formats/crashsafe/MovedAside.h"
#include "Tessaloom/formats/crashsafe/OutputCommit.h"
#include "Tessaloom/formats/crashsafe/Renames.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/MountedCard.h"
#include "Tessaloom/tests/OwnMounts.h"
#include "Tessaloom/tests/StoppedRun.h"
#include "libzorvel/tests/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
// A photo written at the path and read as a run that may delete it reads it: the plan of its
// output at output, the photo going.
SOutputPlan photo_that_goes(const std::string& path, const std::string& output, Magick::Image& image)
{
    fs::create_directories(fs::path(path).parent_path());
    Make_test_image(40, 30).write(path);
    SOutputPlan plan;
    image = Read_photo_that_may_go(path, plan.read);
    plan.path = output;
    plan.source = path;
    plan.source_goes = true;
    return plan;
}

bool aside_in(const std::string& folder, const std::string& name)
{
    return fs::exists(folder + "/tessaloom-deleting/" + name) || fs::exists(folder + "/tessaloom-replacing/" + name);
}
}

class CommitOnCard : public testing::TestWithParam<ECardKind>
{
protected:
    void SetUp() override { Initialize_image_library(); }
    void TearDown() override
    {
        Set_renaming_hook_for_tests(nullptr);
        m_card.reset();
    }

    // Mounts a card of the test's kind: "" or why there can be none here.
    std::string Mount_card()
    {
        m_card = std::make_unique<CMountedCard>(GetParam(), m_work.Path());
        return m_card->Mount();
    }

    CTempFolder m_work;
    std::unique_ptr<CMountedCard> m_card;
};

// Cards whose file systems take two spellings of a name for one.
class CommitOnFoldingCard : public CommitOnCard
{
};

// A folder held by one spelling of its name is held by every spelling: where the card folds case,
// "Out" and "OUT" are one folder, though a FUSE driver gives each an inode number of its own.
// Another run that holds it while its commit is halfway keeps a clean-up by the other spelling
// out, so that the clean-up leaves the commit's temporary folder alone and the commit ends whole.
TEST_P(CommitOnFoldingCard, AFolderIsHeldByEverySpellingOfItsName)
{
    if (Rerun_with_own_mounts())
        return;
    const std::string reason = Mount_card();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string out = m_card->Folder() + "/Out", other_spelling = m_card->Folder() + "/OUT";
    fs::create_directory(out);

    Magick::Image image;
    SOutputPlan plan = photo_that_goes(m_work / "photos/p.png", out + "/p.png", image);
    plan.source_goes = false;
    // Stopped with its result written in full beside its name, right before it takes the name.
    CStoppedRun other([] { return true; },
                      [&] { return COutputCommit(plan).Write(image).end == EOutputEnd::written ? 0 : 1; });
    ASSERT_TRUE(other.Stopped());
    CFolderHold hold;
    SHoldWait no_wait;
    no_wait.ms = 0;
    EXPECT_EQ(hold.Take(other_spelling, no_wait), EBUSY);
    std::vector<SKeptFile> kept;
    EXPECT_EQ(Settle_abandoned(other_spelling, no_wait, kept), EBUSY);
    EXPECT_EQ(other.Go_on(), 0) << "the other run's commit failed";
    EXPECT_EQ(Files_in(out), std::vector<std::string>{"p.png"});
    EXPECT_EQ(hold.Take(other_spelling, no_wait), 0);
}

// A photo goes only while its result is at its name, as the card lets that be told: another
// program that wrote the result over in place, as many bytes as it held and its times put back,
// keeps the photo, where the card gives numbers anew (FUSE) as where it keeps them.
TEST_P(CommitOnCard, APhotoStaysWhereItsResultWasWrittenOverInPlace)
{
    if (Rerun_with_own_mounts())
        return;
    const std::string reason = Mount_card();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string folder = m_card->Folder() + "/DCIM";
    Magick::Image image;
    const SOutputPlan plan = photo_that_goes(folder + "/p.png", m_card->Folder() + "/out/p.png", image);
    fs::create_directory(m_card->Folder() + "/out");
    const std::string photo = Read_file(plan.source);
    static std::string result, photos;
    result = plan.path;
    photos = folder;
    static bool written_over = false;
    written_over = false;
    Set_renaming_hook_for_tests([] {
        if (written_over || !aside_in(photos, "p.png") || !fs::exists(result))
            return;
        written_over = true;
        struct stat before{};
        ASSERT_EQ(stat(result.c_str(), &before), 0);
        std::string bytes = Read_file(result);
        for (char& byte : bytes)
            byte = static_cast<char>(byte ^ 0x5A);
        const int file = open(result.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        EXPECT_EQ(pwrite(file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        EXPECT_EQ(futimens(file, times), 0);
        close(file);
    });
    const SOutputResult end = COutputCommit(plan).Write(image);
    Set_renaming_hook_for_tests(nullptr);
    EXPECT_TRUE(written_over) << "the result was never written over";
    EXPECT_EQ(end.end, EOutputEnd::written);
    ASSERT_EQ(end.kept.size(), 1u);
    EXPECT_EQ(end.kept[0].how, EKept::result_gone);
    ASSERT_EQ(m_card->Remount(), "");
    EXPECT_EQ(Read_file(plan.source), photo);
    EXPECT_EQ(Files_in(folder), std::vector<std::string>{"p.png"});
}

// A photo whose result takes its name under another spelling (IMG_0001.JPG into IMG_0001.jpg,
// one name on a card that folds case) is set aside under its own spelling, and goes back under it
// when the run ends early with it aside.
TEST_P(CommitOnFoldingCard, APhotoSetAsideGoesBackUnderItsOwnSpelling)
{
    if (Rerun_with_own_mounts())
        return;
    const std::string reason = Mount_card();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string folder = m_card->Folder() + "/DCIM";
    Magick::Image image;
    const SOutputPlan plan = photo_that_goes(folder + "/IMG_0001.JPG", folder + "/IMG_0001.jpg", image);
    const std::string photo = Read_file(plan.source);
    // Killed once the photo lies aside, by whichever spelling.
    CStoppedRun killed([&] { return aside_in(folder, "IMG_0001.JPG") || aside_in(folder, "IMG_0001.jpg"); },
                       [&] {
                           COutputCommit(plan).Write(image);
                           return 0;
                       });
    ASSERT_TRUE(killed.Stopped());
    // Spelt as the card keeps it.
    std::vector<std::string> aside;
    for (const char* why : {"/tessaloom-deleting", "/tessaloom-replacing"})
        if (fs::exists(folder + why))
            for (const std::string& name : Files_in(folder + why))
                aside.push_back(name);
    EXPECT_EQ(aside, std::vector<std::string>{"IMG_0001.JPG"});
    killed.Kill();
    ASSERT_EQ(m_card->Remount(), "");

    const std::vector<SKeptFile> kept = Settle_abandoned(folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, folder + "/IMG_0001.JPG");
    EXPECT_EQ(Files_in(folder), std::vector<std::string>{"IMG_0001.JPG"});
    EXPECT_EQ(Read_file(folder + "/IMG_0001.JPG"), photo);
}

INSTANTIATE_TEST_SUITE_P(, CommitOnCard, testing::ValuesIn(Card_kinds_where()), Card_test_name);
INSTANTIATE_TEST_SUITE_P(, CommitOnFoldingCard,
                         testing::ValuesIn(Card_kinds_where([](const SCardKind& kind) { return kind.folds_case; })),
                         Card_test_name);
