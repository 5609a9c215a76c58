/*
 * Finds edges with the library's edge detection, whose radius comes straight from one slider,
 * without scaling.
 */
#include "Tessaloom/imagefilters/FilterEdge.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { radius };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_RADIUS_SLIDER, "radius", 1, 5, 1},
};

const SSliderIds sliders[] = {
    {radius, IDC_RADIUS_VALUE, IDC_RADIUS_MIN, IDC_RADIUS_MAX},
};

const SFilterText texts[] = {
    {IDC_RADIUS_STATIC, "static_radius"},
};
}  // namespace

CFilterEdge::CFilterEdge(CFilterType* type) : CFilter(type, IDD_FILTER_EDGE, Table(settings), Table(texts))
{
    // The table and the member array have one element per slider, so a second slider needs both to
    // grow.
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterEdge::Apply(Magick::Image& image)
{
    image.edge(Get_setting(radius));
}
