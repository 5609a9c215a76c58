/*
 * Sets up a one-slider panel from static tables and turns the slider's percentage into the
 * threshold for the library's solarize.
 */
#include "Tessaloom/imagefilters/FilterSolarize.h"

#include <Magick++/Image.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { amount };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_AMOUNT_SLIDER, "amount", 0, 100, 50},
};

const SSliderIds sliders[] = {
    {amount, IDC_AMOUNT_VALUE, IDC_AMOUNT_MIN, IDC_AMOUNT_MAX},
};

const SFilterText texts[] = {
    {IDC_AMOUNT_STATIC, "static_amount"},
};
}  // namespace

CFilterSolarize::CFilterSolarize(CFilterType* type) : CFilter(type, IDD_FILTER_SOLARIZE, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterSolarize::Apply(Magick::Image& image)
{
    // The default of 50 gives 127.5 on the 8-bit scale, which is then converted to the library's
    // own sample range.
    image.solarize(Scale_8bit_to_quantum(255 - Get_setting(amount) * 255 / 100.0));
}
