/*
 * Keeps three records of the chosen photos in step: the visible list, the m_photos set and the
 * filter step's preview photos. Additions from the file dialog, a folder or a project go through
 * Add_path and removals through Remove_row, which change all three and mark the project modified.
 * Each row's item data points at its string in m_photos, so an entry may leave the set only
 * together with its row. The step bar is refreshed when the user's changes fill an empty list or
 * empty a filled one. Previews run apart from this, one loader at a time reporting to
 * On_image_loaded.
 */
#include "Tessaloom/wizard/DialogStepAddFile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Tessaloom/formats/DocumentText.h"
#include "Tessaloom/formats/FileType.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogAddFilter.h"
#include "Tessaloom/wizard/DialogNavigator.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "Tessaloom/wizard/SkinnedButton.h"
#include "Tessaloom/wizard/UpdateManager.h"
#include "platform/base/Directory.h"
#include "platform/base/FilePath.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"

namespace
{
// The values serve both as positions for InsertColumn and as subitem numbers for SetItemText, so
// headings and texts move together. column_name has to stay 0, because the text given to
// InsertItem appears in the first column.
enum EColumn : int
{
    column_name,
    column_type,
    column_folder
};
constexpr int name_width = 150, type_width = 50, folder_width = 300;
// Load_files reads file_attribute from each child whatever its tag, so changing that name would
// make lists saved earlier load empty.
constexpr const char* files_tag = "files";
constexpr const char* file_tag = "file";
constexpr const char* file_attribute = "file";

// The folder before the last separator and the name after it.
std::pair<std::string, std::string> split_path(const std::string& path)
{
    return {Path_folder(path), Path_name(path)};
}

// A path whose type the manager does not know gives null and counts as needing no plug-in, so it
// brings up no prompt.
bool needs_plugin(const char* path)
{
    const CFileType* type = CPallworthManager::Instance().Get_file_type(path);
    return type && type->Needs_plugin();
}
}

BEGIN_MESSAGE_MAP(CDialogStepAddFile, CUIDialogBase)
    ON_BN_CLICKED(IDC_BUTTON_ADD_PHOTOS, OnAddPhotos)
    ON_BN_CLICKED(IDC_BUTTON_ADD_FOLDER, OnAddFolder)
    ON_BN_CLICKED(IDC_BUTTON_REMOVE, OnRemove)
    ON_BN_CLICKED(IDC_BUTTON_REMOVE_ALL, OnRemoveAll)
    ON_BN_CLICKED(IDC_CHECK_SHOW_PREVIEW, OnShowPreview)
    ON_NOTIFY(NM_CLICK, IDC_LIST_PHOTOS, OnListClick)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDialogStepAddFile::CDialogStepAddFile() : CUIDialogBase(nullptr, IDD_DIALOG_STEP_ADD_FILE, nullptr, nullptr) {}

CDialogStepAddFile::~CDialogStepAddFile()
{
    // A load still running reports to nobody.
    if (m_preview_loader)
        m_preview_loader.GetCore()->Set_listener(nullptr);
}

void CDialogStepAddFile::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_LIST_PHOTOS, m_list);
    DDX_Control(dx, IDC_STATIC_PREVIEW, m_preview);
    DDX_Control(dx, IDC_STATIC_GROUP_PHOTOS, m_group);
    DDX_Control(dx, IDC_BUTTON_ADD_PHOTOS, m_add_photos);
    DDX_Control(dx, IDC_BUTTON_ADD_FOLDER, m_add_folder);
    DDX_Control(dx, IDC_BUTTON_REMOVE, m_remove);
    DDX_Control(dx, IDC_BUTTON_REMOVE_ALL, m_remove_all);
    DDX_Control(dx, IDC_CHECK_SHOW_PREVIEW, m_show_preview);
}

