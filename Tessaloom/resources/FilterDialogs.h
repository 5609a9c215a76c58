// The filter chooser and the filter editor: template and control ids.
#pragma once

#include "platform/ui/WinUser.h"

constexpr UINT IDD_CREATE_FILTER = 140;
constexpr UINT IDD_EDIT_FILTER = 143;

// Both.
constexpr int IDC_BUTTON_CLOSE = 1250;
constexpr int IDC_STATIC_TITLE = 1246;

// Chooser.
constexpr int IDC_TREE_GROUPS = 1016;
constexpr int IDC_LIST_FILTERS = 1018;
constexpr int IDC_BUTTON_ADD = 1019;
constexpr int IDC_BUTTON_CANCEL_CREATE = 1017;

// Editor.
constexpr int IDC_CHECK_SHOW_PREVIEW = 1007;
constexpr int IDC_STATIC_DESCRIPTION = 1023;
constexpr int IDC_STATIC_ORIGINAL = 1024;
constexpr int IDC_STATIC_MODIFIED = 1025;
constexpr int IDC_BUTTON_RESET = 1026;
constexpr int IDC_PICTURE_ORIGINAL = 1041;
constexpr int IDC_PICTURE_MODIFIED = 1042;
constexpr int IDC_GROUP_FILTER_SETTINGS = 1093;

// Registers both templates with the executable's module; later calls do nothing.
void Register_filter_dialogs();
