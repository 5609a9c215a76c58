/*
 * Describes the settings dialogs of three file name keywords as constant item tables and registers
 * them together. The dialog helper wraps each table with the common style and font, and the
 * registrar receives the finished array on the first call. Reading and checking what the user
 * enters is left to the code that opens the dialogs.
 */
#include "Tessaloom/resources/KeywordDialogs.h"

#include "platform/ui/Resource.h"

namespace
{
constexpr WORD no_id = 0xFFFF;
constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
// DS_CENTER places the dialog itself, so the 0, 0 position in the templates has no effect.
constexpr DWORD dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
// The first radio of a set adds WS_GROUP, and the next control with WS_GROUP ends the set; in the
// counter that is the digits edit, which starts disabled beside "Specify".
constexpr DWORD radio = visible | WS_TABSTOP | BS_AUTORADIOBUTTON;
// UDS_AUTOBUDDY takes the control created just before as buddy, so a spin must directly follow its
// edit.
constexpr DWORD spin = visible | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;

// The counter's texts are fixed English; the date and time dialogs take theirs from the
// language file when they open.
const SDialogItemTemplate counter_items[] = {
    {no_id, WC_BUTTON, 7, 7, 236, 118, visible | BS_GROUPBOX, "Settings"},
    {no_id, WC_STATIC, 16, 20, 220, 8, visible | SS_LEFT, "Select or specify the number of digits for the counter"},
    {IDC_RADIO_DIGITS_1, WC_BUTTON, 24, 34, 110, 10, radio | WS_GROUP, "1 digit (eg. 1, 12)"},
    {IDC_RADIO_DIGITS_2, WC_BUTTON, 24, 47, 110, 10, radio, "2 digits (eg. 01, 12)"},
    {IDC_RADIO_DIGITS_3, WC_BUTTON, 24, 60, 110, 10, radio, "3 digits (eg. 001, 012)"},
    {IDC_RADIO_DIGITS_SPECIFY, WC_BUTTON, 24, 73, 50, 10, radio, "Specify"},
    {IDC_EDIT_DIGITS, WC_EDIT, 78, 71, 40, 14, visible | WS_DISABLED | WS_TABSTOP | WS_BORDER | WS_GROUP | ES_NUMBER, "4"},
    {IDC_SPIN_DIGITS, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {no_id, WC_STATIC, 16, 92, 220, 8, visible | SS_LEFT, "Specify the start value for the counter (default is 1)"},
    {IDC_EDIT_START_VALUE, WC_EDIT, 24, 104, 70, 14, visible | WS_TABSTOP | WS_BORDER | WS_GROUP | ES_NUMBER, "1"},
    {IDC_SPIN_START_VALUE, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDOK, WC_BUTTON, 139, 132, 50, 14, visible | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 193, 132, 50, 14, visible | WS_TABSTOP, "Cancel"},
};

// The combo's 120 units of height include its dropped list, so they may exceed the dialog's bottom
// edge.
const SDialogItemTemplate date_items[] = {
    {IDC_GROUP_SETTINGS, WC_BUTTON, 7, 7, 196, 86, visible | BS_GROUPBOX, "Settings"},
    {IDC_STATIC_TEXT1, WC_STATIC, 16, 20, 180, 8, visible | SS_LEFT, "Which date to use:"},
    {IDC_RADIO_ORIGINAL_DATE, WC_BUTTON, 24, 32, 170, 10, radio | WS_GROUP, "Date of the photo file"},
    {IDC_RADIO_CURRENT_DATE, WC_BUTTON, 24, 45, 170, 10, radio, "Date of processing"},
    {IDC_STATIC_TEXT2, WC_STATIC, 16, 62, 180, 8, visible | SS_LEFT, "Date format:"},
    {IDC_COMBO_DATE_FORMAT, WC_COMBOBOX, 24, 73, 100, 120, visible | WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, nullptr},
    {IDOK, WC_BUTTON, 99, 100, 50, 14, visible | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 153, 100, 50, 14, visible | WS_TABSTOP, "Cancel"},
};

// The date dialog without its format row: the group box, the buttons and the dialog itself each
// lose 26 units, as in 121 - 26 = 95.
const SDialogItemTemplate time_items[] = {
    {IDC_GROUP_SETTINGS, WC_BUTTON, 7, 7, 196, 60, visible | BS_GROUPBOX, "Settings"},
    {IDC_STATIC_TEXT1, WC_STATIC, 16, 20, 180, 8, visible | SS_LEFT, "Which time to use:"},
    {IDC_RADIO_ORIGINAL_TIME, WC_BUTTON, 24, 32, 170, 10, radio | WS_GROUP, "Time of the photo file"},
    {IDC_RADIO_CURRENT_TIME, WC_BUTTON, 24, 45, 170, 10, radio, "Time of processing"},
    {IDOK, WC_BUTTON, 99, 74, 50, 14, visible | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 153, 74, 50, 14, visible | WS_TABSTOP, "Cancel"},
};

// The size passed in leaves a margin of 7 units: the counter's group box ends at 7 + 236 = 243 of
// 250, its buttons at 132 + 14 = 146 of 153.
template <size_t N>
constexpr SDialogTemplate dialog(UINT id, short cx, short cy, const char* caption, const SDialogItemTemplate (&items)[N])
{
    // The cast is needed because braces reject the narrowing from UINT to WORD.
    return {static_cast<WORD>(id), dialog_style, 0, 0, cx, cy, caption, 8, "MS Shell Dlg", items, N};
}

const SDialogTemplate keyword_dialogs[] = {
    dialog(IDD_ESCAPER_COUNTER, 250, 153, "Counter", counter_items),
    dialog(IDD_ESCAPER_DATE, 210, 121, "Date", date_items),
    dialog(IDD_ESCAPER_TIME, 210, 95, "Time", time_items),
};
}  // namespace

void Register_keyword_dialogs()
{
    // Constructed on the first call only, so the dialogs are registered once.
    static const CResourceRegistrar registrar("", keyword_dialogs, sizeof keyword_dialogs / sizeof keyword_dialogs[0]);
}
