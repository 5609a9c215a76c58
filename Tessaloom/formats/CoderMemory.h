// What the image library's coders hold beside the pixels they decode into or encode from, per
// format, as measured: with the pixels themselves (Image_bytes) and each filter kind's working
// images (the filter table), what the run counts a photo to hold at its most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the decoder of that format (the image library's name of it) holds beside the pixels it
// decodes a photo of whole_columns × whole_rows into, decoded at columns × rows (smaller than
// the photo for a JPEG decoded at a reduced scale): rows it reads whole, an interlaced PNG's
// passes, a progressive JPEG's coefficients, which are those of the whole photo however small
// it is decoded.
uint64_t Decoder_working_bytes(const std::string& format, bool progressive, size_t whole_columns, size_t whole_rows,
                               size_t columns, size_t rows);

// What the encoder for a file of that extension holds beside the pixels of a result of
// columns × rows while it encodes it, the encoded bytes included: a palette's tables, rows it
// converts whole, the encoded file growing in memory.
uint64_t Encoder_working_bytes(const std::string& extension, size_t columns, size_t rows);
