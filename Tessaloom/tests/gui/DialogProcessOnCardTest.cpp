// Batch runs through the real run dialog on cards of each file system kind a photographer's
// photos live on: camera photos processed next to themselves, photos whose names differ only in
// case run into one folder, and numbers a file system gives again. Each card is mounted in a
// process of the test's own, and mounted again before what a run left on it is read.
#include <Magick++.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/MountedCard.h"
#include "Tessaloom/tests/OwnMounts.h"
#include "Tessaloom/tests/StoppedRun.h"
#include "Tessaloom/tests/gui/RunSetupSupport.h"
#include "Tessaloom/formats/crashsafe/OutputCommit.h"
#include "Tessaloom/wizard/DialogProcess.h"
#include "platform/base/Process.h"

namespace fs = std::filesystem;

namespace
{
bool open_nothing(const SProcessStart&)
{
    return true;
}

// The widths of the pictures the files in the folder hold; a file that is no picture counts as 0.
std::multiset<size_t> widths_in(const std::string& folder)
{
    std::multiset<size_t> widths;
    for (const std::string& name : Files_in(folder))
    {
        const std::string bytes = Read_file(folder + "/" + name);
        try
        {
            widths.insert(Magick::Image(Magick::Blob(bytes.data(), bytes.size())).columns());
        }
        catch (const Magick::Exception&)
        {
            widths.insert(0);
        }
    }
    return widths;
}

// A filter that, on the picture of the width given, has another program make files beside the
// output until one gets the number the first photo had, and give it the name the next result
// will claim: with one job at a time, that photo is deleted by then and its result not yet
// named.
class CNumberGivenAgain : public CFilter
{
public:
    CNumberGivenAgain(std::string photo, std::string out, std::string name, size_t width)
        : CFilter(CPallworthManager::Instance().Find_filter_type("flip"), 0, {nullptr, 0}, {nullptr, 0}),
          m_photo(std::move(photo)), m_out(std::move(out)), m_name(std::move(name)), m_width(width)
    {
        struct stat status;
        EXPECT_EQ(stat(m_photo.c_str(), &status), 0);
        m_number = status.st_ino;
    }
    void Apply(Magick::Image& image) override
    {
        if (image.columns() != m_width || fs::exists(m_photo))
            return;
        std::vector<std::string> made;
        for (int n = 0; n < 200 && !m_found; ++n)
        {
            made.push_back(m_out + "/other-" + std::to_string(n));
            Write_bytes(made.back(), "another program's file");
            struct stat status;
            m_found = stat(made.back().c_str(), &status) == 0 && status.st_ino == m_number;
        }
        if (m_found)
        {
            rename(made.back().c_str(), (m_out + "/" + m_name).c_str());
            made.pop_back();
        }
        for (const std::string& path : made)
            unlink(path.c_str());
    }
    bool Found() const { return m_found; }

private:
    const std::string m_photo, m_out, m_name;
    const size_t m_width;
    ino_t m_number = 0;
    bool m_found = false;
};
}

class DialogProcessOnCard : public CRunSetupTest, public testing::WithParamInterface<ECardKind>
{
protected:
    void SetUp() override
    {
        CRunSetupTest::SetUp();
        Open_run_window();
        Set_process_runner_for_tests(open_nothing);
    }

    void TearDown() override
    {
        Set_process_runner_for_tests(nullptr);
        m_card.reset();
        CRunSetupTest::TearDown();
    }

    // Mounts a card of the test's kind: "" or why there can be none here.
    std::string Mount_card()
    {
        m_card = std::make_unique<CMountedCard>(GetParam(), m_work.Path());
        return m_card->Mount();
    }

    // Writes a photo of that width and adds it to the run; its bytes.
    std::string Add_photo(const std::string& path, size_t columns)
    {
        fs::create_directories(fs::path(path).parent_path());
        Write_bytes(path, encoded(Make_test_image(columns, 48), fs::path(path).extension().string().substr(1)));
        CDialogStepAddFile::Instance().Add_path(fs::path(path).parent_path().c_str(),
                                                fs::path(path).filename().c_str());
        return Read_file(path);
    }

    // Runs the dialog modeless until it finishes; the log.
    std::string Run()
    {
        m_run = std::make_unique<CDialogProcess>(&CPallworthDlg::Instance());
        EXPECT_TRUE(m_run->Create(IDD_DIALOG_PROCESS, &CPallworthDlg::Instance()));
        m_run->ShowWindow(SW_SHOW);
        EXPECT_TRUE(Ui_test_run_until([&] { return m_run->Is_finished(); }, 60000)) << m_run->Get_log();
        const std::string log = m_run->Get_log();
        m_run.reset();
        return log;
    }

