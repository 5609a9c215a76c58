// The output step on the real main window: output paths built from the name parts, case and
// extension rules, the source-folder option, and the "setup" element saved and loaded back.
#include <filesystem>

#include "Tessaloom/formats/FileType.h"
#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"

namespace
{
// Drives the output page through its window controls and checks the names, paths and XML
// attributes that come out. SetUp opens the main window for each test, the helpers then change
// controls by id, and results are read through the page's getters, Text or Save_setup. The page is
// a singleton reached through m_page, so that pointer has to be taken again once the instance is
// released. Click toggles a box instead of setting it, so its effect depends on the state the box
// is in.
class DialogSetup : public CWizardTest
{
protected:
    void SetUp() override
    {
        CWizardTest::SetUp();
        Open_main_window();
        m_page = &CDialogSetup::Instance();
    }

    // Sends no message by hand, unlike Click and Select: an edit control tells its parent of a new
    // text itself, while SetCheck and SetCurSel tell it nothing.
    void Set_text(int id, const char* text) { m_page->GetDlgItem(id)->SetWindowTextA(text); }
    // As a click does it: the box changes, then the page hears of it.
    void Click(int id)
    {
        CButton* box = static_cast<CButton*>(m_page->GetDlgItem(id));
        box->SetCheck(box->GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        m_page->SendMessageA(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box->m_hWnd));
    }
    void Select(int id, int index)
    {
        CComboBox* list = static_cast<CComboBox*>(m_page->GetDlgItem(id));
        list->SetCurSel(index);
        m_page->SendMessageA(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list->m_hWnd));
    }
    // Finds a format by the start of its list text, so tests need no fixed index. The " - " is
    // part of the match, so "jpg" can't match an entry whose extension is merely longer. Gives -1
    // when nothing matches, which SetCurSel takes as "clear the selection".
    int Format_index(const char* extension)
    {
        CComboBox* list = static_cast<CComboBox*>(m_page->GetDlgItem(IDC_COMBO_OUTPUT_FORMAT));
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetLBText(i).rfind(std::string(extension) + " - ", 0) == 0)
                return i;
        return -1;
    }
    std::string Text(int id)
    {
        std::string text;
        m_page->GetDlgItem(id)->GetWindowTextA(text);
        return text;
    }

    CDialogSetup* m_page = nullptr;
};
}

TEST_F(DialogSetup, DefaultsNameAPhotoIntoThePicturesFolderAsPng)
{
    EXPECT_EQ(Text(IDC_EDIT_NAME_MIDDLE), "[Filename]");
    EXPECT_EQ(Text(IDC_EDIT_NAME_PREVIEW), "filename.ext");
    EXPECT_EQ(m_page->Get_output_type()->Get_primary_extension(), "png");
    EXPECT_TRUE(m_page->Is_open_folder());
    EXPECT_TRUE(m_page->Is_keep_dates());
    EXPECT_FALSE(m_page->Is_delete_source());
    EXPECT_FALSE(m_page->GetDlgItem(IDC_COMBO_CASE)->IsWindowEnabled());
    const std::string pictures = Get_my_pictures_folder();
    ASSERT_FALSE(pictures.empty());
    // rfind with position 0 can only match at the start, so this is a "begins with" test.
    EXPECT_EQ(pictures.rfind(m_home.Path(), 0), 0u) << "the test's own home";
    EXPECT_EQ(m_page->Get_output_path("/photos/IMG_1.JPG"), pictures + "/IMG_1.png");
    EXPECT_EQ(m_page->Get_output_folder(), pictures);
    // The example is a path as this system writes one, and its keywords read it.
    EXPECT_EQ(Text(IDC_EDIT_NAME_SAMPLE), "/folder/filename.ext");
    // With the sample "/folder/filename.ext" the keyword yields "folder", and the preview keeps
    // the sample's own extension, not the chosen png.
    Set_text(IDC_EDIT_NAME_RIGHT, ("-" + CStringEscaperFolder().Get_keyword()).c_str());
    EXPECT_EQ(Text(IDC_EDIT_NAME_PREVIEW), "filename-folder.ext");
}

TEST_F(DialogSetup, CaseAndExtensionRulesFollowTheBoxesAndTheEnabledList)
{
    Set_text(IDC_EDIT_OUTPUT_FOLDER, "/out");
    Set_text(IDC_EDIT_NAME_LEFT, "Pre-");
    Click(IDC_CHECK_LOWERCASE_EXTENSION);
    EXPECT_EQ(m_page->Get_output_path("/p/img_1.jpg"), "/out/Pre-img_1.PNG");
    Click(IDC_CHECK_CHANGE_CASE);
    EXPECT_TRUE(m_page->GetDlgItem(IDC_COMBO_CASE)->IsWindowEnabled());
    EXPECT_EQ(m_page->Get_output_path("/p/img_1.jpg"), "/out/pre-img_1.PNG");  // "lowercases"
    Select(IDC_COMBO_CASE, 1);
    // The case list works on the name, prefix included. The extension follows its own box, which
    // the first click turned off, hence PNG in capitals throughout.
    EXPECT_EQ(m_page->Get_output_path("/p/img_1.jpg"), "/out/PRE-IMG_1.PNG");
    EXPECT_EQ(Text(IDC_EDIT_NAME_PREVIEW), "PRE-FILENAME.EXT");
    Select(IDC_COMBO_OUTPUT_FORMAT, Format_index("jpg"));
    EXPECT_EQ(m_page->Get_output_path("/p/a.png"), "/out/PRE-A.JPG");
}

