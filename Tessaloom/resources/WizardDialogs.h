// The main window, its pages, the About box and the main menu: template, menu, icon and
// control ids.
#pragma once

#include "platform/ui/WinUser.h"

// Numbers the dialog templates, the main menu, its commands, the icon and the child controls, so
// that resource registration and window code refer to them by the same constants. Template, menu
// and command ids are UINT, control ids are int. Control ids differ inside one group but repeat
// between groups: 1002 is a button on the welcome page, the step bar, the photo step and the
// filter step alike. A control id therefore means something only together with the window that
// owns the control. Register_wizard_dialogs() has to run before the templates and the menu can be
// found by these ids.
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_PALLWORTH_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;  // the application's icon
constexpr UINT IDR_MENU_MAIN = 129;
constexpr UINT IDD_DIALOG_WELCOME = 131;
constexpr UINT IDD_DIALOG_STEP_ADD_FILE = 133;
constexpr UINT IDD_DIALOG_NAVIGATOR = 135;
constexpr UINT IDD_DIALOG_ADD_FILTER = 138;
constexpr UINT IDD_DIALOG_SETUP = 148;
constexpr UINT IDD_DIALOG_PROCESS = 150;
constexpr UINT IDD_DIALOG_DOWNLOAD = 165;

// About box.
constexpr int IDC_STATIC_ABOUT_ICON = 1000;

// Main window.
constexpr int IDC_STATIC_TITLE = 1246;
constexpr int IDC_BUTTON_FILE = 1247;
constexpr int IDC_BUTTON_HELP = 1248;
constexpr int IDC_BUTTON_MINIMIZE = 1249;
constexpr int IDC_BUTTON_CLOSE = 1250;

// Main menu commands.
constexpr UINT ID_FILE_NEW = 57600;
// A menu command arrives in the 16-bit low word of WM_COMMAND's wParam, so these ids must stay
// below 65536 and be compared unsigned: 57600 read as a signed 16-bit value is -7936.
constexpr UINT ID_FILE_LOAD = 32777;
constexpr UINT ID_FILE_SAVE = 57603;
constexpr UINT ID_FILE_SAVE_AS = 57604;
constexpr UINT ID_FILE_EXIT = 32774;
constexpr UINT ID_HELP_CHECK_FOR_NEW_VERSION = 32782;
constexpr UINT ID_HELP_DOWNLOAD_PLUGIN = 32783;
constexpr UINT ID_HELP_ABOUT = 32771;

// Welcome page.
constexpr int IDC_BUTTON_START = 1001;
constexpr int IDC_BUTTON_LOAD_PROJECT = 1002;
constexpr int IDC_STATIC_START = 1245;
// 1246 is also the main window's title label, so a lookup that starts from the wrong parent can
// return a different control instead of failing.
constexpr int IDC_STATIC_LOAD_PROJECT = 1246;

// Step bar.
constexpr int IDC_BUTTON_NAV_ADD_PHOTOS = 1005;
// The add-photos button is 1005 while the three steps after it are 1002 to 1004, so numeric order
// is not step order and a step cannot be computed from its id by subtraction alone.
constexpr int IDC_BUTTON_NAV_ADD_FILTERS = 1002;
constexpr int IDC_BUTTON_NAV_SETUP = 1003;
constexpr int IDC_BUTTON_NAV_PROCESS = 1004;

// Photo step.
constexpr int IDC_LIST_PHOTOS = 1004;
constexpr int IDC_STATIC_PREVIEW = 1008;
constexpr int IDC_STATIC_GROUP_PHOTOS = 1152;
constexpr int IDC_BUTTON_ADD_PHOTOS = 1006;
constexpr int IDC_BUTTON_ADD_FOLDER = 1002;
constexpr int IDC_BUTTON_REMOVE = 1003;
constexpr int IDC_BUTTON_REMOVE_ALL = 1005;
constexpr int IDC_CHECK_SHOW_PREVIEW = 1007;

