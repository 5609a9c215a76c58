// Batch throughput: the batch run itself (the progress dialog offscreen, the real chain of
// filter objects) on real photos, side by side in one process run with
// - the same load, chain and write in a bare loop on as many threads (the run's overhead),
//   once with and once without decoding JPEGs smaller when the chain starts by scaling down;
//   both read the chain's settings once, as the run does, and the run's outputs must be
//   byte-identical to the loop's; warm (in this process, after an untimed round) and cold
//   (each alone in a fresh process of this executable);
// - the benchmark's own child process: the run in a fresh process of this executable, its
//   start and exit counted;
// - ImageMagick's convert, one process per photo, N at a time (xargs -P N, one ImageMagick
//   thread each), with -scale (what the resize filter does) and -resize (what users type),
//   each reading the photo whole and, as a user who knows the option does, with
//   -define jpeg:size=<output size> (the reduced decode the run uses);
// - vipsthumbnail: N processes at a time given lists grouped by quality; balanced over the
//   cores (one lane per core, the photos dealt longest first), a process per quality in each
//   lane; and one process per core, given its lane's photos, each with its own quality;
// - the libjpeg-turbo floor: on N threads of this process, each photo decoded at the reduced
//   scale it needs and an image of the output size encoded, nothing else: a bound.
// The outside programs run on the heap the benchmark has (the headline ratios) and, as a
// labelled extra, on the plain heap users start them with; the report gives what each side's
// environment holds. Every side writes the same output sizes: the benchmark checks them, read
// back from the files, before it times anything. Every variant runs once per repetition, in
// an order shuffled anew each time; the figures are medians. Also: the run and the loop with
// 1, 2, 4 and N jobs, what a page fault costs the machine (fresh processes fault much, the
// warm run little), the run's peak resident memory in a process of its own, the mean PSNR
// of the reduced-decode outputs against whole-decode ones, and what the settings reads by
// window message cost. Photos: tools/bench/fetch-photos and tools/bench/make-photo-set. See
// README.md.
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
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
    uintmax_t bytes = 0;                   // the file's size
};

SOptions options;
std::vector<SPhoto> photos;
std::string work;
// GLIBC_TUNABLES for the outside programs so that they have the heap the benchmark has; empty
// when that is the plain heap.
std::string equal_heap_tunables;
// What the benchmark was started with (its restart gives the environment back so): a fresh
// process of it starts with these, so that tunables given to the benchmark reach every side.
std::string users_tunables;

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

// The most the image library held in memory-mapped files and on disk at once since the last
// Start_peak, as the UI thread saw it every millisecond: pixels it did not keep in memory.
MagickCore::MagickSizeType map_peak = 0, disk_peak = 0;

void Note_pixels_outside_memory()
{
    map_peak = std::max(map_peak, MagickCore::GetMagickResource(MagickCore::MapResource));
    disk_peak = std::max(disk_peak, MagickCore::GetMagickResource(MagickCore::DiskResource));
}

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
        Note_pixels_outside_memory();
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
    map_peak = disk_peak = 0;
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
    // Machine-wide, from /proc/vmstat, over the variant: huge pages given on a fault, faults
    // that asked for one and got small pages, and faults that waited for memory to be compacted.
    double huge_faults = 0, huge_fallbacks = 0, compaction_stalls = 0;
    double map_mib = 0, disk_mib = 0;  // pixels in memory-mapped files and on disk, most at once
};

struct SHugePageCounts
{
    double faults = 0, fallbacks = 0, stalls = 0;
};

// The kernel's counts since boot; the machine is otherwise idle while the benchmark runs.
SHugePageCounts Huge_page_counts()
{
    SHugePageCounts counts;
    std::ifstream vmstat("/proc/vmstat");
    std::string name;
    double value = 0;
    while (vmstat >> name >> value)
        if (name == "thp_fault_alloc")
            counts.faults = value;
        else if (name == "thp_fault_fallback")
            counts.fallbacks = value;
        else if (name == "compact_stall")
            counts.stalls = value;
    return counts;
}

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

// What a page fault costs this machine in processor time: a 4 KiB page and a 2 MiB one, each
// first touched in fresh anonymous memory (the fastest of three tries), and a 4 KiB one while N
// processes fault at once, as the outside programs' N processes do. A process started per photo
// faults all its memory in anew, a warm run hardly at all, so where a fault is dear (a virtual
// machine whose page tables the host keeps) the ratios against the outside programs move with
// its cost.
double Median(std::vector<double> values);

struct SFaultCost
{
    double small = NAN, huge = NAN, small_together = NAN;  // seconds a fault
};

// Touches fresh memory a page at a time: processor seconds a fault of the calling thread.
double Touch_fresh_memory(bool huge)
{
    constexpr size_t length = size_t{64} << 20;
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return NAN;
    madvise(memory, length, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const double cpu = Thread_cpu_seconds();
    for (size_t at = 0; at < length; at += 4096)
        static_cast<volatile char*>(memory)[at] = 1;
    const double spent = Thread_cpu_seconds() - cpu;
    getrusage(RUSAGE_THREAD, &after);
    munmap(memory, length);
    const long faults = after.ru_minflt - before.ru_minflt;
    return faults > 0 ? spent / static_cast<double>(faults) : NAN;
}

SFaultCost Fault_cost(unsigned processes)
{
    SFaultCost cost;
    cost.small = cost.huge = INFINITY;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        cost.small = std::min(cost.small, Touch_fresh_memory(false));
        cost.huge = std::min(cost.huge, Touch_fresh_memory(true));
    }
    // N children at once, each its own address space; each writes its cost down a pipe.
    int ends[2];
    if (pipe(ends) != 0)
        return cost;
    std::vector<pid_t> children;
    for (unsigned i = 0; i < processes; ++i)
    {
        const pid_t child = fork();
        if (child == 0)
        {
            const double each = Touch_fresh_memory(false);
            const ssize_t written = write(ends[1], &each, sizeof each);
            _exit(written == sizeof each ? 0 : 1);
        }
        if (child > 0)
            children.push_back(child);
    }
    close(ends[1]);
    std::vector<double> costs;
    for (double each; read(ends[0], &each, sizeof each) == sizeof each;)
        costs.push_back(each);
    close(ends[0]);
    for (pid_t child : children)
        waitpid(child, nullptr, 0);
    cost.small_together = Median(costs);
    return cost;
}

