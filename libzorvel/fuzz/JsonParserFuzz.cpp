// The JSON parser: the input in one piece and in pieces of any size must give the same
// values, and every value, written out and read back, must give the same text again.
#include <string>
#include <vector>

#include "libzorvel/Utilities/JsonParser.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
std::vector<std::string> Drain(CJsonParser& parser)
{
    std::vector<std::string> values;
    while (CJsonValue value = parser.Get_value())
        values.push_back(fuzz::Text(value.To_string()));
    return values;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = fuzz::Text(data, size);
    const unsigned step = fuzz::Take_byte(input) % 8;

    CJsonParser whole;
    whole.Parse(input.data(), static_cast<unsigned>(input.size()));
    const std::vector<std::string> values = Drain(whole);

    CJsonParser split;
    std::vector<size_t> cuts = fuzz::Cuts(input.size(), step, static_cast<uint32_t>(size));
    for (size_t i = 0; i < cuts.size(); ++i)
    {
        std::string_view piece = fuzz::Piece(input, cuts, i);
        split.Parse(piece.data(), static_cast<unsigned>(piece.size()));
    }
    fuzz::Check(Drain(split) == values, "a split feed gives the values of the whole");

    for (const std::string& value : values)
    {
        // A number, boolean or null at the top level ends only at the next byte.
        const std::string text = value + " ";
        CJsonParser again;
        again.Parse(text.data(), static_cast<unsigned>(text.size()));
        std::vector<std::string> reread = Drain(again);
        fuzz::Check(reread.size() == 1 && reread.front() == value, "a written value reads back as itself", value);
    }
    return 0;
}
