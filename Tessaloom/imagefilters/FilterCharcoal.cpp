#include "Tessaloom/imagefilters/FilterCharcoal.h"

#include <Magick++/Image.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/resources/AdjustmentPanels.h"

CFilterCharcoal::CFilterCharcoal(CFilterType* type)
    : CFilter(type, IDD_FILTER_CHARCOAL, Table(SRadiusSigma::settings), Table(SRadiusSigma::texts))
{
    Use_sliders(SRadiusSigma::sliders, m_sliders);
    Create_panel();
}

void CFilterCharcoal::Apply(Magick::Image& image)
{
    image.charcoal(Get_setting(SRadiusSigma::radius) / 20.0, Get_setting(SRadiusSigma::sigma) / 20.0);
}

uint64_t CFilterCharcoal::Get_working_bytes(size_t columns, size_t rows)
{
    // Measured: up to four times the photo (the edges, their blur, the normalised and the
    // grey copy and its result), depending on the radius.
    return 5 * Image_bytes(columns, rows);
}
