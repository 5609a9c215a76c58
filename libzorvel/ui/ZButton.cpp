/*
 * Paints a push button through the visual style at the widget's own offset from the given origin,
 * then lays its caption over it in one centred line.
 */
#include "libzorvel/ui/ZButton.h"

#include "platform/ui/Theme.h"

namespace
{
constexpr unsigned int button_width = 80, button_height = 25;
}

CZButton::CZButton() { Set_size(button_width, button_height); }

CZButton::~CZButton() = default;

void CZButton::Draw(HDC dc, int x_origin, int y_origin)
{
    // The widget has no window, so the top parent's is used to open the theme.
    HTHEME theme = OpenThemeData(Get_top_hwnd(), L"ButtonStyle;Button");
    RECT r;
    r.left = Get_x() + x_origin;
    r.top = Get_y() + y_origin;
    r.right = r.left + static_cast<LONG>(Get_width());
    r.bottom = r.top + static_cast<LONG>(Get_height());
    DrawThemeBackground(theme, dc, BP_PUSHBUTTON, PBS_DEFAULTED, &r, nullptr);
    DrawTextA(dc, m_caption.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    CloseThemeData(theme);
}
