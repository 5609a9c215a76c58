/*
 * Turns the photo by a whole number of degrees held in the slider's setting. The buttons and the
 * slider both change that one setting, then refresh the label and report the change.
 * Get_output_size predicts the size of the turned photo without touching pixels.
 */
#include "Tessaloom/imagefilters/FilterRotate.h"

#include <Magick++/Image.h>

#include <cmath>
#include <utility>

#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
enum : size_t { degrees };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_ROTATE_SLIDER, "degrees", 0, 359, 0, 0, false},
};

const SFilterText texts[] = {
    {IDC_ROTATE_BUTTON_LEFT, "button_rotate_left"},
    {IDC_ROTATE_BUTTON_RIGHT, "button_rotate_right"},
    {IDC_ROTATE_STATIC_DEGREES, "static_degrees"},
};
}  // namespace

// The angle follows the slider only when it lets go of the mouse (the end of a drag, a click or
// a key press), not while it is dragged.
BEGIN_MESSAGE_MAP(CFilterRotate, CFilter)
    ON_BN_CLICKED(IDC_ROTATE_BUTTON_LEFT, On_rotate_left)
    ON_BN_CLICKED(IDC_ROTATE_BUTTON_RIGHT, On_rotate_right)
    AFX_MSG_ENTRY(WM_HSCROLL, 0, 0, 0, self_->On_scroll(LOWORD(wParam_)))
END_MESSAGE_MAP()

CFilterRotate::CFilterRotate(CFilterType* type) : CFilter(type, IDD_FILTER_ROTATE, Table(settings), Table(texts))
{
    Bind(IDC_ROTATE_BUTTON_LEFT, m_rotate_left);
    Bind(IDC_ROTATE_BUTTON_RIGHT, m_rotate_right);
    Bind(IDC_ROTATE_SLIDER, m_degrees);
    Bind(IDC_ROTATE_STATIC_VALUE, m_value);
    Bind(IDC_ROTATE_STATIC_MIN, m_minimum);
    Bind(IDC_ROTATE_STATIC_MAX, m_maximum);
    Create_panel();
    Skin_button(m_rotate_left, 8);
    Skin_button(m_rotate_right, 8);
    Skin_slider(m_degrees);
    Skin_range_label(m_minimum);
    Skin_range_label(m_maximum);
}

void CFilterRotate::Apply(Magick::Image& image)
{
    Own_pixels(image);
    image.rotate(Get_setting(degrees));
}

void CFilterRotate::Get_output_size(size_t& columns, size_t& rows)
{
    const int turn = Get_setting(degrees) % 360;
    // Quarter turns need no margin: 90 and 270 swap the sides, 0 and 180 keep them.
    if (turn % 90 == 0)
    {
        if (turn % 180 != 0)
            std::swap(columns, rows);
        return;
    }
    // The box around the turned photo; the library's shears add a few pixels to it.
    constexpr double pi = 3.14159265358979323846;
    // Absolute values keep both shares of the box positive past 90 degrees. At 30 degrees a 100 by
    // 50 photo needs 86.6 + 25 = 111.6 columns, rounded up to 112 and then 116 with the margin;
    // its rows come to 98.
    const double angle = turn * pi / 180, cosine = std::fabs(std::cos(angle)), sine = std::fabs(std::sin(angle));
    const double width = static_cast<double>(columns), height = static_cast<double>(rows);
    const size_t turned_columns = static_cast<size_t>(std::ceil(width * cosine + height * sine)) + 4;
    rows = static_cast<size_t>(std::ceil(width * sine + height * cosine)) + 4;
    columns = turned_columns;
}

void CFilterRotate::Update_labels()
{
    char text[16];
    Format_label_text(text, "%d", Get_setting(degrees));
    m_value.SetWindowTextA(text);
}

// Wraps below 0 to stay within the slider's 0 to 359: 30 becomes 300.
void CFilterRotate::On_rotate_left()
{
    const int position = Get_setting(degrees);
    Set_setting(degrees, position - 90 < 0 ? position + 270 : position - 90);
    Update_labels();
    On_setting_changed();
}

// Wraps at 360, so 300 becomes 30 and 270 becomes 0.
void CFilterRotate::On_rotate_right()
{
    const int position = Get_setting(degrees);
    Set_setting(degrees, position + 90 >= 360 ? position - 270 : position + 90);
    Update_labels();
    On_setting_changed();
}

void CFilterRotate::On_scroll(UINT code)
{
    // The label waits for the end of the drag as well, so it shows the angle last reported.
    if (code != TB_ENDTRACK)
        return;
    Update_labels();
    On_setting_changed();
}
