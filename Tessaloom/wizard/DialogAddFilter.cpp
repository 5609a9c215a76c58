/*
 * Edits a chain of image filters as list rows and shows one photo before and after the chain. Each
 * row's item data points to a heap filter that the row owns, so code that drops a row must delete
 * its filter first. Adding, editing, moving or loading filters restarts a timer; when it fires,
 * Time_out runs the chain over a copy of m_preview_source, which On_image_loaded filled with the
 * photo Load_preview_source asked for. m_preview_paths mirrors the combo box row by row and turns
 * a selection into a path. Save_filters and Load_filters carry the chain to and from XML.
 */
#include "Tessaloom/wizard/DialogAddFilter.h"

#include <algorithm>
#include <cstring>

#include "Tessaloom/formats/DocumentText.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogEditFilter.h"
#include "Tessaloom/wizard/DialogNavigator.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "Tessaloom/wizard/SkinnedButton.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "platform/base/CrtErrno.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"

namespace
{
// Changes that follow each other within this time cost one run of the chain instead of one each.
constexpr long preview_delay_ms = 500;
constexpr int filter_column_width = 165;
// CreatePointFont counts in tenths of a point, so 90 is a 9 point font.
constexpr int button_tenths_of_point = 90;
constexpr const char* button_face = "Arial";
constexpr const char* profile_extension = "qzf";
constexpr const char* profile_filter = "Tessaloom Profile(*.qzf)|*.qzf||";
// The root of a profile, and of the chain a project holds.
constexpr const char* profile_root = "filters";

std::string text(const char* key) { return CLanguageSection("add_filter").Text(key); }
}

// A choice in the combo box goes straight to Load_preview_source. SetCurSel sends no such
// notification, so code that moves the selection itself must call that method too.
BEGIN_MESSAGE_MAP(CDialogAddFilter, CUIDialogBase)
    ON_BN_CLICKED(IDC_BUTTON_ADD_FILTER, OnAddFilter)
    ON_BN_CLICKED(IDC_BUTTON_EDIT_FILTER, OnEditFilter)
    ON_BN_CLICKED(IDC_BUTTON_REMOVE_FILTER, OnRemoveFilter)
    ON_BN_CLICKED(IDC_BUTTON_DUPLICATE_FILTER, OnDuplicateFilter)
    ON_BN_CLICKED(IDC_BUTTON_MOVE_UP, OnMoveUp)
    ON_BN_CLICKED(IDC_BUTTON_MOVE_DOWN, OnMoveDown)
    ON_BN_CLICKED(IDC_BUTTON_PREVIOUS_PHOTO, OnPreviousPhoto)
    ON_BN_CLICKED(IDC_BUTTON_NEXT_PHOTO, OnNextPhoto)
    ON_CBN_SELCHANGE(IDC_COMBO_PREVIEW_PHOTOS, Load_preview_source)
    ON_NOTIFY(TCN_SELCHANGE, IDC_TAB_PREVIEW, OnTabChanged)
    ON_BN_CLICKED(IDC_BUTTON_SHOW_ORIGINAL, OnShowOriginal)
    ON_BN_CLICKED(IDC_BUTTON_SHOW_MODIFIED, OnShowModified)
    ON_BN_CLICKED(IDC_BUTTON_SAVE_PROFILE, OnSaveProfile)
    ON_BN_CLICKED(IDC_BUTTON_LOAD_PROFILE, OnLoadProfile)
    ON_BN_CLICKED(IDC_CHECK_SHOW_FILTER_PREVIEW, OnShowPreview)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDialogAddFilter::CDialogAddFilter()
    : CUIDialogBase(nullptr, IDD_DIALOG_ADD_FILTER, nullptr, nullptr), m_preview_delay(this)
{
}

CDialogAddFilter::~CDialogAddFilter()
{
    // The timer stops first, because Time_out walks the rows and filters that are about to go.
    m_preview_delay.Stop();
    // A load still running reports to nobody.
    if (m_preview_loader)
        m_preview_loader.GetCore()->Set_listener(nullptr);
    // Rows can be read only while the list window exists. If the dialog's window was destroyed
    // earlier, OnDestroy has already freed the filters.
    if (IsWindow(m_list.m_hWnd))
        Clear();
}

