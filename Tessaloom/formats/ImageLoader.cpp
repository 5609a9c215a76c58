#include "Tessaloom/formats/ImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>

#include <Magick++/Blob.h>
#include <Magick++/Exception.h>
#include <magick/magic.h>
#include <magick/resource_.h>
#include <libraw/libraw.h>

#include "Tessaloom/formats/CoderMemory.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/formats/Utility.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/SynchronizeFunction.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/FilePath.h"

namespace
{
// LibRaw reads files up to this size whole into memory, larger ones as a stream.
constexpr INT64 libraw_max_buffered_size = 250 * 1024 * 1024;
// What LibRaw holds per pixel of the image it decodes, beside the file's bytes: the sensor's
// 16-bit samples, its four-channel 16-bit image and the 8-bit RGB image it makes of that.
constexpr uint64_t libraw_bytes_per_pixel = 2 + 8 + 3;

// Set on an image decoded from a file whose data is damaged or cut short. An artifact: no
// coder writes it into an output file.
constexpr const char* damaged_artifact = "tessaloom:damaged-source";

struct SFileDescriptor
{
    explicit SFileDescriptor(int handle) : handle(handle) {}
    ~SFileDescriptor()
    {
        if (handle >= 0)
            close(handle);
    }
    int handle;
};

// Opens the file for reading: none, or the reason it cannot be read. Its size and stamp when
// it can. A pipe, socket or device is refused from its descriptor, before a read could wait
// on it: opened without blocking, a pipe with no writer does not hold the open either.
SImageError open_file(const std::string& file, SFileDescriptor& descriptor, uint64_t& size, SFileStamp& stamp)
{
    SImageError error;
    descriptor.handle = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status{};
    if (descriptor.handle < 0 || fstat(descriptor.handle, &status) != 0)
        error.kind = Image_error_from_errno(errno);
    else if (S_ISDIR(status.st_mode))
        error.kind = EImageError::not_an_image;
    else if (!S_ISREG(status.st_mode))
        error.kind = EImageError::special_file;
    else if (status.st_size == 0)
        error.kind = EImageError::empty;
    size = static_cast<uint64_t>(status.st_size);
    stamp = error ? SFileStamp() : SFileStamp::Of(descriptor.handle, status);
    return error;
}

// The whole file, read into memory for the image library to decode: it never sees the name.
SImageError read_whole_file(const std::string& file, uint64_t memory_limit, Magick::Blob& bytes, SFileStamp& stamp)
{
    SFileDescriptor descriptor(-1);
    uint64_t file_size = 0;
    SImageError error = open_file(file, descriptor, file_size, stamp);
    if (!error && file_size > memory_limit)
        error = {EImageError::too_large, 0, 0, memory_limit};
    if (error)
        return error;
    const size_t size = static_cast<size_t>(file_size);
    // The blob frees it with delete[].
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    if (!data)
        return {EImageError::too_large, 0, 0, memory_limit};
    for (size_t done = 0; done < size;)
    {
        const ssize_t n = read(descriptor.handle, data.get() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {Image_error_from_errno(errno)};
        if (n == 0)  // shrunk while read
            return {EImageError::cut_short};
        done += static_cast<size_t>(n);
    }
    bytes.updateNoCopy(data.release(), size, Magick::Blob::NewAllocator);
    return error;
}

// A name that gives the image library the file's extension, its guess for formats that
// cannot be told by their first bytes, and nothing it could read as a prefix or frame list.
std::string format_hint(const std::string& file)
{
    const std::string extension = Get_extension(file.c_str());
    if (extension.empty() || extension.size() > 16 ||
        !std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
        return "photo";
    return "photo." + extension;
}

// Whether the bytes begin as a format the image library knows does.
bool has_known_signature(const Magick::Blob& bytes)
{
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    const MagickCore::MagicInfo* magic =
        MagickCore::GetMagicInfo(static_cast<const unsigned char*>(bytes.data()), bytes.length(), exception);
    MagickCore::DestroyExceptionInfo(exception);
    return magic != nullptr && MagickCore::GetMagicName(magic) != nullptr;
}

// Whether the bytes are a PNG file whose chunks end before its end chunk: the image library
// then gives no image, and no reason either.
bool is_cut_short_png(const Magick::Blob& bytes)
{
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const unsigned char* data = static_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.length();
    if (size < sizeof signature || std::memcmp(data, signature, sizeof signature) != 0)
        return false;
    // Each chunk: a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC.
    for (size_t at = sizeof signature; at + 8 <= size;)
    {
        const uint64_t length = (uint64_t{data[at]} << 24) | (uint64_t{data[at + 1]} << 16) |
                                (uint64_t{data[at + 2]} << 8) | data[at + 3];
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return false;
        if (at + 12 + length > size)
            return true;
        at += 12 + static_cast<size_t>(length);
    }
    return true;
}

// What decoders say where the data ends before the picture does.
const char* const ran_out_phrases[] = {"end-of-file", "end of file", "insufficient image data", "Premature end",
                                       "Can not read TIFF directory"};
// What a codec within a format (a TIFF's JPEG strips) warns of data it filled in for damage.
const char* const damaged_data_phrases[] = {"Corrupt", "Premature end"};
// What decoders say of a file of their format in a variant they do not read: not damage.
const char* const unsupported_variant_phrases[] = {"not implemented", "not supported", "Sorry, can not handle"};

bool says_any(const std::string& text, const char* const* phrases, size_t count)
{
    return std::any_of(phrases, phrases + count, [&](const char* phrase) { return text.find(phrase) != std::string::npos; });
}

// The reason the image library gives for a failed read of the bytes.
EImageError reason_of(const Magick::Exception& exception, const Magick::Blob& bytes)
{
    if (dynamic_cast<const Magick::ErrorResourceLimit*>(&exception) || dynamic_cast<const Magick::ErrorCache*>(&exception))
        return EImageError::too_large;
    // A decoder that runs out of data, or cannot make it out, says so alike for a damaged file
    // and for one that is no file of its format at all: the first bytes tell them apart.
    const std::string text = exception.what();
    const bool ran_out = says_any(text, ran_out_phrases, std::size(ran_out_phrases));
    const bool known = has_known_signature(bytes);
    if (ran_out && known)
        return EImageError::cut_short;
    const bool undecodable = dynamic_cast<const Magick::ErrorCorruptImage*>(&exception) ||
                             dynamic_cast<const Magick::ErrorCoder*>(&exception);
    if (undecodable && known && !says_any(text, unsupported_variant_phrases, std::size(unsupported_variant_phrases)))
        return EImageError::damaged;
    if (ran_out || undecodable || dynamic_cast<const Magick::ErrorMissingDelegate*>(&exception) ||
        dynamic_cast<const Magick::ErrorBlob*>(&exception))
        return EImageError::not_an_image;
    return EImageError::other;
}

// The first frame or page of the bytes only, without decoding the others. An error leaves
// the image empty; a warning leaves the image that was read. Where the decoder met damaged
// data and filled in what it could not read, the image is marked.
SImageError decode_first_frame(Magick::Image& out, const Magick::Blob& bytes, const std::string& hint)
{
    SImageError error;
    try
    {
        out.fileName(hint);
        out.subImage(0);
        out.subRange(1);
        out.read(bytes);
    }
    catch (const Magick::WarningCorruptImage&)
    {
        out.artifact(damaged_artifact, "1");
    }
    catch (const Magick::ErrorCorruptImage& exception)
    {
        if (out.isValid() && out.columns() > 0)
            out.artifact(damaged_artifact, "1");
        else
            error.kind = reason_of(exception, bytes);
    }
    catch (const Magick::WarningCoder& warning)
    {
        if (says_any(warning.what(), damaged_data_phrases, std::size(damaged_data_phrases)))
            out.artifact(damaged_artifact, "1");
    }
    catch (const Magick::Error& exception)
    {
        error.kind = reason_of(exception, bytes);
    }
    catch (...)
    {
    }
    out.subRange(0);
    // Some decoders (PNG's) give no image and no reason for data they cannot make out.
    if (!error && (out.columns() == 0 || out.rows() == 0))
        error.kind = is_cut_short_png(bytes)      ? EImageError::cut_short
                     : has_known_signature(bytes) ? EImageError::damaged
                                                  : EImageError::other;
    return error;
}

// A photo's bytes, its format hint and what its header tells.
struct SPhotoBytes
{
    Magick::Blob bytes;
    SFileStamp stamp;
    std::string hint;
    // The first frame's size; 0 × 0 when the header does not tell it (the decode then tells
    // why it fails, if it does).
    size_t columns = 0;
    size_t rows = 0;
    std::string format;  // the image library's name of it
    bool progressive = false;
    // The size the decoder gives it, and what it is told to reduce it to ("" for none).
    size_t decoded_columns = 0;
    size_t decoded_rows = 0;
    std::string reduced_size;
};

// Reads the size of the bytes' first frame from the header, without decoding the pixels, as
// the decoder gives it when told to reduce it to reduced_size (where not ""). False when the
// header does not tell it.
bool read_header(SPhotoBytes& photo, const std::string& reduced_size, size_t& columns, size_t& rows)
{
    Magick::Image header;
    try
    {
        // All frames' headers: asked for the first only, some coders leave a string behind.
        header.quiet(true);
        header.fileName(photo.hint);
        if (!reduced_size.empty())
            header.defineValue("jpeg", "size", reduced_size);
        header.ping(photo.bytes);
    }
    catch (...)
    {
    }
    // The interpreter's family gives no size worth the name before it draws.
    if (Is_postscript_family(header.magick()))
        return false;
    columns = header.columns();
    rows = header.rows();
    photo.format = header.magick();
    photo.progressive = header.interlaceType() == Magick::JPEGInterlace;
    return columns > 0 && rows > 0;
}

// The photo's bytes and what its header tells: none, or why they cannot be read.
SImageError open_photo(const char* path, uint64_t memory_limit, SPhotoBytes& photo)
{
    photo = SPhotoBytes();
    const std::string file = Posix_path(path);
    SImageError error = read_whole_file(file, memory_limit, photo.bytes, photo.stamp);
    if (error)
        return error;
    photo.hint = format_hint(file);
    if (!read_header(photo, "", photo.columns, photo.rows))
        photo.columns = photo.rows = 0;
    photo.decoded_columns = photo.columns;
    photo.decoded_rows = photo.rows;
    return error;
}

// Where the photo is a JPEG and the caller needs it no larger than a fraction of its size, has
// the decoder reduce it at once. The decoder divides by the whole times the needed size fits
// into the photo's (the smaller of the two), then takes the smallest of its scales at least
// that large: below twice there is nothing to gain, and a needed size above the photo's would
// enlarge it. Its header read so tells the size it will really give.
void reduce_for(SPhotoBytes& photo, const FNeededSize& needed)
{
    size_t needed_columns = 0, needed_rows = 0;
    const unsigned char* start = static_cast<const unsigned char*>(photo.bytes.data());
    const bool jpeg = photo.bytes.length() >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
    if (!jpeg || photo.columns == 0 || !needed || !needed(photo.columns, photo.rows, needed_columns, needed_rows) ||
        needed_columns == 0 || needed_rows == 0 || photo.columns / needed_columns < 2 || photo.rows / needed_rows < 2)
        return;
    const std::string size = std::to_string(needed_columns) + "x" + std::to_string(needed_rows);
    size_t columns = 0, rows = 0;
    // A decoder that would give less than is needed decodes the whole photo.
    if (!read_header(photo, size, columns, rows) || columns < needed_columns || rows < needed_rows)
        return;
    photo.reduced_size = size;
    photo.decoded_columns = columns;
    photo.decoded_rows = rows;
}

// The name the image keeps, for the filters that read it (the date, the comment): the
// absolute path, as a read by name gave it.
std::string absolute_path(const char* path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(Posix_path(path), error);
    return error ? Posix_path(path) : absolute.string();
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
    return CImageLoaderCoreImageMagick::Load_reduced(out, path, FNeededSize());
}

Magick::Image& CImageLoaderCoreImageMagick::Load_reduced(Magick::Image& out, const char* path, const FNeededSize& needed)
{
    out = Magick::Image();
    SPhotoBytes photo;
    SImageError error;
    for (;;)
    {
        error = open_photo(path, Memory_limit(), photo);
        // Without a size from the header, its file is what is known of it.
        uint64_t peak = photo.bytes.length();
        if (!error && photo.columns > 0)
        {
            reduce_for(photo, needed);
            error = Check_size(photo.columns, photo.rows, photo.decoded_columns, photo.decoded_rows,
                               photo.bytes.length() +
                                   Decoder_working_bytes(photo.format, photo.progressive, photo.columns, photo.rows,
                                                         photo.decoded_columns, photo.decoded_rows),
                               peak);
        }
        if (error || Take_memory(peak, false))
            break;
        // Its bytes are not held while it waits: read again, they tell what may have changed.
        photo = SPhotoBytes();
        if (!Take_memory(peak, true))
        {
            // The caller gave up on it (its run was cancelled): no reason of the photo's own.
            error.kind = EImageError::other;
            break;
        }
    }
    if (!error)
    {
        if (!photo.reduced_size.empty())
            out.defineValue("jpeg", "size", photo.reduced_size);
        error = decode_first_frame(out, photo.bytes, photo.hint);
    }
    // The library refused it for the memory it would take: the photo's size says how much.
    if (error.kind == EImageError::too_large && error.memory_limit == 0)
        error = {EImageError::too_large, photo.columns, photo.rows, Memory_limit()};
    if (error)
        out = Magick::Image();
    else
    {
        out.defineSet("jpeg", "size", false);
        out.fileName(absolute_path(path));
    }
    if (!error && Source_may_go())
        photo.stamp.Take_digest(photo.bytes.data(), photo.bytes.length());
    Set_result(error, error ? SFileStamp() : photo.stamp);
    return out;
}

Magick::Image& CImageLoaderCoreLibraw::Load(Magick::Image& out, const char* path)
{
    out = Magick::Image();
    const std::string file = Posix_path(path);
    SFileDescriptor descriptor(-1);
    uint64_t size = 0;
    SFileStamp stamp;
    SImageError error = open_file(file, descriptor, size, stamp);
    if (error)
    {
        Set_result(error);
        return out;
    }
    // Taken before LibRaw reads: a file written over meanwhile then differs from it. A second
    // read of a file that is cached, small beside the decoding.
    if (Source_may_go())
        stamp.Take_digest(descriptor.handle);
    // Some 750 KB: too large for a worker's stack.
    auto processor = std::make_unique<LibRaw>(0);
    processor->imgdata.params.output_bps = 8;
    processor->imgdata.params.four_color_rgb = 0;

    // The file opened above, whatever has taken its name since.
    const std::string opened = "/proc/self/fd/" + std::to_string(descriptor.handle);
    int result = LIBRAW_SUCCESS;
    for (;;)
    {
        result = processor->open_file(opened.c_str(), libraw_max_buffered_size);
        // A file LibRaw cannot even open is no camera raw file.
        if (result != LIBRAW_SUCCESS)
        {
            error.kind = result == LIBRAW_UNSUFFICIENT_MEMORY || result == LIBRAW_TOO_BIG ? EImageError::too_large
                                                                                         : EImageError::not_an_image;
            break;
        }
        // Known from the file's header: the size of the image it decodes to.
        const size_t columns = processor->imgdata.sizes.iwidth, rows = processor->imgdata.sizes.iheight;
        const uint64_t buffered = size <= static_cast<uint64_t>(libraw_max_buffered_size) ? size : 0;
        uint64_t peak = 0;
        error = Check_size(columns, rows, columns, rows,
                           buffered + static_cast<uint64_t>(columns) * rows * libraw_bytes_per_pixel, peak);
        if (error || Take_memory(peak, false))
            break;
        // What LibRaw read of the file is not held while it waits.
        processor->recycle();
        if (!Take_memory(peak, true))
        {
            error.kind = EImageError::other;  // the caller gave up on it
            break;
        }
    }
    if (result == LIBRAW_SUCCESS && !error)
        result = processor->unpack();
    if (result == LIBRAW_SUCCESS && !error)
        result = processor->dcraw_process();
    std::unique_ptr<libraw_processed_image_t, SLibrawImageDeleter> memory;
    if (result == LIBRAW_SUCCESS && !error)
        memory.reset(processor->dcraw_make_mem_image(&result));
    if (!error && result != LIBRAW_SUCCESS)
        error.kind = result == LIBRAW_FILE_UNSUPPORTED                                    ? EImageError::not_an_image
                     : result == LIBRAW_UNSUFFICIENT_MEMORY || result == LIBRAW_TOO_BIG    ? EImageError::too_large
                     : result == LIBRAW_IO_ERROR || result == LIBRAW_DATA_ERROR            ? EImageError::cut_short
                                                                                          : EImageError::other;
    if (error.kind == EImageError::too_large && error.memory_limit == 0)
        error.memory_limit = Memory_limit();
    if (!error && (!memory || memory->type != LIBRAW_IMAGE_BITMAP || memory->bits != 8 || memory->colors == 0))
        error.kind = EImageError::other;
    Set_result(error, stamp);
    if (error)
        return out;

    // The memory image is already turned by LibRaw's flip: tagging it with that value as
    // an orientation would have it turned a second time later, so it stays untagged.
    Magick::Image image = Image_from_samples(memory->width, memory->height, memory->colors, memory->data);
    image.fileName(path);
    out = image;
    return out;
}

SImageError CImageLoaderCore::Get_error() const
{
    std::lock_guard<std::mutex> guard(m_error_lock);
    return m_error;
}

SFileStamp CImageLoaderCore::Get_source_stamp() const
{
    std::lock_guard<std::mutex> guard(m_error_lock);
    return m_stamp;
}

void CImageLoaderCore::Set_result(const SImageError& error, const SFileStamp& stamp)
{
    std::lock_guard<std::mutex> guard(m_error_lock);
    m_error = error;
    m_stamp = error ? SFileStamp() : stamp;
}

uint64_t CImageLoaderCore::Memory_limit() const
{
    const uint64_t limit = m_memory_limit;
    return limit != 0 ? limit : Get_machine_memory();
}

SImageError CImageLoaderCore::Check_size(size_t columns, size_t rows, size_t decoded_columns, size_t decoded_rows,
                                         uint64_t decode_bytes, uint64_t& peak_bytes) const
{
    const uint64_t limit = Memory_limit();
    const uint64_t pixels = static_cast<uint64_t>(decoded_columns) * decoded_rows;
    // The photo's own size tells the user which it is, whatever size it is decoded at.
    auto refused = [&](SImageError error) {
        error.columns = columns;
        error.rows = rows;
        return error;
    };
    // Past this the sums below could overflow; such a photo is refused for its pixels alone.
    if (decoded_columns != 0 && (pixels / decoded_columns != decoded_rows || pixels > (uint64_t{1} << 40)))
        return refused(Check_decode_size(decoded_columns, decoded_rows, UINT64_MAX, limit));
    const uint64_t decode = decode_bytes + Image_bytes(decoded_columns, decoded_rows);
    const SMemoryPeak chain = m_chain_peak ? m_chain_peak(decoded_columns, decoded_rows)
                                           : SMemoryPeak{Image_bytes(decoded_columns, decoded_rows), decoded_columns,
                                                         decoded_rows};
    peak_bytes = std::max(decode, chain.bytes);
    if (const SImageError error = Check_decode_size(decoded_columns, decoded_rows, decode, limit))
        return refused(error);
    if (chain.bytes <= limit)
        return {};
    // Its filters make it larger than that: they are what does not fit.
    if (static_cast<uint64_t>(chain.columns) * chain.rows > pixels)
        return {EImageError::result_too_large, chain.columns, chain.rows, limit};
    return {EImageError::too_large, columns, rows, limit};
}

bool CImageLoaderCore::Take_memory(uint64_t peak_bytes, bool wait) const
{
    return !m_memory_gate || m_memory_gate(peak_bytes, wait);
}

SImageError Check_decode_size(size_t columns, size_t rows, uint64_t peak_bytes, uint64_t memory_limit)
{
    if (columns == 0)
        return {};
    // Past the library's area limit it keeps the pixels in a file on disk: slow beyond use
    // and as large as the memory they would have taken.
    const uint64_t in_memory_pixels = static_cast<uint64_t>(MagickCore::GetMagickResourceLimit(MagickCore::AreaResource));
    const uint64_t pixel_size = sizeof(MagickCore::PixelPacket);
    const uint64_t pixels = static_cast<uint64_t>(columns) * rows;
    if (pixels / columns != rows || pixels > in_memory_pixels || pixels > memory_limit / pixel_size)
        return {EImageError::too_large, columns, rows,
                in_memory_pixels < memory_limit / pixel_size ? in_memory_pixels * pixel_size : memory_limit};
    if (std::max(peak_bytes, pixels * pixel_size) > memory_limit)
        return {EImageError::too_large, columns, rows, memory_limit};
    return {};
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
