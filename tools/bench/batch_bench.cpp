// Batch throughput: the batch run itself (the progress dialog offscreen, the real chain of
// filter objects) on real photos, side by side in one process run with
// - the same load, chain and write in a bare loop on as many threads (the run's overhead),
//   once with and once without decoding JPEGs smaller when the chain starts by scaling down;
//   both read the chain's settings once, as the run does, and the run's outputs must be
//   byte-identical to the loop's;
// - the application as a whole program: the run in a process of its own, its start counted;
// - ImageMagick's convert, one process per photo, N at a time (xargs -P N, one ImageMagick
//   thread each), with -scale (what the resize filter does) and -resize (what users type);
// - vipsthumbnail as users batch it: N processes at a time, each given many photos;
// - the libjpeg-turbo floor: on N threads of this process, each photo decoded at the reduced
//   scale it needs and an image of the output size encoded, nothing else: a bound.
// The outside programs run on the heap the benchmark has (the headline ratios) and, as a
// labelled extra, on the plain heap users start them with. Every side writes the same output
// sizes: the benchmark checks them, read back from the files, before it times anything.
// Every variant runs once per repetition, in an order shuffled anew each time; the figures
// are medians. Also: the run and the loop with 1, 2, 4 and N jobs, the run's peak resident
// memory in a process of its own, the mean PSNR of the reduced-decode outputs against
// whole-decode ones, and what the settings reads by window message cost. Photos:
// tools/bench/fetch-photos and tools/bench/make-photo-set. See README.md.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Magick++.h>

#include "JpegFloor.h"
#include "Tessaloom/Pallworth/HugePageHeap.h"
#include "Tessaloom/Pallworth/Pallworth.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/ReducedLoad.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogAddFilter.h"
#include "Tessaloom/wizard/DialogProcess.h"
#include "Tessaloom/wizard/DialogSetup.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/MessageQueue.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiLoop.h"

extern char** environ;

namespace fs = std::filesystem;

namespace
{
constexpr size_t box = 1600;                      // every photo fits inside box × box
constexpr size_t bytes_per_decoded_pixel = 8;     // ImageMagick Q16: four 16-bit samples
constexpr const char* watermark = "Tessaloom";

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct SOptions
{
    std::string photos = "build/bench/photos";
    std::string work;  // outputs and the private home; a temporary folder by default
    int repetitions = 3;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool tools = true;
    bool scaling = true;
    bool huge_pages = true;   // --small-pages: no restart; the heap keeps freed memory instead
    bool heap_set_up = true;  // --plain-heap: neither
    bool users_heaps = true;  // the outside programs also on the plain heap users start them with
    std::string only;         // one variant once, for its peak memory in a process of its own
};

struct SPhoto
{
    std::string path, name;  // name: the file name
    size_t columns = 0, rows = 0;
    size_t out_columns = 0, out_rows = 0;  // fitted inside the box
    bool turned = false;                   // its EXIF orientation swaps width and height
    unsigned eighths = 8;                  // the DCT scale a decode at least the output size needs
    size_t quality = 92;                   // what ImageMagick writes by default (the source's)
};

SOptions options;
std::vector<SPhoto> photos;
std::string work;
// GLIBC_TUNABLES for the outside programs so that they have the heap the benchmark has; empty
// when that is the plain heap.
std::string equal_heap_tunables;

// ---- filters -----------------------------------------------------------------------------

using CAttributes = std::vector<std::pair<const char*, const char*>>;
struct SFilterSpec
{
    const char* key;
    CAttributes attributes;
};

const std::vector<SFilterSpec> resize_chain = {
    {"resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "1600"}, {"height", "1600"}, {"maintain_ratio", "true"}}},
};
// A photographer turns the photo upright first, so that the watermark lands at its foot.
const std::vector<SFilterSpec> five_chain = {
    {"auto_rotate", {}},
    resize_chain[0],
    {"sharpen", {{"amount", "20"}}},                           // sharpen(1, 1)
    {"brightness", {{"lightness", "10"}, {"gamma", "0"}}},     // modulate(110, 100, 100), gamma(1)
    {"watermark_text", {{"text", watermark}}},                 // 96 points, half transparent, bottom centre
};

// The filter step's chain becomes these filters (the rows own them), each with exactly the
// settings given. The settings are loaded twice, the ratio lock off the first time, as a user
// would switch it off to type 1600 × 1600: with it on, the resize filter would keep its
// reference picture's 4:3 and make the box 2133 × 1600. Exits when a setting did not hold.
void Set_chain(const std::vector<SFilterSpec>& chain)
{
    CDialogAddFilter& step = CDialogAddFilter::Instance();
    step.Clear();
    for (const SFilterSpec& spec : chain)
    {
        CFilter* filter = CPallworthManager::Instance().Find_filter_type(spec.key)->Create();
        filter->Set_image(Magick::Image(Magick::Geometry(1024, 768), Magick::Color("white")));
        filter->Reset(Magick::Image());
        for (bool lock_off : {true, false})
        {
            libzorvel::CXmlNode settings = filter->Save();
            for (const auto& [name, value] : spec.attributes)
                settings.Set_attribute(name, lock_off && std::strcmp(name, "maintain_ratio") == 0 ? "false" : value);
            filter->Load(settings);
        }
        const libzorvel::CXmlNode loaded = filter->Save();
        for (const auto& [name, value] : spec.attributes)
            if (const char* held = loaded.Get_attribute(name); !held || std::strcmp(held, value) != 0)
            {
                std::fprintf(stderr, "batch_bench: the %s filter holds %s=\"%s\", not \"%s\"\n", spec.key, name,
                             held ? held : "", value);
                std::exit(1);
            }
        filter->Update_labels();
        step.Add_filter(filter);
    }
}

// ---- the UI thread -----------------------------------------------------------------------

// Runs the UI loop until done() holds.
void Pump_until(const std::function<bool()>& done)
{
    struct SPoll
    {
        const std::function<bool()>* done;
    };
    static SPoll poll;
    poll.done = &done;
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) {
        if ((*poll.done)())
            Ui_post_quit(0);
    });
    if (!done())
        Ui_run_message_loop();
    KillTimer(nullptr, timer);
}