BOOL CDialogStepAddFile::OnInitDialog()
{
    // The base call comes first: the members must be bound to their controls before they are used
    // below.
    CUIDialogBase::OnInitDialog();
    const CLanguageSection texts("add_file");
    m_group.SetWindowTextA(texts.Text("group_photos").c_str());
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    m_list.InsertColumn(column_name, texts.Text("list_name").c_str(), LVCFMT_LEFT, name_width);
    m_list.InsertColumn(column_type, texts.Text("list_type").c_str(), LVCFMT_LEFT, type_width);
    m_list.InsertColumn(column_folder, texts.Text("list_path").c_str(), LVCFMT_LEFT, folder_width);
    m_show_preview.SetWindowTextA(texts.Text("check_show_preview").c_str());
    // Previews start switched on, so the first click on a row already loads its photo.
    m_show_preview.SetCheck(BST_CHECKED);

    const std::pair<CUIButton*, const char*> buttons[] = {
        {&m_add_photos, "button_add_photos"},
        {&m_add_folder, "button_add_folder"},
        {&m_remove, "button_remove"},
        {&m_remove_all, "button_remove_all"},
    };
    for (const auto& [button, key] : buttons)
    {
        button->SetWindowTextA(texts.Text(key).c_str());
        Skin_button(*button, "round_button_normal", "round_button_pressed", "round_button_hot");
        button->Set_text_color(RGB(255, 255, 255));
    }
    return TRUE;
}

int CDialogStepAddFile::Get_photo_count() const
{
    // Before the window exists the list has no handle, and the count is 0.
    return IsWindow(m_list.m_hWnd) ? m_list.GetItemCount() : 0;
}

void CDialogStepAddFile::Add_path(const char* folder, const char* name)
{
    const std::string path = Join_path(folder, name);
    // The insertion is also the duplicate test, made before the list is touched: a second
    // "a/b.jpg" comes back with added false and gets no row, while "a/B.jpg" is a different string
    // and gets one.
    const auto [photo, added] = m_photos.insert(path);
    if (!added)
        return;
    const int row = m_list.InsertItem(m_list.GetItemCount(), name);
    // The row keeps the path it stands for: its texts show the name as the list can, which for
    // a name that is no UTF-8 (as old cameras' and archives' folders hold) is another name.
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(&*photo));
    m_list.SetItemText(row, column_type, To_upper(Get_extension(name).c_str()).c_str());
    m_list.SetItemText(row, column_folder, folder);
    CDialogAddFilter::Instance().Add_preview_photo(path.c_str());
    CPallworthManager::Instance().Set_modified(true);
}

std::vector<std::string> CDialogStepAddFile::Get_run_photos(std::vector<std::string>* refused) const
{
    // One pass over m_photos, so both results keep its byte order. Refused paths are appended to
    // what the caller's vector already holds, and are simply left out when it is null.
    std::vector<std::string> taken;
    for (const std::string& photo : m_photos)
        if (!Path_holds_backslash(photo))
            taken.push_back(photo);
        else if (refused)
            refused->push_back(photo);
    return taken;
}

std::string CDialogStepAddFile::row_path(int index) const
{
    // The pointer stays good while other photos come and go, since std::set does not move its
    // elements; it ends when Remove_row erases the entry. Callers get a copy of the string, or an
    // empty one for a row without data.
    const auto* photo = reinterpret_cast<const std::string*>(m_list.GetItemData(index));  // not owned
    return photo ? *photo : std::string();
}

void CDialogStepAddFile::Remove_row(int index)
{
    // Copied before the erase below, which destroys the string the row points at. The row goes
    // first, so that no row is left pointing at an erased entry.
    const std::string path = row_path(index);
    m_list.DeleteItem(index);
    m_photos.erase(path);
    CDialogAddFilter::Instance().Remove_preview_photo(path.c_str());
    // Cleared whichever photo was showing, since nothing records which row the preview belongs to.
    clear_preview();
    CPallworthManager::Instance().Set_modified(true);
}

void CDialogStepAddFile::Clear()
{
    // From the last row up, so the indices still to come do not shift. With no rows the loop does
    // nothing and the project is not marked modified.
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
        Remove_row(row);
    m_folders.clear();
    refresh_step_bar();
}

void CDialogStepAddFile::refresh_step_bar()
{
    CDialogNavigator::Instance().UpdateStepButtons();
}