void CDialogAddFilter::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_TAB_PREVIEW, m_tab);
    DDX_Control(dx, IDC_STATIC_ORIGINAL, m_original);
    DDX_Control(dx, IDC_STATIC_MODIFIED, m_modified);
    DDX_Control(dx, IDC_COMBO_PREVIEW_PHOTOS, m_preview_photos);
    DDX_Control(dx, IDC_LIST_FILTERS, m_list);
    DDX_Control(dx, IDC_CHECK_SHOW_FILTER_PREVIEW, m_show_preview);
    DDX_Control(dx, IDC_BUTTON_ADD_FILTER, m_add);
    DDX_Control(dx, IDC_BUTTON_EDIT_FILTER, m_edit);
    DDX_Control(dx, IDC_BUTTON_REMOVE_FILTER, m_remove);
    DDX_Control(dx, IDC_BUTTON_DUPLICATE_FILTER, m_duplicate);
    DDX_Control(dx, IDC_BUTTON_MOVE_UP, m_up);
    DDX_Control(dx, IDC_BUTTON_MOVE_DOWN, m_down);
    DDX_Control(dx, IDC_BUTTON_SAVE_PROFILE, m_save_profile);
    DDX_Control(dx, IDC_BUTTON_LOAD_PROFILE, m_load_profile);
    DDX_Control(dx, IDC_BUTTON_PREVIOUS_PHOTO, m_previous);
    DDX_Control(dx, IDC_BUTTON_NEXT_PHOTO, m_next);
    DDX_Control(dx, IDC_BUTTON_SHOW_ORIGINAL, m_show_original_button);
    DDX_Control(dx, IDC_BUTTON_SHOW_MODIFIED, m_show_modified_button);
}

BOOL CDialogAddFilter::OnInitDialog()
{
    // The base call comes first: the lines below need the control members bound to their windows.
    CUIDialogBase::OnInitDialog();
    const CLanguageSection texts("add_filter");
    GetDlgItem(IDC_STATIC_GROUP_FILTERS)->SetWindowTextA(texts.Text("group_filters").c_str());
    GetDlgItem(IDC_STATIC_GROUP_PREVIEW)->SetWindowTextA(texts.Text("group_preview").c_str());
    m_show_preview.SetWindowTextA(texts.Text("checkbox_show_preview").c_str());
    // Load_preview_source returns early while this box is clear, so it starts checked.
    m_show_preview.SetCheck(BST_CHECKED);
    m_tab.InsertItem(0, texts.Text("tab_original").c_str());
    m_tab.InsertItem(1, texts.Text("tab_modified").c_str());
    // Keeps the tab control from painting over the sibling controls that lie above it.
    m_tab.ModifyStyle(0, WS_CLIPSIBLINGS);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    m_list.InsertColumn(0, texts.Text("list_filter").c_str(), LVCFMT_LEFT, filter_column_width);
    // The original picture shows first, which matches the button set as pressed at the end of this
    // method.
    m_modified.ShowWindow(SW_HIDE);

    // The two view buttons share their captions with the tabs, since both switch between the same
    // pictures.
    const std::pair<CUIButton*, const char*> bordered[] = {
        {&m_add, "button_add_filter"},           {&m_edit, "button_edit"},
        {&m_remove, "button_remove"},            {&m_duplicate, "button_duplicate"},
        {&m_save_profile, "button_save_profile"}, {&m_load_profile, "button_load_profile"},
        {&m_show_original_button, "tab_original"}, {&m_show_modified_button, "tab_modified"},
    };
    for (const auto& [button, key] : bordered)
    {
        button->SetWindowTextA(texts.Text(key).c_str());
        Skin_button(*button, "rect_border_button_normal", "rect_border_button_pressed", "rect_border_button_hot");
    }
    Skin_button(m_up, "up_array_button_normal", "up_array_button_pressed", "up_array_button_hot");
    Skin_button(m_down, "down_array_button_normal", "down_array_button_pressed", "down_array_button_hot");
    // Only the two photo arrows get a disabled picture, because they are the only buttons this
    // class disables (see Update_photo_buttons).
    Skin_button(m_previous, "left_array_button_normal", "left_array_button_pressed", "left_array_button_hot",
                "left_array_button_disabled");
    Skin_button(m_next, "right_array_button_normal", "right_array_button_pressed", "right_array_button_hot",
                "right_array_button_disabled");
    for (CUIButton* button : {&m_add, &m_edit, &m_remove, &m_duplicate, &m_up, &m_down, &m_save_profile,
                              &m_load_profile, &m_previous, &m_next, &m_show_original_button, &m_show_modified_button})
    {
        CFont font;  // the button keeps the handle
        font.CreatePointFont(button_tenths_of_point, button_face);
        // Detach leaves font empty, so its destructor at the end of each pass does not delete a
        // handle that is still in use.
        button->Set_font(font.Detach());
        button->Set_text_color(RGB(255, 255, 255));
    }
    m_show_original_button.SetPressState(true);
    return TRUE;
}

