/*
 * Runs the output setup page of the wizard: it builds each result's file name and folder from the
 * controls and saves or loads those settings with the project. The controls themselves are the
 * state; apart from the keyword group and the m_initialised flag, the methods here read them
 * afresh at each call. OnInitDialog has to run first, since it attaches the controls and fills the
 * case and format lists that loading and naming rely on. Build_name joins the three name parts for
 * both the preview and the real output path. Edits flow through the message map into
 * Refresh_sample or OnSettingChanged, which also mark the project modified.
 */
#include "Tessaloom/wizard/DialogSetup.h"

#include <cstdlib>
#include <vector>

#include "Tessaloom/formats/DocumentText.h"
#include "Tessaloom/formats/FileType.h"
#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "Tessaloom/wizard/SkinnedButton.h"
#include "platform/base/FilePath.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"

namespace
{
constexpr const char* sample_path = "/folder/filename.ext";
// CreatePointFont counts in tenths of a point, so 80 is an 8 point font.
constexpr int button_tenths_of_point = 80;
constexpr const char* button_face = "Arial";

const char* bool_text(bool value) { return value ? "true" : "false"; }

// Looks at the first character alone: "true" gives true, while a missing or empty attribute, "1"
// or "True" gives false. This pairs with bool_text, which writes "true" or "false".
bool read_bool(const libzorvel::CXmlNode& node, const char* name)
{
    const char* value = node.Get_attribute(name);
    return value && value[0] == 't';
}

// A missing attribute and text that is no number both give 0, which as a list index means the
// first entry.
int read_int(const libzorvel::CXmlNode& node, const char* name)
{
    const char* value = node.Get_attribute(name);
    return value ? std::atoi(value) : 0;
}

std::string read_text(const libzorvel::CXmlNode& node, const char* name)
{
    const char* value = node.Get_attribute(name);
    return value ? value : "";
}

std::string text_of(const CWnd& window)
{
    std::string text;
    window.GetWindowTextA(text);
    return text;
}

void set_check(CButton& box, bool on) { box.SetCheck(on ? BST_CHECKED : BST_UNCHECKED); }
}

BEGIN_MESSAGE_MAP(CDialogSetup, CUIDialogBase)
    ON_BN_CLICKED(IDC_BUTTON_KEYWORD_LEFT, OnInsertKeywordLeft)
    ON_BN_CLICKED(IDC_BUTTON_KEYWORD_MIDDLE, OnInsertKeywordMiddle)
    ON_BN_CLICKED(IDC_BUTTON_KEYWORD_RIGHT, OnInsertKeywordRight)
    ON_EN_CHANGE(IDC_EDIT_NAME_LEFT, Refresh_sample)
    ON_EN_CHANGE(IDC_EDIT_NAME_MIDDLE, Refresh_sample)
    ON_EN_CHANGE(IDC_EDIT_NAME_RIGHT, Refresh_sample)
    ON_CBN_SELCHANGE(IDC_COMBO_CASE, Refresh_sample)
    ON_BN_CLICKED(IDC_CHECK_LOWERCASE_EXTENSION, Refresh_sample)
    ON_BN_CLICKED(IDC_CHECK_CHANGE_CASE, OnChangeCase)
    ON_BN_CLICKED(IDC_CHECK_USE_SOURCE_FOLDER, OnUseSourceFolder)
    ON_BN_CLICKED(IDC_BUTTON_SELECT_FOLDER, OnSelectFolder)
    ON_CBN_SELCHANGE(IDC_COMBO_OUTPUT_FORMAT, OnSettingChanged)
    ON_BN_CLICKED(IDC_CHECK_OPEN_OUTPUT_FOLDER, OnSettingChanged)
    ON_BN_CLICKED(IDC_CHECK_KEEP_DATES, OnSettingChanged)
    ON_BN_CLICKED(IDC_CHECK_DELETE_SOURCE, OnSettingChanged)
    ON_EN_CHANGE(IDC_EDIT_OUTPUT_FOLDER, OnSettingChanged)
END_MESSAGE_MAP()

