// The framework core against the plain standard-library way of doing the same thing:
// handle copies, calls queued between threads, and pooled buffers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/SynchronizeFunction.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "libzorvel/tests/TestSupport.h"

namespace
{
// ---- Handle copy and release ----------------------------------------------------------

class CCountedCore final : public CRefCore
{
};

// Every thread copies and drops a handle to one shared core; with two threads both fight
// over the core's count.
void Handle_ref_shell(benchmark::State& state)
{
    static CRefShell<CCountedCore>* shared;
    if (state.thread_index() == 0)
        shared = new CRefShell<CCountedCore>(new CCountedCore);  // deleted after the loop
    for (auto _ : state)
    {
        CRefShell<CCountedCore> copy(*shared);
        benchmark::DoNotOptimize(copy.GetCore());
    }
    if (state.thread_index() == 0)
        delete shared;
}
BENCHMARK(Handle_ref_shell)->Threads(1)->Threads(2)->UseRealTime();

void Handle_shared_ptr(benchmark::State& state)
{
    static std::shared_ptr<int>* shared;
    if (state.thread_index() == 0)
        shared = new std::shared_ptr<int>(std::make_shared<int>(0));  // deleted after the loop
    for (auto _ : state)
    {
        std::shared_ptr<int> copy(*shared);
        benchmark::DoNotOptimize(copy.get());
    }
    if (state.thread_index() == 0)
        delete shared;
}
BENCHMARK(Handle_shared_ptr)->Threads(1)->Threads(2)->UseRealTime();

// ---- Queued calls between two threads -------------------------------------------------

// A framework thread from the pool that keeps running its own queue until told to stop.
class CPumpingThread
{
public:
    CPumpingThread()
    {
        m_thread = CThreadManager::Instance().Start_thread(Call([this] {
            CThread* self = This_thread();
            while (!m_stop.load(std::memory_order_relaxed))
                self->Update();
        }));
    }
    ~CPumpingThread()
    {
        m_stop = true;
        m_thread->Wait();
    }
    CThread* Get() const { return m_thread; }

private:
    std::atomic<bool> m_stop{false};
    CThread* m_thread;  // the pool's; back in the pool once the loop ends
};

// A framework thread back in the pool, idle: it serves its queue in 10 ms slices.
CThread* idle_pooled_thread()
{
    CThread* thread = CThreadManager::Instance().Start_thread(Call([] {}));
    thread->Wait();
    return thread;
}

// Counts as "slice_waits" the share of round trips that waited for the worker's next
// 10 ms slice (their mean is "slice_wait_us"); the others found the worker still draining
// its queue and ran at once.
void round_trips(benchmark::State& state, CThread* worker)
{
    using Clock = std::chrono::steady_clock;
    int runs = 0;
    int slice_waits = 0;
    Clock::duration slice_wait_time{};
    CFunctionObject body = Call([&runs] { ++runs; });
    for (auto _ : state)
    {
        Clock::time_point posted = Clock::now();
        auto* call = new CSynchronizeFunction(body);  // owned here, deleted once waited for
        worker->call_func(call);
        call->Wait();
        delete call;
        Clock::duration took = Clock::now() - posted;
        if (took > std::chrono::milliseconds(1))
        {
            ++slice_waits;
            slice_wait_time += took;
        }
    }
    benchmark::DoNotOptimize(runs);
    state.counters["slice_waits"] = benchmark::Counter(slice_waits, benchmark::Counter::kAvgIterations);
    if (slice_waits)
        state.counters["slice_wait_us"] =
            std::chrono::duration<double, std::micro>(slice_wait_time).count() / slice_waits;
}

void Call_sync_to_idle_pooled_thread(benchmark::State& state)
{
    round_trips(state, idle_pooled_thread());
}
BENCHMARK(Call_sync_to_idle_pooled_thread)->UseRealTime()->Unit(benchmark::kMicrosecond);

void Call_sync_to_pumping_thread(benchmark::State& state)
{
    CPumpingThread worker;
    round_trips(state, worker.Get());
}
BENCHMARK(Call_sync_to_pumping_thread)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The poster pumps its own queue until the worker's answer, posted back, has run there.
void Call_async_ping_pong_pumping(benchmark::State& state)
{
    CPumpingThread worker;
    CThread* poster = This_thread();
    bool answered = false;
    CFunctionObject pong = Call([&answered] { answered = true; });
    CFunctionObject ping = Call([poster, &pong] { poster->Add_async_operation(pong); });
    for (auto _ : state)
    {
        answered = false;
        worker.Get()->Add_async_operation(ping);
        while (!answered)
            poster->Update();
    }
}
BENCHMARK(Call_async_ping_pong_pumping)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The baselines: a mutex-guarded queue of std::function and a condition variable.
class CBaselineQueue
{
public:
    void Post(std::function<void()> call)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_posted.notify_one();
    }

