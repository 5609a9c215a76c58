/*
 * Lays out the filter chooser and the filter editor as constant templates and registers them for
 * later creation by id. Both are plain tables of items, wrapped by a small helper that fills in
 * the common style and font.
 */
#include "Tessaloom/resources/FilterDialogs.h"

#include "platform/ui/Resource.h"

namespace
{
constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
constexpr DWORD push = visible | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD label = visible | SS_LEFT;
// Frameless popups sized to their skin backgrounds (800 x 580 pixels); coordinates are dialog
// units of the 8-point font, 1.5 pixels each, at the places the skin's cards leave for them.
constexpr DWORD dialog_style = WS_POPUP | DS_SETFONT;

// TVS_SHOWSELALWAYS and LVS_SHOWSELALWAYS keep the chosen group and filter marked when the focus
// moves to another control. The cancel button's id is not IDCANCEL, which is what the dialog
// manager sends for Escape.
const SDialogItemTemplate create_items[] = {
    {IDC_STATIC_TITLE, WC_STATIC, 32, 11, 300, 10, label, nullptr},
    {IDC_BUTTON_CLOSE, WC_BUTTON, 497, 7, 24, 19, push, nullptr},
    {IDC_TREE_GROUPS, WC_TREEVIEW, 24, 48, 141, 284,
     visible | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, nullptr},
    {IDC_LIST_FILTERS, WC_LISTVIEW, 189, 48, 320, 284,
     visible | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, nullptr},
    {IDC_BUTTON_ADD, WC_BUTTON, 363, 348, 73, 21, push, nullptr},
    {IDC_BUTTON_CANCEL_CREATE, WC_BUTTON, 444, 348, 73, 21, push, nullptr},
};

// The filter's own panel is put behind the result picture; it sits in the settings card.
const SDialogItemTemplate edit_items[] = {
    {IDC_STATIC_TITLE, WC_STATIC, 32, 11, 300, 10, label, nullptr},
    {IDC_BUTTON_CLOSE, WC_BUTTON, 497, 7, 24, 19, push, nullptr},
    {IDC_STATIC_ORIGINAL, WC_STATIC, 32, 48, 200, 10, label, nullptr},
    {IDC_STATIC_MODIFIED, WC_STATIC, 285, 48, 200, 10, label, nullptr},
    {IDC_PICTURE_ORIGINAL, WC_STATIC, 24, 61, 232, 115, visible | SS_OWNERDRAW, nullptr},
    {IDC_PICTURE_MODIFIED, WC_STATIC, 277, 61, 232, 115, visible | SS_OWNERDRAW, nullptr},
    {IDC_GROUP_FILTER_SETTINGS, WC_STATIC, 32, 197, 90, 10, label, nullptr},
    {IDC_STATIC_DESCRIPTION, WC_STATIC, 126, 197, 380, 10, label, nullptr},
    {IDC_CHECK_SHOW_PREVIEW, WC_BUTTON, 24, 357, 120, 10, visible | WS_TABSTOP | BS_AUTOCHECKBOX, nullptr},
    {IDC_BUTTON_RESET, WC_BUTTON, 287, 353, 71, 20, push, nullptr},
    {IDOK, WC_BUTTON, 363, 353, 71, 20, push, nullptr},
    {IDCANCEL, WC_BUTTON, 439, 353, 71, 20, push, nullptr},
};

// N is deduced from the array, so the item count cannot drift from the table. The result refers to
// the items rather than holding them, so they must outlive it; the arrays here have static
// storage.
template <size_t N>
constexpr SDialogTemplate dialog(UINT id, short cx, short cy, const SDialogItemTemplate (&items)[N])
{
    return {static_cast<WORD>(id), dialog_style, 0, 0, cx, cy, nullptr, 8, "MS Shell Dlg", items, N};
}

const SDialogTemplate filter_dialogs[] = {
    dialog(IDD_CREATE_FILTER, 549, 410, create_items),
    dialog(IDD_EDIT_FILTER, 542, 381, edit_items),
};
}  // namespace

void Register_filter_dialogs()
{
    // Constructed on the first call and kept until the program ends; a repeated call finds it
    // already built.
    static const CResourceRegistrar registrar("", filter_dialogs, sizeof filter_dialogs / sizeof filter_dialogs[0]);
}
