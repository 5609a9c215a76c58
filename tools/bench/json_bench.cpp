// JSON parse throughput: our parser building its value tree, next to RapidJSON building its
// DOM from the same text (in situ parsing off, its default pooled allocator).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>

#include "libzorvel/Utilities/JsonParser.h"
#include "tools/bench/ParseToTree.h"

namespace
{
constexpr size_t document_size = 4 << 20;

// An array of records the way web services answer: short names, strings with the odd escape
// and non-ASCII text, integers and decimals, booleans, nulls, small nested arrays and
// objects, with indentation.
std::string mixed_document()
{
    std::string text = "[\n";
    for (int i = 0; text.size() < document_size; ++i)
    {
        std::string n = std::to_string(i);
        if (i)
            text += ",\n";
        text += "  {\n";
        text += "    \"id\": " + n + ",\n";
        text += "    \"name\": \"IMG_" + n + ".jpg\",\n";
        text += "    \"path\": \"C:\\\\Photos\\\\2023\\\\holiday \\\"beach\\\"\\\\IMG_" + n + ".jpg\",\n";
        text += "    \"title\": \"Caf\\u00e9 \xE5\x8C\x97\xE4\xBA\xAC \\ud83d\\udcf7 #" + n + "\",\n";
        text += "    \"width\": 4000, \"height\": 3000, \"ratio\": 1.3333333333333333,\n";
        text += "    \"exposure\": 0.008, \"latitude\": -33.8688" + n + ", \"altitude\": 1.5e2,\n";
        text += "    \"flash\": false, \"edited\": true, \"rating\": null,\n";
        text += "    \"tags\": [\"sea\", \"sun\", \"family\", \"t" + n + "\"],\n";
        text += "    \"histogram\": [12, 40, 88, 130, 96, 51, 20, 3],\n";
        text += "    \"camera\": {\"make\": \"Maker & Co\", \"model\": \"M" + n + "\", \"lens\": {\"focal\": 35, \"aperture\": 2.8}}\n";
        text += "  }";
    }
    return text + "\n]\n";
}

// Chains of objects nested 1000 levels deep, one after another in the top-level array: each
// object holds a number and the next level, the innermost a string.
std::string deep_document()
{
    std::string text = "[";
    while (text.size() < document_size)
    {
        if (text.size() > 1)
            text += ",";
        for (int level = 0; level < 1000; ++level)
            text += "{\"n\":" + std::to_string(level) + ",\"c\":";
        text += "\"leaf\"";
        text.append(1000, '}');
    }
    return text + "]";
}

const std::string& document(int kind)
{
    static const std::string mixed = mixed_document();
    static const std::string deep = deep_document();
    return kind == 0 ? mixed : deep;
}

void BM_parser_tree(benchmark::State& state)
{
    Parse_to_tree<CJsonParser>(state, document(static_cast<int>(state.range(0))), true);
}

// How much of the cost is freeing.
void BM_parser_tree_parse_only(benchmark::State& state)
{
    Parse_to_tree<CJsonParser>(state, document(static_cast<int>(state.range(0))), false);
}

void BM_rapidjson_dom(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        rapidjson::Document dom;
        dom.Parse(text.data(), text.size());
        if (dom.HasParseError() || !dom.IsArray())
            state.SkipWithError("document rejected");
        benchmark::DoNotOptimize(dom);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
}

// Argument 0: the records; 1: the deep chains.
BENCHMARK(BM_parser_tree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parser_tree_parse_only)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_dom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
