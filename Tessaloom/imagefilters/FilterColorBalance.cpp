/*
 * Shifts the colour cast of a photo by giving each channel its own gamma, read from three sliders
 * and applied in one library call.
 */
#include "Tessaloom/imagefilters/FilterColorBalance.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { red, green, blue };

// The ranges are lopsided because 0 stands for a gamma of 1, with ten steps below it and ninety
// above.
const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_RED_SLIDER, "red", -10, 90, 0},
    {ESettingControl::slider, IDC_GREEN_SLIDER, "green", -10, 90, 0},
    {ESettingControl::slider, IDC_BLUE_SLIDER, "blue", -10, 90, 0},
};

const SSliderIds sliders[] = {
    {red, IDC_RED_VALUE, IDC_RED_MIN, IDC_RED_MAX},
    {green, IDC_GREEN_VALUE, IDC_GREEN_MIN, IDC_GREEN_MAX},
    {blue, IDC_BLUE_VALUE, IDC_BLUE_MIN, IDC_BLUE_MAX},
};

const SFilterText texts[] = {
    {IDC_RED_STATIC, "static_red"},
    {IDC_GREEN_STATIC, "static_green"},
    {IDC_BLUE_STATIC, "static_blue"},
};
}  // namespace

CFilterColorBalance::CFilterColorBalance(CFilterType* type)
    : CFilter(type, IDD_FILTER_COLOR_BALANCE, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterColorBalance::Apply(Magick::Image& image)
{
    // A step is a tenth: 5 gives a gamma of 1.5, which lightens that channel's midtones, and -5
    // gives 0.5, which darkens them.
    image.gamma(Get_setting(red) / 10.0 + 1, Get_setting(green) / 10.0 + 1, Get_setting(blue) / 10.0 + 1);
}
