// XML parse throughput: our parser building the whole element tree, next to expat
// tokenising the same text with handlers that only count (it builds nothing).
//
// What a tree costs depends on the heap it finds: the thread's tree cache and the heap keep
// what earlier trees left, and a variant that runs after another one in the same process
// builds on the other's leftovers. So every variant runs in a process of its own, forked
// from a parent that has done nothing yet, and the variants take turns for several rounds
// (each round starting one further on; --reverse turns the order round, to check that it
// does not decide the figures). The parent prints every figure, then the medians and the
// ratios to expat.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "libzorvel/Utilities/XmlParser.h"
#include "tools/bench/ParseToTree.h"
#include "tools/bench/Statistics.h"

namespace
{
constexpr size_t document_size = 4 << 20;

// Many shallow records: attributes, short text, a little white space between elements.
std::string wide_document()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<photos>\n";
    for (int i = 0; text.size() < document_size; ++i)
    {
        std::string n = std::to_string(i);
        text += "  <photo id=\"" + n + "\" name=\"IMG_" + n + ".jpg\" width=\"4000\" height=\"3000\" rotate='0'>\n";
        text += "    <exif make=\"Camera &amp; Co\" model=\"M" + n + "\"/>\n";
        text += "    <comment>holiday_" + n + "</comment>\n";
        text += "  </photo>\n";
    }
    return text + "</photos>\n";
}

// Chains of nested elements, 1000 levels each, one after another under the root.
std::string deep_document()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>";
    while (text.size() < document_size)
    {
        for (int level = 0; level < 1000; ++level)
            text += "<level n=\"" + std::to_string(level) + "\">";
        text += "leaf";
        for (int level = 0; level < 1000; ++level)
            text += "</level>";
    }
    return text + "</root>";
}

// Argument 0: the wide document; 1: the deep one.
struct SVariant
{
    const char* name;
    void (*function)(benchmark::State&);
    int document;
};

// Made on first use: a process makes only the document it parses.
const std::string& document(int kind)
{
    if (kind == 0)
    {
        static const std::string wide = wide_document();
        return wide;
    }
    static const std::string deep = deep_document();
    return deep;
}

void BM_parser_tree(benchmark::State& state)
{
    Parse_to_tree<CXmlParser>(state, document(static_cast<int>(state.range(0))), true);
}

// How much of the cost is freeing.
void BM_parser_tree_parse_only(benchmark::State& state)
{
    Parse_to_tree<CXmlParser>(state, document(static_cast<int>(state.range(0))), false);
}

struct SCounts
{
    long elements = 0;
    long text_bytes = 0;
};

void XMLCALL on_start(void* data, const XML_Char*, const XML_Char**)
{
    ++static_cast<SCounts*>(data)->elements;
}

void XMLCALL on_end(void*, const XML_Char*) {}

void XMLCALL on_text(void* data, const XML_Char*, int length)
{
    static_cast<SCounts*>(data)->text_bytes += length;
}

bool Expat_parse(const std::string& text)
{
    SCounts counts;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(counts);
    return parsed;
}

void BM_expat_no_tree(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!Expat_parse(text))
            state.SkipWithError("document rejected");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// One parse before the figures: the first tree of a process faults in its memory, which
// is not what the parse of a document costs in a program that parses many.
void Warm_up(const SVariant& variant)
{
    const std::string& text = document(variant.document);
    if (variant.function == BM_expat_no_tree)
        Expat_parse(text);
    else
        CXmlParser().Parse_string(text.data(), static_cast<unsigned>(text.size()));
}

const SVariant variants[] = {
    {"BM_parser_tree", BM_parser_tree, 0},
    {"BM_parser_tree", BM_parser_tree, 1},
    {"BM_parser_tree_parse_only", BM_parser_tree_parse_only, 0},
    {"BM_parser_tree_parse_only", BM_parser_tree_parse_only, 1},
    {"BM_expat_no_tree", BM_expat_no_tree, 0},
    {"BM_expat_no_tree", BM_expat_no_tree, 1},
};
constexpr int variant_count = sizeof variants / sizeof variants[0];

std::string Full_name(const SVariant& variant)
{
    return std::string(variant.name) + "/" + std::to_string(variant.document);
}

// Prints as the console does, and hands the time of every repetition to the parent.
class CTimesToParent : public benchmark::ConsoleReporter
{
public:
    explicit CTimesToParent(int fd) : m_fd(fd) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            {
                double ms = run.GetAdjustedRealTime();
                if (write(m_fd, &ms, sizeof ms) != sizeof ms)
                    std::exit(1);
            }
    }

