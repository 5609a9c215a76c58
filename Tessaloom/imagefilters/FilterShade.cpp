/*
 * Hands three static tables to CFilter, which describe the shade panel's controls, defaults and
 * captions, and turns the settings into one call of the library's shade. The constructor ties the
 * slider and check box members to their control ids and creates the panel last. Apply later reads
 * the settings back by row number.
 */
#include "Tessaloom/imagefilters/FilterShade.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
// Row numbers in settings: reordering one without the other makes Apply read the wrong control.
enum : size_t { azimuth, elevation, grayscale };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_AZIMUTH_SLIDER, "azimuth", 0, 100, 36},
    {ESettingControl::slider, IDC_ELEVATION_SLIDER, "elevation", 0, 100, 36},
    {ESettingControl::check, IDC_CHECK, "grayscale", 0, 0, 1},
};

const SSliderIds sliders[] = {
    {azimuth, IDC_AZIMUTH_VALUE, IDC_AZIMUTH_MIN, IDC_AZIMUTH_MAX},
    {elevation, IDC_ELEVATION_VALUE, IDC_ELEVATION_MIN, IDC_ELEVATION_MAX},
};

const SFilterText texts[] = {
    {IDC_AZIMUTH_STATIC, "static_azimuth"},
    {IDC_ELEVATION_STATIC, "static_elevation"},
    {IDC_CHECK, "check_grayscale"},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterShade, CFilter)
    ON_BN_CLICKED(IDC_CHECK, On_setting_changed)
END_MESSAGE_MAP()

CFilterShade::CFilterShade(CFilterType* type) : CFilter(type, IDD_FILTER_SHADE, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Bind(IDC_CHECK, m_grayscale);
    Create_panel();
}

void CFilterShade::Apply(Magick::Image& image)
{
    // Slider positions serve as degrees unscaled, so the defaults light from 36 and 36.
    image.shade(Get_setting(azimuth), Get_setting(elevation), Get_setting(grayscale) == BST_CHECKED);
}
