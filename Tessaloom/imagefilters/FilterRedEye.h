// The red-eye filter: lowers the red of reddish pixels inside the circles marked on the
// preview, or in the whole photo when none is marked.
#pragma once

#include <list>

#include "Tessaloom/imagefilters/CtrlRedEyeRegion.h"

namespace Magick
{
class Image;
}

// The per-pixel rule over the photo. The regions are in the pixels of a reference image of
// reference_width × reference_height (the preview they were marked on) and are scaled to
// the photo's own size, so a circle marked on the preview covers the same part of the
// full-size photo. The threshold is clamped to 0..100.
void Reduce_red_eye(Magick::Image& image, int threshold, const std::list<SRedEyeRegion>& regions,
                    int reference_width, int reference_height);
