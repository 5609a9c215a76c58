// The panels of the geometry filters: template and control ids.
#pragma once

#include "platform/ui/WinUser.h"

// Filter_panel takes the id as a WORD, so these must stay within 16 bits. They identify templates
// within a module and must differ from the other numeric dialog ids registered there.
constexpr UINT IDD_FILTER_AUTO_ROTATE = 178;
constexpr UINT IDD_FILTER_CROP = 183;
constexpr UINT IDD_FILTER_FLIP = 184;
constexpr UINT IDD_FILTER_RESIZE = 185;
constexpr UINT IDD_FILTER_RESIZE_ADVANCED = 186;
constexpr UINT IDD_FILTER_ROLL = 187;
constexpr UINT IDD_FILTER_ROTATE = 188;
constexpr UINT IDD_FILTER_THUMBNAIL = 189;

// Shared by several panels.
constexpr int IDC_STATIC_ORIGINAL_SIZE = 1185;
constexpr int IDC_STATIC_SIZE = 1186;
// The two units form one radio group in both the crop and the roll panel.
constexpr int IDC_RADIO_PIXELS = 1187;
constexpr int IDC_RADIO_PERCENTS = 1188;
// The width and height captions appear in the resize, crop and thumbnail panels.
constexpr int IDC_STATIC_WIDTH = 1191;
constexpr int IDC_STATIC_HEIGHT = 1192;
// Control ids need to be unique within one panel, not across panels: 1007 is this box in both
// resize panels and the vertical check in the flip panel.
constexpr int IDC_CHECK_MAINTAIN_RATIO = 1007;

// Resize.
constexpr int IDC_RESIZE_STATIC_RESIZE_BY = 1193;
constexpr int IDC_RESIZE_COMBO_RESIZE_BY = 1194;
constexpr int IDC_RESIZE_STATIC_DIMENSIONS = 1176;
constexpr int IDC_RESIZE_COMBO_DIMENSIONS = 1056;
constexpr int IDC_RESIZE_EDIT_WIDTH = 1196;
constexpr int IDC_RESIZE_SPIN_WIDTH = 1197;
constexpr int IDC_RESIZE_EDIT_HEIGHT = 1195;
// Also the crop panel's top spin.
constexpr int IDC_RESIZE_SPIN_HEIGHT = 1038;

// Resize advanced.
constexpr int IDC_ADVANCED_STATIC_IMAGE_SIZE = 1200;
constexpr int IDC_ADVANCED_STATIC_DOCUMENT_SIZE = 1203;
constexpr int IDC_ADVANCED_STATIC_DPI = 1208;
constexpr int IDC_ADVANCED_EDIT_WIDTH = 1198;
constexpr int IDC_ADVANCED_SPIN_WIDTH = 1199;
constexpr int IDC_ADVANCED_EDIT_HEIGHT = 1201;
constexpr int IDC_ADVANCED_SPIN_HEIGHT = 1202;
constexpr int IDC_ADVANCED_EDIT_DOCUMENT_WIDTH = 1204;
constexpr int IDC_ADVANCED_EDIT_DOCUMENT_HEIGHT = 1206;
constexpr int IDC_ADVANCED_EDIT_DPI_X = 1209;
constexpr int IDC_ADVANCED_SPIN_DPI_X = 1210;
constexpr int IDC_ADVANCED_EDIT_DPI_Y = 1211;
// Also the thumbnail panel's heading, so a handler must know which panel sent the id.
constexpr int IDC_ADVANCED_SPIN_DPI_Y = 1212;
constexpr int IDC_ADVANCED_CHECK_UNIFORM_DPI = 1008;

// Thumbnail.
constexpr int IDC_THUMBNAIL_STATIC_THUMBNAIL = 1212;
constexpr int IDC_THUMBNAIL_STATIC_METHOD = 1213;
// 1193 to 1196 mean width edit, width spin, height edit and height spin here and in the crop
// panel, but in the resize panel 1193 is a caption and 1194 a combo.
constexpr int IDC_THUMBNAIL_EDIT_WIDTH = 1193;
constexpr int IDC_THUMBNAIL_SPIN_WIDTH = 1194;
constexpr int IDC_THUMBNAIL_EDIT_HEIGHT = 1195;
constexpr int IDC_THUMBNAIL_SPIN_HEIGHT = 1196;
constexpr int IDC_THUMBNAIL_COMBO_METHOD = 1055;

// Crop.
constexpr int IDC_CROP_STATIC_LEFT = 1101;
constexpr int IDC_CROP_STATIC_TOP = 1106;
constexpr int IDC_CROP_EDIT_LEFT = 1035;
constexpr int IDC_CROP_SPIN_LEFT = 1036;
constexpr int IDC_CROP_EDIT_TOP = 1037;
constexpr int IDC_CROP_SPIN_TOP = 1038;
constexpr int IDC_CROP_EDIT_WIDTH = 1193;
constexpr int IDC_CROP_SPIN_WIDTH = 1194;
constexpr int IDC_CROP_EDIT_HEIGHT = 1195;
constexpr int IDC_CROP_SPIN_HEIGHT = 1196;

// Roll.
constexpr int IDC_ROLL_STATIC_COLUMNS = 1201;
constexpr int IDC_ROLL_STATIC_ROWS = 1204;
constexpr int IDC_ROLL_EDIT_COLUMNS = 1202;
constexpr int IDC_ROLL_SPIN_COLUMNS = 1203;
constexpr int IDC_ROLL_EDIT_ROWS = 1205;
constexpr int IDC_ROLL_SPIN_ROWS = 1206;

// Rotate.
constexpr int IDC_ROTATE_BUTTON_LEFT = 1207;
constexpr int IDC_ROTATE_BUTTON_RIGHT = 1208;
constexpr int IDC_ROTATE_STATIC_DEGREES = 1209;
constexpr int IDC_ROTATE_SLIDER = 1210;
constexpr int IDC_ROTATE_STATIC_VALUE = 1211;
constexpr int IDC_ROTATE_STATIC_MIN = 1287;
constexpr int IDC_ROTATE_STATIC_MAX = 1288;

// Flip.
constexpr int IDC_FLIP_CHECK_VERTICALLY = 1007;
constexpr int IDC_FLIP_CHECK_HORIZONTALLY = 1008;

// Registers the panel templates listed above with one registrar; later calls do nothing.
void Register_geometry_panels();
