// How late a 10 ms timer fires on a framework thread that runs its looper with the usual
// 10 ms interval: a one-shot timer is started again from its own callback, and each
// sample is the time from Start to the callback minus 10 ms.
//   phase 0: started at the start of a cycle's work, in step with the looper's cycles;
//   phase 1: started after 0..9 ms of work in the cycle, spreading the start over the
//            whole cycle, as a timer started by a queued call or a completion would be.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Timer.h"
#include "platform/base/Clock.h"

namespace
{
constexpr long interval_ms = 10;
constexpr size_t samples = 300;

double now_us()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

void busy_for_us(double us)
{
    double end = now_us() + us;
    while (now_us() < end)
    {
    }
}

class CLatenessProbe : public ITimerCallback
{
public:
    std::vector<double> lateness_us;
    bool any_phase = false;

    void Start(CSimpleTimer& timer)
    {
        m_started_us = now_us();
        timer.Start(interval_ms, false);
    }

    void Time_out(CSimpleTimer* timer) override
    {
        lateness_us.push_back(now_us() - m_started_us - interval_ms * 1000.0);
        if (lateness_us.size() < samples)
        {
            if (any_phase)
                busy_for_us(static_cast<double>(lateness_us.size() % interval_ms) * 1000.0);
            Start(*timer);
        }
        else
            CLooper::Instance().Stop();
    }

private:
    double m_started_us = 0;
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void BM_TimerLateness(benchmark::State& state)
{
    CLatenessProbe probe;
    probe.any_phase = state.range(0) != 0;
    CSimpleTimer timer(&probe);
    for (auto _ : state)
    {
        probe.lateness_us.clear();
        probe.Start(timer);
        CLooper::Instance().Run(10);
    }
    timer.Stop();
    state.counters["median_us"] = percentile(probe.lateness_us, 0.5);
    state.counters["p99_us"] = percentile(probe.lateness_us, 0.99);
    state.counters["min_us"] = percentile(probe.lateness_us, 0.0);
    state.counters["max_us"] = percentile(probe.lateness_us, 1.0);
}
}

BENCHMARK(BM_TimerLateness)->ArgName("phase")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
