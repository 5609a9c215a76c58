/*
 * Sets up a one-slider panel from static tables and scatters pixels by half the slider's position,
 * leaving the photo alone when that half is zero.
 */
#include "Tessaloom/imagefilters/FilterSpread.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { amount };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_AMOUNT_SLIDER, "amount", 0, 100, 8},
};

const SSliderIds sliders[] = {
    {amount, IDC_AMOUNT_VALUE, IDC_AMOUNT_MIN, IDC_AMOUNT_MAX},
};

const SFilterText texts[] = {
    {IDC_AMOUNT_STATIC, "static_amount"},
};
}  // namespace

CFilterSpread::CFilterSpread(CFilterType* type) : CFilter(type, IDD_FILTER_SPREAD, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterSpread::Apply(Magick::Image& image)
{
    // Whole-number division drops the odd half: 8 gives 4, 7 gives 3, and 1 gives 0, so it changes
    // nothing.
    const int pixels = Get_setting(amount) / 2;
    // The library still scatters within a 3-pixel window at 0; no pixels means no change.
    if (pixels > 0)
        image.spread(static_cast<size_t>(pixels));
}