    static std::string encoded(Magick::Image image, const std::string& format)
    {
        Magick::Blob blob;
        image.magick(format);
        image.write(&blob);
        return std::string(static_cast<const char*>(blob.data()), blob.length());
    }

    CTempFolder m_work;
    std::unique_ptr<CMountedCard> m_card;
    std::unique_ptr<CDialogProcess> m_run;
};

// A camera's photos, IMG_000N.JPG, processed into JPEG next to themselves under the lower-case
// extension: where the card folds case that name is the photo's own, and the photo is kept
// (the result takes another name) unless the run is to delete it. Nothing is said to have
// changed, and no folder of the run's is left on the card. Read again after a remount, as the
// user finds the card in another machine.
TEST_P(DialogProcessOnCard, CameraPhotosNextToThemselvesAreKeptOrDeletedOnlyAsAsked)
{
    if (Rerun_with_own_mounts())
        return;
    const std::string reason = Mount_card();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    Add_filter("flip");
    Select_format("jpg");
    Set_check(IDC_CHECK_USE_SOURCE_FOLDER, true);
    for (const bool delete_source : {false, true})
    {
        SCOPED_TRACE(delete_source ? "deleting the photos" : "keeping the photos");
        const std::string folder = m_card->Folder() + (delete_source ? "/DCIM/101CANON" : "/DCIM/100CANON");
        CDialogStepAddFile::Instance().Clear();
        std::vector<std::string> photos;
        for (size_t n = 1; n <= 3; ++n)
            photos.push_back(Add_photo(folder + "/IMG_000" + std::to_string(n) + ".JPG", 40 + 8 * n));
        Set_check(IDC_CHECK_DELETE_SOURCE, delete_source);

        const std::string log = Run();
        EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("changed while"), std::string::npos) << log;
        ASSERT_EQ(m_card->Remount(), "");
        const std::vector<std::string> left = Files_in(folder);
        std::multiset<size_t> widths = {48, 56, 64};
        if (delete_source)
            EXPECT_EQ(left.size(), 3u) << log;
        else
        {
            for (size_t n = 1; n <= 3; ++n)
                EXPECT_EQ(Read_file(folder + "/IMG_000" + std::to_string(n) + ".JPG"), photos[n - 1]) << log;
            for (size_t n = 1; n <= 3; ++n)
            {
                const std::string result = "IMG_000" + std::to_string(n) + (m_card->Folds_case() ? "_2.jpg" : ".jpg");
                EXPECT_NE(std::find(left.begin(), left.end(), result), left.end()) << result << "\n" << log;
            }
            EXPECT_EQ(left.size(), 6u) << log;
            widths.insert({48, 56, 64});
        }
        EXPECT_EQ(widths_in(folder), widths) << log;
    }
}

// Foo.jpg and foo.jpg from two folders run into one folder: where the card folds case the two
// results need two names, and neither is taken for the other's earlier output, with or without
// deleting the photos. Run again, each result replaces its own earlier output, and no folder of
// the run's is left behind.
TEST_P(DialogProcessOnCard, PhotosWhoseNamesDifferInCaseGetAResultEach)
{
    if (Rerun_with_own_mounts())
        return;
    const std::string reason = Mount_card();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    Select_format("png");
    for (const bool delete_source : {false, true})
    {
        SCOPED_TRACE(delete_source ? "deleting the photos" : "keeping the photos");
        const std::string out = m_card->Folder() + (delete_source ? "/out-deleting" : "/out-keeping");
        fs::create_directory(out);
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.c_str());
        Set_check(IDC_CHECK_DELETE_SOURCE, delete_source);
        for (int round = 0; round < (delete_source ? 1 : 2); ++round)
        {
            CDialogStepAddFile::Instance().Clear();
            const std::string photos = m_card->Folder() + "/" + std::to_string(delete_source) + std::to_string(round);
            const std::string first = photos + "/one/Foo.jpg", second = photos + "/two/foo.jpg";
            Add_photo(first, 40);
            Add_photo(second, 56);
            const std::string log = Run();
            EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
            ASSERT_EQ(m_card->Remount(), "");
            EXPECT_EQ(widths_in(out), (std::multiset<size_t>{40, 56})) << log;
            EXPECT_EQ(Files_in(photos + "/one").size() + Files_in(photos + "/two").size(), delete_source ? 0u : 2u);
            EXPECT_EQ(fs::exists(first), !delete_source);
        }
    }
}

// Photos from two folders whose results' names a folder may take for one: composed and
// decomposed letters, a letter that folds to two, a sign that folds to a letter. Where the card's
// folders fold them together (as casefold folders and shares served from macOS do) the second
// result is told from the first by what it is and named anew; no result replaces another, with
// or without deleting the photos.
class DialogProcessOnUnicodeCard : public DialogProcessOnCard
{
};

