// Names that hold a backslash, through the real run dialog on real files. To Linux '\' is a
// character of a name; the framework hands it to the system as a separator. So a run refuses,
// before touching anything, a photo or an output folder whose path holds one, and settles no
// folder added whole that does: none may stand for another file or folder.
#include <Magick++.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/gui/RunSetupSupport.h"
#include "Tessaloom/wizard/DialogProcess.h"
#include "platform/base/Process.h"

namespace fs = std::filesystem;

namespace
{
const char* const backslash_reason = ": its path holds a backslash (\\), which Tessaloom cannot tell from a folder "
                                     "separator: rename the file or folder whose name holds it\r\n";

// Everything below the folder, links not followed: each folder, and each file with a digest of
// its bytes (short enough for a failure to show).
std::map<std::string, std::string> tree_of(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry)
        tree[entry->path().string().substr(folder.size())] =
            entry->is_directory() ? "folder"
                                  : "file " + std::to_string(std::hash<std::string>{}(Read_file(entry->path().string())));
    return tree;
}

// How many lines of the log hold the text.
size_t lines_with(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (size_t at = 0; at < log.size();)
    {
        const size_t end = std::min(log.find("\r\n", at), log.size());
        count += log.substr(at, end - at).find(text) != std::string::npos;
        at = end + 2;
    }
    return count;
}

// The picture's bytes, written under a name that no image library call would take apart.
void write_picture(const std::string& path, size_t columns, size_t rows)
{
    Magick::Blob blob;
    Magick::Image image = Make_test_image(columns, rows);
    image.magick("JPEG");
    image.write(&blob);
    Write_bytes(path, std::string(static_cast<const char*>(blob.data()), blob.length()));
}

// Whether anything has opened the file since the watch began.
class COpenWatch
{
public:
    explicit COpenWatch(const std::string& path) : m_inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        EXPECT_GE(inotify_add_watch(m_inotify, path.c_str(), IN_OPEN), 0);
    }
    ~COpenWatch() { close(m_inotify); }
    bool Opened()
    {
        alignas(inotify_event) char events[4096];
        return read(m_inotify, events, sizeof events) > 0;
    }

private:
    int m_inotify;
};

class DialogProcessNames : public CRunSetupTest
{
protected:
    void SetUp() override
    {
        CRunSetupTest::SetUp();
        Open_run_window();
        opened_folders.clear();
        Set_process_runner_for_tests(Record_opened);
        Set_text(IDC_EDIT_OUTPUT_FOLDER, m_out.Path().c_str());
    }

    void TearDown() override
    {
        Set_process_runner_for_tests(nullptr);
        CRunSetupTest::TearDown();
    }

    void Add(const std::string& path)
    {
        CDialogStepAddFile::Instance().Add_path(fs::path(path).parent_path().c_str(),
                                                fs::path(path).filename().c_str());
    }

    // Runs the dialog modeless until it finishes; the log.
    std::string Run()
    {
        m_run = std::make_unique<CDialogProcess>(&CPallworthDlg::Instance());
        EXPECT_TRUE(m_run->Create(IDD_DIALOG_PROCESS, &CPallworthDlg::Instance()));
        m_run->ShowWindow(SW_SHOW);
        EXPECT_TRUE(Ui_test_run_until([&] { return m_run->Is_finished(); }, 60000)) << m_run->Get_log();
        return m_run->Get_log();
    }

    // A temporary of a run that ended early, which the next run into its folder would delete.
    static void Left_over(const std::string& folder)
    {
        Write_bytes(folder + "/.tessaloom-" + std::to_string(getpid()) + "-900", "left over");
    }

    CTempFolder m_photos;
    CTempFolder m_out;
    std::unique_ptr<CDialogProcess> m_run;
};
}

// p/a holds a file named "..\..\v.jpg"; two folders up lies another picture named v.jpg.
TEST_F(DialogProcessNames, APhotoWhoseNameHoldsABackslashIsRefusedAndTheFileItSpellsIsNeitherReadNorCredited)
{
    struct SCase
    {
        const char* name;
        bool source_folder;
        bool delete_source;
    };
    for (const SCase& c : {SCase{"into the output folder", false, false},
                           SCase{"into the output folder, originals deleted", false, true},
                           SCase{"next to the originals", true, false},
                           SCase{"next to the originals, originals deleted", true, true}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder root, out;
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.Path().c_str());
        fs::create_directories(root / "p/a");
        const std::string crafted = root / "p/a/..\\..\\v.jpg", decoy = root / "v.jpg", plain = root / "p/a/b.jpg";
        write_picture(crafted, 40, 30);
        write_picture(decoy, 64, 48);
        write_picture(plain, 50, 20);
        // The run works in the folders of its photos: the one the name spells is none of them.
        Left_over(root.Path());
        CDialogStepAddFile::Instance().Clear();
        Add(crafted);
        Add(plain);
        Set_check(IDC_CHECK_USE_SOURCE_FOLDER, c.source_folder);
        Set_check(IDC_CHECK_DELETE_SOURCE, c.delete_source);
        opened_folders.clear();
        std::map<std::string, std::string> expected = tree_of(root.Path());
        COpenWatch decoy_opened(decoy);

        const std::string log = Run();
        EXPECT_NE(log.find("Could not open " + crafted + backslash_reason), std::string::npos) << log;
        EXPECT_EQ(lines_with(log, crafted), 1u) << log;
        EXPECT_NE(log.find("Done. Errors: 1\r\n"), std::string::npos) << log;
        EXPECT_FALSE(decoy_opened.Opened());

        // The other photo is processed as ever; nothing else changed.
        const std::string result = c.source_folder ? root / "p/a/b.png" : out / "b.png";
        EXPECT_EQ(Magick::Image(result).size(), Magick::Geometry(50, 20));
        if (c.delete_source)
            expected.erase("/p/a/b.jpg");
        std::map<std::string, std::string> left = tree_of(root.Path());
        left.erase("/p/a/b.png");
        EXPECT_EQ(left, expected);
        EXPECT_EQ(Files_in(out.Path()), c.source_folder ? std::vector<std::string>{} : std::vector<std::string>{"b.png"});
        EXPECT_EQ(opened_folders, std::vector<std::string>{c.source_folder ? root / "p/a" : out.Path()});
    }
}

