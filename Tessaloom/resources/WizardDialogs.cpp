/*
 * Describes the main window, its step pages, the About, progress and download boxes, the main menu
 * and the application icon as constant tables, and registers them in one call. Positions on the
 * skinned window are written in pixels of its background and turned into dialog units by px, while
 * the plain captioned boxes use dialog units directly. The pages are child dialogs placed over the
 * main window: the navigator lies on the tool band and the others share the content area below it.
 * The tables fix only the starting state, such as what is hidden or disabled; later changes belong
 * to the code that owns the windows.
 */
#include "Tessaloom/resources/WizardDialogs.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"

namespace
{
// For statics that code never looks up; several items may share it.
constexpr WORD no_id = 0xFFFF;
constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
// DS_CONTROL lets the Tab key move between a page's controls and those of its parent as if they
// were one dialog. WS_VISIBLE is left out, so a page stays hidden unless its template adds it.
constexpr DWORD page_style = WS_CHILD | DS_CONTROL | DS_SETFONT;

// The layout follows the skin's backgrounds, drawn in pixels; with the 8-point template font
// a dialog unit is 1.5 pixels each way.
constexpr short px(int pixels) { return static_cast<short>((pixels * 2 + 1) / 3); }

// The pages share the content area below the tool band: the step bar lies on the band and
// must stay clickable above them. Only the welcome page starts visible.
constexpr int content_top = 108, content_width = 800, content_height = 464;

// The main window has no system caption, so its title and its minimise and close buttons are
// controls of its own. None of the buttons is a tab stop. px rounds to the nearest unit: 28 pixels
// give (56 + 1) / 3 = 19 units, shown as 28.5 pixels, so a control may lie up to half a pixel off
// the drawn background.
const SDialogItemTemplate main_items[] = {
    {IDC_STATIC_TITLE, WC_STATIC, px(48), px(16), px(360), px(18), visible | SS_LEFT, ""},
    {IDC_BUTTON_FILE, WC_BUTTON, px(20), px(64), px(42), px(28), visible, ""},
    {IDC_BUTTON_HELP, WC_BUTTON, px(66), px(64), px(42), px(28), visible, ""},
    {IDC_BUTTON_MINIMIZE, WC_BUTTON, px(708), px(10), px(36), px(28), visible, ""},
    {IDC_BUTTON_CLOSE, WC_BUTTON, px(746), px(10), px(36), px(28), visible, ""},
};

// The icon static is owner-drawn and stays empty unless the parent paints it on WM_DRAWITEM; its
// 21 units are 31.5 pixels, about the size of a 32-pixel icon. The box's 210 by 66 units leave 14
// to the right of OK and 8 below it.
const SDialogItemTemplate about_items[] = {
    {IDC_STATIC_ABOUT_ICON, WC_STATIC, 14, 14, 21, 21, visible | SS_OWNERDRAW, nullptr},
    {no_id, WC_STATIC, 42, 14, 150, 8, visible | SS_LEFT, "Tessaloom, version 1.0"},
    {no_id, WC_STATIC, 42, 26, 150, 8, visible | SS_LEFT, "A batch photo processor"},
    {IDOK, WC_BUTTON, 146, 44, 50, 14, visible | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK"},
};

// Tiles at (200, 196) and (416, 196) of the main window, captions under them.
const SDialogItemTemplate welcome_items[] = {
    {IDC_BUTTON_START, WC_BUTTON, px(200), px(196 - content_top), px(184), px(156), visible | WS_TABSTOP, ""},
    {IDC_BUTTON_LOAD_PROJECT, WC_BUTTON, px(416), px(196 - content_top), px(184), px(156), visible | WS_TABSTOP, ""},
    {IDC_STATIC_START, WC_STATIC, px(200), px(364 - content_top), px(184), px(30), visible | SS_CENTER, ""},
    {IDC_STATIC_LOAD_PROJECT, WC_STATIC, px(416), px(364 - content_top), px(184), px(30), visible | SS_CENTER, ""},
};

// On the tool band: the page begins at (264, 48), its buttons at x 270, 402, 534, 666, y 58.
constexpr int navigator_left = 264, navigator_top = 48;
// Window coordinates minus the page's origin give page coordinates: the second button lies at 402
// - 264 = 138 pixels, or px(138) = 92 units. The first step's button starts enabled and the other
// three disabled, so the code must enable them as the steps become reachable. The page's bottom,
// px(48) + px(60) = 72 units, equals px(content_top), so it meets the content pages without
// covering them; keep that when moving either.
const SDialogItemTemplate navigator_items[] = {
    {IDC_BUTTON_NAV_ADD_PHOTOS, WC_BUTTON, px(270 - navigator_left), px(58 - navigator_top), px(104), px(40), visible | WS_TABSTOP, ""},
    {IDC_BUTTON_NAV_ADD_FILTERS, WC_BUTTON, px(402 - navigator_left), px(58 - navigator_top), px(104), px(40), visible | WS_TABSTOP | WS_DISABLED, ""},
    {IDC_BUTTON_NAV_SETUP, WC_BUTTON, px(534 - navigator_left), px(58 - navigator_top), px(104), px(40), visible | WS_TABSTOP | WS_DISABLED, ""},
    {IDC_BUTTON_NAV_PROCESS, WC_BUTTON, px(666 - navigator_left), px(58 - navigator_top), px(104), px(40), visible | WS_TABSTOP | WS_DISABLED, ""},
};

// Photo step, in the page's own coordinates: the list card (24, 12, 512, 440) with its
// label, the list and a row of buttons; the preview card (548, 12, 228, 440).
const SDialogItemTemplate add_file_items[] = {
    {IDC_STATIC_GROUP_PHOTOS, WC_STATIC, px(48), px(24), px(300), px(18), visible | SS_LEFT, ""},
    {IDC_LIST_PHOTOS, WC_LISTVIEW, px(36), px(50), px(488), px(352), visible | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, nullptr},
    {IDC_BUTTON_ADD_PHOTOS, WC_BUTTON, px(36), px(414), px(110), px(32), visible | WS_TABSTOP, ""},
    {IDC_BUTTON_ADD_FOLDER, WC_BUTTON, px(162), px(414), px(110), px(32), visible | WS_TABSTOP, ""},
    {IDC_BUTTON_REMOVE, WC_BUTTON, px(288), px(414), px(110), px(32), visible | WS_TABSTOP, ""},
    {IDC_BUTTON_REMOVE_ALL, WC_BUTTON, px(414), px(414), px(110), px(32), visible | WS_TABSTOP, ""},
    {IDC_CHECK_SHOW_PREVIEW, WC_BUTTON, px(564), px(24), px(196), px(18), visible | WS_TABSTOP | BS_AUTOCHECKBOX, ""},
    {IDC_STATIC_PREVIEW, WC_STATIC, px(560), px(50), px(204), px(396), visible | SS_OWNERDRAW, nullptr},
};

// Wraps an item table as a child page whose position is relative to the main window, in dialog
// units already converted by px. The item count comes from the array's type, and extra_style is
// added to the hidden default, as the welcome page does with WS_VISIBLE.
template <size_t N>
constexpr SDialogTemplate page(UINT id, short x, short y, short cx, short cy, const SDialogItemTemplate (&items)[N],
                               DWORD extra_style = 0)
{
    // The cast is required: braces reject the narrowing from UINT to WORD.
    return {static_cast<WORD>(id), page_style | extra_style, x, y, cx, cy, "", 8, "MS Shell Dlg", items, N};
}

// Filter step: the filter card (24, 12, 376, 440) and the preview card (412, 12, 364, 440).
constexpr DWORD push_style = visible | WS_TABSTOP;
// Some controls overlap on purpose of their starting state. The original and modified previews
// share one rectangle and just the original starts visible, so the code must hide one when it
// shows the other. The tab control starts hidden under the two show buttons. The list is in report
// view, which shows no rows until columns are inserted, and LVS_SHOWSELALWAYS keeps the selection
// visible while the focus is on a button beside it. The arrows around the photo combo start
// disabled.
const SDialogItemTemplate add_filter_items[] = {
    {IDC_STATIC_GROUP_FILTERS, WC_STATIC, px(48), px(24), px(300), px(18), visible | SS_LEFT, ""},
    {IDC_LIST_FILTERS, WC_LISTVIEW, px(36), px(50), px(300), px(290), visible | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, nullptr},
    {IDC_BUTTON_MOVE_UP, WC_BUTTON, px(350), px(50), px(32), px(32), push_style, ""},
    {IDC_BUTTON_MOVE_DOWN, WC_BUTTON, px(350), px(90), px(32), px(32), push_style, ""},
    {IDC_BUTTON_ADD_FILTER, WC_BUTTON, px(36), px(356), px(106), px(30), push_style, ""},
    {IDC_BUTTON_EDIT_FILTER, WC_BUTTON, px(150), px(356), px(106), px(30), push_style, ""},
    {IDC_BUTTON_REMOVE_FILTER, WC_BUTTON, px(264), px(356), px(106), px(30), push_style, ""},
    {IDC_BUTTON_DUPLICATE_FILTER, WC_BUTTON, px(36), px(398), px(106), px(30), push_style, ""},
    {IDC_BUTTON_SAVE_PROFILE, WC_BUTTON, px(150), px(398), px(106), px(30), push_style, ""},
    {IDC_BUTTON_LOAD_PROFILE, WC_BUTTON, px(264), px(398), px(106), px(30), push_style, ""},
    {IDC_STATIC_GROUP_PREVIEW, WC_STATIC, px(436), px(24), px(190), px(18), visible | SS_LEFT, ""},
    {IDC_CHECK_SHOW_FILTER_PREVIEW, WC_BUTTON, px(630), px(24), px(136), px(18), visible | WS_TABSTOP | BS_AUTOCHECKBOX, ""},
    {IDC_TAB_PREVIEW, WC_TABCONTROL, px(436), px(50), px(316), px(24), WS_CHILD | WS_TABSTOP, nullptr},
    {IDC_BUTTON_SHOW_ORIGINAL, WC_BUTTON, px(436), px(50), px(106), px(30), push_style, ""},
    {IDC_BUTTON_SHOW_MODIFIED, WC_BUTTON, px(550), px(50), px(106), px(30), push_style, ""},
    {IDC_STATIC_ORIGINAL, WC_STATIC, px(436), px(90), px(316), px(302), visible | SS_OWNERDRAW, nullptr},
    {IDC_STATIC_MODIFIED, WC_STATIC, px(436), px(90), px(316), px(302), WS_CHILD | SS_OWNERDRAW, nullptr},
    {IDC_BUTTON_PREVIOUS_PHOTO, WC_BUTTON, px(436), px(404), px(32), px(32), push_style | WS_DISABLED, ""},
    {IDC_COMBO_PREVIEW_PHOTOS, WC_COMBOBOX, px(476), px(408), px(236), px(200), visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, nullptr},
    {IDC_BUTTON_NEXT_PHOTO, WC_BUTTON, px(720), px(404), px(32), px(32), push_style | WS_DISABLED, ""},
};

// Output step, in the page's own coordinates: the names card (24, 12, 376, 440), options
// (412, 12, 364, 148), output folder (412, 172, 364, 140) and format (412, 324, 364, 128).
constexpr DWORD edit_style = visible | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// BS_AUTOCHECKBOX flips the box by itself on a click, so a handler reads the new state and must
// not toggle it again.
constexpr DWORD check_style = visible | WS_TABSTOP | BS_AUTOCHECKBOX;
// The four name edits at the top repeat every 56 pixels, at y 76, 132, 188 and 244, with the
// caption 20 pixels above. A keyword button is 26 pixels high beside a 24-pixel edit, so it starts
// one pixel higher, 131 against 132, to share its centre line. The sample and preview edits are
// read-only. The case combo starts disabled, as its check box starts clear, and CBS_SORT orders
// its entries by text, so an entry's index need not match the order in which it was added.
const SDialogItemTemplate setup_items[] = {
    {IDC_STATIC_GROUP_NAMES, WC_STATIC, px(48), px(24), px(300), px(18), visible | SS_LEFT, ""},
    {IDC_STATIC_NAME_SAMPLE, WC_STATIC, px(48), px(56), px(328), px(18), visible | SS_LEFT, ""},
    {IDC_EDIT_NAME_SAMPLE, WC_EDIT, px(48), px(76), px(328), px(24), edit_style | ES_READONLY, ""},
    {IDC_STATIC_NAME_LEFT, WC_STATIC, px(48), px(112), px(290), px(18), visible | SS_LEFT, ""},
    {IDC_EDIT_NAME_LEFT, WC_EDIT, px(48), px(132), px(290), px(24), edit_style, ""},
    {IDC_BUTTON_KEYWORD_LEFT, WC_BUTTON, px(350), px(131), px(26), px(26), visible | WS_TABSTOP, ""},
    {IDC_STATIC_NAME_MIDDLE, WC_STATIC, px(48), px(168), px(290), px(18), visible | SS_LEFT, ""},
    {IDC_EDIT_NAME_MIDDLE, WC_EDIT, px(48), px(188), px(290), px(24), edit_style, ""},
    {IDC_BUTTON_KEYWORD_MIDDLE, WC_BUTTON, px(350), px(187), px(26), px(26), visible | WS_TABSTOP, ""},
    {IDC_STATIC_NAME_RIGHT, WC_STATIC, px(48), px(224), px(290), px(18), visible | SS_LEFT, ""},
    {IDC_EDIT_NAME_RIGHT, WC_EDIT, px(48), px(244), px(290), px(24), edit_style, ""},
    {IDC_BUTTON_KEYWORD_RIGHT, WC_BUTTON, px(350), px(243), px(26), px(26), visible | WS_TABSTOP, ""},
    {IDC_CHECK_CHANGE_CASE, WC_BUTTON, px(48), px(286), px(156), px(20), check_style, ""},
    {IDC_COMBO_CASE, WC_COMBOBOX, px(212), px(284), px(164), px(120), visible | WS_TABSTOP | WS_DISABLED | CBS_DROPDOWNLIST | CBS_SORT, nullptr},
    {IDC_CHECK_LOWERCASE_EXTENSION, WC_BUTTON, px(48), px(318), px(328), px(20), check_style, ""},
    {IDC_STATIC_NAME_PREVIEW, WC_STATIC, px(48), px(352), px(328), px(18), visible | SS_LEFT, ""},
    {IDC_EDIT_NAME_PREVIEW, WC_EDIT, px(48), px(372), px(328), px(24), edit_style | ES_READONLY, ""},
    {IDC_STATIC_GROUP_SETTINGS, WC_STATIC, px(436), px(24), px(300), px(18), visible | SS_LEFT, ""},
    {IDC_CHECK_OPEN_OUTPUT_FOLDER, WC_BUTTON, px(436), px(52), px(328), px(20), check_style, ""},
    {IDC_CHECK_KEEP_DATES, WC_BUTTON, px(436), px(82), px(328), px(20), check_style, ""},
    {IDC_CHECK_DELETE_SOURCE, WC_BUTTON, px(436), px(112), px(328), px(20), check_style, ""},
    {IDC_STATIC_GROUP_FOLDER, WC_STATIC, px(436), px(184), px(300), px(18), visible | SS_LEFT, ""},
    {IDC_CHECK_USE_SOURCE_FOLDER, WC_BUTTON, px(436), px(210), px(328), px(20), check_style, ""},
    {IDC_STATIC_OUTPUT_FOLDER, WC_STATIC, px(436), px(238), px(328), px(18), visible | SS_LEFT, ""},
    {IDC_EDIT_OUTPUT_FOLDER, WC_EDIT, px(436), px(260), px(220), px(24), edit_style, ""},
    {IDC_BUTTON_SELECT_FOLDER, WC_BUTTON, px(668), px(258), px(98), px(28), visible | WS_TABSTOP, ""},
    {IDC_STATIC_GROUP_FORMAT, WC_STATIC, px(436), px(336), px(300), px(18), visible | SS_LEFT, ""},
    {IDC_STATIC_OUTPUT_FORMAT, WC_STATIC, px(436), px(366), px(328), px(18), visible | SS_LEFT, ""},
    {IDC_COMBO_OUTPUT_FORMAT, WC_COMBOBOX, px(436), px(388), px(328), px(200), visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, nullptr},
};

// The run's progress dialog: a plain captioned box; OK replaces Cancel when the run ends.
// The keyboard starts on the log, the first tab stop, not on Cancel: a stray Enter there
// goes to the hidden OK, which nothing presses, and leaves the run going.
const SDialogItemTemplate process_items[] = {
    {IDC_STATIC_ELAPSED, WC_STATIC, 7, 7, 150, 8, visible | SS_LEFT, ""},
    {IDC_STATIC_PERCENT, WC_STATIC, 209, 7, 100, 8, visible | SS_RIGHT, ""},
    {IDC_PROGRESS_RUN, PROGRESS_CLASS, 7, 19, 302, 12, visible | WS_BORDER, nullptr},
    {IDC_STATIC_COUNT, WC_STATIC, 7, 34, 302, 8, visible | SS_RIGHT, ""},
    {IDC_EDIT_RUN_LOG, WC_EDIT, 7, 46, 302, 76, visible | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, ""},
    {IDOK, WC_BUTTON, 259, 127, 50, 14, WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 259, 127, 50, 14, visible | WS_TABSTOP, "Cancel"},
};

// One download's progress: a plain captioned box with a Cancel button.
const SDialogItemTemplate download_items[] = {
    {IDC_PROGRESS_DOWNLOAD, PROGRESS_CLASS, 7, 7, 246, 12, visible | WS_BORDER, nullptr},
    {IDC_STATIC_PERCENT, WC_STATIC, 7, 25, 100, 8, visible | SS_LEFT, ""},
    {IDCANCEL, WC_BUTTON, 259, 7, 50, 14, visible | WS_TABSTOP, "Cancel"},
};

// The popups are written out because their styles differ from a page's. About, progress and
// download have a caption and are centred by DS_CENTER, which overrides their 0, 0 position; the
// main window has neither style and is visible as soon as it is created. The four content pages
// use the same rectangle, px(800) = 533 by px(464) = 309 units starting at 72, so showing one step
// means hiding the previous one. The progress box leaves 7 units around its button: 259 + 50 + 7 =
// 316 and 127 + 14 + 7 = 148.
const SDialogTemplate wizard_dialogs[] = {
    {static_cast<WORD>(IDD_ABOUTBOX), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
     0, 0, 210, 66, "About Tessaloom", 8, "MS Shell Dlg", about_items, sizeof about_items / sizeof about_items[0]},
    {static_cast<WORD>(IDD_PALLWORTH_DIALOG), WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 554, 281, "Tessaloom", 8,
     "MS Shell Dlg", main_items, sizeof main_items / sizeof main_items[0]},
    page(IDD_DIALOG_WELCOME, 0, px(content_top), px(content_width), px(content_height), welcome_items, WS_VISIBLE),
    page(IDD_DIALOG_STEP_ADD_FILE, 0, px(content_top), px(content_width), px(content_height), add_file_items),
    page(IDD_DIALOG_NAVIGATOR, px(navigator_left), px(navigator_top), px(516), px(60), navigator_items),
    page(IDD_DIALOG_ADD_FILTER, 0, px(content_top), px(content_width), px(content_height), add_filter_items),
    page(IDD_DIALOG_SETUP, 0, px(content_top), px(content_width), px(content_height), setup_items),
    {static_cast<WORD>(IDD_DIALOG_PROCESS), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
     0, 0, 316, 148, "", 8, "MS Shell Dlg", process_items, sizeof process_items / sizeof process_items[0]},
    {static_cast<WORD>(IDD_DIALOG_DOWNLOAD), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
     0, 0, 316, 46, "", 8, "MS Shell Dlg", download_items, sizeof download_items / sizeof download_items[0]},
};

// Texts are replaced from the language file when the main window opens.
const SMenuItemTemplate main_menu_items[] = {
    {MF_POPUP, 0, "File"},
    {MF_STRING, ID_FILE_NEW, "New"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, ID_FILE_LOAD, "Load"},
    {MF_STRING, ID_FILE_SAVE, "Save"},
    {MF_STRING, ID_FILE_SAVE_AS, "Save as"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, ID_FILE_EXIT, "Exit"},
    {MF_POPUP | MF_END, 0, "Help"},
    {MF_STRING, ID_HELP_CHECK_FOR_NEW_VERSION, "Check for new version"},
    {MF_STRING, ID_HELP_DOWNLOAD_PLUGIN, "Download plug-in"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, ID_HELP_ABOUT, "About Tessaloom..."},
};
// Drawn with the skin (Tessaloom/skin/tools/SkinPainter.cpp) and shipped beside it.
const SIconResource wizard_icons[] = {{static_cast<WORD>(IDR_MAINFRAME), nullptr, 0, "skin/icon.png"}};

// The menu's items form a tree written as a flat list. An MF_POPUP item opens a submenu made of
// the items after it, up to and including the one with MF_END; Exit closes File this way, and the
// next item is back on the menu bar. Help carries MF_END itself because it is the bar's last
// entry. When adding an item at the end of a level, move MF_END to it, or the tree is read
// wrongly.
const SMenuTemplate wizard_menus[] = {
    {static_cast<WORD>(IDR_MENU_MAIN), main_menu_items, sizeof main_menu_items / sizeof main_menu_items[0]},
};
}  // namespace

// Both registrars are function-local statics, constructed on the first call and skipped on later
// ones, so calling this again registers nothing twice.
void Register_wizard_dialogs()
{
    // Takes the dialogs and the menu together, each as an array with its element count.
    static const CResourceRegistrar registrar("", wizard_dialogs, sizeof wizard_dialogs / sizeof wizard_dialogs[0],
                                              wizard_menus, sizeof wizard_menus / sizeof wizard_menus[0]);
    // The icon's entry holds a file path in place of bytes in memory: its data pointer is null and
    // its size 0.
    static const CResourceRegistrar icons("", wizard_icons, sizeof wizard_icons / sizeof wizard_icons[0]);
}
