// Loading a 24-megapixel JPEG: through the application's loader, synchronously and on a
// worker with the result served back to this thread, next to ImageMagick reading the
// same file without the loader and, where the imagemagick-6.q16 package is installed,
// next to its own "convert x.jpg null:" run as a process.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/Utility.h"
#include "platform/ui/Image.h"
#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"

extern char** environ;

namespace
{
constexpr size_t photo_columns = 6000;
constexpr size_t photo_rows = 4000;
constexpr const char* convert_program = "/usr/bin/convert-im6.q16";

// A photo-like picture (a plasma fractal has a photo's spread of detail), written once.
const std::string& Photo_path()
{
    static const std::string path = [] {
        Initialize_image_library();
        char folder[] = "/tmp/loader-bench-XXXXXX";
        std::string file = std::string(mkdtemp(folder)) + "/photo.jpg";
        Magick::Image photo;
        photo.size(Magick::Geometry(photo_columns, photo_rows));
        photo.read("plasma:fractal");
        photo.quality(90);
        photo.write(file);
        return file;
    }();
    return path;
}

void Count_pixels(benchmark::State& state, size_t columns)
{
    state.counters["megapixels_per_s"] = benchmark::Counter(
        static_cast<double>(columns * photo_rows) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_loader_sync(benchmark::State& state)
{
    const std::string& path = Photo_path();
    size_t columns = 0;
    for (auto _ : state)
    {
        CImageLoader loader(new CImageLoaderCoreImageMagick);
        Magick::Image image;
        loader.Load(image, path.c_str());
        columns = image.columns();
    }
    if (columns != photo_columns)
        state.SkipWithError("the photo did not load");
    Count_pixels(state, columns);
}

class CResult : public IImageLoaderCallback
{
public:
    void On_image_loaded(Magick::Image image) override
    {
        m_columns = image.columns();
        m_done.Set();
    }
    size_t Wait()
    {
        m_done.Wait();  // serves this thread's queue, where the result arrives
        m_done.Reset();
        return m_columns;
    }

private:
    libzorvel::CEvent m_done{false};
    size_t m_columns = 0;
};

void BM_loader_async(benchmark::State& state)
{
    const std::string& path = Photo_path();
    CThreadManager::Instance().Get_tls_thread();
    CResult result;
    size_t columns = 0;
    for (auto _ : state)
    {
        CImageLoader loader(new CImageLoaderCoreImageMagick);
        loader.GetCore()->Set_listener(&result);
        loader.GetCore()->Load_async(path.c_str());
        columns = result.Wait();
    }
    if (columns != photo_columns)
        state.SkipWithError("the photo did not load");
    Count_pixels(state, columns);
}

void BM_magick_read(benchmark::State& state)
{
    const std::string& path = Photo_path();
    size_t columns = 0;
    for (auto _ : state)
    {
        Magick::Image image;
        image.read(path);
        columns = image.columns();
    }
    Count_pixels(state, columns);
}

void BM_convert_process(benchmark::State& state)
{
    if (access(convert_program, X_OK) != 0)
    {
        state.SkipWithError("imagemagick-6.q16 is not installed");
        return;
    }
    const std::string& path = Photo_path();
    for (auto _ : state)
    {
        char* argv[] = {const_cast<char*>(convert_program), const_cast<char*>(path.c_str()),
                        const_cast<char*>("null:"), nullptr};
        pid_t child = 0;
        int status = 0;
        if (posix_spawn(&child, convert_program, nullptr, nullptr, argv, environ) != 0 ||
            waitpid(child, &status, 0) != child || status != 0)
        {
            state.SkipWithError("convert failed");
            return;
        }
    }
    Count_pixels(state, photo_columns);
}
}

// The preview picture of the filter editor and the photo step: a 32-bit bitmap of the
// whole loaded photo.
void BM_preview_bitmap(benchmark::State& state)
{
    Magick::Image photo(Photo_path());
    for (auto _ : state)
    {
        Magick::Image image(photo);  // the function turns its image into true colour
        CImage* bitmap = Create_preview_bitmap(image);
        benchmark::DoNotOptimize(bitmap);
        delete bitmap;
    }
    Count_pixels(state, photo_columns);
}

BENCHMARK(BM_loader_sync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_loader_async)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_magick_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_process)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_preview_bitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
