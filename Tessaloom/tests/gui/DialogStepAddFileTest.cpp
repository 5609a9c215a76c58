// The photo step on the real main window: adding files and folders, removing rows, the step
// bar's buttons, the preview loaded on a worker thread and the saved "files" element.
#include <Magick++.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "libzorvel/Utilities/System.h"
#include "platform/ui/Image.h"

namespace
{
// The text comes from the list as it is shown, from the top row down: index 0 is the file name, 1
// the extension in capitals, 2 the folder.
std::vector<std::string> column(int index)
{
    CUIListCtrl& list = CDialogStepAddFile::Instance().Get_list();
    std::vector<std::string> texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts.push_back(list.GetItemText(row, index));
    return texts;
}

// A std::set of strings iterates in byte order, so the copy is sorted whatever order the photos
// were added in.
std::vector<std::string> photo_set()
{
    const std::set<std::string>& photos = CDialogStepAddFile::Instance().Get_photos();
    return {photos.begin(), photos.end()};
}

// Every list row has its set entry and its preview list entry, in the order of adding.
void expect_in_step(const std::vector<std::string>& rows_in_order)
{
    // The folder and name columns are joined back into a path, "/tmp/p" and "b.jpg" giving
    // "/tmp/p/b.jpg". That works only for names the list shows unchanged, so the test with names
    // that are no UTF-8 compares the set instead.
    std::vector<std::string> paths;
    const std::vector<std::string> names = column(0), folders = column(2);
    for (size_t i = 0; i < names.size(); ++i)
        paths.push_back(folders[i] + "/" + names[i]);
    EXPECT_EQ(paths, rows_in_order);
    EXPECT_EQ(CDialogAddFilter::Instance().Get_preview_photos(), rows_in_order);
    // The set has no order of adding, so it is held against a sorted copy. The comparison also
    // fails when the list holds a duplicate, because the set would then be shorter.
    std::vector<std::string> sorted = rows_in_order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(photo_set(), sorted);
}

// Selection is only added here: rows selected earlier stay selected, and a test that needs one off
// has to clear its state itself.
void select_rows(std::initializer_list<int> rows)
{
    CUIListCtrl& list = CDialogStepAddFile::Instance().Get_list();
    for (int row : rows)
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

bool is_modified() { return CPallworthManager::Instance().Is_modified(); }

class DialogStepAddFile : public CWizardTest
{
protected:
    // The base class sets up first and the main window opens next; only then is the page taken and
    // brought to the front.
    void SetUp() override
    {
        CWizardTest::SetUp();
        Open_main_window();
        m_page = &CDialogStepAddFile::Instance();
        CPallworthDlg::Instance().ShowAddPhotosStep();
    }

    CDialogStepAddFile* m_page = nullptr;
    // GoogleTest builds a new fixture object for each test, so no test sees the files another one
    // wrote.
    CTempFolder m_photos;
};
}

TEST_F(DialogStepAddFile, AddingKeepsListSetAndPreviewListInStepAndMarksTheWorkModified)
{
    const std::string f = m_photos.Path();
    // Checked before the first add, so that the true value after it can only come from Add_path.
    EXPECT_FALSE(is_modified());
    m_page->Add_path(f.c_str(), "b.jpg");
    EXPECT_TRUE(is_modified());
    m_page->Add_path(f.c_str(), "a.jpg");
    m_page->Add_path(f.c_str(), "B.JPG");  // another photo: case matters
    m_page->Add_path(f.c_str(), "notes");

    // Add_path has set the flag by now. It is cleared by hand so that a duplicate which marked the
    // work modified would show.
    CPallworthManager::Instance().Set_modified(false);
    m_page->Add_path(f.c_str(), "b.jpg");  // listed already: nothing happens
    EXPECT_FALSE(is_modified());

    expect_in_step({f + "/b.jpg", f + "/a.jpg", f + "/B.JPG", f + "/notes"});
    // The extension column is in capitals for "b.jpg" as for "B.JPG", and empty for a name without
    // a dot.
    EXPECT_EQ(column(1), (std::vector<std::string>{"JPG", "JPG", "JPG", ""}));
    EXPECT_EQ(column(2), std::vector<std::string>(4, f));
    // The run and a saved project take the byte order: a.jpg before b.jpg.
    EXPECT_EQ(photo_set().front(), f + "/B.JPG");
    // 'B' is 0x42, 'a' 0x61 and 'b' 0x62, so the set runs B.JPG, a.jpg, b.jpg, notes while the
    // list keeps b.jpg, a.jpg, B.JPG, notes.
    EXPECT_EQ(photo_set()[1], f + "/a.jpg");
}

TEST_F(DialogStepAddFile, StepBarLaterButtonsFollowTheList)
{
    const std::vector<bool> none(3, false), all(3, true);
    EXPECT_EQ(Later_step_buttons(), none);
    EXPECT_TRUE(CDialogNavigator::Instance().GetDlgItem(IDC_BUTTON_NAV_ADD_PHOTOS)->IsWindowEnabled());

    CScriptedAnswerer answerer;
    // No file of this name is written in the folder: the buttons follow the number of rows, not
    // what is on disk.
    answerer.Answer_paths({m_photos / "one.jpg"});
    m_page->OnAddPhotos();
    EXPECT_EQ(Later_step_buttons(), all);

    select_rows({0});
    // OnRemove with a selection asks nothing, so no answer is queued for it, unlike OnRemoveAll
    // below.
    m_page->OnRemove();
    EXPECT_EQ(Later_step_buttons(), none);

    answerer.Answer_paths({m_photos / "two.jpg", m_photos / "three.jpg"});
    m_page->OnAddPhotos();
    EXPECT_EQ(Later_step_buttons(), all);
    // The answer has to be queued before the call, because OnRemoveAll asks its question and acts
    // on the reply before it returns.
    answerer.Answer(IDYES);
    m_page->OnRemoveAll();
    EXPECT_EQ(Later_step_buttons(), none);
    EXPECT_EQ(m_page->Get_photo_count(), 0);
}

TEST_F(DialogStepAddFile, AddPhotosTakesEveryChosenPathOnceAndRestoresTheWorkingDirectory)
{
    // The process is moved away first, as a file dialog may do. Without this the later check of
    // the working directory would hold even if OnAddPhotos restored nothing.
    std::filesystem::current_path(m_photos.Path());
    CScriptedAnswerer answerer;
    // Chosen files are not tested for support; one chosen twice is listed once.
    answerer.Answer_paths({m_photos / "x.jpg", m_photos / "readme.txt", m_photos / "x.jpg"});
    m_page->OnAddPhotos();
    // One chooser serves all three paths, and neither the text file nor the repeated path brings
    // up a further question.
    ASSERT_EQ(answerer.asked.size(), 1u);
    EXPECT_EQ(answerer.asked[0].kind, EPromptKind::open_file);
    expect_in_step({m_photos / "x.jpg", m_photos / "readme.txt"});
    EXPECT_EQ(std::filesystem::current_path(), CSystem::GetWorkingDirectory());

    // Cancelled: nothing added, the working directory restored all the same.
    std::filesystem::current_path(m_photos.Path());
    CPallworthManager::Instance().Set_modified(false);
    // No paths are queued any more, which the answerer turns into a cancelled chooser.
    m_page->OnAddPhotos();
    EXPECT_EQ(m_page->Get_photo_count(), 2);
    EXPECT_FALSE(is_modified());
    EXPECT_EQ(std::filesystem::current_path(), CSystem::GetWorkingDirectory());
}

TEST_F(DialogStepAddFile, AddFolderTakesTheSupportedFilesOfThatFolderOnly)
{
    // Each file holds just "x", so a folder scan that took these looked at the name and not at the
    // contents. d.JPG shows that the case of the extension does not matter there.
    for (const char* name : {"a.jpg", ".hidden.png", "d.JPG", "notes.txt", "noextension"})
        Write_file(m_photos / name, "x");
    // A photo one level down shows that the scan does not descend, and the directory named
    // folder.jpg that a fitting extension alone is not enough.
    std::filesystem::create_directory(m_photos / "sub");
    Write_file(m_photos / "sub/c.jpg", "x");
    std::filesystem::create_directory(m_photos / "folder.jpg");

    CScriptedAnswerer answerer;
    answerer.Answer_paths({m_photos.Path()});
    m_page->OnAddFolder();
    // The rows come in byte order ('.' before 'a' before 'd') although a.jpg was written first. A
    // directory is read in no set order, so the expectation rests on the scan sorting its finds.
    expect_in_step({m_photos / ".hidden.png", m_photos / "a.jpg", m_photos / "d.JPG"});
    EXPECT_EQ(Later_step_buttons(), std::vector<bool>(3, true));
    EXPECT_TRUE(is_modified());

    // The same folder again adds nothing; a cancelled browser neither.
    CPallworthManager::Instance().Set_modified(false);
    answerer.Answer_paths({m_photos.Path()});
    // One answer is queued for two calls: the first takes the folder and finds its photos listed
    // already, the second gets no path and counts as cancelled.
    m_page->OnAddFolder();
    m_page->OnAddFolder();
    EXPECT_EQ(m_page->Get_photo_count(), 3);
    EXPECT_FALSE(is_modified());
}

TEST_F(DialogStepAddFile, AddFolderTakesRegularFilesAndLinksToThemOnly)
{
    Write_file(m_photos / "a.jpg", "x");
    // A link is judged by what it points to: link.jpg leads to a regular file and is taken,
    // dangling.jpg leads to a name that was never created and is left out.
    std::filesystem::create_symlink(m_photos / "a.jpg", m_photos / "link.jpg");
    std::filesystem::create_symlink(m_photos / "gone.jpg", m_photos / "dangling.jpg");
    // A pipe would hold the photo's job in its open until some writer came.
    ASSERT_EQ(mkfifo((m_photos / "pipe.jpg").c_str(), 0644), 0);
    // Binding a Unix socket to a path creates an entry of type socket there. Its .png ending would
    // pass a test of the name, so only the file type can keep it out.
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (m_photos / "socket.png").c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    CScriptedAnswerer answerer;
    answerer.Answer_paths({m_photos.Path()});
    m_page->OnAddFolder();
    close(listening);
    expect_in_step({m_photos / "a.jpg", m_photos / "link.jpg"});
}

TEST_F(DialogStepAddFile, RemoveTakesExactlyTheSelectedRows)
{
    const std::string f = m_photos.Path();
    for (const char* name : {"0.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg"})
        m_page->Add_path(f.c_str(), name);
    CPallworthManager::Instance().Set_modified(false);

    CScriptedAnswerer answerer;
    // With no row selected the page shows a message instead of removing anything, and the message
    // is recorded like a question.
    m_page->OnRemove();  // nothing selected
    ASSERT_EQ(answerer.asked.size(), 1u);
    EXPECT_EQ(answerer.asked[0].text, "Select the photos to remove first.");
    EXPECT_EQ(answerer.asked[0].caption, "Error");
    EXPECT_EQ(m_page->Get_photo_count(), 5);
    EXPECT_FALSE(is_modified());

    // Rows move up as others go. Deleting 0, then 2, then 4 by their old numbers would take 0.jpg
    // and 3.jpg and then miss, leaving 1, 2 and 4; the right result is 1 and 3.
    select_rows({0, 2, 4});
    m_page->OnRemove();
    expect_in_step({f + "/1.jpg", f + "/3.jpg"});
    EXPECT_TRUE(is_modified());
}

// A name that is no UTF-8, as a folder scan finds in old cameras' and archives' folders, shows
// as another name in its row; the row still stands for its own file: removing it takes that
// photo out of the set the run takes, and out of the filters' previews.
TEST_F(DialogStepAddFile, ARowWhoseNameIsNoUtf8StandsForItsOwnPhoto)
{
    const std::string f = m_photos.Path();
    // The byte 0xE9 opens a three-byte UTF-8 sequence, and '.' cannot continue it. In the literal
    // the hex escape ends at the first character that is no hex digit, so a letter from a to f
    // right after it would change the byte.
    m_page->Add_path(f.c_str(), "caf\xe9.png");
    m_page->Add_path(f.c_str(), "b.png");
    m_page->Add_path(f.c_str(), "d\xe9j\xe0.png");
    // The set is asked directly, as it holds the bytes given to Add_path and not the text the row
    // shows.
    ASSERT_EQ(photo_set().size(), 3u);
    select_rows({0, 2});
    m_page->OnRemove();
    EXPECT_EQ(photo_set(), std::vector<std::string>{f + "/b.png"});
    EXPECT_EQ(CDialogAddFilter::Instance().Get_preview_photos(), std::vector<std::string>{f + "/b.png"});
    EXPECT_EQ(m_page->Get_photo_count(), 1);
    m_page->Add_path(f.c_str(), "caf\xe9.png");
    // Clear has to empty the set too, including the path whose row shows another name.
    m_page->Clear();
    EXPECT_EQ(photo_set(), std::vector<std::string>{});
}

TEST_F(DialogStepAddFile, RemoveAllAsksFirst)
{
    const std::string f = m_photos.Path();
    m_page->Add_path(f.c_str(), "a.jpg");
    m_page->Add_path(f.c_str(), "b.jpg");
    CScriptedAnswerer answerer;
    answerer.Answer(IDNO);
    m_page->OnRemoveAll();
    EXPECT_EQ(m_page->Get_photo_count(), 2);
    ASSERT_EQ(answerer.asked.size(), 1u);
    EXPECT_EQ(answerer.asked[0].text, "Remove all photos from the list?");

    answerer.Answer(IDYES);
    m_page->OnRemoveAll();
    // An empty expectation covers all three places at once: the list, the set and the filters'
    // preview list.
    expect_in_step({});
}

TEST_F(DialogStepAddFile, ClickedPhotoIsPreviewedAndUntickingClearsIt)
{
    Initialize_image_library();
    Magick::Image photo(Magick::Geometry(400, 300), Magick::Color("red"));
    photo.write(m_photos / "red.png");
    m_page->Add_path(m_photos.Path().c_str(), "red.png");
    // No such file is written; the row is there to be removed later while the first row's picture
    // is showing.
    m_page->Add_path(m_photos.Path().c_str(), "unreadable.png");

    // Setting the item state from code raises no click, so the notification a real click sends is
    // made by hand. SendMessage returns only after the page has handled it, which keeps the local
    // structure alive long enough.
    auto click = [&](int row) {
        select_rows({row});
        NMITEMACTIVATE n{};
        n.hdr.idFrom = IDC_LIST_PHOTOS;
        n.hdr.code = NM_CLICK;
        n.iItem = row;
        m_page->SendMessageA(WM_NOTIFY, IDC_LIST_PHOTOS, reinterpret_cast<LPARAM>(&n));
    };
    auto preview = [&] { return m_page->Get_preview().Get_image(); };
    click(0);
    // The picture is loaded on a worker and arrives through the message loop, so the loop is
    // pumped until it is there. A check right after the click could come too early.
    ASSERT_TRUE(Ui_test_run_until([&] { return preview() != nullptr; }));
    // The preview may be scaled, so the 4:3 shape is compared and not the size: for 400 x 300 both
    // sides are 1200.
    EXPECT_EQ(preview()->GetWidth() * 3, preview()->GetHeight() * 4);

    m_page->Get_show_preview().SetCheck(BST_UNCHECKED);
    // SetCheck changes the box without telling its parent, so the handler is called as a click
    // would call it.
    m_page->OnShowPreview();
    EXPECT_EQ(preview(), nullptr);
    click(0);  // not previewed while unticked
    EXPECT_EQ(preview(), nullptr);
    m_page->Get_show_preview().SetCheck(BST_CHECKED);
    m_page->OnShowPreview();  // previews the selected row again
    EXPECT_TRUE(Ui_test_run_until([&] { return preview() != nullptr; }));

    // Removing a row clears the picture.
    select_rows({1});
    // Row 0 is still selected from the clicks and would be removed as well. With it off, only row
    // 1 goes, and the picture of row 0 is cleared all the same.
    m_page->Get_list().SetItemState(0, 0, LVIS_SELECTED);
    m_page->OnRemove();
    EXPECT_EQ(preview(), nullptr);
}

TEST_F(DialogStepAddFile, FilesElementSavesByteOrderAndLoadSkipsChildrenWithoutAPath)
{
    const std::string f = m_photos.Path();
    // Added in reverse so that the saved order can be told from the order of the rows.
    m_page->Add_path(f.c_str(), "b.jpg");
    m_page->Add_path(f.c_str(), "a.jpg");
    libzorvel::CXmlNode files = m_page->Save_files();
    CDynamicBufferBase<char> text = files.ToString(false);
    EXPECT_EQ(std::string(text.Get_data()),
              "<files><file file=\"" + f + "/a.jpg\"/><file file=\"" + f + "/b.jpg\"/></files>");

    libzorvel::CXmlNode loaded("files");
    loaded.Create_child("file").Set_attribute("file", (f + "/z.png").c_str());
    loaded.Create_child("file");  // no path: skipped
    loaded.Create_child("other").Set_attribute("file", (f + "/y.png").c_str());
    // Loading replaces the two rows already there. The child named "other" is taken, so the
    // attribute counts and not the tag, and z.png stays before y.png as in the element.
    m_page->Load_files(loaded);
    expect_in_step({f + "/z.png", f + "/y.png"});
}

TEST_F(DialogStepAddFile, FilesNeedingThePluginAskBeforeTheyAreAdded)
{
    ASSERT_FALSE(CUpdateManager::Instance().Is_plugin_installed());
    Write_file(m_photos / "a.jpg", "x");
    Write_file(m_photos / "b.eps", "x");
    CScriptedAnswerer answerer;
    // Answers are queued in the order they are needed: the folder for the browser, then No for the
    // plug-in question.
    answerer.Answer_paths({m_photos.Path()});
    answerer.Answer(IDNO);
    m_page->OnAddFolder();
    ASSERT_EQ(answerer.asked.size(), 2u);  // the folder, then the question for b.eps
    EXPECT_EQ(answerer.asked[1].text, "b.eps needs the PDF plug-in. Download and install it now?");
    EXPECT_EQ(answerer.asked[1].caption, "Install plugin?");
    // Asked whether or not the type is then added.
    const bool eps_supported = CPallworthManager::Instance().Is_supported("eps");
    // The expected count follows the manager: a.jpg alone, or b.eps with it when that type is
    // supported, even though the answer was No.
    EXPECT_EQ(m_page->Get_photo_count(), eps_supported ? 2 : 1);

    // Yes starts the download, which cannot start yet and says so; the file is still added.
    answerer.asked.clear();
    answerer.Answer_paths({m_photos / "c.ps"});
    answerer.Answer(IDYES);
    answerer.Answer(IDOK);
    // Three prompts come from this one call: the chooser, the plug-in question answered Yes, and
    // the failure message closed with OK.
    m_page->OnAddPhotos();
    ASSERT_EQ(answerer.asked.size(), 3u);
    EXPECT_EQ(answerer.asked[1].caption, "Install plugin?");
    EXPECT_EQ(answerer.asked[2].text, CLanguageSection("main").Text("plugin_download_failed"));
    // The row is counted from the end, since the number of rows before it depends on whether b.eps
    // was added.
    EXPECT_EQ(Get_extension(CDialogStepAddFile::Instance().Get_list().GetItemText(m_page->Get_photo_count() - 1, 0).c_str()),
              "ps");

    // With the plug-in installed nothing is asked.
    CUpdateManager::Instance().Set_plugin_installed(true);
    answerer.asked.clear();
    answerer.Answer_paths({m_photos / "d.eps"});
    m_page->OnAddPhotos();
    // The one prompt left is the file chooser itself.
    EXPECT_EQ(answerer.asked.size(), 1u);
}
