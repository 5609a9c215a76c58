// The settings dialogs of the counter, date and time keywords: template and control ids.
#pragma once

#include "platform/ui/WinUser.h"

constexpr UINT IDD_ESCAPER_COUNTER = 153;
constexpr UINT IDD_ESCAPER_DATE = 158;
constexpr UINT IDD_ESCAPER_TIME = 160;

// Counter.
constexpr int IDC_RADIO_DIGITS_1 = 1066;
constexpr int IDC_RADIO_DIGITS_2 = 1067;
constexpr int IDC_RADIO_DIGITS_3 = 1068;
constexpr int IDC_RADIO_DIGITS_SPECIFY = 1069;
constexpr int IDC_EDIT_DIGITS = 1070;
constexpr int IDC_SPIN_DIGITS = 1071;
constexpr int IDC_EDIT_START_VALUE = 1072;
constexpr int IDC_SPIN_START_VALUE = 1073;

// Date and time.
constexpr int IDC_COMBO_DATE_FORMAT = 1055;
constexpr int IDC_STATIC_TEXT1 = 1072;
constexpr int IDC_STATIC_TEXT2 = 1073;
constexpr int IDC_RADIO_ORIGINAL_DATE = 1091;
constexpr int IDC_RADIO_CURRENT_DATE = 1092;
constexpr int IDC_GROUP_SETTINGS = 1093;
constexpr int IDC_RADIO_ORIGINAL_TIME = 1094;
constexpr int IDC_RADIO_CURRENT_TIME = 1095;

// Registers the three templates with the executable's module; later calls do nothing.
void Register_keyword_dialogs();
