// The panels of the annotation filters (comment, date, text and picture watermarks) and of
// the red-eye filter: template and control ids.
#pragma once

#include "platform/ui/WinUser.h"

// The chooser and the editor register their templates, 140 and 143, with the same module, so a new
// template id must avoid these too.
constexpr UINT IDD_FILTER_COMMENT = 139;
constexpr UINT IDD_FILTER_DATE = 162;
constexpr UINT IDD_FILTER_WATERMARK_TEXT = 172;
constexpr UINT IDD_FILTER_RED_EYE = 176;
constexpr UINT IDD_FILTER_WATERMARK_IMAGE = 181;

// Shared by several panels.
constexpr int IDC_STATIC_TEXT = 1104;
constexpr int IDC_EDIT_TEXT = 1027;
constexpr int IDC_STATIC_PLACEMENT = 1105;
constexpr int IDC_COMBO_PLACEMENT = 1032;
constexpr int IDC_COLOR_BUTTON = 1030;
constexpr int IDC_STATIC_TRANSPARENCY = 1108;
// The list in the comment and date panels; the watermark panels have IDC_EDIT_TRANSPARENCY and its
// spin control instead.
constexpr int IDC_COMBO_TRANSPARENCY = 1039;
constexpr int IDC_BUTTON_FONT = 1115;
constexpr int IDC_STATIC_DELTA_X = 1155;
constexpr int IDC_EDIT_DELTA_X = 1156;
constexpr int IDC_SPIN_DELTA_X = 1157;
constexpr int IDC_STATIC_DELTA_Y = 1158;
constexpr int IDC_EDIT_DELTA_Y = 1159;
constexpr int IDC_SPIN_DELTA_Y = 1160;
constexpr int IDC_EDIT_ROTATION = 1161;
constexpr int IDC_STATIC_ROTATION = 1162;
constexpr int IDC_SPIN_ROTATION = 1163;
constexpr int IDC_EDIT_TRANSPARENCY = 1165;
constexpr int IDC_SPIN_TRANSPARENCY = 1166;

// Comment.
constexpr int IDC_COMMENT_BUTTON_KEYWORD = 1040;
// The comment panel's font button has an id of its own, apart from the shared IDC_BUTTON_FONT, so
// a handler has to know both.
constexpr int IDC_COMMENT_BUTTON_FONT = 1028;
constexpr int IDC_COMMENT_STATIC_COLOR = 1107;
constexpr int IDC_COMMENT_STATIC_LEFT = 1101;
constexpr int IDC_COMMENT_EDIT_LEFT = 1035;
constexpr int IDC_COMMENT_SPIN_LEFT = 1036;
constexpr int IDC_COMMENT_STATIC_TOP = 1106;
constexpr int IDC_COMMENT_EDIT_TOP = 1037;
constexpr int IDC_COMMENT_SPIN_TOP = 1038;
constexpr int IDC_COMMENT_COMBO_ALIGN = 1055;

// Date.
constexpr int IDC_DATE_STATIC_SHOW = 1109;
// Same number as IDC_COMMENT_COMBO_ALIGN. That works because the two are in different dialogs; do
// not place both in one panel.
constexpr int IDC_DATE_COMBO_SHOW = 1055;
constexpr int IDC_DATE_STATIC_DATE_FORMAT = 1111;
constexpr int IDC_DATE_COMBO_DATE_FORMAT = 1112;
constexpr int IDC_DATE_STATIC_TIME_FORMAT = 1113;
constexpr int IDC_DATE_COMBO_TIME_FORMAT = 1114;

// Text watermark.
constexpr int IDC_WATERMARK_BUTTON_KEYWORD = 1154;

// Picture watermark.
constexpr int IDC_WATERMARK_STATIC_IMAGE_PATH = 1182;
constexpr int IDC_WATERMARK_EDIT_IMAGE_PATH = 1183;
constexpr int IDC_WATERMARK_BUTTON_BROWSE = 1184;
constexpr int IDC_WATERMARK_STATIC_SCALE = 1164;
constexpr int IDC_WATERMARK_EDIT_SCALE = 1167;
constexpr int IDC_WATERMARK_SPIN_SCALE = 1168;

// Red-eye.
constexpr int IDC_RED_EYE_STATIC_THRESHOLD = 1167;
constexpr int IDC_RED_EYE_SLIDER_THRESHOLD = 1168;
constexpr int IDC_RED_EYE_STATIC_VALUE = 1169;
constexpr int IDC_RED_EYE_STATIC_MIN = 1285;
constexpr int IDC_RED_EYE_STATIC_MAX = 1286;
constexpr int IDC_RED_EYE_REGIONS = 1303;
// Equals the editor's IDC_STATIC_DESCRIPTION. The panel is a dialog of its own, so this control is
// found through the panel, not through the editor's window.
constexpr int IDC_RED_EYE_STATIC_USAGE = 1023;
constexpr int IDC_RED_EYE_BUTTON_CLEAR = 1046;

// Registers the five templates with the executable's module; later calls do nothing.
void Register_annotation_panels();