void Pump_for(double seconds)
{
    const Clock::time_point start = Clock::now();
    Pump_until([&] { return seconds_since(start) >= seconds; });
}

// ---- memory ------------------------------------------------------------------------------

size_t Status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// The resident set now; the peak from here on is the kernel's high-water mark, reset. The
// heap is not trimmed first: the application never trims, and a trim gives back the pooled
// threads' free memory, which the next variant on them must then fault in again (that made
// the pooled threads look up to twice as slow as fresh ones). So the peak above the start is
// what a variant needs beyond what the process already holds, as in a second run of the
// application; the whole process's peak is reported beside it.
size_t Start_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return Status_kib("VmRSS:");
}

// ---- variants ----------------------------------------------------------------------------

struct SResult
{
    double seconds = 0;
    double peak_mib = 0;       // the peak resident memory above what the process held before
    double peak_total_mib = 0; // the process's peak resident memory
    double ui_cpu = 0;         // processor seconds of the UI thread meanwhile
    double cpu = 0;            // processor seconds, user and system, of the process (or the outside programs)
    double system = 0;         // of which in the kernel
    double faults = 0;         // minor page faults of the same
};

// What the process, or its waited-for children (RUSAGE_CHILDREN), have used so far: processor
// seconds and page faults. The processor time against the wall time tells whether jobs wait
// (for a lock, the UI thread, the disk) or work slower (memory bandwidth, faults).
struct SUsage
{
    double user = 0, system = 0, faults = 0;
};

SUsage Usage(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6,
            static_cast<double>(usage.ru_minflt)};
}

void Record_usage(SResult& result, const SUsage& before, int who)
{
    const SUsage after = Usage(who);
    result.cpu = after.user - before.user + after.system - before.system;
    result.system = after.system - before.system;
    result.faults = after.faults - before.faults;
}

// Processor seconds the calling thread has used.
double Thread_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Record_peak(SResult& result, size_t before_kib)
{
    const double peak = static_cast<double>(Status_kib("VmHWM:"));
    result.peak_mib = (peak - before_kib) / 1024;
    result.peak_total_mib = peak / 1024;
}

std::string Output_folder(const std::string& variant)
{
    const std::string folder = work + "/out/" + variant;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

size_t Files_in(const std::string& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

void Check_outputs(const std::string& variant, const std::string& folder)
{
    const size_t count = Files_in(folder);
    if (count != photos.size())
        std::fprintf(stderr, "batch_bench: %s wrote %zu files for %zu photos\n", variant.c_str(), count, photos.size());
}

// The run as the step bar's Process starts it: the modal progress dialog.
SResult Run_batch(const std::string& variant, unsigned jobs)
{
    const std::string folder = Output_folder(variant);
    CDialogSetup::Instance().GetDlgItem(IDC_EDIT_OUTPUT_FOLDER)->SetWindowTextA(folder.c_str());
    setenv("NUMBER_OF_PROCESSORS", std::to_string(jobs).c_str(), 1);
    const size_t before = Start_peak();

    CDialogProcess run(&CPallworthDlg::Instance());
    Clock::time_point start;
    double seconds = 0;
    std::string log;
    static CDialogProcess* s_run = nullptr;
    static std::function<void()> s_finished;
    s_run = &run;
    s_finished = [&] {
        seconds = seconds_since(start);
        log = run.Get_log();
    };
    // Ends the modal loop as soon as the run has finished (polled every millisecond).
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) {
        if (s_run && s_run->Is_finished())
        {
            s_finished();
            CDialogProcess* finished = s_run;
            s_run = nullptr;
            finished->EndDialog(IDOK);
        }
    });
    const double cpu = Thread_cpu_seconds();
    const SUsage usage = Usage(RUSAGE_SELF);
    start = Clock::now();
    run.DoModal();
    KillTimer(nullptr, timer);

    SResult result;
    result.seconds = seconds;
    result.ui_cpu = Thread_cpu_seconds() - cpu;
    Record_usage(result, usage, RUSAGE_SELF);
    Record_peak(result, before);
    if (log.find("Errors: 0") == std::string::npos)
        std::fprintf(stderr, "batch_bench: %s: the run reported errors:\n%s\n", variant.c_str(), log.c_str());
    Check_outputs(variant, folder);
    return result;
}

