/*
 * Inverts photos in one library call; as nothing can be set, the panel shows only a notice.
 */
#include "Tessaloom/imagefilters/FilterNegate.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"
#include "Tessaloom/resources/FilterPanels.h"

namespace
{
const SFilterText texts[] = {
    {IDC_STATIC_NO_SETTINGS, "text_no_settings"},
};
}  // namespace

CFilterNegate::CFilterNegate(CFilterType* type) : CFilter(type, IDD_FILTER_NEGATE, CSettings{nullptr, 0}, Table(texts))
{
    Create_panel();
}

void CFilterNegate::Apply(Magick::Image& image)
{
    // The argument is the library's grayscale flag, and true would leave coloured pixels
    // unchanged.
    image.negate(false);
}
