/*
 * Normalizes the contrast of a photo in place with a single library call; the panel has no
 * settings to read, so it shows only a text.
 */
#include "Tessaloom/imagefilters/FilterAutoContrast.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"
#include "Tessaloom/resources/FilterPanels.h"

namespace
{
const SFilterText texts[] = {
    {IDC_STATIC_NO_SETTINGS, "text_no_settings"},
};
}  // namespace

CFilterAutoContrast::CFilterAutoContrast(CFilterType* type)
    : CFilter(type, IDD_FILTER_AUTO_CONTRAST, CSettings{nullptr, 0}, Table(texts))
{
    Create_panel();
}

void CFilterAutoContrast::Apply(Magick::Image& image)
{
    image.normalize();
}
