// Loading a photo for a chain of filters: when the chain starts by scaling the photo down
// (resize, thumbnail), a JPEG is decoded at a reduced scale still at least the size that
// filter gives it, which saves most of the decode and of the scale. The chain's result keeps
// the size a whole decode gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tessaloom/formats/ImageLoader.h"

class CFilter;

struct SReducedLoad
{
    // The size the chain's first filter gives the photo; 0 × 0 when the photo was loaded whole.
    size_t columns = 0;
    size_t rows = 0;

    bool Is_reduced() const { return columns != 0; }
};

// Loads the photo at path into image (empty when it cannot be read). first is the chain's
// first filter, or null. When the result is reduced, first must be applied to the image with
// CFilter::Apply_reduced and that size, not with Apply.
SReducedLoad Load_for_chain(CImageLoader& loader, const char* path, CFilter* first, Magick::Image& image);

// The most pixels that running the chain on a photo of columns × rows holds at once: each
// filter holds the image it is given and the one it makes (the photo alone for no filter).
uint64_t Chain_peak_pixels(const std::vector<CFilter*>& chain, size_t columns, size_t rows);