void CDialogAddFilter::Add_preview_photo(const char* path)
{
    // The path is recorded only when the combo box has a window and took the string. This keeps
    // both lists the same length, with one index for the same photo.
    if (m_preview_photos.AddString(path) >= 0 && IsWindow(m_preview_photos.m_hWnd))
        m_preview_paths.push_back(path);
}

void CDialogAddFilter::Remove_preview_photo(const char* path)
{
    // Not FindStringExact: it ignores case, and two paths differing in case are two photos.
    const auto found = std::find(m_preview_paths.begin(), m_preview_paths.end(), path);
    if (found == m_preview_paths.end())
        return;
    // The offset in m_preview_paths is also the combo box row: with a, b and c listed, removing c
    // deletes row 2. The offset is taken before erase, which invalidates found.
    m_preview_photos.DeleteString(static_cast<UINT>(found - m_preview_paths.begin()));
    m_preview_paths.erase(found);
}

std::vector<std::string> CDialogAddFilter::Get_preview_photos() const
{
    return m_preview_paths;
}

void CDialogAddFilter::Update_photo_buttons()
{
    const int selection = m_preview_photos.GetCurSel();
    // With three photos, selection 0 enables only Next, 1 enables both and 2 only Previous.
    // Without a selection (-1) both are disabled.
    m_previous.EnableWindow(selection > 0);
    m_next.EnableWindow(selection >= 0 && selection < m_preview_photos.GetCount() - 1);
}

// Brings the preview in line with the photo list after it changed. The first photo is chosen when
// none is selected, and a loader that already has the selected path is left alone, so the same
// photo is not loaded twice.
void CDialogAddFilter::Refresh_preview_source()
{
    Update_photo_buttons();
    if (m_preview_photos.GetCount() == 0)
        return;  // the pictures keep what they show
    const int selection = m_preview_photos.GetCurSel();
    if (selection < 0)
    {
        m_preview_photos.SetCurSel(0);
        Load_preview_source();
    }
    else if (!m_preview_loader || m_preview_loader.GetCore()->Get_path() != m_preview_paths[selection])
        Load_preview_source();
}

// Starts loading the selected photo in the background; the result arrives in On_image_loaded. The
// old source and both pictures are dropped at once, so that a pending timer cannot run the chain
// over the previous photo meanwhile.
void CDialogAddFilter::Load_preview_source()
{
    Update_photo_buttons();
    if (m_show_preview.GetCheck() != BST_CHECKED)
        return;
    const int selection = m_preview_photos.GetCurSel();
    m_preview_source = Magick::Image();
    clear_pictures();
    if (selection < 0)
        return;
    const std::string path = m_preview_paths[selection];
    // The loader being replaced loses its listener, or a slow earlier load could overwrite the
    // photo chosen after it.
    if (m_preview_loader)
        m_preview_loader.GetCore()->Set_listener(nullptr);
    m_preview_loader = CPallworthManager::Instance().CreateLoader(path.c_str());
    // The listener is in place before the load starts, so the result cannot arrive with nobody to
    // take it.
    m_preview_loader.GetCore()->Set_listener(this);
    m_preview_loader.GetCore()->Load_async(path.c_str());
}

void CDialogAddFilter::On_image_loaded(Magick::Image image)
{
    // An image without width or height is ignored, and the pictures stay as Load_preview_source
    // cleared them.
    if (image.columns() == 0 || image.rows() == 0)
        return;
    m_preview_source = image;
    // The bitmap is made from a copy, so m_preview_source keeps the loaded photo whatever the
    // conversion does to its argument.
    Magick::Image shown = image;
    m_original.Set_image(Create_preview_bitmap(shown));
    restart_preview_delay();
    // The filter editor gets the photo as loaded, without the chain applied.
    CDialogEditFilter::Instance().Set_image(image);
}