// The same load, chain and write on as many plain threads, without the dialog, its
// messages, queue, naming and temporary files. The UI thread answers the filters' settings
// reads meanwhile, as in the run.
SResult Run_bare(const std::string& variant, unsigned jobs, bool reduce, bool pooled = false)
{
    const std::string folder = Output_folder(variant);
    const std::vector<CFilter*> chain = CDialogAddFilter::Instance().Get_filters();
    // The settings read once, as the run reads them.
    for (CFilter* filter : chain)
        Ui_hold_reads(filter->GetSafeHwnd());
    const size_t before = Start_peak();
    std::atomic<size_t> next{0};
    std::atomic<unsigned> running{jobs};
    std::atomic<int> failures{0};
    const double cpu = Thread_cpu_seconds();
    const SUsage usage = Usage(RUSAGE_SELF);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    std::function<void()> body = [&] {
        for (size_t i = next++; i < photos.size(); i = next++)
            {
                const SPhoto& photo = photos[i];
                try
                {
                    Magick::Image image;
                    CImageLoader loader = CPallworthManager::Instance().CreateLoader(photo.path.c_str());
                    SReducedLoad reduced;
                    if (reduce)
                        reduced = Load_for_chain(loader, photo.path.c_str(), chain.empty() ? nullptr : chain[0], image);
                    else
                        loader.Load(image, photo.path.c_str());
                    for (size_t f = 0; f < chain.size(); ++f)
                        if (f == 0 && reduced.Is_reduced())
                            CFilter::Apply_reduced(image, reduced.columns, reduced.rows);
                        else
                            chain[f]->Apply(image);
                    image.quiet(true);
                    image.write(folder + "/" + photo.name);
                }
                catch (...)
                {
                    ++failures;
                }
            }
            --running;
        };
    // The framework's pooled threads, as the run's jobs have, or plain threads.
    struct SPoolJob
    {
        std::function<void()>* body;
        void Work(int) { (*body)(); }
    };
    static SPoolJob pool_job;
    pool_job.body = &body;
    for (unsigned t = 0; t < jobs; ++t)
        if (pooled)
            CThreadManager::Instance().Start_thread(Make_function_object(&pool_job, &SPoolJob::Work, 0));
        else
            threads.emplace_back(body);
    Pump_until([&] { return running == 0; });
    SResult result;
    result.seconds = seconds_since(start);
    result.ui_cpu = Thread_cpu_seconds() - cpu;
    Record_usage(result, usage, RUSAGE_SELF);
    for (std::thread& thread : threads)
        thread.join();
    for (CFilter* filter : chain)
        Ui_release_reads(filter->GetSafeHwnd());
    Record_peak(result, before);
    if (failures)
        std::fprintf(stderr, "batch_bench: %s: %d photos failed\n", variant.c_str(), failures.load());
    Check_outputs(variant, folder);
    return result;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command line (ours, from fixed parts and the photos' paths) with GLIBC_TUNABLES
// set to tunables (none when empty); its wall time and what its processes used.
SResult Run_command(const std::string& command, const std::string& tunables)
{
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "GLIBC_TUNABLES=", 15) != 0)
            environment.push_back(*variable);
    std::string heap = "GLIBC_TUNABLES=" + tunables;
    if (!tunables.empty())
        environment.push_back(heap.data());
    environment.push_back(nullptr);
    SResult result;
    const SUsage usage = Usage(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environment.data()) != 0)
    {
        result.seconds = NAN;
        return result;
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.seconds = seconds_since(start);
    Record_usage(result, usage, RUSAGE_CHILDREN);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "batch_bench: failed (%d): %s\n", status, command.c_str());
    return result;
}

// The heap an outside program runs on: the benchmark's, or the plain one users start it with.
enum class EToolHeap
{
    equal,
    users,
};

const std::string& Tool_tunables(EToolHeap heap)
{
    static const std::string none;
    return heap == EToolHeap::equal ? equal_heap_tunables : none;
}

// One line of arguments per photo, run by xargs N at a time; the outside programs get the
// system's ImageMagick configuration, not the application's.
SResult Run_tool(const std::string& variant, EToolHeap heap, const std::string& program, const std::string& environment,
                 const std::function<std::string(const SPhoto&, const std::string& folder)>& arguments)
{
    const std::string folder = Output_folder(variant);
    const std::string list = work + "/" + variant + ".args";
    {
        std::ofstream lines(list);
        for (const SPhoto& photo : photos)
            lines << arguments(photo, folder) << "\n";
    }
    SResult result = Run_command("env -u MAGICK_CONFIGURE_PATH " + environment + " xargs -P " +
                                 std::to_string(options.jobs) + " -L 1 -a " + Quoted(list) + " " + program,
                                 Tool_tunables(heap));
    Check_outputs(variant, folder);
    return result;
}

std::string Box_geometry()
{
    return std::to_string(box) + "x" + std::to_string(box);
}

SResult Run_convert(const std::string& variant, EToolHeap heap, const std::string& operation)
{
    return Run_tool(variant, heap, "/usr/bin/convert", "MAGICK_THREAD_LIMIT=1", [&](const SPhoto& photo, const std::string& folder) {
        return Quoted(photo.path) + " " + operation + " " + Quoted(folder + "/" + photo.name);
    });
}

// The five-filter chain as convert options, in the chain's order.
std::string Convert_chain()
{
    return "-auto-orient -scale " + Box_geometry() +
           " -sharpen 1x1 -modulate 110,100,100 -gamma 1"
           " -font Liberation-Sans -pointsize 96 -fill 'rgba(255,255,255,0.5)' -stroke 'rgba(0,0,0,0.5)'"
           " -strokewidth 1 -gravity south -annotate +0+50 " +
           watermark;
}

// As users batch it: a few processes at a time, each given many photos, fitting them inside
// the box. Turned upright it would not be the resize chain's work. The photos are grouped by
// the JPEG quality to write, each photo's own as the run keeps it, and each group is given
// out in lists of at most a job's share of the photos: about N + groups processes.
SResult Run_vips(const std::string& variant, EToolHeap heap)
{
    const std::string folder = Output_folder(variant);
    std::map<size_t, std::vector<const SPhoto*>> by_quality;
    for (const SPhoto& photo : photos)
        by_quality[photo.quality].push_back(&photo);
    const size_t share = (photos.size() + options.jobs - 1) / options.jobs;
    const std::string list = work + "/" + variant + ".args";
    {
        std::ofstream lines(list);
        for (const auto& [quality, group] : by_quality)
            for (size_t start = 0; start < group.size(); start += share)
            {
                lines << "--no-rotate --size " << Box_geometry() << " -o "
                      << Quoted(folder + "/%s.jpg[Q=" + std::to_string(quality) + "]");
                for (size_t i = start; i < std::min(group.size(), start + share); ++i)
                    lines << " " << Quoted(group[i]->path);
                lines << "\n";
            }
    }
    SResult result = Run_command("VIPS_CONCURRENCY=1 xargs -P " + std::to_string(options.jobs) + " -L 1 -a " +
                                     Quoted(list) + " /usr/bin/vipsthumbnail",
                                 Tool_tunables(heap));
    Check_outputs(variant, folder);
    return result;
}

// ---- the libjpeg-turbo floor -------------------------------------------------------------

