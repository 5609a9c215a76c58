// XML parse throughput: our parser building the whole element tree, next to expat
// tokenising the same text with handlers that only count (it builds nothing).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "libzorvel/Utilities/XmlParser.h"
#include "tools/bench/ParseToTree.h"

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

const std::string& document(int kind)
{
    static const std::string wide = wide_document();
    static const std::string deep = deep_document();
    return kind == 0 ? wide : deep;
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

void BM_expat_no_tree(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        SCounts counts;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, on_start, on_end);
        XML_SetCharacterDataHandler(parser, on_text);
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("document rejected");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
}

// Argument 0: the wide document; 1: the deep one.
BENCHMARK(BM_parser_tree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parser_tree_parse_only)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_expat_no_tree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
