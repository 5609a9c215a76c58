/*
 * Describes a small font dialog as a constant table and registers it under a string name. A
 * visible set of controls makes up the chooser. A second, hidden set carries the ids of the
 * standard font dialog's remaining controls, so a lookup of one of those ids still finds a window.
 */
#include "Tessaloom/resources/FontChooserTemplate.h"

#include "platform/ui/FontDialog.h"
#include "platform/ui/Resource.h"

namespace
{
constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
constexpr DWORD hidden = WS_CHILD;
// CBS_SIMPLE keeps the list open below its edit field, so the 76 units of height in the items
// cover both parts at once, unlike a drop-down's.
constexpr DWORD list = WS_TABSTOP | WS_VSCROLL | CBS_SIMPLE | CBS_HASSTRINGS;

const SDialogItemTemplate font_chooser_items[] = {
    {stc1, WC_STATIC, 7, 7, 150, 9, visible, "&Font:"},
    {cmb1, WC_COMBOBOX, 7, 17, 150, 76, visible | list | CBS_SORT, nullptr},
    {stc3, WC_STATIC, 164, 7, 59, 9, visible, "&Size:"},
    {cmb3, WC_COMBOBOX, 164, 17, 59, 76, visible | list, nullptr},
    {IDC_FONT_CHOOSER_SAMPLE_GROUP, WC_BUTTON, 7, 97, 216, 48, visible | BS_GROUPBOX, "Sample"},
    {IDC_FONT_CHOOSER_SAMPLE, WC_STATIC, 13, 108, 204, 32, visible | SS_CENTER | SS_CENTERIMAGE, "AaBbYyZz 0123456789"},
    {IDC_FONT_CHOOSER_MONOSPACED, WC_STATIC, 7, 152, 100, 9, hidden, "MONOSPACED"},
    {IDOK, WC_BUTTON, 119, 150, 50, 14, visible | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 173, 150, 50, 14, visible | WS_TABSTOP, "Cancel"},
    // The font dialog's own controls that this chooser does not show.
    {stc7, WC_STATIC, 0, 0, 10, 9, hidden, "Sc&ript:"},
    {cmb5, WC_COMBOBOX, 0, 0, 10, 30, hidden | CBS_DROPDOWNLIST | CBS_HASSTRINGS, nullptr},
    {stc2, WC_STATIC, 0, 0, 10, 9, hidden, "Font st&yle:"},
    {cmb2, WC_COMBOBOX, 0, 0, 10, 30, hidden | list, nullptr},
    {grp2, WC_BUTTON, 0, 0, 10, 10, hidden | BS_GROUPBOX, nullptr},
    {stc5, WC_STATIC, 0, 0, 10, 9, hidden, "AaBbYyZz"},
    {psh3, WC_BUTTON, 0, 0, 10, 10, hidden, "&Apply"},
    {psh15, WC_BUTTON, 0, 0, 10, 10, hidden, "&Help"},
    {grp1, WC_BUTTON, 0, 0, 10, 10, hidden | BS_GROUPBOX, "Effects"},
    {chx1, WC_BUTTON, 0, 0, 10, 10, hidden | BS_AUTOCHECKBOX, "Stri&keout"},
    {chx2, WC_BUTTON, 0, 0, 10, 10, hidden | BS_AUTOCHECKBOX, "&Underline"},
    {stc4, WC_STATIC, 0, 0, 10, 9, hidden, "&Color:"},
    {cmb4, WC_COMBOBOX, 0, 0, 10, 30, hidden | CBS_DROPDOWNLIST | CBS_HASSTRINGS, nullptr},
};

// The id is 0 because this template goes by the name given to the registrar.
const SDialogTemplate font_chooser = {0, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 230, 170, "Font",
                                      8, "MS Shell Dlg", font_chooser_items, sizeof font_chooser_items / sizeof font_chooser_items[0]};
}  // namespace

void Register_font_chooser_template()
{
    // Built on the first call and skipped afterwards; it is handed the address of a table that
    // lives as long as the program.
    static const CResourceRegistrar registrar("", IDD_FONT_CHOOSER, &font_chooser);
}
