// Image loaders: turn a photo file into an ImageMagick image, on the calling thread or on
// a pooled worker with the result handed back to the asking thread. A load reports no
// error: a file that cannot be read gives an empty image (no columns or rows).
#pragma once

#include <string>

#include <Magick++/Image.h>

#include "libzorvel/Utilities/RefCore.h"

class CThread;

class IImageLoaderCallback
{
public:
    virtual ~IImageLoaderCallback() = default;
    // The result of an asynchronous load, on the thread that started it.
    virtual void On_image_loaded(Magick::Image image) = 0;
};

class CImageLoaderCore : public CRefCore
{
public:
    ~CImageLoaderCore() override = default;

    // Fills out with the file's image, or leaves it empty.
    virtual Magick::Image& Load(Magick::Image& out, const char* path) = 0;

    // Loads on a pooled thread; the listener hears of it on this thread, which must run
    // its queue. Set the listener first. Dropping the last handle meanwhile discards the
    // result and frees the core once the result comes back.
    void Load_async(const char* path);

    // Not owned; null when nobody listens. Its owner outlives the loads it starts, or
    // drops its handle before it goes.
    void Set_listener(IImageLoaderCallback* listener) { m_listener = listener; }
    // The path of the last asynchronous load.
    const std::string& Get_path() const { return m_path; }

private:
    void T_load(std::string path);
    void Post_result(CThread* thread, Magick::Image image);
    void S_deliver(Magick::Image image);

    IImageLoaderCallback* m_listener = nullptr;
    std::string m_path;
};

// Any format ImageMagick reads, chosen from the file's content and name.
class CImageLoaderCoreImageMagick : public CImageLoaderCore
{
public:
    Magick::Image& Load(Magick::Image& out, const char* path) override;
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

class CImageLoader : public CRefShell<CImageLoaderCore>
{
public:
    CImageLoader() = default;
    CImageLoader(CImageLoaderCore* core) : CRefShell(core) {}

    Magick::Image& Load(Magick::Image& out, const char* path) { return m_core->Load(out, path); }
};
