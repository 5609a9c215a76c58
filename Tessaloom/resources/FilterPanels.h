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