void CDialogAddFilter::Time_out(CSimpleTimer*)
{
    // The source may have been emptied since the timer started, by another selection or by
    // clearing the preview box.
    if (m_preview_source.columns() == 0 || m_preview_source.rows() == 0)
        return;
    Magick::Image result = m_preview_source;
    // Magick++ copies share their pixels until one is changed. modifyImage gives result its own,
    // so the filters leave m_preview_source intact for the next refresh.
    result.modifyImage();
    try
    {
        Apply_all(result);
    }
    catch (const std::exception&)
    {
        // A failing filter leaves the result picture empty; the run reports such photos.
        m_modified.Set_image(nullptr);
        return;
    }
    // Counts only refreshes whose whole chain succeeded; the catch block returns before this.
    ++m_refresh_count;
    m_modified.Set_image(Create_preview_bitmap(result));
}

// Does nothing until a photo is loaded. Changes made before that are not lost, since
// On_image_loaded calls this again and Time_out reads the rows afresh.
void CDialogAddFilter::restart_preview_delay()
{
    if (m_preview_source.columns() == 0 || m_preview_source.rows() == 0)
        return;
    m_preview_delay.Start(preview_delay_ms, false);
}

void CDialogAddFilter::clear_pictures()
{
    m_original.Set_image(nullptr);
    m_modified.Set_image(nullptr);
}

void CDialogAddFilter::OnShowPreview()
{
    if (m_show_preview.GetCheck() == BST_CHECKED)
    {
        Refresh_preview_source();
        return;
    }
    m_preview_source = Magick::Image();
    clear_pictures();
}

void CDialogAddFilter::OnPreviousPhoto()
{
    const int selection = m_preview_photos.GetCurSel();
    if (selection > 0)
    {
        m_preview_photos.SetCurSel(selection - 1);
        Load_preview_source();
    }
}

void CDialogAddFilter::OnNextPhoto()
{
    const int selection = m_preview_photos.GetCurSel();
    // Checked here as well as by the disabled button: with four photos the last row is 3, and 3 <
    // 3 fails.
    if (selection >= 0 && selection < m_preview_photos.GetCount() - 1)
    {
        m_preview_photos.SetCurSel(selection + 1);
        Load_preview_source();
    }
}

// Switches the visible picture and keeps the two buttons in opposite states, so that exactly one
// looks pressed.
void CDialogAddFilter::show_modified(bool modified)
{
    m_show_original_button.SetPressState(!modified);
    m_show_modified_button.SetPressState(modified);
    m_original.ShowWindow(modified ? SW_HIDE : SW_SHOW);
    m_modified.ShowWindow(modified ? SW_SHOW : SW_HIDE);
}

void CDialogAddFilter::OnShowOriginal() { show_modified(false); }
void CDialogAddFilter::OnShowModified() { show_modified(true); }

void CDialogAddFilter::OnTabChanged(NMHDR*, LRESULT* result)
{
    *result = 0;
    // Tab 1 is the modified picture because OnInitDialog inserted it second.
    const bool modified = m_tab.GetCurSel() == 1;
    m_original.ShowWindow(modified ? SW_HIDE : SW_SHOW);
    m_modified.ShowWindow(modified ? SW_SHOW : SW_HIDE);
}

// The row must exist. The pointer still belongs to the row, so a caller that deletes the filter
// must also replace the item data or remove the row.
CFilter* CDialogAddFilter::row_filter(int row) const
{
    return reinterpret_cast<CFilter*>(m_list.GetItemData(row));
}

// Puts the filter in the list, and the row owns it from here on. A row beyond the end is brought
// back to the end: asking for row 5 in a list of two inserts at 2.
void CDialogAddFilter::insert_row(int row, CFilter* filter)
{
    const int index = m_list.InsertItem(std::min(row, m_list.GetItemCount()), filter->Get_type()->Get_display_name().c_str());
    m_list.SetItemData(index, reinterpret_cast<DWORD_PTR>(filter));
}