CDialogSetup::CDialogSetup() : CUIDialogBase(nullptr, IDD_DIALOG_SETUP, nullptr, nullptr) {}

void CDialogSetup::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_EDIT_NAME_LEFT, m_left);
    DDX_Control(dx, IDC_EDIT_NAME_MIDDLE, m_middle);
    DDX_Control(dx, IDC_EDIT_NAME_RIGHT, m_right);
    DDX_Control(dx, IDC_EDIT_NAME_PREVIEW, m_preview);
    DDX_Control(dx, IDC_CHECK_CHANGE_CASE, m_change_case);
    DDX_Control(dx, IDC_COMBO_CASE, m_case);
    DDX_Control(dx, IDC_CHECK_LOWERCASE_EXTENSION, m_lowercase_extension);
    DDX_Control(dx, IDC_EDIT_NAME_SAMPLE, m_sample);
    DDX_Control(dx, IDC_CHECK_OPEN_OUTPUT_FOLDER, m_open_folder);
    DDX_Control(dx, IDC_CHECK_KEEP_DATES, m_keep_dates);
    DDX_Control(dx, IDC_CHECK_DELETE_SOURCE, m_delete_source);
    DDX_Control(dx, IDC_CHECK_USE_SOURCE_FOLDER, m_use_source_folder);
    DDX_Control(dx, IDC_EDIT_OUTPUT_FOLDER, m_output_folder);
    DDX_Control(dx, IDC_BUTTON_SELECT_FOLDER, m_select_folder);
    DDX_Control(dx, IDC_COMBO_OUTPUT_FORMAT, m_format);
    DDX_Control(dx, IDC_BUTTON_KEYWORD_LEFT, m_keyword_left);
    DDX_Control(dx, IDC_BUTTON_KEYWORD_MIDDLE, m_keyword_middle);
    DDX_Control(dx, IDC_BUTTON_KEYWORD_RIGHT, m_keyword_right);
}

BOOL CDialogSetup::OnInitDialog()
{
    // The base call attaches the member controls through DoDataExchange; none of them can be used
    // before it.
    CUIDialogBase::OnInitDialog();
    static const std::pair<int, const char*> texts_by_id[] = {
        {IDC_STATIC_GROUP_NAMES, "group_names"},
        {IDC_STATIC_NAME_SAMPLE, "text_name_sample"},
        {IDC_STATIC_NAME_LEFT, "text_name_left"},
        {IDC_STATIC_NAME_MIDDLE, "text_name_middle"},
        {IDC_STATIC_NAME_RIGHT, "text_name_right"},
        {IDC_STATIC_NAME_PREVIEW, "text_name_preview"},
        {IDC_CHECK_CHANGE_CASE, "check_change_case"},
        {IDC_CHECK_LOWERCASE_EXTENSION, "check_lowercase_extension"},
        {IDC_STATIC_GROUP_SETTINGS, "group_settings"},
        {IDC_CHECK_OPEN_OUTPUT_FOLDER, "check_open_output_folder"},
        {IDC_CHECK_KEEP_DATES, "check_set_original_date"},
        {IDC_CHECK_DELETE_SOURCE, "check_delete_after_processing"},
        {IDC_STATIC_GROUP_FOLDER, "group_folder"},
        {IDC_CHECK_USE_SOURCE_FOLDER, "check_use_source_folder"},
        {IDC_STATIC_OUTPUT_FOLDER, "text_output_folder"},
        {IDC_BUTTON_SELECT_FOLDER, "button_select_output_folder"},
        {IDC_STATIC_GROUP_FORMAT, "group_format"},
        {IDC_STATIC_OUTPUT_FORMAT, "text_output_format"},
    };
    const CLanguageSection texts("setup");
    // Each id must name a control of the dialog template, because the result of GetDlgItem is used
    // directly.
    for (const auto& [id, key] : texts_by_id)
        GetDlgItem(id)->SetWindowTextA(texts.Text(key).c_str());
    m_sample.SetWindowTextA(sample_path);

    // The change notice this raises arrives while m_initialised is still false, so no preview is
    // built before the keywords are added below.
    m_middle.SetWindowTextA(CStringEscaperFilenameWithoutExtension().Get_keyword().c_str());
    Add_naming_keywords(m_keywords);

    // Build_name and saved projects go by position, not by text: 0 means lowercase and any other
    // value uppercase. Keep this order.
    m_case.AddString("lowercases");
    m_case.AddString("UPPERCASES");
    m_case.SetCurSel(0);
    set_check(m_lowercase_extension, true);
    set_check(m_open_folder, true);
    set_check(m_keep_dates, true);
    m_output_folder.SetWindowTextA(Get_my_pictures_folder().c_str());
    // Set before the call below, which would otherwise return without building the first preview.
    // The format list may still be empty then, as the preview takes its extension from the sample
    // path.
    m_initialised = true;
    Refresh_sample();

    for (CUIButton* button : {&m_select_folder, &m_keyword_left, &m_keyword_middle, &m_keyword_right})
    {
        const bool plus = button != &m_select_folder;
        Skin_button(*button, plus ? "plus_button_normal" : "rect_button_normal",
                    plus ? "plus_button_pressed" : "rect_button_pressed", plus ? "plus_button_hot" : "rect_button_hot");
        CFont font;  // the button keeps the handle
        font.CreatePointFont(button_tenths_of_point, button_face);
        // Detach takes the handle out of the local CFont, whose destructor would otherwise delete
        // it at the end of each pass while the button still uses it.
        button->Set_font(font.Detach());
        button->Set_text_color(RGB(255, 255, 255));
    }

    // Only writable types are listed, so a list index is not an index into the manager's types: if
    // the second of three types cannot be written, the third stands at index 1.
    for (CFileType* type : CPallworthManager::Instance().Get_file_types())
        if (type->Can_write())
            Add_format_entry(type);
    return TRUE;
}

