/*
 * Decodes a JPEG photo at a scale of some eighths and encodes the pixels again as a JPEG of the
 * given size, with no resampling step between. The source is read whole into memory, and one pixel
 * buffer serves both codecs, so its row stride must suit the wider of the two. Both codecs also
 * share one error manager, whose handler jumps back into the function, which then returns false.
 */
#include "JpegFloor.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <jpeglib.h>

namespace
{
struct SJpegFailure
{
    // Must stay the first member: the handler casts libjpeg's pointer to it back to the whole
    // struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Back to the photo's setjmp, which gives up on it.
[[noreturn]] void Jpeg_failed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<SJpegFailure*>(info->err)->jump, 1);
}
}  // namespace

bool Jpeg_floor_photo(const std::string& source, unsigned eighths, size_t columns, size_t rows, size_t quality,
                      const std::string& output)
{
    std::vector<unsigned char> bytes;
    {
        std::ifstream file(source, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::vector<unsigned char> pixels;
    // Zeroed so that the failure branch can destroy a codec that was never created.
    jpeg_decompress_struct decoder{};
    jpeg_compress_struct encoder{};
    SJpegFailure failure;
    decoder.err = jpeg_std_error(&failure.manager);
    encoder.err = &failure.manager;
    failure.manager.error_exit = Jpeg_failed;
    unsigned char* encoded = nullptr;
    unsigned long encoded_size = 0;
    if (setjmp(failure.jump))
    {
        jpeg_destroy_decompress(&decoder);
        jpeg_destroy_compress(&encoder);
        std::free(encoded);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_create_compress(&encoder);
    jpeg_mem_src(&decoder, bytes.data(), bytes.size());
    jpeg_read_header(&decoder, TRUE);
    // The decoder itself scales: 4 eighths turn 4000x3000 into 2000x1500.
    decoder.scale_num = eighths;
    decoder.scale_denom = 8;
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    // An output larger than the photo (the box enlarges a small one) is encoded from the
    // decode put in a frame of the output's size: still no scaling.
    const size_t stride = std::max<size_t>(decoder.output_width, columns) * 3;
    // A 500x375 decode for a 640x480 output gets 1920-byte rows, 480 of them; the part not decoded
    // stays black. A larger decode loses its right and bottom edges.
    pixels.resize(stride * std::max<size_t>(decoder.output_height, rows));
    while (decoder.output_scanline < decoder.output_height)
    {
        JSAMPROW row = pixels.data() + decoder.output_scanline * stride;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);

    jpeg_mem_dest(&encoder, &encoded, &encoded_size);
    encoder.image_width = static_cast<JDIMENSION>(columns);
    encoder.image_height = static_cast<JDIMENSION>(rows);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, static_cast<int>(quality), TRUE);
    encoder.optimize_coding = TRUE;
    // From quality 90 colour keeps full resolution. This must follow jpeg_set_defaults, which sets
    // the sampling factors.
    if (quality >= 90)
        for (int c = 0; c < encoder.num_components; ++c)
            encoder.comp_info[c].h_samp_factor = encoder.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height)
    {
        JSAMPROW row = pixels.data() + encoder.next_scanline * stride;
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_decompress(&decoder);
    jpeg_destroy_compress(&encoder);
    std::ofstream(output, std::ios::binary).write(reinterpret_cast<const char*>(encoded), static_cast<std::streamsize>(encoded_size));
    // jpeg_mem_dest allocated this buffer, and destroying the encoder does not release it.
    std::free(encoded);
    return true;
}

