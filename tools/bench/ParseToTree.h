// The timing loop shared by the parser benchmarks: a whole text parsed into a tree per
// iteration by one of the framework's parsers.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Parses the text into a tree; freeing the tree is timed or left out of the timing.
template <class TParser>
void Parse_to_tree(benchmark::State& state, const std::string& text, bool time_freeing)
{
    TParser parser;
    for (auto _ : state)
    {
        auto root = parser.Parse_string(text.data(), static_cast<unsigned>(text.size()));
        if (!root)
            state.SkipWithError("document rejected");
        if (time_freeing)
        {
            root.Release();
            continue;
        }
        state.PauseTiming();
        root.Release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