// Filter step.
constexpr int IDC_BUTTON_LOAD_PROFILE = 1002;
constexpr int IDC_LIST_FILTERS = 1004;
constexpr int IDC_CHECK_SHOW_FILTER_PREVIEW = 1007;
constexpr int IDC_STATIC_GROUP_PREVIEW = 1008;
constexpr int IDC_BUTTON_ADD_FILTER = 1009;
constexpr int IDC_BUTTON_EDIT_FILTER = 1010;
constexpr int IDC_BUTTON_REMOVE_FILTER = 1011;
constexpr int IDC_BUTTON_DUPLICATE_FILTER = 1012;
constexpr int IDC_BUTTON_MOVE_UP = 1013;
constexpr int IDC_BUTTON_MOVE_DOWN = 1014;
constexpr int IDC_BUTTON_PREVIOUS_PHOTO = 1015;
constexpr int IDC_BUTTON_NEXT_PHOTO = 1016;
constexpr int IDC_COMBO_PREVIEW_PHOTOS = 1021;
constexpr int IDC_TAB_PREVIEW = 1022;
constexpr int IDC_STATIC_ORIGINAL = 1041;
constexpr int IDC_STATIC_MODIFIED = 1042;
constexpr int IDC_BUTTON_SHOW_MODIFIED = 1046;
constexpr int IDC_BUTTON_SAVE_PROFILE = 1047;
constexpr int IDC_STATIC_GROUP_FILTERS = 1151;
constexpr int IDC_BUTTON_SHOW_ORIGINAL = 1252;

// Output setup step.
constexpr int IDC_CHECK_CHANGE_CASE = 1007;
constexpr int IDC_STATIC_NAME_PREVIEW = 1008;
constexpr int IDC_EDIT_NAME_LEFT = 1048;
constexpr int IDC_EDIT_NAME_MIDDLE = 1049;
constexpr int IDC_EDIT_NAME_RIGHT = 1050;
constexpr int IDC_EDIT_NAME_PREVIEW = 1051;
constexpr int IDC_COMBO_CASE = 1052;
constexpr int IDC_CHECK_LOWERCASE_EXTENSION = 1053;
constexpr int IDC_EDIT_NAME_SAMPLE = 1054;
constexpr int IDC_COMBO_OUTPUT_FORMAT = 1055;
// Each keyword button lies 8 above the edit field of its part: 1056 with 1048, 1057 with 1049,
// 1058 with 1050.
constexpr int IDC_BUTTON_KEYWORD_LEFT = 1056;
constexpr int IDC_BUTTON_KEYWORD_MIDDLE = 1057;
constexpr int IDC_BUTTON_KEYWORD_RIGHT = 1058;
constexpr int IDC_CHECK_OPEN_OUTPUT_FOLDER = 1059;
constexpr int IDC_CHECK_KEEP_DATES = 1060;
constexpr int IDC_CHECK_DELETE_SOURCE = 1061;
constexpr int IDC_CHECK_USE_SOURCE_FOLDER = 1062;
constexpr int IDC_EDIT_OUTPUT_FOLDER = 1063;
constexpr int IDC_BUTTON_SELECT_FOLDER = 1064;
constexpr int IDC_STATIC_GROUP_SETTINGS = 1093;
constexpr int IDC_STATIC_GROUP_NAMES = 1095;
constexpr int IDC_STATIC_GROUP_FOLDER = 1096;
constexpr int IDC_STATIC_GROUP_FORMAT = 1097;
constexpr int IDC_STATIC_OUTPUT_FOLDER = 1098;
constexpr int IDC_STATIC_OUTPUT_FORMAT = 1099;
constexpr int IDC_STATIC_NAME_SAMPLE = 1100;
constexpr int IDC_STATIC_NAME_LEFT = 1101;
constexpr int IDC_STATIC_NAME_MIDDLE = 1102;
constexpr int IDC_STATIC_NAME_RIGHT = 1103;

// Batch run.
constexpr int IDC_STATIC_PERCENT = 1086;
constexpr int IDC_PROGRESS_DOWNLOAD = 1119;
constexpr int IDC_PROGRESS_RUN = 1087;
constexpr int IDC_STATIC_ELAPSED = 1088;
constexpr int IDC_STATIC_COUNT = 1089;
constexpr int IDC_EDIT_RUN_LOG = 1090;

// Registers the templates and the menu with the executable's module; later calls do nothing.
void Register_wizard_dialogs();
