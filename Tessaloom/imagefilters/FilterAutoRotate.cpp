/*
 * Picks one library operation for each of the seven orientations that need correcting. The panel
 * has no settings, so the result depends on the image alone.
 */
#include "Tessaloom/imagefilters/FilterAutoRotate.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/FilterPanels.h"
#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
const SFilterText texts[] = {
    {IDC_STATIC_NO_SETTINGS, "text_no_settings"},
};
}  // namespace

CFilterAutoRotate::CFilterAutoRotate(CFilterType* type)
    : CFilter(type, IDD_FILTER_AUTO_ROTATE, CSettings{nullptr, 0}, Table(texts))
{
    Create_panel();
}

void CFilterAutoRotate::Apply(Magick::Image& image)
{
    switch (image.orientation())
    {
    case MagickCore::TopRightOrientation:
        image.flop();
        break;
    case MagickCore::BottomRightOrientation:
        image.rotate(180);
        break;
    case MagickCore::BottomLeftOrientation:
        image.flip();
        break;
    // Transpose, transverse and the quarter turns also swap the photo's width and height.
    case MagickCore::LeftTopOrientation:
        image.transpose();
        break;
    case MagickCore::RightTopOrientation:
        image.rotate(90);
        break;
    case MagickCore::RightBottomOrientation:
        image.transverse();
        break;
    case MagickCore::LeftBottomOrientation:
        image.rotate(270);
        break;
    default:
        return;  // upright or unknown: nothing to turn
    }
    // Without this reset a second Apply would turn the already upright pixels again.
    image.orientation(MagickCore::TopLeftOrientation);
}
