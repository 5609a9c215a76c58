// Resizing a 24-megapixel photo through a filter's Apply, which reads its settings from its
// panel with window messages from the worker thread it runs on, next to the bare Magick++
// call it makes. The UI thread (main) answers the messages while the benchmarks run on a
// worker, as in a batch run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "platform/ui/UiLoop.h"

namespace
{
constexpr size_t photo_columns = 6000, photo_rows = 4000;
constexpr size_t resized_columns = 3000, resized_rows = 2000;

Magick::Image* s_photo = nullptr;   // made once on the main thread
CFilter* s_resize = nullptr;        // its panel belongs to the main (UI) thread

Magick::Image Make_photo()
{
    Magick::Image photo;
    photo.size(Magick::Geometry(photo_columns, photo_rows));
    photo.read("plasma:fractal");
    return photo;
}

void Count_pixels(benchmark::State& state)
{
    state.counters["megapixels_per_s"] = benchmark::Counter(
        static_cast<double>(photo_columns * photo_rows) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_resize_magick(benchmark::State& state)
{
    Magick::Geometry size(resized_columns, resized_rows);
    size.aspect(true);
    for (auto _ : state)
    {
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
    for (auto _ : state)
        for (size_t row = 0; row < 5; ++row)
            benchmark::DoNotOptimize(s_resize->Get_setting(row));
}

BENCHMARK(BM_resize_magick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resize_filter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resize_settings_read)->Unit(benchmark::kMicrosecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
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

    benchmark::Initialize(&argc, argv);
    std::thread worker([] {
        benchmark::RunSpecifiedBenchmarks();
        Ui_post_quit(0);
    });
    Ui_run_message_loop();
    worker.join();
    benchmark::Shutdown();
    resize.reset();
    Ui_shutdown();
    return 0;
}