// Adds one type and keeps a selection at all times. With jpg, png and tif added in that order, jpg
// is selected at index 0, png then replaces it, and tif changes nothing; without png the entry
// added at index 0 stays selected.
void CDialogSetup::Add_format_entry(CFileType* type)
{
    const std::string extension = type->Get_primary_extension();
    const int index = m_format.AddString((extension + " - " + type->Get_description()).c_str());
    // The list holds a bare pointer that Get_output_type casts back, so the type must live as long
    // as the list is in use.
    m_format.SetItemData(index, reinterpret_cast<DWORD_PTR>(type));
    if (index == 0 || extension == "png")
        m_format.SetCurSel(index);
}

// Null when nothing is selected, as when no type can be written; callers have to test for it.
CFileType* CDialogSetup::Get_output_type() const
{
    const int selection = m_format.GetCurSel();
    return selection < 0 ? nullptr : reinterpret_cast<CFileType*>(m_format.GetItemData(selection));
}

// Expands the keywords of the left, middle and right parts for this source, joins them, then
// applies the two case settings. The name's case covers expanded keywords as well as typed text,
// and the extension follows its own box: "Trip" and "jpg" with UPPERCASES chosen and the lowercase
// box ticked give "TRIP.jpg".
std::string CDialogSetup::Build_name(const char* extension, const char* source)
{
    std::string name;
    for (const CUIEdit* part : {&m_left, &m_middle, &m_right})
    {
        CDynamicBufferBase<char> expanded = m_keywords.Expand(text_of(*part).c_str(), source);
        name.append(expanded.Get_data(), expanded.Get_length());
    }
    // The enabled state decides: a project loaded with the box on enables the list.
    if (m_case.IsWindowEnabled())
        name = m_case.GetCurSel() != 0 ? To_upper(name.c_str()) : To_lower(name.c_str());
    const bool lower = m_lowercase_extension.GetCheck() == BST_CHECKED;
    return name + "." + (lower ? To_lower(extension) : To_upper(extension));
}

