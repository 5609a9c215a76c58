/*
 * Gives photos the look of an oil painting, with the radius taken from one slider.
 */
#include "Tessaloom/imagefilters/FilterOilPaint.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { value };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_VALUE_SLIDER, "value", 0, 10, 0},
};

const SSliderIds sliders[] = {
    {value, IDC_VALUE_VALUE, IDC_VALUE_MIN, IDC_VALUE_MAX},
};

const SFilterText texts[] = {
    {IDC_VALUE_STATIC, "static_value"},
};
}  // namespace

CFilterOilPaint::CFilterOilPaint(CFilterType* type) : CFilter(type, IDD_FILTER_OIL_PAINT, Table(settings), Table(texts))
{
    // Both arrays hold one element per slider and have to grow together.
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterOilPaint::Apply(Magick::Image& image)
{
    // The slider counts whole pixels, so its value goes in unscaled.
    image.oilPaint(Get_setting(value));
}
