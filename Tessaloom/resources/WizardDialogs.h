// The main window, its pages, the About box and the main menu: template, menu, icon and
// control ids.
#pragma once

#include "platform/ui/WinUser.h"

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_PALLWORTH_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;  // the application's icon
constexpr UINT IDR_MENU_MAIN = 129;
constexpr UINT IDD_DIALOG_WELCOME = 131;
constexpr UINT IDD_DIALOG_STEP_ADD_FILE = 133;
constexpr UINT IDD_DIALOG_NAVIGATOR = 135;
constexpr UINT IDD_DIALOG_ADD_FILTER = 138;
constexpr UINT IDD_DIALOG_SETUP = 148;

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
constexpr int IDC_STATIC_LOAD_PROJECT = 1246;

// Step bar.
constexpr int IDC_BUTTON_NAV_ADD_PHOTOS = 1005;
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
constexpr int IDC_COMBO_PREVIEW_PHOTOS = 1021;

// Registers the templates and the menu with the executable's module; later calls do nothing.
void Register_wizard_dialogs();