// The floor: N threads of this process, each taking the next photo as soon as it is done
// with one, as the run's jobs do; no process starts, no barrier between decoding and encoding.
SResult Run_floor(const std::string& variant)
{
    const std::string folder = Output_folder(variant);
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    const SUsage usage = Usage(RUSAGE_SELF);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < options.jobs; ++t)
        threads.emplace_back([&] {
            for (size_t i = next++; i < photos.size(); i = next++)
                if (!Jpeg_floor_photo(photos[i].path, photos[i].eighths, photos[i].out_columns, photos[i].out_rows,
                                      photos[i].quality, folder + "/" + photos[i].name))
                    ++failures;
        });
    for (std::thread& thread : threads)
        thread.join();
    SResult result;
    result.seconds = seconds_since(start);
    Record_usage(result, usage, RUSAGE_SELF);
    if (failures)
        std::fprintf(stderr, "batch_bench: %s: %d photos failed\n", variant.c_str(), failures.load());
    Check_outputs(variant, folder);
    return result;
}

// ---- what the settings reads cost ------------------------------------------------------

// Every setting of the chain read by message (each filter's Save reads them all) and every
// output name built (the setup's controls read by message, under one lock as in the run), for
// every photo, from N threads at once: an upper bound of what the run's jobs spend on them.
double Settings_reads_seconds()
{
    const std::vector<CFilter*> chain = CDialogAddFilter::Instance().Get_filters();
    std::atomic<size_t> next{0};
    std::atomic<unsigned> running{options.jobs};
    std::mutex naming;
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < options.jobs; ++t)
        threads.emplace_back([&] {
            for (size_t i = next++; i < photos.size(); i = next++)
            {
                for (CFilter* filter : chain)
                    filter->Save();
                std::lock_guard<std::mutex> lock(naming);
                CDialogSetup::Instance().Get_output_path(photos[i].path.c_str());
            }
            --running;
        });
    Pump_until([&] { return running == 0; });
    const double seconds = seconds_since(start);
    for (std::thread& thread : threads)
        thread.join();
    return seconds;
}

// ---- preparation -------------------------------------------------------------------------

// Some of the photos carry metadata that the library warns about.
Magick::Image Read(const std::string& path)
{
    Magick::Image image;
    image.quiet(true);
    image.read(path);
    return image;
}

bool Turned(MagickCore::OrientationType orientation)
{
    return orientation == MagickCore::LeftTopOrientation || orientation == MagickCore::RightTopOrientation ||
           orientation == MagickCore::RightBottomOrientation || orientation == MagickCore::LeftBottomOrientation;
}

// The photos, their sizes and what every side must make of them, from their headers.
void Prepare_photos()
{
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry : fs::directory_iterator(options.photos))
    {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file() && (extension == ".jpg" || extension == ".jpeg"))
            paths.push_back(fs::absolute(entry.path()).string());
    }
    std::sort(paths.begin(), paths.end());  // the run's order
    for (const std::string& path : paths)
    {
        SPhoto photo;
        photo.path = path;
        photo.name = fs::path(path).stem().string() + ".jpg";
        Magick::Image image;
        image.quiet(true);
        image.ping(path);
        photo.columns = image.columns();
        photo.rows = image.rows();
        photo.quality = image.quality() ? image.quality() : 92;
        photo.turned = Turned(image.orientation());
        // The size the image library's scale gives inside the box.
        ssize_t x = 0, y = 0;
        photo.out_columns = photo.columns;
        photo.out_rows = photo.rows;
        MagickCore::ParseMetaGeometry(Box_geometry().c_str(), &x, &y, &photo.out_columns, &photo.out_rows);
        for (photo.eighths = 1; photo.eighths < 8; ++photo.eighths)
            if ((photo.columns * photo.eighths + 7) / 8 >= photo.out_columns &&
                (photo.rows * photo.eighths + 7) / 8 >= photo.out_rows)
                break;
        photos.push_back(photo);
    }
}

// Outputs of another size than the photo's expected one (turned upright when the variant turns
// photos), each told on the standard error; how many.
size_t Wrong_sizes(const std::string& variant, const std::string& folder, bool upright)
{
    size_t wrong = 0;
    for (const SPhoto& photo : photos)
    {
        const bool swap = upright && photo.turned;
        const size_t columns = swap ? photo.out_rows : photo.out_columns, rows = swap ? photo.out_columns : photo.out_rows;
        Magick::Image output;
        output.quiet(true);
        try
        {
            output.ping(folder + "/" + photo.name);
        }
        catch (const Magick::Exception&)
        {
        }
        if (output.columns() == columns && output.rows() == rows)
            continue;
        std::fprintf(stderr, "batch_bench: %s made %s %zu x %zu, not %zu x %zu\n", variant.c_str(), photo.name.c_str(),
                     output.columns(), output.rows(), columns, rows);
        ++wrong;
    }
    return wrong;
}

void Prepare_run()
{
    CPallworthApp::Load_skin("skin/skin.xml");
    CPallworthDlg::Instance().Initialize(nullptr);
    for (const SPhoto& photo : photos)
        CDialogStepAddFile::Instance().Add_path(fs::path(photo.path).parent_path().c_str(), photo.name.c_str());
    CDialogSetup& setup = CDialogSetup::Instance();
    setup.GetDlgItem(IDC_EDIT_NAME_LEFT)->SetWindowTextA("");
    setup.GetDlgItem(IDC_EDIT_NAME_MIDDLE)->SetWindowTextA("[Filename]");
    setup.GetDlgItem(IDC_EDIT_NAME_RIGHT)->SetWindowTextA("");
    static_cast<CButton*>(setup.GetDlgItem(IDC_CHECK_LOWERCASE_EXTENSION))->SetCheck(BST_CHECKED);
    CComboBox* formats = static_cast<CComboBox*>(setup.GetDlgItem(IDC_COMBO_OUTPUT_FORMAT));
    for (int i = 0; i < formats->GetCount(); ++i)
        if (formats->GetLBText(i).rfind("jpg - ", 0) == 0)
            formats->SetCurSel(i);
    // Ticked, every run would start the desktop's file manager on its folder at its end, which
    // would still be starting during the next variant.
    static_cast<CButton*>(setup.GetDlgItem(IDC_CHECK_OPEN_OUTPUT_FOLDER))->SetCheck(BST_UNCHECKED);
}

