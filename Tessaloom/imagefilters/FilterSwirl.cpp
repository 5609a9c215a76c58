/*
 * Sets up a one-slider panel from static tables and passes the slider's position to the library's
 * swirl.
 */
#include "Tessaloom/imagefilters/FilterSwirl.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { degrees };

// The position is the angle itself, so this range is what limits the turn; it starts at 30
// degrees.
const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_DEGREES_SLIDER, "degrees", 0, 360, 30},
};

const SSliderIds sliders[] = {
    {degrees, IDC_DEGREES_VALUE, IDC_DEGREES_MIN, IDC_DEGREES_MAX},
};

const SFilterText texts[] = {
    {IDC_DEGREES_STATIC, "static_degrees"},
};
}  // namespace

CFilterSwirl::CFilterSwirl(CFilterType* type) : CFilter(type, IDD_FILTER_SWIRL, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterSwirl::Apply(Magick::Image& image)
{
    image.swirl(Get_setting(degrees));
}
