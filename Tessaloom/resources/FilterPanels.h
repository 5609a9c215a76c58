// What every filter panel template shares: where the panel sits inside the filter editor
// (the editor shows it without moving it, so the template's position is its place in the
// editor's settings card), its style, and the one call that registers all panel templates.
#pragma once

#include "platform/ui/Resource.h"

// Dialog units of the 8-point template font (1.5 pixels each way): the settings card of the
// editor's background spans pixels (24, 284)-(776, 520) under its title.
constexpr short Filter_panel_x = 24, Filter_panel_y = 211, Filter_panel_cx = 485, Filter_panel_cy = 132;
// A child without WS_VISIBLE: a panel starts hidden and parentless until the editor takes it.
constexpr DWORD Filter_panel_style = WS_CHILD | DS_CONTROL | DS_SETFONT;
// The one static of a kind without settings.
constexpr int IDC_STATIC_NO_SETTINGS = 1118;

template <size_t N>
constexpr SDialogTemplate Filter_panel(WORD id, const SDialogItemTemplate (&items)[N])
{
    return {id, Filter_panel_style, Filter_panel_x, Filter_panel_y, Filter_panel_cx, Filter_panel_cy,
            nullptr, 8, "MS Shell Dlg", items, N};
}

// Registers the panel templates of every filter kind with the executable's module; later
// calls do nothing.
void Register_filter_panels();

// Styles of the panels' controls.
constexpr DWORD Panel_visible = WS_CHILD | WS_VISIBLE;
constexpr DWORD Panel_caption = Panel_visible | SS_LEFT;
constexpr DWORD Panel_slider = Panel_visible | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS;
constexpr DWORD Panel_combo = Panel_visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | WS_GROUP;
constexpr DWORD Panel_check = Panel_visible | WS_TABSTOP | BS_AUTOCHECKBOX | WS_GROUP;
constexpr DWORD Panel_radio = Panel_visible | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr DWORD Panel_number = Panel_visible | WS_TABSTOP | WS_BORDER | ES_NUMBER | WS_GROUP;
constexpr DWORD Panel_spin = Panel_visible | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
// The colour button draws itself once it is bound.
constexpr DWORD Panel_colour = Panel_visible | WS_TABSTOP | BS_PUSHBUTTON;

// The items of a slider setting at row y: its caption, the slider, the value label beside it and
// the range labels under its ends, which carry their own texts.
#define FILTER_PANEL_SLIDER(caption_id, slider_id, value_id, minimum_id, maximum_id, y, minimum_text, maximum_text) \
    {caption_id, WC_STATIC, 12, (y), 90, 8, Panel_caption, nullptr},                                               \
        {slider_id, TRACKBAR_CLASS, 104, (y) - 4, 200, 16, Panel_slider, nullptr},                                  \
        {value_id, WC_STATIC, 312, (y), 30, 8, Panel_caption, nullptr},                                             \
        {minimum_id, WC_STATIC, 104, (y) + 14, 30, 8, Panel_caption, minimum_text},                                 \
        {maximum_id, WC_STATIC, 274, (y) + 14, 30, 8, Panel_visible | SS_RIGHT, maximum_text}

// The one centred static of a kind without settings.
#define FILTER_PANEL_NO_SETTINGS {IDC_STATIC_NO_SETTINGS, WC_STATIC, 12, 56, 461, 10, Panel_visible | SS_CENTER, nullptr}