// ---- statistics and report ---------------------------------------------------------------

double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Psnr(const std::string& a, const std::string& b)
{
    Magick::Image first = Read(a), second = Read(b);
    if (first.columns() != second.columns() || first.rows() != second.rows())
        return -1;
    return first.compare(second, MagickCore::PeakSignalToNoiseRatioMetric);
}

int Parse_options(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--photos")
            options.photos = value();
        else if (arg == "--work")
            options.work = value();
        else if (arg == "--repetitions")
            options.repetitions = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--jobs")
            options.jobs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--no-tools")
            options.tools = false;
        else if (arg == "--no-scaling")
            options.scaling = false;
        else if (arg == "--small-pages")
            options.huge_pages = false;
        else if (arg == "--plain-heap")
            options.huge_pages = options.heap_set_up = false;
        else if (arg == "--no-users-heaps")
            options.users_heaps = false;
        else if (arg == "--only")
            options.only = value();
        else
        {
            std::fprintf(stderr,
                         "usage: batch_bench [--photos DIR] [--work DIR] [--repetitions R] [--jobs N] [--no-tools] "
                         "[--no-scaling] [--small-pages | --plain-heap] [--no-users-heaps] [--only run-resize|run-chain]\n");
            return 2;
        }
    }
    if (!options.only.empty() && options.only != "run-resize" && options.only != "run-chain")
    {
        std::fprintf(stderr, "batch_bench: --only takes run-resize or run-chain\n");
        return 2;
    }
    return 0;
}

const std::vector<SFilterSpec>& Chain_of(const std::string& only)
{
    return only == "run-chain" ? five_chain : resize_chain;
}

// What the benchmark itself spends in a process of its own before the run: reading the
// photos' headers and waiting for the filter step's preview.
double bench_seconds = 0;

// --only: the one run in this fresh process; its peak resident memory, whole process, and
// what the process held when the run started, in KiB, and the benchmark's own seconds, on the
// standard output.
int Run_only()
{
    Set_chain(Chain_of(options.only));
    const Clock::time_point settle = Clock::now();
    Pump_for(1.0);  // the filter step's preview settles
    bench_seconds += seconds_since(settle);
    SResult result = Run_batch(options.only, options.jobs);
    std::printf("peak-kib %.0f start-kib %.0f seconds %.3f bench-seconds %.3f\n", result.peak_total_mib * 1024,
                (result.peak_total_mib - result.peak_mib) * 1024, result.seconds, bench_seconds);
    std::fflush(stdout);
    std::_Exit(0);
}

struct SChildRun
{
    SResult result;           // seconds: the whole program's, the benchmark's own left out
    double start_mib = NAN;   // what the process held when the run started
};

// The run of one chain in a fresh process of this executable, started as a user starts the
// application: it sets its heap up itself (the restart included), loads the skin and the image
// library, runs and exits. Its outputs go to work/<folder>/out/<only>.
SChildRun Run_in_own_process(const std::string& only, const std::string& folder)
{
    const std::string child_work = work + "/" + folder;
    fs::remove_all(child_work);
    std::string command = Quoted(fs::canonical("/proc/self/exe").string()) + " --only " + only + " --photos " +
                          Quoted(options.photos) + " --jobs " + std::to_string(options.jobs) + " --work " +
                          Quoted(child_work);
    if (!options.heap_set_up)
        command += " --plain-heap";
    else if (!options.huge_pages)
        command += " --small-pages";
    else
        command = "env -u GLIBC_TUNABLES " + command;  // its own restart onto huge pages
    SChildRun run;
    run.result.seconds = run.result.peak_mib = run.result.peak_total_mib = NAN;
    const SUsage usage = Usage(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return run;
    // The application's own log lines come first.
    char line[512];
    double peak_kib = NAN, start_kib = NAN, seconds = NAN, own = NAN;
    while (std::fgets(line, sizeof line, child))
        std::sscanf(line, "peak-kib %lf start-kib %lf seconds %lf bench-seconds %lf", &peak_kib, &start_kib, &seconds, &own);
    const int status = pclose(child);
    const double whole = seconds_since(start);
    Record_usage(run.result, usage, RUSAGE_CHILDREN);
    if (status != 0 || std::isnan(own))
    {
        std::fprintf(stderr, "batch_bench: the run in a process of its own failed (%d): %s\n", status, command.c_str());
        return run;
    }
    run.result.seconds = whole - own;
    run.result.peak_total_mib = peak_kib / 1024;
    run.result.peak_mib = (peak_kib - start_kib) / 1024;
    run.start_mib = start_kib / 1024;
    return run;
}

// The application as a whole program, against the outside programs that pay their starts too.
SResult Run_program(const std::string& variant)
{
    return Run_in_own_process("run-resize", variant).result;
}

struct SPeak
{
    double peak_mib = NAN, start_mib = NAN;
};

SPeak Peak_in_own_process(const std::string& only)
{
    const SChildRun run = Run_in_own_process(only, only);
    return {run.result.peak_total_mib, run.start_mib};
}

// Files of folder a that differ from the file of the same name in folder b, each told on the
// standard error; how many.
size_t Different_files(const std::string& a, const std::string& b)
{
    auto bytes = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    size_t different = 0;
    for (const SPhoto& photo : photos)
        if (bytes(a + "/" + photo.name) != bytes(b + "/" + photo.name) || !fs::exists(a + "/" + photo.name))
        {
            std::fprintf(stderr, "batch_bench: %s/%s differs from %s's\n", a.c_str(), photo.name.c_str(), b.c_str());
            ++different;
        }
    return different;
}
}  // namespace