void Record_peak(SResult& result, size_t before_kib)
{
    Note_pixels_outside_memory();
    result.map_mib = static_cast<double>(map_peak) / (1024 * 1024);
    result.disk_mib = static_cast<double>(disk_peak) / (1024 * 1024);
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

std::string Own_resource_list();
// ImageMagick's limits while a run runs (the run sets some from its memory), as first seen.
std::string limits_in_run;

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
        Note_pixels_outside_memory();
        if (s_run && !s_run->Is_finished() && limits_in_run.empty())
            limits_in_run = Own_resource_list();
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

// What an outside program starts with: the benchmark's environment without what the
// benchmark set for itself (its heap's tunables, the application's ImageMagick configuration,
// the run's job count), GLIBC_TUNABLES set to tunables (none when empty). Each command then
// sets its own variables (MAGICK_THREAD_LIMIT, VIPS_CONCURRENCY).
std::vector<std::string> Tool_environment(const std::string& tunables)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "GLIBC_TUNABLES=", 15) != 0 && std::strncmp(*variable, "MAGICK_CONFIGURE_PATH=", 22) != 0 &&
            std::strncmp(*variable, "NUMBER_OF_PROCESSORS=", 21) != 0)
            environment.push_back(*variable);
    if (!tunables.empty())
        environment.push_back("GLIBC_TUNABLES=" + tunables);
    return environment;
}

// Runs a shell command line (ours, from fixed parts and the photos' paths) in the outside
// programs' environment; its wall time and what its processes used. The standard output goes
// to output when given.
SResult Run_command(const std::string& command, const std::string& tunables, std::string* output = nullptr)
{
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    std::vector<std::string> variables = Tool_environment(tunables);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    SResult result;
    int pipe_ends[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output && pipe(pipe_ends) == 0)
    {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    }
    const SUsage usage = Usage(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    if (spawned != 0)
    {
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        result.seconds = NAN;
        return result;
    }
    if (pipe_ends[0] >= 0)
    {
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) != 0;)
            if (n > 0)
                output->append(buffer, static_cast<size_t>(n));
            else if (errno != EINTR)
                break;
        close(pipe_ends[0]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.seconds = seconds_since(start);
    Record_usage(result, usage, RUSAGE_CHILDREN);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "batch_bench: failed (%d): %s\n", status, command.c_str());
    return result;
}

// The heap an outside program runs on: the benchmark's, or the plain one users start them with.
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

// ImageMagick's convert gets one thread (as the run's jobs have, by the application's policy)
// and the system's configuration, not the application's.
constexpr const char* convert_environment = "MAGICK_THREAD_LIMIT=1";
// One libvips worker per process: the processes are the parallelism.
constexpr const char* vips_environment = "VIPS_CONCURRENCY=1";

// One line of arguments per photo, run by xargs N at a time.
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
    SResult result = Run_command(environment + " xargs -P " + std::to_string(options.jobs) + " -L 1 -a " + Quoted(list) +
                                     " " + program,
                                 Tool_tunables(heap));
    Check_outputs(variant, folder);
    return result;
}

std::string Box_geometry()
{
    return std::to_string(box) + "x" + std::to_string(box);
}

// How convert reads the photo: whole, or, as a user who knows the option does, decoded at the
// smallest JPEG scale still at least the output's size (what the run's reduced decode asks for).
enum class EConvertDecode
{
    whole,
    jpeg_size,
};

std::string Convert_arguments(const SPhoto& photo, EConvertDecode decode, const std::string& operation,
                              const std::string& output)
{
    const std::string size = decode == EConvertDecode::jpeg_size ? "-define jpeg:size=" + std::to_string(photo.out_columns) +
                                                                       "x" + std::to_string(photo.out_rows) + " "
                                                                 : "";
    return size + Quoted(photo.path) + " " + operation + " " + Quoted(output);
}