TEST_P(DialogProcessOnUnicodeCard, ResultsWhoseNamesTheCardTakesForOneAreEachKept)
{
    if (Rerun_with_own_mounts())
        return;
    const std::string reason = Mount_card();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    Select_format("png");
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Caf\xc3\xa9", "Cafe\xcc\x81"},  // NFC and NFD
        {"STRASSE", "stra\xc3\x9f" "e"},
        {"\xe2\x84\xaa", "k"},  // the Kelvin sign
    };
    for (const bool delete_source : {false, true})
        for (size_t n = 0; n < pairs.size(); ++n)
        {
            SCOPED_TRACE(std::string(delete_source ? "deleting, " : "keeping, ") + pairs[n].second);
            const std::string out = m_card->Folder() + "/out-" + std::to_string(delete_source) + std::to_string(n);
            fs::create_directory(out);
            Set_text(IDC_EDIT_OUTPUT_FOLDER, out.c_str());
            Set_check(IDC_CHECK_DELETE_SOURCE, delete_source);
            CDialogStepAddFile::Instance().Clear();
            const std::string photos = m_work / ("photos-" + std::to_string(delete_source) + std::to_string(n));
            const std::string first = photos + "/one/" + pairs[n].first + ".png";
            const std::string second = photos + "/two/" + pairs[n].second + ".png";
            Add_photo(first, 40);
            Add_photo(second, 56);
            const std::string log = Run();
            EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
            ASSERT_EQ(m_card->Remount(), "");
            EXPECT_EQ(widths_in(out), (std::multiset<size_t>{40, 56})) << log;
            EXPECT_EQ(fs::exists(first) || fs::exists(second), !delete_source) << log;
        }
}

INSTANTIATE_TEST_SUITE_P(, DialogProcessOnCard, testing::ValuesIn(Card_kinds_where()), Card_test_name);

// fusefat takes no name beyond ASCII.
INSTANTIATE_TEST_SUITE_P(, DialogProcessOnUnicodeCard,
                         testing::ValuesIn(Card_kinds_where([](const SCardKind& kind) { return kind.kind != ECardKind::fat32_fuse; })),
                         Card_test_name);

class DialogProcessOnFatCard : public DialogProcessOnCard
{
};

// A name a FAT or exFAT card does not take (a time keyword's colons, say) fails its photo with
// that reason, whatever error the card's driver gives for it.
TEST_P(DialogProcessOnFatCard, ANameTheCardDoesNotTakeIsToldAsSuch)
{
    if (Rerun_with_own_mounts())
        return;
    const std::string reason = Mount_card();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string out = m_card->Folder() + "/out";
    fs::create_directory(out);
    Set_text(IDC_EDIT_OUTPUT_FOLDER, out.c_str());
    Select_format("png");
    Set_text(IDC_EDIT_NAME_LEFT, "12:30 ");
    const std::string photo = m_work / "photos/a.png";
    Add_photo(photo, 40);
    const std::string log = Run();
    EXPECT_NE(log.find("Could not save the result for " + photo + ": its disk does not take the name " + out +
                       "/12:30 a.png\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Done. Errors: 1\r\n"), std::string::npos) << log;
    EXPECT_EQ(Files_in(out), std::vector<std::string>{}) << log;
}

INSTANTIATE_TEST_SUITE_P(, DialogProcessOnFatCard,
                         testing::Values(ECardKind::exfat_fuse, ECardKind::fat32_fuse, ECardKind::vfat, ECardKind::exfat),
                         Card_test_name);

class DialogProcessOnCardForEveryone : public DialogProcessOnCard
{
};

