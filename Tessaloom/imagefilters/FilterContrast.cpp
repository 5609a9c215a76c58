#include "Tessaloom/imagefilters/FilterContrast.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { lightness, contrast };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_LIGHTNESS_SLIDER, "lightness", -50, 50, 0},
    {ESettingControl::slider, IDC_CONTRAST_SLIDER, "contrast", -50, 50, 0},
};

const SSliderIds sliders[] = {
    {lightness, IDC_CONTRAST_LIGHTNESS_VALUE, IDC_CONTRAST_LIGHTNESS_MIN, IDC_CONTRAST_LIGHTNESS_MAX},
    {contrast, IDC_CONTRAST_VALUE, IDC_CONTRAST_MIN, IDC_CONTRAST_MAX},
};

const SFilterText texts[] = {
    {IDC_LIGHTNESS_STATIC, "static_lightness"},
    {IDC_CONTRAST_STATIC, "static_contrast"},
};
}  // namespace

CFilterContrast::CFilterContrast(CFilterType* type) : CFilter(type, IDD_FILTER_CONTRAST, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterContrast::Apply(Magick::Image& image)
{
    image.modifyImage();  // pixels no longer shared with another image
    // The core call reports failures in its return value only; an unchanged image is the answer.
    MagickCore::BrightnessContrastImage(image.image(), Get_setting(lightness), Get_setting(contrast));
}