int main(int argc, char** argv)
{
    if (int error = Parse_options(argc, argv))
        return error;
    // The heap the application sets itself up with (a restart onto huge pages, or keeping
    // freed memory), unless asked otherwise.
    EHeapMode heap = EHeapMode::leave_alone;
    if (options.heap_set_up)
        heap = Set_up_heap(argv, options.huge_pages);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool huge = tunables && std::strstr(tunables, "glibc.malloc.hugetlb=1");
    if (huge)
        equal_heap_tunables = tunables;
    else if (heap == EHeapMode::keep_freed_memory)
        equal_heap_tunables = Kept_heap_tunables();
    options.photos = fs::absolute(options.photos).string();
    if (options.work.empty())
    {
        char pattern[] = "/tmp/batch-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        work = pattern;
    }
    else
        work = fs::absolute(options.work).string();
    fs::create_directories(work + "/home");
    // A private home and configuration; the skin and the image library's configuration
    // beside the executable.
    setenv("HOME", (work + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (work + "/home/data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fs::current_path(fs::canonical("/proc/self/exe").parent_path());

    Ui_startup();
    CLooper::Instance();
    Initialize_image_library();
    const Clock::time_point prepare = Clock::now();
    Prepare_photos();
    bench_seconds += seconds_since(prepare);
    if (photos.empty())
    {
        std::fprintf(stderr, "batch_bench: no JPEG photos in %s (run tools/bench/fetch-photos)\n", options.photos.c_str());
        return 1;
    }
    Prepare_run();
    if (!options.only.empty())
        return Run_only();
    const unsigned n = options.jobs;

    struct SVariant
    {
        std::string name;
        std::function<SResult()> run;
        bool upright = false;  // turns the photos upright by their EXIF orientation
        std::string outputs = {};  // where it writes, when not work/out/<name>
    };
    // Variants compared with each other run back to back, in an order shuffled each round, so
    // that their ratio is taken from neighbouring measurements.
    const std::string nn = std::to_string(n), run = "run-resize-" + nn;
    std::vector<std::vector<SVariant>> groups = {
        {{run, [&] { Set_chain(resize_chain); return Run_batch(run, n); }},
         {"bare-resize", [&] { Set_chain(resize_chain); return Run_bare("bare-resize", n, true); }},
         {"bare-resize-whole", [&] { Set_chain(resize_chain); return Run_bare("bare-resize-whole", n, false); }},
         {"pool-resize", [&] { Set_chain(resize_chain); return Run_bare("pool-resize", n, true, true); }}},
        {{"run-chain", [&] { Set_chain(five_chain); return Run_batch("run-chain", n); }, true},
         {"bare-chain", [&] { Set_chain(five_chain); return Run_bare("bare-chain", n, true); }, true},
         {"pool-chain", [&] { Set_chain(five_chain); return Run_bare("pool-chain", n, true, true); }, true}},
    };
    // Fewer jobs: the run and the plain loop side by side, so that the run's scaling can be
    // told from what the machine and the library allow.
    auto scaled = [&](const char* kind, unsigned jobs) {
        return jobs == n ? std::string(kind) == "run" ? run : std::string("bare-resize")
                         : std::string(kind) + "-resize-" + std::to_string(jobs);
    };
    if (options.scaling)
        for (unsigned jobs : {1u, 2u, 4u})
            if (jobs < n)
                groups.push_back({{scaled("run", jobs), [jobs, scaled] {
                                       Set_chain(resize_chain);
                                       return Run_batch(scaled("run", jobs), jobs);
                                   }},
                                  {scaled("bare", jobs), [jobs, scaled] {
                                       Set_chain(resize_chain);
                                       return Run_bare(scaled("bare", jobs), jobs, true);
                                   }}});
    // The outside programs on the benchmark's heap, and on the plain heap users start them
    // with when that differs.
    const bool users_heaps = options.tools && options.users_heaps && !equal_heap_tunables.empty();
    if (options.tools)
    {
        std::vector<SVariant> tools;
        for (EToolHeap heap : {EToolHeap::equal, EToolHeap::users})
        {
            if (heap == EToolHeap::users && !users_heaps)
                continue;
            const std::string suffix = heap == EToolHeap::users ? "-users-heap" : "";
            auto name = [suffix](const char* tool) { return tool + suffix; };
            tools.push_back({name("convert-scale"), [=] { return Run_convert(name("convert-scale"), heap, "-scale " + Box_geometry()); }});
            tools.push_back({name("convert-resize"), [=] { return Run_convert(name("convert-resize"), heap, "-resize " + Box_geometry()); }});
            tools.push_back({name("convert-chain"), [=] { return Run_convert(name("convert-chain"), heap, Convert_chain()); }, true});
            tools.push_back({name("vipsthumbnail"), [=] { return Run_vips(name("vipsthumbnail"), heap); }});
        }
        tools.push_back({"floor", [] { return Run_floor("floor"); }});
        tools.push_back({"program-resize", [] { return Run_program("program-resize"); }, false,
                         work + "/program-resize/out/run-resize"});
        groups.push_back(tools);
    }

    // Every variant once, untimed: it warms the page cache, the library's caches and the
    // pooled threads, and shows that every side writes the same sizes. Nothing is timed
    // otherwise.
    Pump_for(1.0);  // the filter step's preview settles
    size_t wrong = 0;
    for (std::vector<SVariant>& group : groups)
        for (SVariant& variant : group)
        {
            variant.run();
            wrong += Wrong_sizes(variant.name, variant.outputs.empty() ? work + "/out/" + variant.name : variant.outputs,
                                 variant.upright);
        }
    if (wrong)
    {
        std::fprintf(stderr, "batch_bench: %zu outputs of another size than the others': no figures\n", wrong);
        return 1;
    }
    // The run writes what the loop writes, byte for byte, at every job count.
    std::vector<std::pair<std::string, std::string>> same_work = {{run, "bare-resize"}, {"run-chain", "bare-chain"}};
    if (options.scaling)
        for (unsigned jobs : {1u, 2u, 4u})
            if (jobs < n)
                same_work.push_back({scaled("run", jobs), scaled("bare", jobs)});
    size_t compared = 0, different = 0;
    for (const auto& [a, b] : same_work)
    {
        different += Different_files(work + "/out/" + a, work + "/out/" + b);
        compared += photos.size();
    }

    std::map<std::string, std::vector<SResult>> results;
    std::mt19937 shuffle(2412);
    for (int round = 0; round < options.repetitions; ++round)
    {
        std::shuffle(groups.begin(), groups.end(), shuffle);
        for (std::vector<SVariant>& group : groups)
        {
            std::shuffle(group.begin(), group.end(), shuffle);
            for (SVariant& variant : group)
            {
                results[variant.name].push_back(variant.run());
                std::fprintf(stderr, "batch_bench: round %d %-26s %.3f s\n", round + 1, variant.name.c_str(),
                             results[variant.name].back().seconds);
            }
        }
    }

    Set_chain(five_chain);
    const double reads = Settings_reads_seconds();
    const SPeak peak_resize = Peak_in_own_process("run-resize"), peak_chain = Peak_in_own_process("run-chain");

    // ---- report ----
    auto seconds = [&](const std::string& name) {
        std::vector<double> values;
        for (const SResult& result : results[name])
            values.push_back(result.seconds);
        return Median(values);
    };
    auto rate = [&](const std::string& name) { return photos.size() / seconds(name); };
    // How many times as fast a is as b: the median of the rounds' ratios.
    auto speedup = [&](const std::string& a, const std::string& b) {
        std::vector<double> ratios;
        for (size_t r = 0; r < results[a].size() && r < results[b].size(); ++r)
            ratios.push_back(results[b][r].seconds / results[a][r].seconds);
        return Median(ratios);
    };
    auto peak = [&](const std::string& name, bool total = false) {
        double highest = 0;
        for (const SResult& result : results[name])
            highest = std::max(highest, total ? result.peak_total_mib : result.peak_mib);
        return highest;
    };
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };

    size_t largest = 0;
    double megapixels = 0;
    for (const SPhoto& photo : photos)
    {
        largest = std::max(largest, photo.columns * photo.rows);
        megapixels += photo.columns * photo.rows / 1e6;
    }
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r"))
    {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = NAN;
        std::fclose(file);
    }

    std::printf("\nbatch_bench: %zu photos (%.1f megapixels), N = %u jobs, %d repetitions, load average %.1f at the end\n",
                photos.size(), megapixels, n, options.repetitions, load);
    std::printf("Heap: %s%s%s\n",
                huge ? "large blocks on huge pages (GLIBC_TUNABLES glibc.malloc.hugetlb=1)"
                : heap == EHeapMode::keep_freed_memory ? "small pages, freed memory kept (mallopt)"
                                                       : "small pages, glibc's defaults",
                options.tools ? "; the outside programs: the same (the ratios' headline)" : "",
                users_heaps ? ", and as users start them (*-users-heap: small pages, glibc's defaults)" : "");
    std::printf("Every output of every side: the same width and height per photo (checked before timing)\n");
    // cpu s: processor seconds of the process (of the outside programs for theirs), user and
    // system; sys s: of which in the kernel.
    std::printf("%-26s %9s %9s %9s %10s %9s %9s %9s %9s %11s\n", "variant", "median s", "min s", "photos/s",
                "peak +MiB", "peak MiB", "UI cpu s", "cpu s", "sys s", "page faults");
    auto median_of = [&](const std::string& name, double SResult::*field) {
        std::vector<double> values;
        for (const SResult& result : results[name])
            values.push_back(result.*field);
        return Median(values);
    };
    for (auto& [name, list] : results)
    {
        double fastest = INFINITY;
        for (const SResult& result : list)
            fastest = std::min(fastest, result.seconds);
        std::printf("%-26s %9.3f %9.3f %9.2f %10.0f %9.0f %9.3f %9.2f %9.2f %11.0f\n", name.c_str(), seconds(name),
                    fastest, rate(name), peak(name), peak(name, true), median_of(name, &SResult::ui_cpu),
                    median_of(name, &SResult::cpu), median_of(name, &SResult::system), median_of(name, &SResult::faults));
    }

    std::printf("\nRatios are medians of each round's ratio.\n");
    std::printf("The run's outputs against the loop's, byte for byte (the run and the loop at each job count, both "
                "chains): %zu of %zu identical\n",
                compared - different, compared);
    // The run against the loop on plain threads at each job count, the resize chain; the five
    // filters at N.
    std::printf("Run overhead against the same loop (run / loop - 1, aim <= 5 %%):");
    for (unsigned jobs : {1u, 2u, 4u, n})
        if (results.count(scaled("run", jobs)) && results.count(scaled("bare", jobs)))
        {
            const double overhead = 1 / speedup(scaled("run", jobs), scaled("bare", jobs)) - 1;
            std::printf(" %u jobs %.1f %% (%s),", jobs, overhead * 100, jobs == 1 ? "-" : verdict(overhead <= 0.05));
        }
    const double overhead_chain = 1 / speedup("run-chain", "bare-chain") - 1;
    std::printf(" five filters at %u jobs %.1f %% (%s)\n", n, overhead_chain * 100, verdict(overhead_chain <= 0.05));
    std::printf("The same loop on the framework's pooled threads against plain ones: resize %.2fx, five filters %.2fx as "
                "fast\n",
                speedup("pool-resize", "bare-resize"), speedup("pool-chain", "bare-chain"));
    std::printf("Reduced JPEG decode: the loop on plain threads %.2fx as fast as with whole decodes\n",
                speedup("bare-resize", "bare-resize-whole"));
    if (options.tools)
    {
        const double scale = speedup(run, "convert-scale"), resize = speedup(run, "convert-resize");
        std::printf("Run, resize, on equal heaps: %.2fx convert -scale, %.2fx convert -resize (target >= 1.5x the faster: "
                    "%s), %.2fx vipsthumbnail batched (target >= 1.2x: %s); the libjpeg-turbo floor takes %.2f of the "
                    "run's time\n",
                    scale, resize, verdict(std::min(scale, resize) >= 1.5), speedup(run, "vipsthumbnail"),
                    verdict(speedup(run, "vipsthumbnail") >= 1.2), speedup(run, "floor"));
        std::printf("The application as a whole program (the run in a process of its own, its start and exit "
                    "counted): %.2fx convert -scale, %.2fx convert -resize, %.2fx vipsthumbnail batched; the start "
                    "costs %.2f s\n",
                    speedup("program-resize", "convert-scale"), speedup("program-resize", "convert-resize"),
                    speedup("program-resize", "vipsthumbnail"), seconds("program-resize") - seconds(run));
        std::printf("Run, five filters, on equal heaps: %.2fx the same chain as convert (target >= 1.2x: %s)\n",
                    speedup("run-chain", "convert-chain"), verdict(speedup("run-chain", "convert-chain") >= 1.2));
        std::printf("Against convert -resize: convert -scale %.2fx, vipsthumbnail batched %.2fx, the floor %.2fx\n",
                    speedup("convert-scale", "convert-resize"), speedup("vipsthumbnail", "convert-resize"),
                    speedup("floor", "convert-resize"));
        if (users_heaps)
            std::printf("What users see today, the outside programs on the plain heap they are started with: run, resize "
                        "%.2fx convert -scale, %.2fx -resize, %.2fx vipsthumbnail batched; five filters %.2fx the "
                        "convert chain\n",
                        speedup(run, "convert-scale-users-heap"), speedup(run, "convert-resize-users-heap"),
                        speedup(run, "vipsthumbnail-users-heap"), speedup("run-chain", "convert-chain-users-heap"));
    }
    const double decoded_mib = static_cast<double>(largest) * bytes_per_decoded_pixel / (1024 * 1024);
    const double target_mib = n * decoded_mib * 1.25;
    std::printf("Peak resident memory of the run, each chain once in a process of its own, the whole process: resize "
                "%.0f MiB, five filters %.0f MiB (of which held before the run: %.0f and %.0f MiB); target <= N x one "
                "decoded photo + 25 %% = %u x %.0f MiB x 1.25 = %.0f MiB: %s\n",
                peak_resize.peak_mib, peak_chain.peak_mib, peak_resize.start_mib, peak_chain.start_mib, n, decoded_mib,
                target_mib, verdict(std::max(peak_resize.peak_mib, peak_chain.peak_mib) <= target_mib));
    // Where a job's time goes as jobs are added: busy = processor time / (wall time x jobs),
    // below 1 when jobs wait; processor time per photo against one job's, above 1 when they
    // work slower (memory bandwidth, page faults, spinning).
    if (options.scaling && results.count(scaled("run", 1)))
        for (const char* kind : {"run", "bare"})
        {
            std::printf("Scaling, %s (photos/s, share of linear from the rounds' ratios, busy, processor time per "
                        "photo against 1 job; aim >= 0.75 at %u jobs):",
                        std::string(kind) == "run" ? "the run" : "the plain loop", n);
            const std::string one = scaled(kind, 1);
            for (unsigned jobs : {1u, 2u, 4u, n})
            {
                const std::string name = scaled(kind, jobs);
                if (!results.count(name))
                    continue;
                // The jobs' own: the UI thread's time left out.
                auto jobs_cpu = [&](const std::string& variant) {
                    return median_of(variant, &SResult::cpu) - median_of(variant, &SResult::ui_cpu);
                };
                std::printf("  %u: %.2f (%.2f, busy %.2f, cpu %.2f)", jobs, rate(name), speedup(name, one) / jobs,
                            jobs_cpu(name) / (seconds(name) * jobs), jobs_cpu(name) / jobs_cpu(one));
            }
            std::printf("\n");
        }
    std::printf("Settings read by message, every setting of the five filters and every output name, N threads: "
                "%.1f ms for %zu photos = %.2f %% of the five-filter run\n",
                reads * 1000, photos.size(), reads / seconds("run-chain") * 100);

    // The reduced decodes against the whole ones: the run's outputs and the bare loop's.
    double sum = 0, lowest = INFINITY;
    size_t reduced = 0, identical = 0, mismatched = 0;
    for (const SPhoto& photo : photos)
    {
        if (photo.eighths >= 8 || photo.columns / photo.out_columns < 2 || photo.rows / photo.out_rows < 2)
            continue;
        const double psnr = Psnr(work + "/out/" + run + "/" + photo.name, work + "/out/bare-resize-whole/" + photo.name);
        if (psnr < 0)
        {
            ++mismatched;
            continue;
        }
        if (std::isinf(psnr) || psnr == 0)
        {
            ++identical;
            continue;
        }
        ++reduced;
        // ImageMagick divides by the whole times the output fits, then libjpeg takes the
        // smallest of its scales at least that large.
        const size_t times = std::min(photo.columns / photo.out_columns, photo.rows / photo.out_rows);
        std::printf("  PSNR %-28s %5.1f dB (%zux%zu decoded at %zu/8)\n", photo.name.c_str(), psnr, photo.columns,
                    photo.rows, (8 + times - 1) / times);
        sum += psnr;
        lowest = std::min(lowest, psnr);
    }
    std::printf("PSNR of the run's reduced-decode outputs against whole-decode outputs: mean %.1f dB, lowest %.1f dB "
                "over %zu photos (%zu identical, %zu of another size; target mean >= 40 dB: %s)\n",
                reduced ? sum / reduced : NAN, lowest, reduced, identical, mismatched,
                verdict(reduced && !mismatched && sum / reduced >= 40));
    if (options.work.empty())
        fs::remove_all(work);
    else
        std::printf("Outputs in %s/out\n", work.c_str());
    // Leave without tearing the windows and pooled threads down one by one.
    std::fflush(stdout);
    std::_Exit(0);
}
