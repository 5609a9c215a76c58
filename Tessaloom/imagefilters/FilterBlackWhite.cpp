/*
 * Greys a photo in place by modulating it with fixed values; no setting is read.
 */
#include "Tessaloom/imagefilters/FilterBlackWhite.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"
#include "Tessaloom/resources/FilterPanels.h"

namespace
{
const SFilterText texts[] = {
    {IDC_STATIC_NO_SETTINGS, "text_no_settings"},
};
}  // namespace

CFilterBlackWhite::CFilterBlackWhite(CFilterType* type)
    : CFilter(type, IDD_FILTER_BLACK_WHITE, CSettings{nullptr, 0}, Table(texts))
{
    Create_panel();
}

void CFilterBlackWhite::Apply(Magick::Image& image)
{
    // The arguments are brightness, saturation and hue in percent, where 100 leaves a value as it
    // is.
    image.modulate(100, 0, 100);
}
