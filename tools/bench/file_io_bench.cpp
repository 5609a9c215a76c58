// File write throughput: the asynchronous file through the thread's completion port
// against plain pwrite on the same file, chunk by chunk. Run with ZORVEL_IO_BACKEND=epoll
// for the fallback backend.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libzorvel/Utilities/AsyncFile.h"
#include "libzorvel/Utilities/CompletionPortManager.h"

namespace
{
// A multiple of both chunk sizes, giving 8192 writes of 4096 bytes or 512 of 65536. A chunk that
// did not divide it would write more than is reported as processed.
constexpr unsigned int bytes_per_iteration = 32u << 20;
constexpr uint64_t writes_in_flight = 64;

struct STempFile
{
    std::string directory, path;
    STempFile()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/file_io_bench-XXXXXX";
        directory = mkdtemp(pattern);
        path = directory + "/data.bin";
    }
    ~STempFile() { std::filesystem::remove_all(directory); }
};

void BM_AsyncFileWrite(benchmark::State& state)
{
    const unsigned int chunk = static_cast<unsigned int>(state.range(0));
    std::vector<char> data(chunk, 'x');
    STempFile temp;
    // Declared after temp, so the file is destroyed before its directory is removed.
    CAsyncFile file(nullptr, temp.path.c_str(), "w");
    CCompletionPortManager& manager = CCompletionPortManager::Instance();
    for (auto _ : state)
    {
        // Every iteration overwrites the same 32 MiB instead of growing the file.
        file.Set_offset(0);
        for (unsigned int written = 0; written < bytes_per_iteration; written += chunk)
        {
            // The difference is the number of bytes queued but not yet completed. The limit is 256
            // KiB for 4096-byte chunks and 4 MiB for 65536; at the limit, Update handles
            // completions until there is room.
            while (file.Get_future_offset() - file.Get_offset() >= writes_in_flight * chunk)
                manager.Update();
            file.Write(data.data(), chunk);
        }
        // Waits for the remaining writes inside the timed loop, so an iteration covers completion
        // and not just queueing.
        while (file.Is_working())
            manager.Update();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes_per_iteration);
    state.SetLabel(GetIoCompletionBackend());
}

void BM_PwriteWrite(benchmark::State& state)
{
    const unsigned int chunk = static_cast<unsigned int>(state.range(0));
    std::vector<char> data(chunk, 'x');
    STempFile temp;
    int fd = open(temp.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (auto _ : state)
    {
        for (unsigned int written = 0; written < bytes_per_iteration; written += chunk)
            if (pwrite(fd, data.data(), chunk, written) != static_cast<ssize_t>(chunk))
                state.SkipWithError("pwrite failed");
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes_per_iteration);
}
}

BENCHMARK(BM_AsyncFileWrite)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PwriteWrite)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
