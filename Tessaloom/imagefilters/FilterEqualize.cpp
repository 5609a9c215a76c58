/*
 * Equalizes a photo's histogram in one library call, with a panel that only shows a notice.
 */
#include "Tessaloom/imagefilters/FilterEqualize.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"
#include "Tessaloom/resources/FilterPanels.h"

namespace
{
const SFilterText texts[] = {
    {IDC_STATIC_NO_SETTINGS, "text_no_settings"},
};
}  // namespace

// The null table of length 0 says that there are no settings.
CFilterEqualize::CFilterEqualize(CFilterType* type)
    : CFilter(type, IDD_FILTER_EQUALIZE, CSettings{nullptr, 0}, Table(texts))
{
    Create_panel();
}

void CFilterEqualize::Apply(Magick::Image& image)
{
    image.equalize();
}
