// Resizing a 24-megapixel photo through a filter's Apply, which reads its settings from its
// panel with window messages from the worker thread it runs on, next to the bare Magick++
// call it makes. The UI thread (main) answers the messages while the benchmarks run on a
// worker, as in a batch run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "platform/ui/UiLoop.h"

namespace
{
// 6000 x 4000 is 24 million pixels, and the 3000 x 2000 crop made in main is a quarter of that.
constexpr size_t photo_columns = 6000, photo_rows = 4000;
// The same numbers stand as text in main's settings for the filter. Change both together, or the
// two resize benchmarks do different work.
constexpr size_t resized_columns = 3000, resized_rows = 2000;

// Points at a local of main that outlives the worker. It is set before the worker starts and only
// copied from afterwards.
Magick::Image* s_photo = nullptr;   // made once on the main thread
CFilter* s_resize = nullptr;        // its panel belongs to the main (UI) thread

Magick::Image Make_photo()
{
    Magick::Image photo;
    // plasma: is a generator built into the library, not a file, and it takes its dimensions from
    // here, so the size has to be set before the read.
    photo.size(Magick::Geometry(photo_columns, photo_rows));
    photo.read("plasma:fractal");
    return photo;
}

void Count_pixels(benchmark::State& state)
{
    // Counts source pixels, not resized ones. kIsRate divides the total by the elapsed time: 10
    // iterations are 240 megapixels, and over 2 seconds that shows as 120.
    state.counters["megapixels_per_s"] = benchmark::Counter(
        static_cast<double>(photo_columns * photo_rows) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_resize_magick(benchmark::State& state)
{
    Magick::Geometry size(resized_columns, resized_rows);
    // Makes the library take width and height exactly as given, matching maintain_ratio "false" in
    // the filter's settings.
    size.aspect(true);
    for (auto _ : state)
    {
        // A fresh copy each time keeps the shared photo at full size for the next iteration. The
        // copy is timed here and in the filter's loop alike, so it doesn't favour either side.
        Magick::Image copy = *s_photo;
        copy.scale(size);
        benchmark::DoNotOptimize(copy.columns());
    }
    Count_pixels(state);
}

void BM_resize_filter(benchmark::State& state)
{
    for (auto _ : state)
    {
        Magick::Image copy = *s_photo;
        s_resize->Apply(copy);
        benchmark::DoNotOptimize(copy.columns());
    }
    Count_pixels(state);
}

// What Apply adds to the call: its five settings read with messages answered by the UI thread.
void BM_resize_settings_read(benchmark::State& state)
{
    // One iteration is all five reads, so a reported 50 us means 10 us a setting.
    for (auto _ : state)
        for (size_t row = 0; row < 5; ++row)
            benchmark::DoNotOptimize(s_resize->Get_setting(row));
}

// The tone, colour, sharpen, blur, noise and effect kinds with their default settings on a
// 6-megapixel photo, each next to the bare library call its defaults make.
Magick::Image* s_six_megapixels = nullptr;

struct SKindCall
{
    // Finds the filter type and also ends the names of both benchmarks, so it must be a key the
    // manager knows.
    const char* key;
    void (*call)(Magick::Image&);
};

// Each row gives two benchmarks. Its arguments have to follow the filter's defaults: if a default
// changes, change the row too, or the pair no longer compares the same work.
const SKindCall kind_calls[] = {
    {"auto_contrast", [](Magick::Image& i) { i.normalize(); }},
    {"brightness", [](Magick::Image& i) { i.modulate(100, 100, 100); i.gamma(1.0); }},
    {"contrast", [](Magick::Image& i) { i.brightnessContrast(0, 0); }},
    {"color_balance", [](Magick::Image& i) { i.gamma(1, 1, 1); }},
    {"equalize", [](Magick::Image& i) { i.equalize(); }},
    {"hue_saturation", [](Magick::Image& i) { i.modulate(100, 100, 100); }},
    {"levels", [](Magick::Image& i) { i.levelChannel(static_cast<MagickCore::ChannelType>(-1), 0, Scale_8bit_to_quantum(255), 1.0); }},
    {"reduce_noise", [](Magick::Image& i) { i.enhance(); }},
    {"sharpen", [](Magick::Image& i) { i.sharpen(0.0, 1.0); }},
    {"sharpen_advanced", [](Magick::Image& i) { i.unsharpmask(0.0, 0.0, 0.0, 0.0); }},
    {"blur", [](Magick::Image& i) { i.blur(0.0, 0.0); }},
    {"charcoal", [](Magick::Image& i) { i.charcoal(1.0, 0.4); }},
    {"edge", [](Magick::Image& i) { i.edge(1); }},
    {"emboss", [](Magick::Image& i) { i.emboss(1.0, 0.4); }},
    {"gaussian_blur", [](Magick::Image& i) { i.gaussianBlur(0.0, 0.0); }},
    {"black_white", [](Magick::Image& i) { i.modulate(100, 0, 100); }},
    {"implode", [](Magick::Image& i) { i.implode(0.525); }},
    {"negate", [](Magick::Image& i) { i.negate(false); }},
    {"noise", [](Magick::Image& i) { i.addNoise(MagickCore::PoissonNoise); }},
    {"oil_paint", [](Magick::Image& i) { i.oilPaint(0); }},
    {"raise", [](Magick::Image& i) { i.raise(Magick::Geometry(40, 40, 0, 0), true); }},
    {"sepia", [](Magick::Image& i) { i.sepiaTone(Scale_8bit_to_quantum(205)); i.modulate(100, 50, 100); }},
    {"solarize", [](Magick::Image& i) { i.solarize(Scale_8bit_to_quantum(127.5)); }},
    {"shade", [](Magick::Image& i) { i.shade(36, 36, true); }},
    {"spread", [](Magick::Image& i) { i.spread(4); }},
    {"swirl", [](Magick::Image& i) { i.swirl(30); }},
    {"wave", [](Magick::Image& i) { i.wave(15, 1500); }},
};

// Made and registered on the main thread, whose panels they are; destroyed after the run.
std::vector<std::unique_ptr<CFilter>> Register_kind_benchmarks()
{
    std::vector<std::unique_ptr<CFilter>> filters;
    for (const SKindCall& kind : kind_calls)
    {
        CFilter* filter = CPallworthManager::Instance().Find_filter_type(kind.key)->Create();
        filters.emplace_back(filter);
        filter->Reset(Magick::Image());
        // The lambda keeps the bare pointer. It stays valid when the vector grows or is moved,
        // since only the owning pointers move, but the vector must outlive the run.
        benchmark::RegisterBenchmark((std::string("BM_kind_filter/") + kind.key).c_str(), [filter](benchmark::State& state) {
            for (auto _ : state)
            {
                Magick::Image copy = *s_six_megapixels;
                filter->Apply(copy);
                benchmark::DoNotOptimize(copy.columns());
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_kind_magick/") + kind.key).c_str(), [call = kind.call](benchmark::State& state) {
            for (auto _ : state)
            {
                Magick::Image copy = *s_six_megapixels;
                call(copy);
                benchmark::DoNotOptimize(copy.columns());
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return filters;
}

// Wall time is needed because part of a filter's work happens on the UI thread, which the worker's
// own CPU time would miss.
BENCHMARK(BM_resize_magick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resize_filter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resize_settings_read)->Unit(benchmark::kMicrosecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform already set in the environment. This comes before
    // Ui_startup so that Qt finds it when it starts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Ui_startup();
    CLooper::Instance();
    Initialize_image_library();
    Magick::Image photo = Make_photo();
    s_photo = &photo;
    std::unique_ptr<CFilter> resize(CPallworthManager::Instance().Find_filter_type("resize")->Create());
    libzorvel::CXmlNode settings("resize");
    settings.Set_attribute("resize_by", "0");
    settings.Set_attribute("dimensions", "0");
    settings.Set_attribute("width", "3000");
    settings.Set_attribute("height", "2000");
    settings.Set_attribute("maintain_ratio", "false");
    resize->Load(settings);
    s_resize = resize.get();
    Magick::Image six_megapixels = photo;
    six_megapixels.crop(Magick::Geometry(3000, 2000));
    // A crop keeps the original canvas size and offset in the image. Clearing them leaves a plain
    // 3000 x 2000 image.
    six_megapixels.page(Magick::Geometry(0, 0));
    s_six_megapixels = &six_megapixels;
    std::vector<std::unique_ptr<CFilter>> kinds = Register_kind_benchmarks();

    benchmark::Initialize(&argc, argv);
    // Started only after the images, settings and registrations are ready, so the worker needs no
    // lock to read them.
    std::thread worker([] {
        benchmark::RunSpecifiedBenchmarks();
        // Posted after the last benchmark. It ends the message loop below, which lets main go on
        // to the join.
        Ui_post_quit(0);
    });
    Ui_run_message_loop();
    worker.join();
    benchmark::Shutdown();
    // The filters go here, on the thread that made their panels and before Ui_shutdown. Left to
    // the end of main, they would be destroyed after it.
    kinds.clear();
    resize.reset();
    Ui_shutdown();
    return 0;
}
