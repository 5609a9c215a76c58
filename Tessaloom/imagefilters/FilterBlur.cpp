/*
 * Blurs a photo in place by an amount read from the panel's one slider.
 */
#include "Tessaloom/imagefilters/FilterBlur.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { value };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_VALUE_SLIDER, "value", 0, 100, 0, 0, false},
};

const SSliderIds sliders[] = {
    {value, IDC_VALUE_VALUE, IDC_VALUE_MIN, IDC_VALUE_MAX},
};

const SFilterText texts[] = {
    {IDC_VALUE_STATIC, "static_value"},
};
}  // namespace

CFilterBlur::CFilterBlur(CFilterType* type) : CFilter(type, IDD_FILTER_BLUR, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterBlur::Apply(Magick::Image& image)
{
    // A radius of 0 lets the library choose one to suit sigma; a slider value of 30 gives a sigma
    // of 1.5.
    image.blur(0.0, Get_setting(value) / 20.0);
}