SResult Run_convert(const std::string& variant, EToolHeap heap, EConvertDecode decode, const std::string& operation)
{
    return Run_tool(variant, heap, "/usr/bin/convert", convert_environment, [&](const SPhoto& photo, const std::string& folder) {
        return Convert_arguments(photo, decode, operation, folder + "/" + photo.name);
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

// Where convert keeps its pixels under the system's policy (memory, map, disk): every kind
// seen for the largest photo, each convert variant's operation once, as the library logs
// them ("Heap Memory", "Anonymous Memory", "Memory-mapped", "Disk"...).
std::string Convert_cache_placement()
{
    const SPhoto* largest = &photos.front();
    for (const SPhoto& photo : photos)
        if (photo.columns * photo.rows > largest->columns * largest->rows)
            largest = &photo;
    std::map<std::string, int> kinds;
    for (EConvertDecode decode : {EConvertDecode::whole, EConvertDecode::jpeg_size})
        for (const std::string& operation : {"-scale " + Box_geometry(), "-resize " + Box_geometry(), Convert_chain()})
        {
            std::string log;
            Run_command(std::string(convert_environment) + " /usr/bin/convert -debug Cache -log '%e' " +
                            Convert_arguments(*largest, decode, operation, work + "/placement.jpg") + " 2>&1",
                        equal_heap_tunables, &log);
            for (size_t at = 0; (at = log.find(" (", at)) != std::string::npos; ++at)
            {
                const size_t end = log.find_first_of(",)", at + 2);
                if (end != std::string::npos && log.find('\n', at) > end)
                    ++kinds[log.substr(at + 2, end - at - 2)];
            }
        }
    std::string placement;
    for (const auto& [kind, count] : kinds)
        placement += (placement.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return placement.empty() ? "nothing logged" : placement;
}

// One vipsthumbnail command: the files given, fitted inside the box and written as output
// names them (its %s the file's name without its last suffix). Turned upright it would not be
// the resize chain's work.
std::string Vips_command(const std::string& output, const std::vector<std::string>& files)
{
    std::string line = "/usr/bin/vipsthumbnail --no-rotate --size " + Box_geometry() + " -o " + Quoted(output);
    for (const std::string& file : files)
        line.append(" ").append(Quoted(file));
    return line;
}

// The photos given, written at the quality given.
std::string Vips_command(const std::vector<const SPhoto*>& group, size_t quality, const std::string& folder)
{
    std::vector<std::string> paths;
    for (const SPhoto* photo : group)
        paths.push_back(photo->path);
    return Vips_command(folder + "/%s.jpg[Q=" + std::to_string(quality) + "]", paths);
}

// Runs the command lines, N at a time; each line a shell script's.
SResult Run_vips_lines(const std::string& variant, EToolHeap heap, const std::string& folder,
                       const std::vector<std::string>& lines)
{
    const std::string list = work + "/" + variant + ".args";
    {
        std::ofstream file(list);
        for (const std::string& line : lines)
            file << Quoted(line) << "\n";
    }
    SResult result = Run_command(std::string(vips_environment) + " xargs -P " + std::to_string(options.jobs) +
                                     " -L 1 -a " + Quoted(list) + " /bin/sh -c",
                                 Tool_tunables(heap));
    Check_outputs(variant, folder);
    return result;
}

// As a user batches it without further thought: the photos grouped by the JPEG quality to
// write (each photo's own, as the run keeps it), each group given out in lists of at most a
// job's share of the photos, run in quality order N at a time: about N + groups processes,
// and the last ones leave cores idle.
SResult Run_vips_by_quality(const std::string& variant, EToolHeap heap)
{
    const std::string folder = Output_folder(variant);
    std::map<size_t, std::vector<const SPhoto*>> by_quality;
    for (const SPhoto& photo : photos)
        by_quality[photo.quality].push_back(&photo);
    const size_t share = (photos.size() + options.jobs - 1) / options.jobs;
    std::vector<std::string> lines;
    for (const auto& [quality, group] : by_quality)
        for (size_t start = 0; start < group.size(); start += share)
            lines.push_back(Vips_command({group.begin() + static_cast<std::ptrdiff_t>(start),
                                          group.begin() + static_cast<std::ptrdiff_t>(std::min(group.size(), start + share))},
                                         quality, folder));
    return Run_vips_lines(variant, heap, folder, lines);
}

// N lanes, one per core, the photos dealt longest first to the lane with the least work so
// far, so that the lanes end together; a photo's length is taken to be its file's size
// (libjpeg decodes every byte, while the reduced decode and the output's size vary less).
std::vector<std::vector<const SPhoto*>> Lanes_longest_first()
{
    std::vector<const SPhoto*> longest_first;
    for (const SPhoto& photo : photos)
        longest_first.push_back(&photo);
    std::stable_sort(longest_first.begin(), longest_first.end(),
                     [](const SPhoto* a, const SPhoto* b) { return a->bytes > b->bytes; });
    std::vector<uintmax_t> lane_bytes(options.jobs, 0);
    std::vector<std::vector<const SPhoto*>> lanes(options.jobs);
    for (const SPhoto* photo : longest_first)
    {
        const size_t lane = static_cast<size_t>(std::min_element(lane_bytes.begin(), lane_bytes.end()) - lane_bytes.begin());
        lane_bytes[lane] += photo->bytes;
        lanes[lane].push_back(photo);
    }
    return lanes;
}

// Balanced over the cores: each lane runs its photos one process per quality after another.
SResult Run_vips_balanced(const std::string& variant, EToolHeap heap)
{
    const std::string folder = Output_folder(variant);
    std::vector<std::string> lines;
    for (const std::vector<const SPhoto*>& lane : Lanes_longest_first())
    {
        std::map<size_t, std::vector<const SPhoto*>> by_quality;
        for (const SPhoto* photo : lane)
            by_quality[photo->quality].push_back(photo);
        std::string script;
        for (const auto& [quality, group] : by_quality)
            script += (script.empty() ? "" : " && ") + Vips_command(group, quality, folder);
        if (!script.empty())
            lines.push_back(script);
    }
    return Run_vips_lines(variant, heap, folder, lines);
}

// One process per core, each given its lane's photos, each photo with its own quality. A
// vipsthumbnail process writes every output with the one format of its -o, so each photo is
// given under a link named <name>.jpg[Q=<its quality>].jpg: -o 'out/%s' makes that
// out/<name>.jpg[Q=<its quality>], which libvips writes as out/<name>.jpg at that quality,
// the file the other forms write. The links are made before the timing.
SResult Run_vips_per_core(const std::string& variant, EToolHeap heap)
{
    const std::string folder = Output_folder(variant), links = work + "/" + variant + ".links";
    fs::remove_all(links);
    fs::create_directories(links);
    std::vector<std::string> lines;
    for (const std::vector<const SPhoto*>& lane : Lanes_longest_first())
    {
        std::vector<std::string> files;
        for (const SPhoto* photo : lane)
        {
            files.push_back(links + "/" + fs::path(photo->name).stem().string() + ".jpg[Q=" +
                            std::to_string(photo->quality) + "].jpg");
            fs::create_symlink(photo->path, files.back());
        }
        if (!files.empty())
            lines.push_back(Vips_command(folder + "/%s", files));
    }
    return Run_vips_lines(variant, heap, folder, lines);
}

// ---- each side's environment -------------------------------------------------------------

// The variables that change how the heap, ImageMagick, OpenMP or libvips behave, of an
// environment given as NAME=value lines.
std::string Relevant_variables(const std::vector<std::string>& environment)
{
    static const char* const prefixes[] = {"GLIBC_TUNABLES=", "MALLOC_", "MAGICK_", "OMP_", "GOMP_", "VIPS_", "G_SLICE="};
    std::string found;
    for (const std::string& variable : environment)
        for (const char* prefix : prefixes)
            if (variable.rfind(prefix, 0) == 0)
                found += (found.empty() ? "" : " ") + variable;
    return found.empty() ? "none" : found;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// ImageMagick's resource limits as `convert -list resource` gives them, on one line.
std::string Resource_list(const std::string& listing)
{
    std::string limits;
    for (std::string line : Lines(listing))
    {
        const size_t colon = line.find(':');
        const size_t first = line.find_first_not_of(' ');
        if (colon == std::string::npos || first == std::string::npos || line.find("Resource limits") != std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        limits += (limits.empty() ? "" : ", ") + line.substr(first, colon - first) + " " + value;
    }
    return limits;
}

// A limit as `convert -list resource` writes it: bytes in binary units (4GiB), pixels in
// decimal ones (16KP).
std::string Limit_text(MagickCore::MagickSizeType value, bool bytes)
{
    static const char* const binary[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    static const char* const decimal[] = {"P", "KP", "MP", "GP", "TP", "PP", "EP"};
    const double step = bytes ? 1024 : 1000;
    double amount = static_cast<double>(value);
    size_t unit = 0;
    while (amount >= step && unit + 1 < std::size(binary))
    {
        amount /= step;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4g%s", amount, bytes ? binary[unit] : decimal[unit]);
    return text;
}

// This process's limits, in the same form.
std::string Own_resource_list()
{
    enum class EUnit
    {
        pixels,
        bytes,
        count,
    };
    struct SLimit
    {
        const char* name;
        MagickCore::ResourceType type;
        EUnit unit;
    };
    const SLimit limits[] = {
        {"Width", MagickCore::WidthResource, EUnit::pixels},   {"Height", MagickCore::HeightResource, EUnit::pixels},
        {"Area", MagickCore::AreaResource, EUnit::pixels},     {"Memory", MagickCore::MemoryResource, EUnit::bytes},
        {"Map", MagickCore::MapResource, EUnit::bytes},        {"Disk", MagickCore::DiskResource, EUnit::bytes},
        {"File", MagickCore::FileResource, EUnit::count},      {"Thread", MagickCore::ThreadResource, EUnit::count},
        {"Throttle", MagickCore::ThrottleResource, EUnit::count}, {"Time", MagickCore::TimeResource, EUnit::count},
    };
    std::string list;
    for (const SLimit& limit : limits)
    {
        const MagickCore::MagickSizeType value = MagickCore::GetMagickResourceLimit(limit.type);
        const std::string text = value == (~0ULL >> 1)  // the library's MagickResourceInfinity
                                     ? "unlimited"
                                 : limit.unit == EUnit::count ? std::to_string(value)
                                                              : Limit_text(value, limit.unit == EUnit::bytes);
        list += (list.empty() ? "" : ", ") + std::string(limit.name) + " " + text;
    }
    return list;
}

std::string First_line_of(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// What each side starts with, as the benchmark starts it: the variables that change the heap,
// ImageMagick, OpenMP and libvips, ImageMagick's resource limits, and where convert keeps its
// pixels. Lines of the report.
std::vector<std::string> Environments(bool tools)
{
    std::vector<std::string> own;
    for (char** variable = environ; *variable; ++variable)
        own.push_back(*variable);
    std::vector<std::string> lines = {
        "Transparent huge pages: " + First_line_of("/sys/kernel/mm/transparent_hugepage/enabled") + "; defrag " +
            First_line_of("/sys/kernel/mm/transparent_hugepage/defrag"),
        "The run and the loops (this process): " + Relevant_variables(own) + "; ImageMagick's limits: " +
            Own_resource_list() + "; while the run runs: " + (limits_in_run.empty() ? "not seen" : limits_in_run)};
    if (!tools)
        return lines;
    std::string convert_variables, convert_limits, vips_variables;
    Run_command(std::string(convert_environment) + " env", equal_heap_tunables, &convert_variables);
    Run_command(std::string(convert_environment) + " /usr/bin/convert -list resource", equal_heap_tunables, &convert_limits);
    Run_command(std::string(vips_environment) + " env", equal_heap_tunables, &vips_variables);
    lines.push_back("convert (equal heap): " + Relevant_variables(Lines(convert_variables)) +
                    "; ImageMagick's limits (the system's policy): " + Resource_list(convert_limits) +
                    "; its pixel caches for the largest photo, every convert variant: " + Convert_cache_placement());
    lines.push_back("vipsthumbnail (equal heap): " + Relevant_variables(Lines(vips_variables)));
    lines.push_back("The *-users-heap variants: the same without GLIBC_TUNABLES");
    return lines;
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
        photo.bytes = fs::file_size(path);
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
                         "[--no-scaling] [--small-pages | --plain-heap] [--no-users-heaps] [--only run-resize|run-chain|bare-resize|bare-chain]\n");
            return 2;
        }
    }
    if (!options.only.empty() && options.only != "run-resize" && options.only != "run-chain" &&
        options.only != "bare-resize" && options.only != "bare-chain")
    {
        std::fprintf(stderr, "batch_bench: --only takes run-resize, run-chain, bare-resize or bare-chain\n");
        return 2;
    }
    return 0;
}

const std::vector<SFilterSpec>& Chain_of(const std::string& only)
{
    return only == "run-chain" || only == "bare-chain" ? five_chain : resize_chain;
}

// What the benchmark itself spends in a process of its own before the run: reading the
// photos' headers and waiting for the filter step's preview.
double bench_seconds = 0;

// --only: the one run, or the plain loop, in this fresh process; on the standard output its
// peak resident memory, whole process, and what the process held when it started, in KiB, its
// own seconds, processor seconds and page faults, and the benchmark's own seconds.
int Run_only()
{
    Set_chain(Chain_of(options.only));
    const Clock::time_point settle = Clock::now();
    Pump_for(1.0);  // the filter step's preview settles
    bench_seconds += seconds_since(settle);
    const bool bare = options.only.rfind("bare-", 0) == 0;
    SResult result = bare ? Run_bare(options.only, options.jobs, true) : Run_batch(options.only, options.jobs);
    std::printf("peak-kib %.0f start-kib %.0f seconds %.3f bench-seconds %.3f cpu %.3f faults %.0f map-mib %.0f "
                "disk-mib %.0f system %.3f\n",
                result.peak_total_mib * 1024, (result.peak_total_mib - result.peak_mib) * 1024, result.seconds,
                bench_seconds, result.cpu, result.faults, result.map_mib, result.disk_mib, result.system);
    std::fflush(stdout);
    std::_Exit(0);
}

struct SChildRun
{
    SResult whole;            // seconds: the child process's, the benchmark's own left out
    SResult own;              // the run's or loop's alone, as the child timed it
    double start_mib = NAN;   // what the process held when the run started
};

// The run (or the plain loop) of one chain in a fresh process of this executable, started as a
// user starts the application: it sets its heap up itself (the restart included), loads the
// skin and the image library, runs and exits. Its outputs go to work/<folder>/out/<only>.
SChildRun Run_in_own_process(const std::string& only, const std::string& folder, unsigned jobs)
{
    const std::string child_work = work + "/" + folder;
    fs::remove_all(child_work);
    std::string command = Quoted(fs::canonical("/proc/self/exe").string()) + " --only " + only + " --photos " +
                          Quoted(options.photos) + " --jobs " + std::to_string(jobs) + " --work " +
                          Quoted(child_work);
    if (!options.heap_set_up)
        command += " --plain-heap";
    else if (!options.huge_pages)
        command += " --small-pages";
    else if (users_tunables.empty())
        command = "env -u GLIBC_TUNABLES " + command;  // its own restart onto huge pages
    else
        command = "env GLIBC_TUNABLES=" + Quoted(users_tunables) + " " + command;  // the same, keeping the user's
    SChildRun run;
    run.whole.seconds = run.whole.peak_mib = run.whole.peak_total_mib = run.own.seconds = NAN;
    const SUsage usage = Usage(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return run;
    // The application's own log lines come first.
    char line[512];
    double peak_kib = NAN, start_kib = NAN, seconds = NAN, own = NAN, cpu = NAN, faults = NAN, map = NAN, disk = NAN,
           system = NAN;
    while (std::fgets(line, sizeof line, child))
        std::sscanf(line,
                    "peak-kib %lf start-kib %lf seconds %lf bench-seconds %lf cpu %lf faults %lf map-mib %lf disk-mib %lf "
                    "system %lf",
                    &peak_kib, &start_kib, &seconds, &own, &cpu, &faults, &map, &disk, &system);
    const int status = pclose(child);
    const double whole = seconds_since(start);
    Record_usage(run.whole, usage, RUSAGE_CHILDREN);
    if (status != 0 || std::isnan(system))
    {
        std::fprintf(stderr, "batch_bench: the run in a process of its own failed (%d): %s\n", status, command.c_str());
        return run;
    }
    run.whole.seconds = whole - own;
    run.whole.peak_total_mib = peak_kib / 1024;
    run.whole.peak_mib = (peak_kib - start_kib) / 1024;
    run.own.seconds = seconds;
    run.own.cpu = cpu;
    run.own.system = system;
    run.own.faults = faults;
    run.whole.map_mib = run.own.map_mib = map;
    run.whole.disk_mib = run.own.disk_mib = disk;
    run.own.peak_total_mib = peak_kib / 1024;
    run.own.peak_mib = (peak_kib - start_kib) / 1024;
    run.start_mib = start_kib / 1024;
    return run;
}

// The benchmark's own child process: the run in a fresh batch_bench, timed from its start to
// its exit, against the outside programs that pay their starts too. Not the application: it
// starts as the application does, but loads no saved settings and shows no window.
SResult Run_bench_child(const std::string& variant)
{
    return Run_in_own_process("run-resize", variant, options.jobs).whole;
}

// Cold: the run or the plain loop alone in a fresh process, timed as in the warm variants (its
// own seconds, not the process's start), each fresh process paying for its first use of the
// heap, the library and the threads.
SResult Run_cold(const std::string& only, const std::string& variant, unsigned jobs)
{
    return Run_in_own_process(only, variant, jobs).own;
}

struct SPeak
{
    double peak_mib = NAN, start_mib = NAN;
};

SPeak Peak_in_own_process(const std::string& only)
{
    const SChildRun run = Run_in_own_process(only, only, options.jobs);
    return {run.whole.peak_total_mib, run.start_mib};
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
    // While the process is small and has no threads: the children it forks copy little, and
    // leave little for it to copy back on its next writes.
    const SFaultCost fault_cost = options.only.empty() ? Fault_cost(options.jobs) : SFaultCost();
    // The user's own: the restarted process has its environment back as the user started it.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables)
        users_tunables = tunables;
    const bool restarted = heap == EHeapMode::restart_with_huge_pages;
    const bool huge = restarted || (tunables && std::strstr(tunables, "glibc.malloc.hugetlb=1"));
    if (restarted)
        equal_heap_tunables = (users_tunables.empty() ? "" : users_tunables + ":") + Huge_page_heap_tunables();
    else if (huge)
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
    // Cold: the run and the plain loop each alone in a fresh process, at every job count and
    // for the five filters, side by side.
    auto cold = [&](const char* kind, const char* chain, unsigned jobs) {
        return std::string(kind) + "-" + chain + "-" + std::to_string(jobs) + "-cold";
    };
    if (options.scaling)
    {
        std::vector<unsigned> job_counts;
        for (unsigned jobs : {1u, 2u, 4u})
            if (jobs < n)
                job_counts.push_back(jobs);
        job_counts.push_back(n);
        for (unsigned jobs : job_counts)
        {
            std::vector<SVariant> pair;
            for (const char* kind : {"run", "bare"})
            {
                const std::string name = cold(kind, "resize", jobs), only = std::string(kind) + "-resize";
                pair.push_back({name, [=] { return Run_cold(only, name, jobs); }, false, work + "/" + name + "/out/" + only});
            }
            groups.push_back(pair);
        }
        std::vector<SVariant> pair;
        for (const char* kind : {"run", "bare"})
        {
            const std::string name = cold(kind, "chain", n), only = std::string(kind) + "-chain";
            pair.push_back({name, [=] { return Run_cold(only, name, n); }, true, work + "/" + name + "/out/" + only});
        }
        groups.push_back(pair);
    }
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
            for (EConvertDecode decode : {EConvertDecode::whole, EConvertDecode::jpeg_size})
            {
                const char* reduced = decode == EConvertDecode::jpeg_size ? "-jpeg-size" : "";
                const std::string scale = name("convert-scale") + reduced, resize = name("convert-resize") + reduced,
                                  chain = name("convert-chain") + reduced;
                tools.push_back({scale, [=] { return Run_convert(scale, heap, decode, "-scale " + Box_geometry()); }});
                tools.push_back({resize, [=] { return Run_convert(resize, heap, decode, "-resize " + Box_geometry()); }});
                tools.push_back({chain, [=] { return Run_convert(chain, heap, decode, Convert_chain()); }, true});
            }
            tools.push_back({name("vips-by-quality"), [=] { return Run_vips_by_quality(name("vips-by-quality"), heap); }});
            tools.push_back({name("vips-balanced"), [=] { return Run_vips_balanced(name("vips-balanced"), heap); }});
            tools.push_back({name("vips-per-core"), [=] { return Run_vips_per_core(name("vips-per-core"), heap); }});
        }
        tools.push_back({"floor", [] { return Run_floor("floor"); }});
        tools.push_back({"bench-child-resize", [] { return Run_bench_child("bench-child-resize"); }, false,
                         work + "/bench-child-resize/out/run-resize"});
        groups.push_back(tools);
    }

    // Every variant once, untimed: it warms the page cache, the library's caches and the
    // pooled threads, and shows that every side writes the same sizes. Nothing is timed
    // otherwise. A cold variant warms nothing of this process: its outputs are checked after
    // the timed rounds instead.
    Pump_for(1.0);  // the filter step's preview settles
    auto is_cold = [](const std::string& name) {
        return name.size() > 5 && name.compare(name.size() - 5, 5, "-cold") == 0;
    };
    std::map<std::string, std::string> outputs_of;
    // Every side the same sizes, the cold ones or the others; the number of outputs that are not.
    auto wrong_sizes = [&](bool cold) {
        size_t wrong = 0;
        for (std::vector<SVariant>& group : groups)
            for (SVariant& variant : group)
                if (is_cold(variant.name) == cold)
                    wrong += Wrong_sizes(variant.name, outputs_of[variant.name], variant.upright);
        if (wrong)
            std::fprintf(stderr, "batch_bench: %zu outputs of another size than the others': no figures\n", wrong);
        return wrong;
    };
    for (std::vector<SVariant>& group : groups)
        for (SVariant& variant : group)
        {
            outputs_of[variant.name] = variant.outputs.empty() ? work + "/out/" + variant.name : variant.outputs;
            if (!is_cold(variant.name))
                variant.run();
        }
    if (wrong_sizes(false))
        return 1;

    // Read once the run has set its limits up.
    const std::vector<std::string> environments = Environments(options.tools);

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
                const SHugePageCounts before = Huge_page_counts();
                SResult result = variant.run();
                const SHugePageCounts after = Huge_page_counts();
                result.huge_faults = after.faults - before.faults;
                result.huge_fallbacks = after.fallbacks - before.fallbacks;
                result.compaction_stalls = after.stalls - before.stalls;
                results[variant.name].push_back(result);
                std::fprintf(stderr, "batch_bench: round %d %-26s %.3f s\n", round + 1, variant.name.c_str(),
                             results[variant.name].back().seconds);
            }
        }
    }

    if (wrong_sizes(true))
        return 1;
    // The run writes what the loop writes, byte for byte, at every job count, warm and cold
    // (the last round's outputs).
    std::vector<std::pair<std::string, std::string>> same_work = {{run, "bare-resize"}, {"run-chain", "bare-chain"}};
    if (options.scaling)
        for (unsigned jobs : {1u, 2u, 4u})
            if (jobs < n)
                same_work.push_back({scaled("run", jobs), scaled("bare", jobs)});
    for (const auto& [name, folder] : outputs_of)
        if (name.rfind("run-", 0) == 0 && is_cold(name))
            same_work.push_back({name, "bare-" + name.substr(4)});
    size_t compared = 0, different = 0;
    for (const auto& [a, b] : same_work)
    {
        different += Different_files(outputs_of[a], outputs_of[b]);
        compared += photos.size();
    }
    // vipsthumbnail's forms make the same files, however they hand the photos out.
    size_t vips_compared = 0, vips_different = 0;
    for (const auto& [name, folder] : outputs_of)
        if (name.rfind("vips-", 0) == 0 && name.rfind("vips-by-quality", 0) != 0)
        {
            const std::string by_quality = name.find("-users-heap") == std::string::npos ? "vips-by-quality"
                                                                                           : "vips-by-quality-users-heap";
            vips_different += Different_files(folder, outputs_of[by_quality]);
            vips_compared += photos.size();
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
    for (const std::string& line : environments)
        std::printf("%s\n", line.c_str());
    // cpu s: processor seconds of the process (of the outside programs for theirs), user and
    // system; sys s: of which in the kernel.
    std::printf("%-36s %9s %9s %9s %10s %9s %9s %9s %9s %11s %9s %9s %9s\n", "variant", "median s", "min s", "photos/s",
                "peak +MiB", "peak MiB", "UI cpu s", "cpu s", "sys s", "page faults", "huge pf", "fallback", "compact");
    auto median_of = [&](const std::string& name, double SResult::*field) {
        std::vector<double> values;
        for (const SResult& result : results[name])
            values.push_back(result.*field);
        return Median(values);
    };
    double fallbacks = 0;
    for (auto& [name, list] : results)
    {
        double fastest = INFINITY;
        for (const SResult& result : list)
        {
            fastest = std::min(fastest, result.seconds);
            fallbacks += result.huge_fallbacks;
        }
        std::printf("%-36s %9.3f %9.3f %9.2f %10.0f %9.0f %9.3f %9.2f %9.2f %11.0f %9.0f %9.0f %9.0f\n", name.c_str(),
                    seconds(name), fastest, rate(name), peak(name), peak(name, true), median_of(name, &SResult::ui_cpu),
                    median_of(name, &SResult::cpu), median_of(name, &SResult::system), median_of(name, &SResult::faults),
                    median_of(name, &SResult::huge_faults), median_of(name, &SResult::huge_fallbacks),
                    median_of(name, &SResult::compaction_stalls));
    }
    // A fault that asked for a huge page and got small ones makes that side's pixels slower to
    // reach (a fresh process faults all its memory in; a warm one mostly has its pages already).
    if (fallbacks > 0)
        std::printf("WARNING: %.0f faults asked for a huge page and got small pages (the machine's memory is "
                    "fragmented): the sides did not have alike heaps; compact it (as root: echo 1 > "
                    "/proc/sys/vm/compact_memory) and run again\n",
                    fallbacks);
    else
        std::printf("Huge pages: every fault that asked for one got one (no fallbacks in any variant)\n");
    // A side that starts a process per photo faults its memory in anew, the warm run hardly at
    // all: where a fault is dear, the ratios against the outside programs move with its cost.
    std::printf("Page faults on this machine (fresh memory touched first, processor time): %.1f us a 4 KiB page alone, "
                "%.1f us with %u processes faulting at once, %.0f us a 2 MiB page; their estimated share of each side's "
                "processor time (its faults less the huge-page ones, at the cost alone):",
                fault_cost.small * 1e6, fault_cost.small_together * 1e6, n, fault_cost.huge * 1e6);
    {
        std::string shares;
        for (const std::string& name :
             {run, std::string("bare-resize"), cold("run", "resize", n), cold("bare", "resize", n), std::string("run-chain"),
              std::string("bench-child-resize"), std::string("convert-scale"), std::string("convert-scale-jpeg-size"),
              std::string("convert-resize"), std::string("convert-resize-jpeg-size"), std::string("convert-chain"),
              std::string("convert-chain-jpeg-size"), std::string("vips-by-quality"), std::string("vips-balanced"),
              std::string("vips-per-core")})
            if (results.count(name))
            {
                const double small_faults =
                    std::max(0.0, median_of(name, &SResult::faults) - median_of(name, &SResult::huge_faults));
                char part[128];
                std::snprintf(part, sizeof part, "%s %s %.0f %%", shares.empty() ? "" : ",", name.c_str(),
                              small_faults * fault_cost.small / median_of(name, &SResult::cpu) * 100);
                shares += part;
            }
        std::printf("%s\n", shares.c_str());
    }
    std::string outside_memory;
    for (auto& [name, list] : results)
        for (const SResult& result : list)
            if (result.map_mib > 0 || result.disk_mib > 0)
            {
                char text[128];
                std::snprintf(text, sizeof text, " %s (%.0f MiB mapped, %.0f MiB on disk)", name.c_str(), result.map_mib,
                              result.disk_mib);
                outside_memory += text;
                break;
            }
    std::printf("Pixels outside memory, the run and the loops (the library's map and disk resources in use, polled "
                "every millisecond):%s\n",
                outside_memory.empty() ? " none" : outside_memory.c_str());

    std::printf("\nRatios are medians of each round's ratio.\n");
    std::printf("The run's outputs against the loop's, byte for byte (the run and the loop at each job count, both "
                "chains): %zu of %zu identical\n",
                compared - different, compared);
    // The run against the loop on plain threads at each job count, the resize chain; the five
    // filters at N.
    if (vips_compared)
        std::printf("vipsthumbnail's forms against its lists by quality, byte for byte: %zu of %zu identical\n",
                    vips_compared - vips_different, vips_compared);
    std::printf("Run overhead, warm, against the same loop (run / loop - 1, aim <= 5 %%):");
    for (unsigned jobs : {1u, 2u, 4u, n})
        if (results.count(scaled("run", jobs)) && results.count(scaled("bare", jobs)))
        {
            const double overhead = 1 / speedup(scaled("run", jobs), scaled("bare", jobs)) - 1;
            std::printf(" %u jobs %.1f %% (%s),", jobs, overhead * 100, jobs == 1 ? "-" : verdict(overhead <= 0.05));
        }
    const double overhead_chain = 1 / speedup("run-chain", "bare-chain") - 1;
    std::printf(" five filters at %u jobs %.1f %% (%s)\n", n, overhead_chain * 100, verdict(overhead_chain <= 0.05));
    if (results.count(cold("run", "resize", n)))
    {
        std::printf("Run overhead, cold (the run and the loop each alone in a fresh process; aim <= 5 %%):");
        for (unsigned jobs : {1u, 2u, 4u, n})
            if (results.count(cold("run", "resize", jobs)))
            {
                const double overhead = 1 / speedup(cold("run", "resize", jobs), cold("bare", "resize", jobs)) - 1;
                std::printf(" %u jobs %.1f %% (%s),", jobs, overhead * 100, jobs == 1 ? "-" : verdict(overhead <= 0.05));
            }
        const double overhead_chain_cold = 1 / speedup(cold("run", "chain", n), cold("bare", "chain", n)) - 1;
        std::printf(" five filters at %u jobs %.1f %% (%s)\n", n, overhead_chain_cold * 100,
                    verdict(overhead_chain_cold <= 0.05));
    }
    std::printf("The same loop on the framework's pooled threads against plain ones: resize %.2fx, five filters %.2fx as "
                "fast\n",
                speedup("pool-resize", "bare-resize"), speedup("pool-chain", "bare-chain"));
    std::printf("Reduced JPEG decode: the loop on plain threads %.2fx as fast as with whole decodes\n",
                speedup("bare-resize", "bare-resize-whole"));
    if (options.tools)
    {
        // Each outside program in its plain form and as an informed user runs it; a target is
        // met only against the fastest form.
        auto against = [&](const std::string& a, const std::vector<std::string>& forms, double target) {
            double lowest = INFINITY;
            std::string text, fastest;
            for (const std::string& form : forms)
            {
                const double ratio = speedup(a, form);
                if (ratio < lowest)
                {
                    lowest = ratio;
                    fastest = form;
                }
                char part[160];
                std::snprintf(part, sizeof part, "%s%.2fx %s", text.empty() ? "" : ", ", ratio, form.c_str());
                text += part;
            }
            if (target > 0)
            {
                char part[160];
                std::snprintf(part, sizeof part, " (target >= %.1fx the fastest, %s: %.2fx, %s)", target,
                              fastest.c_str(), lowest, verdict(lowest >= target));
                text += part;
            }
            return text;
        };
        const std::vector<std::string> converts = {"convert-scale", "convert-scale-jpeg-size", "convert-resize",
                                                   "convert-resize-jpeg-size"};
        const std::vector<std::string> vipses = {"vips-by-quality", "vips-balanced", "vips-per-core"};
        const std::vector<std::string> chains = {"convert-chain", "convert-chain-jpeg-size"};
        std::printf("Run, resize, on equal heaps: %s; %s; the libjpeg-turbo floor takes %.2f of the run's time\n",
                    against(run, converts, 1.5).c_str(), against(run, vipses, 1.2).c_str(), speedup(run, "floor"));
        std::printf("Run, five filters, on equal heaps: %s\n", against("run-chain", chains, 1.2).c_str());
        // How many processors each side kept busy: below N where processes end unevenly or wait.
        std::printf("Processors busy (processor s / wall s, of %u):", n);
        for (const std::string& name : {run, std::string("bare-resize"), std::string("run-chain"), std::string("convert-scale"),
                                        std::string("convert-scale-jpeg-size"), std::string("convert-resize"),
                                        std::string("convert-resize-jpeg-size"), std::string("convert-chain"),
                                        std::string("convert-chain-jpeg-size"), std::string("vips-by-quality"),
                                        std::string("vips-balanced"), std::string("vips-per-core")})
            std::printf(" %s %.1f%s", name.c_str(), median_of(name, &SResult::cpu) / seconds(name),
                        name == "vips-per-core" ? "\n" : ",");
        std::printf("The benchmark's child process (batch_bench --only run-resize: the run in a fresh process of the "
                    "benchmark, its start and exit counted; not the application): %s; %s; its start and exit cost "
                    "%.2f s\n",
                    against("bench-child-resize", converts, 0).c_str(), against("bench-child-resize", vipses, 0).c_str(),
                    seconds("bench-child-resize") - seconds(run));
        std::printf("Against convert -resize: convert -scale %.2fx, with jpeg:size %.2fx, convert -resize with jpeg:size "
                    "%.2fx, vipsthumbnail by quality %.2fx, balanced %.2fx, one process per core %.2fx, the floor %.2fx\n",
                    speedup("convert-scale", "convert-resize"), speedup("convert-scale-jpeg-size", "convert-resize"),
                    speedup("convert-resize-jpeg-size", "convert-resize"), speedup("vips-by-quality", "convert-resize"),
                    speedup("vips-balanced", "convert-resize"), speedup("vips-per-core", "convert-resize"),
                    speedup("floor", "convert-resize"));
        if (users_heaps)
        {
            auto users = [](std::vector<std::string> forms) {
                for (std::string& form : forms)
                    form += "-users-heap";
                return forms;
            };
            std::printf("What users see today, the outside programs on the plain heap they are started with: run, "
                        "resize %s; %s; five filters %s\n",
                        against(run, users(converts), 0).c_str(), against(run, users(vipses), 0).c_str(),
                        against("run-chain", users(chains), 0).c_str());
        }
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
