// Loading a photo for a chain of filters: when the chain starts by scaling the photo down
// (resize, thumbnail), a JPEG is decoded at a reduced scale still at least the size that
// filter gives it, which saves most of the decode and of the scale. The chain's result keeps
// the size a whole decode gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// As above for the whole chain, whose result is written to a file of that extension: the
// loader counts what the chain and the encoder hold at their most (Chain_peak) from the size
// the photo is really decoded at, against its memory limit and gate.
SReducedLoad Load_for_chain(CImageLoader& loader, const char* path, const std::vector<CFilter*>& chain,
                            const std::string& extension, Magick::Image& image);

// What running the chain from its filter at index from on a photo of columns × rows and
// encoding the result for a file of that extension holds at its most: each filter holds the
// image it is given and what it works with (Get_working_bytes), the encoder the result and its
// own. With the size of the larger image of the step that holds the most.
SMemoryPeak Chain_peak(const std::vector<CFilter*>& chain, size_t from, size_t columns, size_t rows,
                       const std::string& extension);