private:
    int m_fd;
};

// In the child: the one variant, with the caller's Google Benchmark options.
[[noreturn]] void Run_variant(const SVariant& variant, std::vector<char*> arguments, int fd)
{
    benchmark::RegisterBenchmark(variant.name, variant.function)->Arg(variant.document)->Unit(benchmark::kMillisecond);
    int argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&argc, arguments.data());
    Warm_up(variant);
    CTimesToParent reporter(fd);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    _exit(0);
}

// The times (ms) of one variant from a fresh process.
std::vector<double> Run_in_child(const SVariant& variant, const std::vector<char*>& arguments)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0)
    {
        close(pipe_fds[0]);
        Run_variant(variant, arguments, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    std::vector<double> times;
    double ms;
    while (child > 0 && read(pipe_fds[0], &ms, sizeof ms) == sizeof ms)
        times.push_back(ms);
    close(pipe_fds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return times;
}

std::string Load_average()
{
    char text[64] = "";
    if (FILE* file = std::fopen("/proc/loadavg", "r"))
    {
        if (!std::fgets(text, sizeof text, file))
            text[0] = 0;
        std::fclose(file);
    }
    return std::string(text, strcspn(text, "\n"));
}
}

int main(int argc, char** argv)
{
    int rounds = 5;
    bool reverse = false;
    std::vector<char*> arguments{argv[0]};  // for Google Benchmark in every child
    for (int i = 1; i < argc; ++i)
    {
        if (strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, atoi(argv[i] + 9));
        else if (strcmp(argv[i], "--reverse") == 0)
            reverse = true;
        else if (strncmp(argv[i], "--benchmark_", 12) == 0 && strncmp(argv[i], "--benchmark_filter", 18) != 0)
            arguments.push_back(argv[i]);
        else
        {
            std::fprintf(stderr, "usage: xml_bench [--rounds=5] [--reverse] [Google Benchmark options but the filter]\n");
            return 2;
        }
    }
    std::printf("load average at the start: %s\n", Load_average().c_str());
    // times[variant][round]: the median of that process's repetitions.
    std::vector<std::vector<double>> times(variant_count);
    for (int round = 0; round < rounds; ++round)
        for (int turn = 0; turn < variant_count; ++turn)
        {
            int v = (turn + round) % variant_count;
            if (reverse)
                v = variant_count - 1 - v;
            std::vector<double> repetitions = Run_in_child(variants[v], arguments);
            if (!repetitions.empty())
                times[v].push_back(Median(repetitions));
        }
    std::printf("load average at the end: %s\n\n", Load_average().c_str());

    std::printf("%-30s %10s %10s %10s %8s\n", "variant", "median ms", "min ms", "max ms", "MB/s");
    for (int v = 0; v < variant_count; ++v)
    {
        double median = Median(times[v]);
        double size = static_cast<double>(document(variants[v].document).size()) / (1 << 20);
        std::printf("%-30s %10.2f %10.2f %10.2f %8.0f\n", Full_name(variants[v]).c_str(), median,
                    times[v].empty() ? NAN : *std::min_element(times[v].begin(), times[v].end()),
                    times[v].empty() ? NAN : *std::max_element(times[v].begin(), times[v].end()), size * 1000 / median);
    }
    // Speed relative to expat on the same document: expat's time over ours, round by round.
    std::printf("\nspeed as a share of expat's (median of the rounds' ratios, lowest and highest)\n");
    for (int v = 0; v < variant_count; ++v)
    {
        if (variants[v].function == BM_expat_no_tree)
            continue;
        int e = 0;
        while (variants[e].function != BM_expat_no_tree || variants[e].document != variants[v].document)
            ++e;
        const std::vector<double>& ours = times[v];
        const std::vector<double>& expat = times[e];
        std::vector<double> ratios;
        for (size_t r = 0; r < ours.size() && r < expat.size(); ++r)
            ratios.push_back(expat[r] / ours[r]);
        std::printf("%-30s %6.2f (%.2f-%.2f)\n", Full_name(variants[v]).c_str(), Median(ratios),
                    ratios.empty() ? NAN : *std::min_element(ratios.begin(), ratios.end()),
                    ratios.empty() ? NAN : *std::max_element(ratios.begin(), ratios.end()));
    }
    return 0;
}
