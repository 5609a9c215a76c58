/*
 * Lets the user pick a filter type from a tree of groups and a list of the types in the selected
 * group. The tree items carry group numbers and the list rows carry CFilterType pointers as item
 * data, so a selection leads straight to the next step: OnGroupChanged refills the list, and OnAdd
 * stores the chosen type in m_chosen and closes with IDOK. Nothing is created here; the caller
 * makes the filter from the type.
 */
#include "Tessaloom/wizard/DialogCreateFilter.h"

#include <cstdio>

#include "Tessaloom/formats/LanguageManager.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/FilterDialogs.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "platform/ui/WinApp.h"

namespace
{
// The root item carries this number in place of a group's own, and fill_list passes it on like any
// other.
constexpr int all_groups = 4;

std::string text(const char* key)
{
    return CLanguageManager::Instance().Get_text("create_filter", key);
}

// Builds a tree label such as "Blur(3)". snprintf cuts a result longer than 127 characters, so a
// very long name can lose its count but cannot overrun the buffer.
std::string with_count(const std::string& name, unsigned count)
{
    char item[128];
    snprintf(item, sizeof item, "%s(%u)", name.c_str(), count);
    return item;
}
}  // namespace

BEGIN_MESSAGE_MAP(CDialogCreateFilter, CUIDialogBase)
    ON_NOTIFY(TVN_SELCHANGED, IDC_TREE_GROUPS, OnGroupChanged)
    ON_BN_CLICKED(IDC_BUTTON_ADD, OnAdd)
    ON_BN_CLICKED(IDC_BUTTON_CANCEL_CREATE, OnClose)
    ON_BN_CLICKED(IDC_BUTTON_CLOSE, OnClose)
END_MESSAGE_MAP()

CDialogCreateFilter::CDialogCreateFilter(CWnd* parent)
    : CUIDialogBase(nullptr, IDD_CREATE_FILTER, "create_filter_background", parent)
{
    Register_filter_dialogs();
}

void CDialogCreateFilter::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_TREE_GROUPS, m_groups);
    DDX_Control(dx, IDC_LIST_FILTERS, m_types);
    DDX_Control(dx, IDC_BUTTON_CLOSE, m_close);
    DDX_Control(dx, IDC_BUTTON_ADD, m_add);
    DDX_Control(dx, IDC_BUTTON_CANCEL_CREATE, m_cancel);
    DDX_Control(dx, IDC_STATIC_TITLE, m_title);
}

BOOL CDialogCreateFilter::OnInitDialog()
{
    CUIDialogBase::OnInitDialog();
    CRect opaque(15, 15, 785, 565);
    MakeWindowRgn(opaque);
    Set_title_static(&m_title);

    SetWindowTextA(text("title").c_str());
    m_add.SetWindowTextA(text("button_add").c_str());
    m_cancel.SetWindowTextA(text("button_cancel").c_str());
    // Reset at each opening, so that a choice from an earlier showing does not survive a Cancel.
    m_chosen = nullptr;

    m_types.SetExtendedStyle(m_types.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    m_types.InsertColumn(0, text("list_names").c_str(), LVCFMT_LEFT, 100);
    m_types.InsertColumn(1, text("list_description").c_str(), LVCFMT_LEFT, 250);

    const std::list<SFilterGroup> groups = CPallworthManager::Instance().Get_groups();
    unsigned total = 0;
    // The root shows the sum of its groups: counts of 3 and 5 give 8.
    for (const SFilterGroup& group : groups)
        total += group.count;
    m_groups.DeleteAllItems();
    HTREEITEM root = m_groups.InsertItem(with_count(text("tree_all_filters"), total).c_str());
    m_groups.SetItemData(root, all_groups);
    for (const SFilterGroup& group : groups)
        m_groups.SetItemData(m_groups.InsertItem(with_count(group.name, group.count).c_str(), root), group.group);
    // Expanding comes after the groups are inserted, as an item without children has nothing to
    // expand.
    m_groups.Expand(root, TVE_EXPAND);

    fill_list(all_groups);
    m_types.SetFocus();

    m_close.SetImageResource("button_close_normal", true);
    m_close.SetPressedDownResource("button_close_pressed");
    m_close.Set_hot_item_image("button_close_hot");
    for (CUIButton* button : {&m_add, &m_cancel})
    {
        button->SetImageResource("round_button_normal", true);
        button->SetPressedDownResource("round_button_pressed");
        button->Set_hot_item_image("round_button_hot");
        button->Set_text_color(RGB(255, 255, 255));
    }
    return FALSE;  // the focus is set
}

// Replaces the list with the types of one group. The rows only refer to the types, so emptying the
// list deletes none of them.
void CDialogCreateFilter::fill_list(int group)
{
    m_types.DeleteAllItems();
    int row = 0;
    for (CFilterType* type : CPallworthManager::Instance().Get_filter_types(group))
    {
        m_types.InsertItem(row, type->Get_display_name().c_str());
        m_types.SetItemText(row, 1, type->Get_description().c_str());
        m_types.SetItemData(row, reinterpret_cast<DWORD_PTR>(type));
        ++row;
    }
}

void CDialogCreateFilter::OnGroupChanged(NMHDR* header, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMTREEVIEW*>(header);
    // The item data is the group number stored in OnInitDialog, so the label text never has to be
    // parsed.
    fill_list(static_cast<int>(m_groups.GetItemData(change->itemNew.hItem)));
    *result = 0;
}

void CDialogCreateFilter::OnAdd()
{
    POSITION position = m_types.GetFirstSelectedItemPosition();
    // Without a selected row the dialog stays open and m_chosen keeps its value.
    if (!position)
    {
        AfxMessageBox(text("message_select_filter").c_str());
        return;
    }
    m_chosen = reinterpret_cast<CFilterType*>(m_types.GetItemData(m_types.GetNextSelectedItem(position)));
    EndDialog(IDOK);
}

void CDialogCreateFilter::OnClose()
{
    EndDialog(IDCANCEL);
}
