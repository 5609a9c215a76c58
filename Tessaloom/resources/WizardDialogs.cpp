#include "Tessaloom/resources/WizardDialogs.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"

namespace
{
constexpr WORD no_id = 0xFFFF;
constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
constexpr DWORD page_style = WS_CHILD | DS_CONTROL | DS_SETFONT;

// The layout follows the skin's backgrounds, drawn in pixels; with the 8-point template font
// a dialog unit is 1.5 pixels each way.
constexpr short px(int pixels) { return static_cast<short>((pixels * 2 + 1) / 3); }

// The pages share the content area below the tool band: the step bar lies on the band and
// must stay clickable above them. Only the welcome page starts visible.
constexpr int content_top = 108, content_width = 800, content_height = 464;

const SDialogItemTemplate main_items[] = {
    {IDC_STATIC_TITLE, WC_STATIC, px(48), px(16), px(360), px(18), visible | SS_LEFT, ""},
    {IDC_BUTTON_FILE, WC_BUTTON, px(20), px(64), px(42), px(28), visible, ""},
    {IDC_BUTTON_HELP, WC_BUTTON, px(66), px(64), px(42), px(28), visible, ""},
    {IDC_BUTTON_MINIMIZE, WC_BUTTON, px(708), px(10), px(36), px(28), visible, ""},
    {IDC_BUTTON_CLOSE, WC_BUTTON, px(746), px(10), px(36), px(28), visible, ""},
};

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

template <size_t N>
constexpr SDialogTemplate page(UINT id, short x, short y, short cx, short cy, const SDialogItemTemplate (&items)[N],
                               DWORD extra_style = 0)
{
    return {static_cast<WORD>(id), page_style | extra_style, x, y, cx, cy, "", 8, "MS Shell Dlg", items, N};
}

// The filter step holds only its preview photo list for now (in the preview card); the setup
// step is an empty page. Their other controls come with their steps.
const SDialogItemTemplate add_filter_items[] = {
    {IDC_COMBO_PREVIEW_PHOTOS, WC_COMBOBOX, px(436), px(408), px(316), px(200), visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, nullptr},
};
constexpr SDialogItemTemplate* no_items = nullptr;

const SDialogTemplate wizard_dialogs[] = {
    {static_cast<WORD>(IDD_ABOUTBOX), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
     0, 0, 210, 66, "About Tessaloom", 8, "MS Shell Dlg", about_items, sizeof about_items / sizeof about_items[0]},
    {static_cast<WORD>(IDD_PALLWORTH_DIALOG), WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 554, 281, "Tessaloom", 8,
     "MS Shell Dlg", main_items, sizeof main_items / sizeof main_items[0]},
    page(IDD_DIALOG_WELCOME, 0, px(content_top), px(content_width), px(content_height), welcome_items, WS_VISIBLE),
    page(IDD_DIALOG_STEP_ADD_FILE, 0, px(content_top), px(content_width), px(content_height), add_file_items),
    page(IDD_DIALOG_NAVIGATOR, px(navigator_left), px(navigator_top), px(516), px(60), navigator_items),
    page(IDD_DIALOG_ADD_FILTER, 0, px(content_top), px(content_width), px(content_height), add_filter_items),
    {static_cast<WORD>(IDD_DIALOG_SETUP), page_style, 0, px(content_top), px(content_width), px(content_height), "", 8,
     "MS Shell Dlg", no_items, 0},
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

const SMenuTemplate wizard_menus[] = {
    {static_cast<WORD>(IDR_MENU_MAIN), main_menu_items, sizeof main_menu_items / sizeof main_menu_items[0]},
};
}  // namespace

void Register_wizard_dialogs()
{
    static const CResourceRegistrar registrar("", wizard_dialogs, sizeof wizard_dialogs / sizeof wizard_dialogs[0],
                                              wizard_menus, sizeof wizard_menus / sizeof wizard_menus[0]);
    static const CResourceRegistrar icons("", wizard_icons, sizeof wizard_icons / sizeof wizard_icons[0]);
}