void CDialogAddFilter::Add_filter(CFilter* filter)
{
    insert_row(m_list.GetItemCount(), filter);
    // Runs when the chain goes from empty to one filter; OnRemoveFilter does the same when it
    // becomes empty again.
    if (m_list.GetItemCount() == 1)
        CDialogNavigator::Instance().UpdateStepButtons();
    restart_preview_delay();
    CPallworthManager::Instance().Set_modified(true);
}

std::vector<CFilter*> CDialogAddFilter::Get_filters() const
{
    std::vector<CFilter*> filters;
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        filters.push_back(row_filter(row));
    return filters;
}

// Each filter works on what the one above it left, so the row order decides the result. An
// exception goes to the caller and leaves the image partly processed.
void CDialogAddFilter::Apply_all(Magick::Image& image)
{
    for (CFilter* filter : Get_filters())
        filter->Apply(image);
}

int CDialogAddFilter::selected_row()
{
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0)
        AfxMessageBox(text("message_no_filter_selected").c_str(), MB_OK);
    return row;
}

void CDialogAddFilter::OnAddFilter()
{
    if (m_chooser.Do_modal() != IDOK || !m_chooser.Get_chosen_type())
        return;
    CFilter* filter = m_chooser.Get_chosen_type()->Create();
    filter->Reset(Magick::Image());
    filter->Update_labels();
    CDialogEditFilter& editor = CDialogEditFilter::Instance();
    editor.Set_filter(filter, true);
    // Until the editor closes, the new filter belongs to this method: OK hands it to a row, any
    // other answer deletes it.
    if (editor.Do_modal() == IDOK)
        Add_filter(filter);
    else
        delete filter;
}

void CDialogAddFilter::OnEditFilter()
{
    const int row = selected_row();
    if (row < 0)
        return;
    // The editor works on a copy, so that Cancel leaves the row's settings as they were.
    CFilter* copy = row_filter(row)->Clone();
    copy->Update_labels();
    CDialogEditFilter& editor = CDialogEditFilter::Instance();
    editor.Set_filter(copy, false);
    if (editor.Do_modal() != IDOK)
    {
        delete copy;
        return;
    }
    CFilter* old = row_filter(row);
    // The row gets the new pointer before the old filter is deleted, so it never refers to a freed
    // one. Its caption stays as it is.
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(copy));
    delete old;
    restart_preview_delay();
}

void CDialogAddFilter::OnDuplicateFilter()
{
    const int row = selected_row();
    if (row < 0)
        return;
    // The new row needs a filter of its own, because a shared pointer would be deleted twice by
    // Clear. Only the first selected row is copied, and the copy goes to the end of the chain.
    CFilter* copy = row_filter(row)->Clone();
    copy->Update_labels();
    insert_row(m_list.GetItemCount(), copy);
    restart_preview_delay();
}

void CDialogAddFilter::OnRemoveFilter()
{
    // Only tests for a selection, with its message; the loop below removes every selected row, not
    // just the first.
    if (selected_row() < 0)
        return;
    // Goes from the bottom up because a deletion shifts the rows below it. With rows 1 and 2
    // selected, 2 goes first and 1 keeps its number.
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
        if (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)
        {
            // The filter goes before its row, since the row holds the pointer to it.
            delete row_filter(row);
            m_list.DeleteItem(row);
        }
    if (m_list.GetItemCount() == 0)
        CDialogNavigator::Instance().UpdateStepButtons();
    restart_preview_delay();
    CPallworthManager::Instance().Set_modified(true);
}

// Exchanges rows upper and upper + 1, which must both exist. Caption and pointer move together, or
// a row would show the name of another filter. The selection does not follow, so the callers move
// it.
void CDialogAddFilter::swap_rows(int upper)
{
    const std::string upper_text = m_list.GetItemText(upper, 0), lower_text = m_list.GetItemText(upper + 1, 0);
    const DWORD_PTR upper_data = m_list.GetItemData(upper), lower_data = m_list.GetItemData(upper + 1);
    m_list.SetItemText(upper, 0, lower_text.c_str());
    m_list.SetItemData(upper, lower_data);
    m_list.SetItemText(upper + 1, 0, upper_text.c_str());
    m_list.SetItemData(upper + 1, upper_data);
}