void CDialogStepAddFile::Plugin_prompt(const char* name)
{
    // Asked anew for each file that needs the plug-in while it is missing; a No is not remembered.
    if (CUpdateManager::Instance().Is_plugin_installed())
        return;
    const std::string message = CLanguageSection("add_file").Format("message_install_plugin", name);
    if (MessageBoxA(message.c_str(), "Install plugin?", MB_YESNO) == IDYES)
        CPallworthDlg::Instance().OnHelpDownloadPlugin();
}

void CDialogStepAddFile::OnAddPhotos()
{
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER,
                       CPallworthManager::Instance().Get_open_filter().c_str(), this);
    const INT_PTR answer = dialog.DoModal();
    // File dialogs can change the process's working directory, so it is restored before the answer
    // is looked at, after a cancel too.
    Restore_working_directory();
    if (answer != IDOK)
        return;
    std::vector<std::string> paths;
    for (POSITION position = dialog.GetStartPosition(); position;)
        paths.push_back(dialog.GetNextPathName(position));
    for (const std::string& path : paths)
    {
        const auto [folder, name] = split_path(path);
        if (needs_plugin(path.c_str()))
            Plugin_prompt(name.c_str());
        // Tested for each path, so the step bar is refreshed once: of three files added to an
        // empty list, the first alone finds it empty.
        const bool was_empty = m_photos.empty();
        Add_path(folder.c_str(), name.c_str());
        if (was_empty)
            refresh_step_bar();
    }
    // Once for the whole batch, after Add_path has handed over each new photo.
    CDialogAddFilter::Instance().Refresh_preview_source();
}