// A card root mounted for everyone (umask=0, no owner given; ntfs-3g with no options): every file
// shows root as its owner. An ordinary user's delete-source run there does all it does on the
// user's own disk: what the user's killed run left is settled (the photo it had aside back, and in
// the run, as its folder was added whole), earlier outputs are replaced, the photos deleted, and
// nothing is left hidden or set aside; the next run has nothing to say.
TEST_P(DialogProcessOnCardForEveryone, AnotherUsersRunDoesAllItDoesOnItsOwnDisk)
{
    if (Rerun_with_own_mounts())
        return;
    static const char* card_variable = "TESSALOOM_TEST_CARD";
    std::string card;
    if (!Is_run_as_user())
    {
        ASSERT_EQ(chmod(m_work.Path().c_str(), 0755), 0);
        m_card = std::make_unique<CMountedCard>(GetParam(), m_work.Path(), ECardAccess::everyone);
        const std::string reason = m_card->Mount();
        if (!reason.empty())
            GTEST_SKIP() << reason;
        card = m_card->Folder();
    }
    if (Rerun_as_user(65534, 65534, {{card_variable, card.c_str()}}))
        return;
    card = std::getenv(card_variable);
    struct stat status{};
    ASSERT_EQ(stat(card.c_str(), &status), 0);
    ASSERT_NE(status.st_uid, geteuid()) << "the card shows the user's own files";

    const std::string photos = card + "/DCIM", out = card + "/out";
    fs::create_directories(photos);
    fs::create_directory(out);
    Write_bytes(photos + "/p0.png", encoded(Make_test_image(40, 48), "png"));
    Write_bytes(photos + "/p1.png", encoded(Make_test_image(56, 48), "png"));
    Write_bytes(out + "/p1.png", "an earlier output");
    // The user's own run of p0, killed once its result took its name (p0 lies aside by then).
    {
        SOutputPlan plan;
        Magick::Image image = Read_photo_that_may_go(photos + "/p0.png", plan.read);
        plan.path = out + "/p0.png";
        plan.source = photos + "/p0.png";
        plan.source_goes = true;
        CStoppedRun killed([&] { return fs::exists(plan.path); },
                           [&] {
                               COutputCommit(plan).Write(image);
                               return 0;
                           });
        ASSERT_TRUE(killed.Stopped());
        killed.Kill();
    }
    Select_format("png");
    Set_text(IDC_EDIT_OUTPUT_FOLDER, out.c_str());
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    CScriptedAnswerer answerer;
    answerer.Answer_paths({photos});
    CDialogStepAddFile::Instance().OnAddFolder();

    const std::string log = Run();
    EXPECT_NE(log.find("Photos: 2, filters: 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    EXPECT_EQ(Files_in(photos), std::vector<std::string>{}) << log;
    EXPECT_EQ(Files_in(out), (std::vector<std::string>{"p0.png", "p1.png"})) << log;
    EXPECT_EQ(widths_in(out), (std::multiset<size_t>{40, 56})) << log;
    // The folder again, empty now: nothing left to settle, nothing to say.
    CDialogStepAddFile::Instance().Clear();
    answerer.Answer_paths({photos});
    CDialogStepAddFile::Instance().OnAddFolder();
    const std::string again = Run();
    EXPECT_NE(again.find("Done. Errors: 0\r\n"), std::string::npos) << again;
    EXPECT_EQ(again.find(card), std::string::npos) << again;
    for (const std::string& folder : {card, photos, out})
        for (const std::string& name : Files_in(folder))
            EXPECT_TRUE(name.rfind(".tessaloom-", 0) != 0 && name.rfind("tessaloom-", 0) != 0) << folder << "/" << name;
}

INSTANTIATE_TEST_SUITE_P(, DialogProcessOnCardForEveryone,
                         testing::ValuesIn(Card_kinds_where([](const SCardKind& kind) { return kind.for_everyone != nullptr; })),
                         Card_test_name);

class DialogProcessOnExt4 : public DialogProcessOnCard
{
};

// A delete-source run on ext4, which gives a deleted photo's number to the next file made: once
// the first photo is deleted, another program's file under that number takes the name the
// second result will claim. It is an earlier output like any other, replaced by its result:
// no number says that a file is a photo of the run.
TEST_P(DialogProcessOnExt4, AFileUnderADeletedPhotosNumberIsNoPhotoOfTheRun)
{
    if (Rerun_with_own_mounts())
        return;
    const std::string reason = Mount_card();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    const std::string out = m_card->Folder() + "/out";
    fs::create_directory(out);
    Set_text(IDC_EDIT_OUTPUT_FOLDER, out.c_str());
    Select_format("png");
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    const std::string photo = m_card->Folder() + "/photos/a.png";
    Add_photo(photo, 40);
    Add_photo(m_card->Folder() + "/photos/b.png", 56);
    auto* given_again = new CNumberGivenAgain(photo, out, "b.png", 56);
    CDialogAddFilter::Instance().Add_filter(given_again);

    const std::string log = Run();
    if (!given_again->Found())
        GTEST_SKIP() << "this file system gave the deleted photo's number to none of 200 new files";
    EXPECT_NE(log.find("Done. Errors: 0\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("another photo of this run"), std::string::npos) << log;
    EXPECT_EQ(Files_in(out), (std::vector<std::string>{"a.png", "b.png"})) << log;
    EXPECT_EQ(widths_in(out), (std::multiset<size_t>{40, 56})) << log;
}

INSTANTIATE_TEST_SUITE_P(, DialogProcessOnExt4, testing::Values(ECardKind::ext4), Card_test_name);
