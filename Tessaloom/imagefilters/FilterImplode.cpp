/*
 * Draws the middle of photos inwards, by a strength that one slider sets.
 */
#include "Tessaloom/imagefilters/FilterImplode.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { value };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_VALUE_SLIDER, "value", 0, 100, 42},
};

const SSliderIds sliders[] = {
    {value, IDC_VALUE_VALUE, IDC_VALUE_MIN, IDC_VALUE_MAX},
};

const SFilterText texts[] = {
    {IDC_VALUE_STATIC, "static_value"},
};
}  // namespace

CFilterImplode::CFilterImplode(CFilterType* type) : CFilter(type, IDD_FILTER_IMPLODE, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterImplode::Apply(Magick::Image& image)
{
    // Dividing by 80.0 stretches the slider's 0 to 100 over 0 to 1.25; the default 42 gives 0.525.
    image.implode(Get_setting(value) / 80.0);
}
