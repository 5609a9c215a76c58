// Image loaders: turn a photo file into an ImageMagick image, on the calling thread or on
// a pooled worker with the result handed back to the asking thread. A file that cannot be
// read gives an empty image (no columns or rows); the core then tells why.
// The image library is handed the file's bytes, never its name, so that any name the file
// system takes is read as the file it names; and a photo that would not fit in the memory one
// photo may take, decoded and processed, is refused before it is decoded, from its header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include <Magick++/Image.h>

#include "Tessaloom/formats/ImageError.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "libzorvel/Utilities/RefCore.h"

class CThread;

class IImageLoaderCallback
{
public:
    virtual ~IImageLoaderCallback() = default;
    // The result of an asynchronous load, on the thread that started it.
    virtual void On_image_loaded(Magick::Image image) = 0;
};

// What processing a photo holds at its most: the bytes, and the size of the largest image
// held then (the photo's own, or a larger one its filters make).
struct SMemoryPeak
{
    uint64_t bytes = 0;
    size_t columns = 0;
    size_t rows = 0;
};

// What processing a photo decoded at columns × rows holds at its most: the image each filter
// is given, what it makes of it and works with beside it, and the encoded result.
using FChainPeak = std::function<SMemoryPeak(size_t columns, size_t rows)>;

// Asked once a photo's size is known, before it is decoded, with what decoding and processing
// it will hold at its most: whether the caller may hold that much now. Where it may not yet and
// wait is true, it waits until it may (true) or never will (false: the load gives up).
using FMemoryGate = std::function<bool(uint64_t bytes, bool wait)>;

// What a caller that makes the photo smaller at once needs of it: given the photo's own
// size, the smallest size it must still have; false when it needs the whole photo.
using FNeededSize = std::function<bool(size_t columns, size_t rows, size_t& needed_columns, size_t& needed_rows)>;

class CImageLoaderCore : public CRefCore
{
public:
    ~CImageLoaderCore() override = default;

    // Fills out with the file's image, or leaves it empty.
    virtual Magick::Image& Load(Magick::Image& out, const char* path) = 0;

    // As Load, for a caller that makes the photo smaller at once: a core that can decode at a
    // reduced scale may give an image smaller than the photo, but never smaller than needed
    // asks for the photo's own size in either direction. Others load the whole photo.
    virtual Magick::Image& Load_reduced(Magick::Image& out, const char* path, const FNeededSize& needed)
    {
        (void)needed;
        return Load(out, path);
    }

    // Loads on a pooled thread; the listener hears of it on this thread, which must run
    // its queue. Set the listener first. Dropping the last handle meanwhile discards the
    // result and frees the core once the result comes back.
    void Load_async(const char* path);

    // Not owned; null when nobody listens. Its owner outlives the loads it starts, or
    // drops its handle before it goes.
    void Set_listener(IImageLoaderCallback* listener) { m_listener = listener; }
    // The path of the last asynchronous load.
    const std::string& Get_path() const { return m_path; }

    // Why the last load on this core gave an empty image; none after one that gave an image.
    SImageError Get_error() const;
    // The file the last load that gave an image read it from.
    SFileStamp Get_source_stamp() const;
    // Whether the photo's source may be deleted or replaced once it is done: loads then take
    // a digest of the bytes they read into the stamp, which tells a rewrite that the file's
    // times may not. Off by default; set before a load.
    void Set_source_may_go(bool may_go) { m_source_may_go = may_go; }
    // The most memory a photo may take here, decoded and processed; 0 (the default) for the
    // machine's memory.
    void Set_memory_limit(uint64_t bytes) { m_memory_limit = bytes; }
    // What the caller will hold of a photo while it processes it, counted against that
    // memory beside its decode; by default the photo alone. Set before a load, on the thread
    // that loads, as the gate.
    void Set_chain_peak(FChainPeak chain) { m_chain_peak = std::move(chain); }
    // By default a photo within the limit is decoded at once. While the gate waits, the load
    // holds none of the photo's bytes: it reads them again once it may go on.
    void Set_memory_gate(FMemoryGate gate) { m_memory_gate = std::move(gate); }

protected:
    void Set_result(const SImageError& error, const SFileStamp& stamp = SFileStamp());
    // The limit in force: the one set, or the machine's memory.
    uint64_t Memory_limit() const;
    // Whether a photo of columns × rows, decoded at decoded_columns × decoded_rows, can be
    // decoded and processed within that limit, its decode holding decode_bytes beside its
    // pixels (the file's bytes, the decoder's own): none, or why not. peak_bytes: what it holds
    // at its most.
    SImageError Check_size(size_t columns, size_t rows, size_t decoded_columns, size_t decoded_rows,
                           uint64_t decode_bytes, uint64_t& peak_bytes) const;
    // The gate's answer for that peak; true where none is set.
    bool Take_memory(uint64_t peak_bytes, bool wait) const;
    bool Source_may_go() const { return m_source_may_go; }

private:
    void T_load(std::string path);
    void Post_result(CThread* thread, Magick::Image image);
    void S_deliver(Magick::Image image);

    IImageLoaderCallback* m_listener = nullptr;  // not owned: the loader's owner
    std::string m_path;
    std::atomic<uint64_t> m_memory_limit{0};
    FChainPeak m_chain_peak;
    FMemoryGate m_memory_gate;
    std::atomic<bool> m_source_may_go{false};
    // Loads on pooled threads may end at the same time.
    mutable std::mutex m_error_lock;
    SImageError m_error;
    SFileStamp m_stamp;
};

// Any format ImageMagick reads, chosen from the file's content and name.
// A JPEG photo loaded reduced (with a needed size given) is decoded at the smallest of the decoder's scales (1/2, 3/8,
// 1/4, 1/8) that still gives the needed size.
class CImageLoaderCoreImageMagick : public CImageLoaderCore
{
public:
    Magick::Image& Load(Magick::Image& out, const char* path) override;
    Magick::Image& Load_reduced(Magick::Image& out, const char* path, const FNeededSize& needed) override;
};

// Camera raw files, decoded by LibRaw into 8-bit RGB, already turned upright.
class CImageLoaderCoreLibraw : public CImageLoaderCore
{
public:
    Magick::Image& Load(Magick::Image& out, const char* path) override;

    // An image of LibRaw's 8-bit memory layout: rows of pixels of colors bytes each (3 for
    // RGB, 1 for a monochrome sensor, which becomes grey).
    static Magick::Image Image_from_samples(unsigned width, unsigned height, unsigned colors,
                                            const unsigned char* samples);
};

// Whether a photo of that size can be decoded in the memory given, with its pixels held in
// memory as the image library keeps them, and peak_bytes held at once while it is decoded
// (at least its pixels): none, or too_large.
SImageError Check_decode_size(size_t columns, size_t rows, uint64_t peak_bytes, uint64_t memory_limit);

// Whether the image was decoded from a file whose data is damaged or cut short: it holds
// what the decoder filled in (grey, for a JPEG) where the data was missing.
bool Is_from_damaged_file(const Magick::Image& image);

class CImageLoader : public CRefShell<CImageLoaderCore>
{
public:
    CImageLoader() = default;
    CImageLoader(CImageLoaderCore* core) : CRefShell(core) {}

    Magick::Image& Load(Magick::Image& out, const char* path) { return m_core->Load(out, path); }
    Magick::Image& Load_reduced(Magick::Image& out, const char* path, const FNeededSize& needed)
    {
        return m_core->Load_reduced(out, path, needed);
    }
};