TEST_F(DialogProcessNames, WithEveryPhotoRefusedTheRunEndsWithTheirErrorsAndTouchesNothing)
{
    for (const bool source_folder : {false, true})
    {
        SCOPED_TRACE(source_folder ? "next to the originals" : "into the output folder");
        CTempFolder root, out;
        Set_text(IDC_EDIT_OUTPUT_FOLDER, out.Path().c_str());
        fs::create_directories(root / "p");
        const std::string crafted = root / "p/..\\v.jpg";
        write_picture(crafted, 40, 30);
        write_picture(root / "v.jpg", 64, 48);
        CDialogStepAddFile::Instance().Clear();
        Add(crafted);
        Set_check(IDC_CHECK_USE_SOURCE_FOLDER, source_folder);
        const std::map<std::string, std::string> before = tree_of(root.Path());

        const std::string log = Run();
        EXPECT_NE(log.find("Could not open " + crafted + backslash_reason + "Done. Errors: 1\r\nTime taken: "),
                  std::string::npos)
            << log;
        EXPECT_EQ(tree_of(root.Path()), before);
        EXPECT_TRUE(Files_in(out.Path()).empty());
    }
}

// The folder chosen is named "x\y"; beside it, x/y holds a photo of the same name and a
// temporary of a run that ended early. Another photo has the run go on to settle its folders.
TEST_F(DialogProcessNames, AFolderAddedWholeWhosePathHoldsABackslashStandsForNoOtherFolder)
{
    fs::create_directories(m_photos / "x\\y");
    fs::create_directories(m_photos / "x/y");
    write_picture(m_photos / "x\\y/c.jpg", 40, 30);
    write_picture(m_photos / "x/y/c.jpg", 64, 48);
    Left_over(m_photos / "x/y");
    write_picture(m_photos / "b.jpg", 50, 20);
    const std::map<std::string, std::string> before = tree_of(m_photos.Path());
    CScriptedAnswerer answerer;
    answerer.Answer_paths({m_photos / "x\\y"});
    CDialogStepAddFile::Instance().OnAddFolder();
    ASSERT_EQ(CDialogStepAddFile::Instance().Get_photos(), std::set<std::string>{m_photos / "x\\y/c.jpg"});
    Add(m_photos / "b.jpg");

    const std::string log = Run();
    EXPECT_NE(log.find("Could not open " + (m_photos / "x\\y/c.jpg") + backslash_reason), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Errors: 1\r\n"), std::string::npos) << log;
    EXPECT_EQ(tree_of(m_photos.Path()), before);
    EXPECT_EQ(Files_in(m_out.Path()), std::vector<std::string>{"b.png"});
}

// The output folder chosen is named "x\y". The folder x/y that its name spells is missing, or
// holds a temporary of a run that ended early.
TEST_F(DialogProcessNames, AnOutputFolderWhosePathHoldsABackslashRefusesTheRunAndNoOtherFolderIsTouched)
{
    const std::string photo = m_photos / "b.jpg";
    write_picture(photo, 50, 20);
    Add(photo);
    Set_text(IDC_EDIT_OUTPUT_FOLDER, (m_out / "x\\y").c_str());
    for (const bool spelt_exists : {false, true})
    {
        SCOPED_TRACE(spelt_exists ? "x/y holds a temporary" : "no x/y");
        fs::remove_all(m_out.Path());
        fs::create_directories(m_out / "x\\y");
        if (spelt_exists)
        {
            fs::create_directories(m_out / "x/y");
            Left_over(m_out / "x/y");
        }
        const std::map<std::string, std::string> photos = tree_of(m_photos.Path()), out = tree_of(m_out.Path());

        const std::string log = Run();
        EXPECT_NE(log.find("The output folder " + (m_out / "x\\y") +
                           " holds a backslash (\\) in its path, which Tessaloom cannot tell from a folder "
                           "separator: choose a folder whose path holds none\r\nTime taken: "),
                  std::string::npos)
            << log;
        EXPECT_EQ(tree_of(m_photos.Path()), photos);
        EXPECT_EQ(tree_of(m_out.Path()), out);
    }
}