void CDialogAddFilter::OnMoveUp()
{
    const int row = selected_row();
    // Covers both no selection (-1) and the top row (0), which has nothing above it.
    if (row <= 0)
        return;
    swap_rows(row - 1);
    m_list.SetItemState(row - 1, LVIS_SELECTED, LVIS_SELECTED);
    m_list.SetItemState(row, 0, LVIS_SELECTED);
    restart_preview_delay();
}

void CDialogAddFilter::OnMoveDown()
{
    const int row = selected_row();
    // In a list of three, row 2 stops here because 2 >= 2; swap_rows would otherwise reach past
    // the end.
    if (row < 0 || row >= m_list.GetItemCount() - 1)
        return;
    swap_rows(row);
    m_list.SetItemState(row + 1, LVIS_SELECTED, LVIS_SELECTED);
    m_list.SetItemState(row, 0, LVIS_SELECTED);
    restart_preview_delay();
}

// The elements follow the row order, and Load_filters rebuilds the chain in that same order.
libzorvel::CXmlNode CDialogAddFilter::Save_filters() const
{
    libzorvel::CXmlNode filters = New_document_element(profile_root);
    for (CFilter* filter : Get_filters())
        filters.Append_child(filter->Save());
    return filters;
}

void CDialogAddFilter::Load_filters(const libzorvel::CXmlNode& node)
{
    Clear();
    int position = 0;
    for (const libzorvel::CXmlNode& child : node.Get_children())
    {
        // The element's tag name selects the filter type, and the new filter then reads its
        // settings from the same element.
        if (CFilterType* type = CPallworthManager::Instance().Find_filter_type(child.Get_tag_name()))
        {
            CFilter* filter = type->Create();
            filter->Load(child);
            filter->Update_labels();
            insert_row(position, filter);
        }
        // Skipped elements count too, and insert_row closes the gap: if the first of three
        // elements is unknown, positions 1 and 2 become rows 0 and 1.
        ++position;
    }
    restart_preview_delay();
}

void CDialogAddFilter::OnDestroy()
{
    Clear();
    CUIDialogBase::OnDestroy();
}

// Frees the filters while the rows still hold their pointers, then empties the list. It starts no
// refresh by itself; Load_filters does so once the new rows are in.
void CDialogAddFilter::Clear()
{
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
        delete row_filter(row);
    m_list.DeleteAllItems();
}

bool CDialogAddFilter::Save_profile(const std::string& path)
{
    CDynamicBufferBase<char> bytes = Save_filters().ToString(true);
    if (Write_file_replacing(path, bytes.Get_data(), bytes.Get_length()))
        return true;
    AfxMessageBox(text("message_write_profile_error").c_str(), MB_OK);
    return false;
}

bool CDialogAddFilter::Load_profile(const std::string& path)
{
    int error = 0;
    const libzorvel::CXmlNode root = Read_document_texts(CXmlParser().Parse_file(path.c_str(), &error));
    // A project or any other document is no chain, and must not empty the one there is.
    if (!root || strcmp(root.Get_tag_name(), profile_root) != 0)
    {
        // error starts at 0, so a well-formed document with another root gets the general message.
        const char* message = error == CRT_ENXIO   ? "message_read_profile_not_a_file"
                              : error == CRT_EFBIG ? "message_read_profile_too_large"
                                                   : "message_read_profile_error";
        AfxMessageBox(text(message).c_str(), MB_OK);
        return false;
    }
    Load_filters(root);
    return true;
}

void CDialogAddFilter::OnSaveProfile()
{
    CFileDialog dialog(FALSE, profile_extension, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, profile_filter, this);
    const INT_PTR answer = dialog.DoModal();
    // A Windows file dialog can change the process's working directory, so it is put back after
    // Cancel as well as OK.
    Restore_working_directory();
    if (answer == IDOK)
        Save_profile(dialog.GetPathName());
}

void CDialogAddFilter::OnLoadProfile()
{
    // Asks before the file is chosen, since loading replaces the chain. The old one goes only
    // after Load_profile has found a proper root element.
    if (AfxMessageBox(text("message_load_profile_prompt").c_str(), MB_YESNO) != IDYES)
        return;
    CFileDialog dialog(TRUE, profile_extension, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, profile_filter, this);
    const INT_PTR answer = dialog.DoModal();
    Restore_working_directory();
    if (answer == IDOK)
        Load_profile(dialog.GetPathName());
}