// Gives the path the settings ask for, without looking at what is already there. Two photos can
// get the same path, for example when the parts hold fixed text only; the batch run's
// claim_output_path is what makes the names distinct. The keywords are not reset here, unlike in
// Refresh_sample.
std::string CDialogSetup::Get_output_path(const char* source)
{
    const CFileType* type = Get_output_type();
    const std::string extension = type ? type->Get_primary_extension() : "";
    const std::string folder =
        m_use_source_folder.GetCheck() == BST_CHECKED ? Path_folder(source) : text_of(m_output_folder);
    return Join_path(folder, Build_name(extension.c_str(), source));
}

// One folder to stand for the whole run. With the source folder box ticked each photo goes to its
// own folder, so this gives the first photo's, or an empty string when the run has no photos.
std::string CDialogSetup::Get_output_folder()
{
    if (m_use_source_folder.GetCheck() != BST_CHECKED)
        return text_of(m_output_folder);
    // Of a photo the run takes: the folder of one it refuses may be another folder to the system.
    const std::vector<std::string> photos = CDialogStepAddFile::Instance().Get_run_photos();
    return photos.empty() ? std::string() : Path_folder(photos.front());
}

// Appends the chosen keyword to the end of the part, wherever the caret is; an empty choice leaves
// the text alone. The preview follows from the edit's own change notice. An id other than left or
// middle counts as right.
void CDialogSetup::OnInsertKeyword(UINT id)
{
    CUIEdit* part = id == IDC_BUTTON_KEYWORD_LEFT ? &m_left : id == IDC_BUTTON_KEYWORD_MIDDLE ? &m_middle : &m_right;
    const std::string keyword = m_keywords.Choose_keyword(part);
    if (!keyword.empty())
        part->SetWindowTextA((text_of(*part) + keyword).c_str());
}

// Button handlers in the message map take no arguments, so these three supply the id.
void CDialogSetup::OnInsertKeywordLeft() { OnInsertKeyword(IDC_BUTTON_KEYWORD_LEFT); }
void CDialogSetup::OnInsertKeywordMiddle() { OnInsertKeyword(IDC_BUTTON_KEYWORD_MIDDLE); }
void CDialogSetup::OnInsertKeywordRight() { OnInsertKeyword(IDC_BUTTON_KEYWORD_RIGHT); }

// Rebuilds the preview and marks the project modified. The keywords are reset first so that
// earlier expansions do not carry over into the sample. With "/folder/filename.ext" the last dot
// is at index 16, so the extension passed on is "ext".
void CDialogSetup::Refresh_sample()
{
    // Edits report changes while the page is still being set up.
    if (!m_initialised)
        return;
    m_keywords.Reset_all();
    const std::string sample = text_of(m_sample);
    const size_t dot = sample.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : sample.substr(dot + 1);
    m_preview.SetWindowTextA(Build_name(extension.c_str(), sample.c_str()).c_str());
    CPallworthManager::Instance().Set_modified(true);
}

void CDialogSetup::OnChangeCase()
{
    // Has to come before the refresh, because Build_name reads the enabled state of the list
    // rather than the box.
    m_case.EnableWindow(m_change_case.GetCheck() == BST_CHECKED);
    Refresh_sample();
}

// The typed folder is only disabled, not cleared, so unticking the box brings it back into use.
// The preview shows the name without a folder and needs no refresh.
void CDialogSetup::OnUseSourceFolder()
{
    const BOOL own_folder = m_use_source_folder.GetCheck() != BST_CHECKED;
    m_output_folder.EnableWindow(own_folder);
    m_select_folder.EnableWindow(own_folder);
    CPallworthManager::Instance().Set_modified(true);
}

void CDialogSetup::OnSelectFolder()
{
    BROWSEINFOA info{};
    info.hwndOwner = m_hWnd;
    info.lpszTitle = "";
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    // Placed before the test for a cancelled dialog so that it runs in that case too.
    Restore_working_directory();
    if (!chosen)
        return;
    char path[MAX_PATH] = {};
    // Fails for an item without a file system path; the folder then stays as it was.
    if (SHGetPathFromIDListA(chosen, path))
        m_output_folder.SetWindowTextA(path);
    // The caller owns the item list that the shell dialog returns, whether or not a path came out
    // of it.
    ILFree(chosen);
}

