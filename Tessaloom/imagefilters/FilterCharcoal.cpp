/*
 * Redraws a photo as a charcoal sketch, with settings, slider ids and texts taken from the shared
 * SRadiusSigma tables.
 */
#include "Tessaloom/imagefilters/FilterCharcoal.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

CFilterCharcoal::CFilterCharcoal(CFilterType* type)
    : CFilter(type, IDD_FILTER_CHARCOAL, Table(SRadiusSigma::settings), Table(SRadiusSigma::texts))
{
    Use_sliders(SRadiusSigma::sliders, m_sliders);
    Create_panel();
}

void CFilterCharcoal::Apply(Magick::Image& image)
{
    // Slider steps are twentieths of a pixel: 30 gives 1.5.
    image.charcoal(Get_setting(SRadiusSigma::radius) / 20.0, Get_setting(SRadiusSigma::sigma) / 20.0);
}
