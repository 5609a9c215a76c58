/*
 * Changes a photo's hue, saturation and lightness in one library call, with three sliders centred
 * on 0 for no change.
 */
#include "Tessaloom/imagefilters/FilterHueSaturation.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { hue, saturation, lightness };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_HUE_SLIDER, "hue", -100, 100, 0},
    {ESettingControl::slider, IDC_SATURATION_SLIDER, "saturation", -100, 100, 0},
    {ESettingControl::slider, IDC_LIGHTNESS_SLIDER, "lightness", -100, 100, 0},
};

const SSliderIds sliders[] = {
    {hue, IDC_HUE_VALUE, IDC_HUE_MIN, IDC_HUE_MAX},
    {saturation, IDC_SATURATION_VALUE, IDC_SATURATION_MIN, IDC_SATURATION_MAX},
    {lightness, IDC_LIGHTNESS_VALUE, IDC_LIGHTNESS_MIN, IDC_LIGHTNESS_MAX},
};

const SFilterText texts[] = {
    {IDC_HUE_STATIC, "static_hue"},
    {IDC_SATURATION_STATIC, "static_saturation"},
    {IDC_LIGHTNESS_STATIC, "static_lightness"},
};
}  // namespace

CFilterHueSaturation::CFilterHueSaturation(CFilterType* type)
    : CFilter(type, IDD_FILTER_HUE_SATURATION, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterHueSaturation::Apply(Magick::Image& image)
{
    // The library expects percentages in the order brightness, saturation, hue, which is the
    // reverse of the panel's, and takes 100 as unchanged. Adding 100 moves the sliders' range to 0
    // to 200: a saturation of -30 becomes 70 percent, and three zeros leave the photo as it is.
    image.modulate(Get_setting(lightness) + 100, Get_setting(saturation) + 100, Get_setting(hue) + 100);
}
