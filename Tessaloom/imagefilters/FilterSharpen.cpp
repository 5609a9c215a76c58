/*
 * Sets up a one-slider panel from static tables, and sharpens with the slider's position scaled to
 * a radius.
 */
#include "Tessaloom/imagefilters/FilterSharpen.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { amount };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_AMOUNT_SLIDER, "amount", 0, 100, 0},
};

const SSliderIds sliders[] = {
    {amount, IDC_AMOUNT_VALUE, IDC_AMOUNT_MIN, IDC_AMOUNT_MAX},
};

const SFilterText texts[] = {
    {IDC_AMOUNT_STATIC, "static_amount"},
};
}  // namespace

CFilterSharpen::CFilterSharpen(CFilterType* type) : CFilter(type, IDD_FILTER_SHARPEN, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterSharpen::Apply(Magick::Image& image)
{
    // Dividing by 20.0 keeps the fraction: 50 gives a radius of 2.5 and 100 gives 5.0, with sigma
    // fixed at 1.0.
    image.sharpen(Get_setting(amount) / 20.0, 1.0);
}
