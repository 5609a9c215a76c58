/*
 * Sets up a panel of three sliders from static tables and turns their whole-number positions into
 * the fractional arguments of an unsharp mask. The constructor ties the sliders to their rows
 * before it creates the panel, and Apply reads the same rows.
 */
#include "Tessaloom/imagefilters/FilterSharpenAdvanced.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
// These number the rows of settings, and sliders refers to them too, so the orders must agree.
enum : size_t { amount, radius, threshold };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_AMOUNT_SLIDER, "amount", 0, 100, 0},
    {ESettingControl::slider, IDC_RADIUS_SLIDER, "radius", 0, 100, 0},
    {ESettingControl::slider, IDC_THRESHOLD_SLIDER, "threshold", 0, 10, 0},
};

const SSliderIds sliders[] = {
    {amount, IDC_AMOUNT_VALUE, IDC_AMOUNT_MIN, IDC_AMOUNT_MAX},
    {radius, IDC_RADIUS_VALUE, IDC_RADIUS_MIN, IDC_RADIUS_MAX},
    {threshold, IDC_THRESHOLD_VALUE, IDC_THRESHOLD_MIN, IDC_THRESHOLD_MAX},
};

const SFilterText texts[] = {
    {IDC_AMOUNT_STATIC, "static_amount"},
    {IDC_RADIUS_STATIC, "static_radius"},
    {IDC_THRESHOLD_STATIC, "static_threshold"},
};
}  // namespace

CFilterSharpenAdvanced::CFilterSharpenAdvanced(CFilterType* type)
    : CFilter(type, IDD_FILTER_SHARPEN_ADVANCED, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

// Radius 40 becomes a sigma of 2.0, amount 15 a strength of 1.5 and threshold 5 about 0.0196.
void CFilterSharpenAdvanced::Apply(Magick::Image& image)
{
    // The threshold is a fraction of the channel range: 0 to 10 of 255.
    image.unsharpmask(0.0, Get_setting(radius) / 20.0, Get_setting(amount) / 10.0, Get_setting(threshold) / 255.0);
}