// Serves the settings that the preview does not show, so marking the project is enough.
void CDialogSetup::OnSettingChanged()
{
    CPallworthManager::Instance().Set_modified(true);
}

// Load_setup reads these attributes back by the same names, so a rename has to be made in both.
// The case and the format are stored as list positions: adding, removing or reordering writable
// types changes which format a saved project selects.
libzorvel::CXmlNode CDialogSetup::Save_setup() const
{
    libzorvel::CXmlNode setup = New_document_element("setup");
    setup.Set_attribute("left", text_of(m_left).c_str());
    setup.Set_attribute("middle", text_of(m_middle).c_str());
    setup.Set_attribute("right", text_of(m_right).c_str());
    setup.Set_attribute("if_change_to_case", bool_text(m_change_case.GetCheck() == BST_CHECKED));
    setup.Set_attribute("change_to_case", std::to_string(m_case.GetCurSel()).c_str());
    setup.Set_attribute("use_lower_case_extension", bool_text(m_lowercase_extension.GetCheck() == BST_CHECKED));
    setup.Set_attribute("open_output_folder", bool_text(Is_open_folder()));
    setup.Set_attribute("set_output_date", bool_text(Is_keep_dates()));
    setup.Set_attribute("delete_source", bool_text(Is_delete_source()));
    setup.Set_attribute("use_source_folder", bool_text(m_use_source_folder.GetCheck() == BST_CHECKED));
    setup.Set_attribute("output_folder", text_of(m_output_folder).c_str());
    setup.Set_attribute("format", std::to_string(m_format.GetCurSel()).c_str());
    setup.Append_child(const_cast<CStringEscaperGroup&>(m_keywords).Save());
    return setup;
}

// Restores what Save_setup wrote, and needs the lists already filled by OnInitDialog. Text set
// here raises change notices, so previews are built from half-loaded settings until the last call
// puts that right. The project is left marked modified; a caller that wants it otherwise must
// clear the mark afterwards.
void CDialogSetup::Load_setup(const libzorvel::CXmlNode& node)
{
    m_left.SetWindowTextA(read_text(node, "left").c_str());
    m_middle.SetWindowTextA(read_text(node, "middle").c_str());
    m_right.SetWindowTextA(read_text(node, "right").c_str());
    set_check(m_change_case, read_bool(node, "if_change_to_case"));
    set_check(m_lowercase_extension, read_bool(node, "use_lower_case_extension"));
    set_check(m_open_folder, read_bool(node, "open_output_folder"));
    set_check(m_keep_dates, read_bool(node, "set_output_date"));
    set_check(m_delete_source, read_bool(node, "delete_source"));
    set_check(m_use_source_folder, read_bool(node, "use_source_folder"));
    const int case_index = read_int(node, "change_to_case");
    // An index outside the list keeps the current selection. That covers -1, saved when nothing
    // was selected, and a position past the end, such as 12 in a list of 10.
    if (case_index >= 0 && case_index < m_case.GetCount())
        m_case.SetCurSel(case_index);
    m_output_folder.SetWindowTextA(read_text(node, "output_folder").c_str());
    const int format_index = read_int(node, "format");
    if (format_index >= 0 && format_index < m_format.GetCount())
        m_format.SetCurSel(format_index);
    // Only the first group is loaded; without one the keywords stay as they are.
    for (const libzorvel::CXmlNode& child : node.Get_children("escaper_group"))
    {
        m_keywords.Load(child);
        break;
    }
    // Setting a box by code sends no click notice, so the enabling done in OnUseSourceFolder and
    // OnChangeCase is repeated here. The case list must be settled before the final refresh, which
    // reads its enabled state.
    const BOOL own_folder = m_use_source_folder.GetCheck() != BST_CHECKED;
    m_output_folder.EnableWindow(own_folder);
    m_select_folder.EnableWindow(own_folder);
    m_case.EnableWindow(m_change_case.GetCheck() == BST_CHECKED);
    CPallworthManager::Instance().Set_modified(true);
    Refresh_sample();
}