void CDialogStepAddFile::OnAddFolder()
{
    BROWSEINFOA browse{};
    browse.hwndOwner = m_hWnd;
    browse.lpszTitle = "";
    browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST item = SHBrowseForFolderA(&browse);
    Restore_working_directory();
    if (!item)
        return;
    char chosen[MAX_PATH] = {};
    // Some shell items have no file system path, and the conversion then fails. The item is freed
    // before the result is tested, so both outcomes release it.
    const BOOL is_path = SHGetPathFromIDListA(item, chosen);
    ILFree(item);
    if (!is_path)
        return;
    // A run settles no folder that would reach the system as another; the photos listed from it
    // it refuses.
    if (!Path_holds_backslash(chosen))
        m_folders.insert(chosen);

    // Only the folder's own files, hidden ones included; subfolders are not entered. A pipe,
    // socket or device named like a photo is no photo: reading a pipe waits for a writer.
    WIN32_FIND_DATAA found;
    // When the listing fails there is no handle to close. The folder stays in m_folders even then,
    // as it does when no photo is found in it.
    HANDLE listing = FindFirstFileA(Join_path(chosen, "*.*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    // Names are gathered and the listing closed before any row is added, so it is not held open
    // while a plug-in prompt waits.
    std::vector<std::string> names;
    do
    {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Is_regular_file(Join_path(chosen, found.cFileName)))
            names.push_back(found.cFileName);
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    // Listed in no particular order; rows are added in name order.
    std::sort(names.begin(), names.end());

    const bool was_empty = m_list.GetItemCount() == 0;
    for (const std::string& name : names)
    {
        const std::string path = Join_path(chosen, name);
        // The answer to the prompt does not decide whether the file is added; the support test on
        // its extension does.
        if (needs_plugin(path.c_str()))
            Plugin_prompt(name.c_str());
        if (CPallworthManager::Instance().Is_supported(Get_extension(name.c_str()).c_str()))
            Add_path(chosen, name.c_str());
    }
    // A folder without supported files leaves the list empty and the step bar as it was.
    if (was_empty && m_list.GetItemCount() > 0)
        refresh_step_bar();
    CDialogAddFilter::Instance().Refresh_preview_source();
}

void CDialogStepAddFile::OnRemove()
{
    if (m_list.GetSelectedCount() == 0)
    {
        CWnd* main = &CPallworthDlg::Instance();
        main->MessageBoxA(CLanguageSection("add_file").Text("message_no_photos_selected").c_str(), "Error", MB_OK);
        return;
    }
    // All indices are read before the first deletion, which would change the selection being
    // walked.
    std::vector<int> selected;
    for (POSITION position = m_list.GetFirstSelectedItemPosition(); position;)
        selected.push_back(m_list.GetNextSelectedItem(position));
    // Sorting through reverse iterators gives descending order: rows 1, 3 and 4 go as 4, 3, 1.
    // Upwards, deleting 1 would turn row 3 into row 2 and the wrong photo would go.
    std::sort(selected.rbegin(), selected.rend());
    for (int row : selected)
        Remove_row(row);
    if (m_photos.empty())
        refresh_step_bar();
    CDialogAddFilter::Instance().Refresh_preview_source();
}

void CDialogStepAddFile::OnRemoveAll()
{
    if (AfxMessageBox(CLanguageSection("add_file").Text("message_remove_all_prompt").c_str(), MB_YESNO) == IDYES)
        Clear();
}

void CDialogStepAddFile::preview_row(int index)
{
    const std::string path = row_path(index);
    // The former loader may still be working; without its listener a late result cannot replace
    // the photo chosen now.
    if (m_preview_loader)
        m_preview_loader.GetCore()->Set_listener(nullptr);
    m_preview_loader = CPallworthManager::Instance().CreateLoader(path.c_str());
    // Set before the load starts, so that even a quick one finds its listener.
    m_preview_loader.GetCore()->Set_listener(this);
    m_preview_loader.GetCore()->Load_async(path.c_str());
}

void CDialogStepAddFile::OnListClick(NMHDR* header, LRESULT* result)
{
    *result = 0;
    if (m_show_preview.GetCheck() != BST_CHECKED)
        return;
    // Cleared before the row is tested, so a click beside the rows, where iItem is -1, leaves the
    // preview blank, and the old photo does not stay up while the next one loads.
    clear_preview();
    const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
    if (row >= 0 && row < m_list.GetItemCount())
        preview_row(row);
}

void CDialogStepAddFile::OnShowPreview()
{
    if (m_show_preview.GetCheck() != BST_CHECKED)
    {
        clear_preview();
        return;
    }
    // Ticking the box previews the first selected row; with no selection nothing is loaded.
    POSITION position = m_list.GetFirstSelectedItemPosition();
    if (position)
        preview_row(m_list.GetNextSelectedItem(position));
}

void CDialogStepAddFile::On_image_loaded(Magick::Image image)
{
    // A failed or empty image leaves the preview as it is, which after a click on a row is blank.
    if (!image.isValid() || image.columns() == 0 || image.rows() == 0)
        return;
    m_preview.Set_image(Create_preview_bitmap(image));
}

HBRUSH CDialogStepAddFile::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
{
    // The check box sits on the white preview card.
    if (wnd && wnd->m_hWnd == m_show_preview.m_hWnd)
    {
        dc->SetBkMode(OPAQUE);
        dc->SetBkColor(RGB(255, 255, 255));
        // A stock brush belongs to the system, so nobody has to delete it.
        return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    }
    return CUIDialogBase::OnCtlColor(dc, wnd, kind);
}

void CDialogStepAddFile::clear_preview()
{
    m_preview.Set_image(nullptr);
}

libzorvel::CXmlNode CDialogStepAddFile::Save_files() const
{
    libzorvel::CXmlNode files = New_document_element(files_tag);
    // Written in the set's byte order, so the order of adding is lost and a loaded project lists
    // its rows in byte order. The folders in m_folders are not written.
    for (const std::string& path : m_photos)
        files.Create_child(file_tag).Set_attribute(file_attribute, path.c_str());
    return files;
}

void CDialogStepAddFile::Load_files(const libzorvel::CXmlNode& node)
{
    // The present photos and folders go first, even when the node turns out to have no children.
    Clear();
    for (const libzorvel::CXmlNode& child : node.Get_children())
    {
        const char* path = child.Get_attribute(file_attribute);
        // A child without the attribute is skipped and the rest still load.
        if (!path)
            continue;
        const auto [folder, name] = split_path(path);
        // Add_path drops a path that occurs twice in the node, and marks the project modified for
        // each one it adds.
        Add_path(folder.c_str(), name.c_str());
    }
}
