// The libjpeg-turbo floor of the batch benchmark: the libjpeg-turbo work of one photo and
// nothing else. The source is decoded at eighths/8 of its size, then columns x rows of that
// (in a frame of that size where the decode is smaller) are encoded as the image library
// writes a JPEG (that quality, optimised Huffman tables, no chroma subsampling from quality 90
// up) and written to output. No scaling and no pixels of 16 bits: what any program making
// those outputs must at least do.
#pragma once

#include <cstddef>
#include <string>

bool Jpeg_floor_photo(const std::string& source, unsigned eighths, size_t columns, size_t rows, size_t quality,
                      const std::string& output);
