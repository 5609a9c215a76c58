/*
 * Changes lightness first and gamma second, each from its own slider, and leaves the result in the
 * given image.
 */
#include "Tessaloom/imagefilters/FilterBrightness.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { lightness, gamma_correction };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_LIGHTNESS_SLIDER, "lightness", -100, 100, 0},
    {ESettingControl::slider, IDC_GAMMA_SLIDER, "gamma", -100, 100, 0},
};

const SSliderIds sliders[] = {
    {lightness, IDC_LIGHTNESS_VALUE, IDC_LIGHTNESS_MIN, IDC_LIGHTNESS_MAX},
    {gamma_correction, IDC_GAMMA_VALUE, IDC_GAMMA_MIN, IDC_GAMMA_MAX},
};

const SFilterText texts[] = {
    {IDC_LIGHTNESS_STATIC, "static_lightness"},
    {IDC_GAMMA_STATIC, "static_gamma"},
};
}  // namespace

CFilterBrightness::CFilterBrightness(CFilterType* type)
    : CFilter(type, IDD_FILTER_BRIGHTNESS, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterBrightness::Apply(Magick::Image& image)
{
    // The slider is an offset from 100 percent, the value that changes nothing: -30 gives 70.
    image.modulate(Get_setting(lightness) + 100, 100, 100);
    // Dividing by 100.0 keeps the fraction: 50 gives a gamma of 1.5, and 0 gives 1, which changes
    // nothing.
    image.gamma(Get_setting(gamma_correction) / 100.0 + 1);
}