    // Runs every call queued now, like one CThread::Update.
    void Run_pending()
    {
        while (std::function<void()> call = take_front())
            call();
    }

    // Sleeps until a call is queued or the queue is stopped; false once stopped.
    bool Wait_posted()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_posted.wait(lock, [this] { return m_stop || !m_calls.empty(); });
        return !m_stop;
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_posted.notify_one();
    }

    bool Stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

private:
    std::function<void()> take_front()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_calls.empty())
            return nullptr;
        std::function<void()> call = std::move(m_calls.front());
        m_calls.pop_front();
        return call;
    }

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_calls;
    bool m_stop = false;
};

// A worker thread that either sleeps until something is posted or polls its queue.
class CBaselineWorker
{
public:
    explicit CBaselineWorker(bool pumping)
        : m_thread([this, pumping] {
              if (pumping)
                  while (!m_queue.Stopped())
                      m_queue.Run_pending();
              else
                  while (m_queue.Wait_posted())
                      m_queue.Run_pending();
          })
    {
    }
    ~CBaselineWorker()
    {
        m_queue.Stop();
        m_thread.join();
    }
    CBaselineQueue& Queue() { return m_queue; }

private:
    CBaselineQueue m_queue;
    std::thread m_thread;
};

// One waited-for call: the worker signals under the lock, so the poster may drop the
// call as soon as it sees it done.
void baseline_round_trips(benchmark::State& state, bool pumping)
{
    CBaselineWorker worker(pumping);
    int runs = 0;
    for (auto _ : state)
    {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        worker.Queue().Post([&] {
            ++runs;
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            done_changed.notify_one();
        });
        std::unique_lock<std::mutex> lock(mutex);
        done_changed.wait(lock, [&done] { return done; });
    }
    benchmark::DoNotOptimize(runs);
}

void Call_baseline_condvar_sleeping_worker(benchmark::State& state)
{
    baseline_round_trips(state, false);
}
BENCHMARK(Call_baseline_condvar_sleeping_worker)->UseRealTime()->Unit(benchmark::kMicrosecond);

void Call_baseline_condvar_polling_worker(benchmark::State& state)
{
    baseline_round_trips(state, true);
}
BENCHMARK(Call_baseline_condvar_polling_worker)->UseRealTime()->Unit(benchmark::kMicrosecond);

void Call_baseline_ping_pong_polling(benchmark::State& state)
{
    CBaselineWorker worker(true);
    CBaselineQueue poster;
    bool answered = false;
    for (auto _ : state)
    {
        answered = false;
        worker.Queue().Post([&] { poster.Post([&answered] { answered = true; }); });
        while (!answered)
            poster.Run_pending();
    }
}
BENCHMARK(Call_baseline_ping_pong_polling)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- Buffers from the pool ------------------------------------------------------------

// A buffer made, filled with range(0) bytes and released back to the pool.
void Buffer_pool(benchmark::State& state)
{
    const std::string text(state.range(0), 'x');
    const auto length = static_cast<unsigned int>(text.size());
    {
        CDynamicBuffer first;  // the pooled core keeps the memory it grows here
        first.Append(text.data(), length);
    }
    for (auto _ : state)
    {
        CDynamicBuffer buffer;
        buffer.Append(text.data(), length);
        benchmark::DoNotOptimize(buffer.Get_data());
    }
}
BENCHMARK(Buffer_pool)->Arg(16)->Arg(4096);

void Buffer_malloc(benchmark::State& state)
{
    const std::string text(state.range(0), 'x');
    const size_t length = text.size();
    for (auto _ : state)
    {
        auto* data = static_cast<char*>(malloc(length + 1));
        memcpy(data, text.data(), length);
        data[length] = '\0';
        benchmark::DoNotOptimize(data);
        free(data);
    }
}
BENCHMARK(Buffer_malloc)->Arg(16)->Arg(4096);
}

int main(int argc, char** argv)
{
    // The application always runs several threads, and the C++ library drops its atomic
    // reference counts until a process starts its first one: start one, so shared_ptr
    // is measured as the application would use it.
    std::thread([] {}).join();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
