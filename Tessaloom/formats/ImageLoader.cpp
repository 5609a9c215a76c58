#include "Tessaloom/formats/ImageLoader.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <Magick++/Exception.h>
#include <libraw/libraw.h>

#include "Tessaloom/formats/Quantum.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/SynchronizeFunction.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/FilePath.h"

namespace
{
// LibRaw reads files up to this size whole into memory, larger ones as a stream.
constexpr INT64 libraw_max_buffered_size = 250 * 1024 * 1024;

// ImageMagick reads a name it cannot open as a format prefix ("msl:x") or a frame list
// ("x[0]"). An absolute path to an existing regular file is never parsed that way: the
// prefix would hold a '/', and a name that opens is taken whole. Empty when there is no
// such file.
std::string literal_image_path(const char* path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(Posix_path(path), error);
    if (error || !std::filesystem::is_regular_file(absolute, error))
        return std::string();
    return absolute.string();
}

// Set on an image decoded from a file whose data is damaged or cut short. An artifact: no
// coder writes it into an output file.
constexpr const char* damaged_artifact = "tessaloom:damaged-source";

// The first frame or page only, without decoding the others. An error leaves the image
// empty; a warning leaves the image that was read. Where the decoder met damaged data and
// filled in what it could not read, the image is marked.
void read_first_frame(Magick::Image& out, const std::string& file)
{
    try
    {
        out.subImage(0);
        out.subRange(1);
        out.read(file);
    }
    catch (const Magick::WarningCorruptImage&)
    {
        out.artifact(damaged_artifact, "1");
    }
    catch (const Magick::ErrorCorruptImage&)
    {
        if (out.isValid() && out.columns() > 0)
            out.artifact(damaged_artifact, "1");
    }
    catch (...)
    {
    }
    out.subRange(0);
}

// The size in a JPEG file's header, read without decoding; false for any other file.
bool jpeg_size(const std::string& file, size_t& columns, size_t& rows)
{
    unsigned char start[3] = {};
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!stream || std::fread(start, 1, sizeof start, stream.get()) != sizeof start || start[0] != 0xFF ||
        start[1] != 0xD8 || start[2] != 0xFF)
        return false;
    stream.reset();
    try
    {
        Magick::Image header;
        header.quiet(true);
        header.ping(file);
        columns = header.columns();
        rows = header.rows();
    }
    catch (...)
    {
        return false;
    }
    return columns > 0 && rows > 0;
}

struct SLibrawImageDeleter
{
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
}

void CImageLoaderCore::Load_async(const char* path)
{
    m_path = path;
    Set_core_busy(true);  // the worker holds no reference: this keeps the core alive
    CThreadManager::Instance().Start_thread(Make_function_object(this, &CImageLoaderCore::T_load, std::string(path)));
}

void CImageLoaderCore::T_load(std::string path)
{
    Magick::Image image;
    try
    {
        Load(image, path.c_str());
    }
    catch (...)
    {
        // The asking thread must hear back, or the core would stay busy for ever.
        image = Magick::Image();
    }
    Post_result(CThreadManager::Instance().Get_tls_thread()->Get_parent_thread(), image);
}

void CImageLoaderCore::Post_result(CThread* thread, Magick::Image image)
{
    // The queue deletes the call after running it.
    thread->call_func(new CAsyncFunction(Make_function_object(this, &CImageLoaderCore::S_deliver, std::move(image))));
}

void CImageLoaderCore::S_deliver(Magick::Image image)
{
    if (m_listener && !If_should_delete())
        m_listener->On_image_loaded(image);
    Set_core_busy(false);
    Test_delete();
}

Magick::Image& CImageLoaderCoreImageMagick::Load(Magick::Image& out, const char* path)
{
    out = Magick::Image();
    const std::string file = literal_image_path(path);
    if (!file.empty())
        read_first_frame(out, file);
    return out;
}

Magick::Image& CImageLoaderCoreImageMagick::Load_reduced(Magick::Image& out, const char* path, const FNeededSize& needed)
{
    const std::string file = literal_image_path(path);
    size_t columns = 0, rows = 0, needed_columns = 0, needed_rows = 0;
    // The decoder divides by the whole times the needed size fits into the photo's (the
    // smaller of the two), then takes the smallest of its scales at least that large: below
    // twice there is nothing to gain, and a needed size above the photo's would enlarge it.
    if (file.empty() || !jpeg_size(file, columns, rows) || !needed(columns, rows, needed_columns, needed_rows) ||
        needed_columns == 0 || needed_rows == 0 || columns / needed_columns < 2 || rows / needed_rows < 2)
        return Load(out, path);
    out = Magick::Image();
    out.defineValue("jpeg", "size", std::to_string(needed_columns) + "x" + std::to_string(needed_rows));
    read_first_frame(out, file);
    out.defineSet("jpeg", "size", false);
    return out;
}

Magick::Image& CImageLoaderCoreLibraw::Load(Magick::Image& out, const char* path)
{
    out = Magick::Image();
    // Some 750 KB: too large for a worker's stack.
    auto processor = std::make_unique<LibRaw>(0);
    processor->imgdata.params.output_bps = 8;
    processor->imgdata.params.four_color_rgb = 0;

    const std::string file = Posix_path(path);
    if (processor->open_file(file.c_str(), libraw_max_buffered_size) != LIBRAW_SUCCESS)
        return out;
    if (processor->unpack() != LIBRAW_SUCCESS || processor->dcraw_process() != LIBRAW_SUCCESS)
        return out;
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, SLibrawImageDeleter> memory(processor->dcraw_make_mem_image(&error));
    if (!memory || memory->type != LIBRAW_IMAGE_BITMAP || memory->bits != 8 || memory->colors == 0)
        return out;

    // The memory image is already turned by LibRaw's flip: tagging it with that value as
    // an orientation would have it turned a second time later, so it stays untagged.
    Magick::Image image = Image_from_samples(memory->width, memory->height, memory->colors, memory->data);
    image.fileName(path);
    out = image;
    return out;
}

bool Is_from_damaged_file(const Magick::Image& image)
{
    return image.isValid() && !image.artifact(damaged_artifact).empty();
}

Magick::Image CImageLoaderCoreLibraw::Image_from_samples(unsigned width, unsigned height, unsigned colors,
                                                         const unsigned char* samples)
{
    Magick::Image image;
    image.size(Magick::Geometry(width, height));
    image.type(Magick::TrueColorType);
    image.matte(false);
    Magick::PixelPacket* pixels = image.getPixels(0, 0, width, height);
    const size_t count = static_cast<size_t>(width) * height;
    // A monochrome sample stands for all three channels; reading three bytes of it would
    // mix neighbouring pixels and run past the end of the data.
    const unsigned green = colors >= 3 ? 1 : 0;
    const unsigned blue = colors >= 3 ? 2 : 0;
    for (size_t i = 0; i < count; ++i, samples += colors)
    {
        pixels[i].red = Scale_char_to_quantum(samples[0]);
        pixels[i].green = Scale_char_to_quantum(samples[green]);
        pixels[i].blue = Scale_char_to_quantum(samples[blue]);
        pixels[i].opacity = 0;  // opaque
    }
    image.syncPixels();
    return image;
}
