// Log throughput: 4 threads writing lines through the process log until every line is in
// the file, against the same lines written with fprintf under a mutex; and the resident
// memory the log leaves behind after bursts of 100 000 lines.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/SynchronizeFunction.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/tests/TestSupport.h"

namespace
{
// Both throughput benchmarks use these figures, so each iteration of either one writes 4 × 20000 =
// 80000 lines.
constexpr int writers = 4;
constexpr int lines_per_writer = 20000;

std::string bench_folder()
{
    // The process id keeps two runs at the same time apart. An existing folder is accepted, so
    // each benchmark can ask for it anew after another has removed it.
    std::string folder = std::filesystem::temp_directory_path() / ("zorvel-log-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Counts newline bytes, so a line still being written is not counted yet. A file that cannot be
// opened counts as 0 lines, which wait_for_lines takes as "not there yet".
size_t count_lines(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    size_t lines = 0;
    char chunk[65536];
    size_t read;
    while ((read = fread(chunk, 1, sizeof chunk, file)) > 0)
        for (size_t i = 0; i < read; ++i)
            lines += chunk[i] == '\n';
    fclose(file);
    return lines;
}

// Takes a plain function pointer, so only lambdas without captures fit. On return every write_line
// call has finished, but lines handed to the log may still be on their way to the file.
void run_writers(void (*write_line)(int, int))
{
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t)
        threads.emplace_back([t, write_line] {
            for (int i = 0; i < lines_per_writer; ++i)
                write_line(t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
}

// Lets the log thread run until the file holds every line: nothing may be lost.
void wait_for_lines(CLogManager& log, const std::string& path, size_t expected)
{
    // Each pass reads the whole file again, and the loop ends only once the count is reached, so
    // expected must not exceed the lines really written.
    while (count_lines(path) < expected)
    {
        // Waiting for an empty call gives the log thread a turn without a fixed sleep. The call is
        // deleted only after Wait, because the log thread uses it until then.
        auto* call = new CSynchronizeFunction(Call([] {}));
        log.Get_thread()->call_func(call);
        call->Wait();
        delete call;
    }
}

void BM_LogManager(benchmark::State& state)
{
    CLogManager& log = CLogManager::Instance();
    std::string folder = bench_folder();
    log.Set_use_date(false);
    log.Set_use_pid(false);
    std::string path = folder + "/log.log";
    for (auto _ : state)
    {
        log.Set_log_path(folder.c_str());
        // The file has to start empty: with the 80000 lines of the previous iteration still there,
        // wait_for_lines would return at once.
        log.Reset_file();
        run_writers([](int t, int i) { CLogManager::Instance().Printf(128, "bench", 1, "bench", "writer %d line %d", t, i); });
        // Inside the timed loop, so the figure covers the lines reaching the file and not just the
        // Printf calls.
        wait_for_lines(log, path, static_cast<size_t>(writers) * lines_per_writer);
    }
    state.SetItemsProcessed(state.iterations() * writers * lines_per_writer);
    std::filesystem::remove_all(folder);
}

// The second number in statm is the resident size in pages: 2560 pages of 4096 bytes give 10 MiB.
// Returns 0 when the file cannot be opened or read.
double resident_mib()
{
    FILE* statm = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm)
    {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Three bursts of 100 000 lines from one thread, each written out before the next: the
// memory resident after each burst should stay where the first left it.
void BM_LogResidentAfterBursts(benchmark::State& state)
{
    constexpr size_t burst = 100000;
    CLogManager& log = CLogManager::Instance();
    std::string folder = bench_folder();
    log.Set_use_date(false);
    log.Set_use_pid(false);
    std::string path = folder + "/log.log";
    for (auto _ : state)
    {
        log.Set_log_path(folder.c_str());
        log.Reset_file();
        double before = resident_mib();
        double after[3];
        for (size_t round = 0; round < 3; ++round)
        {
            for (size_t i = 0; i < burst; ++i)
                log.Printf(128, "bench", 1, "bench", "burst %zu line %zu", round, i);
            // The file is not reset between bursts, so the expected count grows: 100000, 200000,
            // 300000. Memory is sampled only after this wait, when no line is still pending.
            wait_for_lines(log, path, (round + 1) * burst);
            after[round] = resident_mib();
        }
        state.counters["before_MiB"] = before;
        state.counters["after_1_MiB"] = after[0];
        state.counters["after_2_MiB"] = after[1];
        state.counters["after_3_MiB"] = after[2];
    }
    std::filesystem::remove_all(folder);
}

// Globals, because the lambda given to run_writers cannot capture anything.
std::mutex g_file_mutex;
FILE* g_file = nullptr;

void BM_FprintfUnderMutex(benchmark::State& state)
{
    std::string folder = bench_folder();
    std::string path = folder + "/plain.log";
    for (auto _ : state)
    {
        g_file = fopen(path.c_str(), "wb");
        run_writers([](int t, int i) {
            std::lock_guard<std::mutex> lock(g_file_mutex);
            // The date is constant text, so this side spends nothing on formatting the time, while
            // getpid is called for each line.
            fprintf(g_file, "Mon Dec 14 13:27:15 2026 [pid=%d]bench(1) bench(128):writer %d line %d\r\n",
                    static_cast<int>(getpid()), t, i);
        });
        // Closing flushes what stdio still buffers, so this cost is inside the timing too.
        fclose(g_file);
    }
    state.SetItemsProcessed(state.iterations() * writers * lines_per_writer);
    std::filesystem::remove_all(folder);
}
}

// Real time is used because the writing happens on other threads, which the CPU time of the
// benchmark thread would leave out.
BENCHMARK(BM_LogManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FprintfUnderMutex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogResidentAfterBursts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