TEST_F(DialogSetup, SourceFolderPutsEachOutputBesideItsSourceAndTheRunFolderIsTheFirstPhotos)
{
    CDialogStepAddFile::Instance().Add_path("/b/later", "x.jpg");
    CDialogStepAddFile::Instance().Add_path("/a/first", "y.jpg");
    Click(IDC_CHECK_USE_SOURCE_FOLDER);
    EXPECT_FALSE(m_page->GetDlgItem(IDC_EDIT_OUTPUT_FOLDER)->IsWindowEnabled());
    EXPECT_FALSE(m_page->GetDlgItem(IDC_BUTTON_SELECT_FOLDER)->IsWindowEnabled());
    EXPECT_EQ(m_page->Get_output_path("/b/later/x.jpg"), "/b/later/x.png");
    // This photo was added second, so "first" here does not mean first added.
    EXPECT_EQ(m_page->Get_output_folder(), "/a/first");
}

TEST_F(DialogSetup, SavedSetupLoadsBackIntoAFreshPageAndEnablesTheCaseList)
{
    Set_text(IDC_EDIT_NAME_LEFT, "L");
    Set_text(IDC_EDIT_NAME_RIGHT, "-[Counter]");
    Set_text(IDC_EDIT_OUTPUT_FOLDER, "/some/where");
    Click(IDC_CHECK_CHANGE_CASE);
    Select(IDC_COMBO_CASE, 1);
    Click(IDC_CHECK_LOWERCASE_EXTENSION);
    // Ticked by default, so this click clears it; the delete box below starts clear and becomes
    // ticked.
    Click(IDC_CHECK_OPEN_OUTPUT_FOLDER);
    Click(IDC_CHECK_DELETE_SOURCE);
    Click(IDC_CHECK_USE_SOURCE_FOLDER);
    Select(IDC_COMBO_OUTPUT_FORMAT, Format_index("tif"));
    const libzorvel::CXmlNode saved = m_page->Save_setup();
    EXPECT_STREQ(saved.Get_attribute("if_change_to_case"), "true");
    EXPECT_STREQ(saved.Get_attribute("change_to_case"), "1");
    EXPECT_STREQ(saved.Get_attribute("delete_source"), "true");
    // The typed folder is saved even though the source-folder box overrides it.
    EXPECT_STREQ(saved.Get_attribute("output_folder"), "/some/where");
    EXPECT_EQ(saved.Get_children("escaper_group").size(), 1u);

    // A fresh window: the page back at its defaults.
    CPallworthDlg::Instance().Release();
    CDialogNavigator::Instance().Release();
    CDialogStepAddFile::Instance().Release();
    CDialogAddFilter::Instance().Release();
    CDialogSetup::Instance().Release();
    Open_main_window();
    // The old pointer belongs to the released page.
    m_page = &CDialogSetup::Instance();
    // Cleared first, so the check after loading shows that Load_setup itself marks the project as
    // modified.
    CPallworthManager::Instance().Set_modified(false);
    m_page->Load_setup(saved);
    EXPECT_TRUE(CPallworthManager::Instance().Is_modified());
    EXPECT_TRUE(m_page->GetDlgItem(IDC_COMBO_CASE)->IsWindowEnabled());
    EXPECT_FALSE(m_page->GetDlgItem(IDC_EDIT_OUTPUT_FOLDER)->IsWindowEnabled());
    // "L" + "a" + "-01" in upper case gives "LA-01"; the folder is the photo's, not "/some/where".
    EXPECT_EQ(m_page->Get_output_path("/p/a.jpg"), "/p/LA-01.TIF");
    const libzorvel::CXmlNode again = m_page->Save_setup();
    EXPECT_EQ(again.Get_all_attributes(), saved.Get_all_attributes());
}

TEST_F(DialogSetup, LoadingReadsMissingOrForeignValuesAsEmptyAndKeepsListsOnBadIndexes)
{
    const int png = static_cast<CComboBox*>(m_page->GetDlgItem(IDC_COMBO_OUTPUT_FORMAT))->GetCurSel();
    libzorvel::CXmlNode node("setup");
    node.Set_attribute("format", "9999");
    node.Set_attribute("change_to_case", "x");
    // Only some attributes are set. "yes" does not count as "true", and the absent ones replace
    // defaults such as "[Filename]" with empty or off.
    node.Set_attribute("open_output_folder", "yes");
    m_page->Load_setup(node);
    // Index 9999 is past the end of the list, so the earlier selection stays.
    EXPECT_EQ(static_cast<CComboBox*>(m_page->GetDlgItem(IDC_COMBO_OUTPUT_FORMAT))->GetCurSel(), png);
    EXPECT_FALSE(m_page->Is_open_folder());
    EXPECT_FALSE(m_page->Is_keep_dates());
    EXPECT_EQ(Text(IDC_EDIT_NAME_MIDDLE), "");
    EXPECT_EQ(m_page->Get_output_folder(), "");
}
