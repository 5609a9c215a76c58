#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "libzorvel/Utilities/JsonParser.h"

namespace
{
std::string Text(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

// Every finished value, serialised and joined by '|'.
std::string Drain(CJsonParser& parser)
{
    std::string result;
    while (CJsonValue value = parser.Get_value())
    {
        if (!result.empty())
            result += '|';
        result += Text(value.To_string());
    }
    return result;
}

// Feeds the text in the pieces that start at the given offsets.
void Feed(CJsonParser& parser, const std::string& text, const std::vector<size_t>& cuts)
{
    for (size_t i = 0; i < cuts.size(); ++i)
    {
        size_t from = cuts[i];
        size_t to = i + 1 < cuts.size() ? cuts[i + 1] : text.size();
        parser.Parse(text.data() + from, static_cast<unsigned>(to - from));
    }
}

struct SCase
{
    const char* input;
    const char* values;  // finished values, serialised, joined by '|'
};

const SCase cases[] = {
    // Standard JSON; members come back in name order.
    {"{\"b\":1,\"a\":[true,null,\"x\"]}", "{\"a\":[true,null,\"x\"],\"b\":1}"},
    {" {\r\n\t\"k\" : [ 1 , -2.5e3 , {} , [] ] } ", "{\"k\":[1,-2500,{},[]]}"},
    {"[[[\"deep\"]],{\"o\":{\"p\":false}}]", "[[[\"deep\"]],{\"o\":{\"p\":false}}]"},
    {"{\"a:b\":1,\"\":2}", "{\"\":2,\"a:b\":1}"},
    // Leniency: unquoted names, missing and extra commas, words by their first letter.
    {"{a:1,b:\"x\"}", "{\"a\":1,\"b\":\"x\"}"},
    // White space outside the quotes is not part of a name; inside them, raw or escaped, it is.
    {"{\" a \":1, b c :2}", "{\" a \":1,\"b c\":2}"},
    {"{\"a\\n\":1}", "{\"a\\n\":1}"},
    {"{\"a\":1,\"a\\t\":2, \"\\u0020b\" :3}", "{\" b\":3,\"a\":1,\"a\\t\":2}"},
    {"{\"a\":1 \"b\":2}", "{\"a\":1,\"b\":2}"},
    {"{\"a\":1,,\"b\":2,}", "{\"a\":1,\"b\":2}"},
    {"[,1,,2,]", "[1,2]"},
    {"[tx, nope, fals, t]", "[true,null,false,true]"},
    {"x{\"a\":1}", "{\"a\":1}"},
    // Several top-level values; a number, boolean or null ends only at the next byte.
    {"{\"a\":1}[2]\"s\" 3 true null ", "{\"a\":1}|[2]|\"s\"|3|true|null"},
    {"12", ""},
    {"12 ", "12"},
    {"1-2,1e3 -.5 +1 +-1 - ", "1|1000|-0.5|1|0|0"},
    {"\"open", ""},
    {"{\"a\":", ""},
    // Escapes in strings and quoted names; other bytes, control bytes too, stay as they are.
    {"[\"x\\\"y\"]", "[\"x\\\"y\"]"},
    {"\"\\\\ \\/ \\b\\f\\n\\r\\t\"", "\"\\\\ / \\b\\f\\n\\r\\t\""},
    {"{\"q\\\"\\u0041\":\"\\u00e9\\u4E2D\\ud83d\\ude00\"}", "{\"q\\\"A\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"}"},
    {"\"a\\u0000b\"", "\"a\\u0000b\""},
    {"\"tab\there\x01\xE9\"", "\"tab\\there\\u0001\xE9\""},
    // Errors drop the partial value; reading goes on at the top level.
    {"{\"a\":1,\"a\":2}", "2"},
    {"{\"a\":{\"b\":1,\"b\":2},\"c\":3}", "2|\"c\"|3"},
    {"[1}[2]", "[2]"},
    {"{:1}{[}]{\"k\" x:1}{\"k\":}", "1|1"},
    {"[1e999, 7]", "7"},
    {"[-1e400] 1e-400 ", "0"},
    {"\"\\x\" \"ok\"", "\" \""},
    {"[\"\\q [1]", "[1]"},
    {"[\"\\u12G [1]", "[1]"},
    {"[\"\\ud800\" [1]", "[1]"},
    {"[\"\\ud800x [1]", "[1]"},
    {"[\"\\ud800\\n [1]", "[1]"},
    {"[\"\\ud800\\u0041 [1]", "[1]"},
    {"[\"\\udc00 [1]", "[1]"},
};
}

TEST(JsonParser, TableInOnePiece)
{
    for (const SCase& c : cases)
    {
        CJsonParser parser;
        parser.Parse(c.input, static_cast<unsigned>(strlen(c.input)));
        EXPECT_EQ(Drain(parser), c.values) << c.input;
    }
}

// Any split of the text gives the same values: byte by byte, and in two pieces cut at every
// position.
TEST(JsonParser, TableInPiecesOfAnySize)
{
    for (const SCase& c : cases)
    {
        std::string text = c.input;
        std::vector<size_t> bytes;
        for (size_t i = 0; i < text.size(); ++i)
            bytes.push_back(i);
        CJsonParser parser;
        Feed(parser, text, bytes);
        EXPECT_EQ(Drain(parser), c.values) << c.input;

        for (size_t cut = 1; cut < text.size(); ++cut)
        {
            CJsonParser split;
            Feed(split, text, {0, cut});
            EXPECT_EQ(Drain(split), c.values) << c.input << " cut at " << cut;
        }
    }
}

TEST(JsonParser, ValueOpenAtTheEndOfAPieceFinishesWithTheNext)
{
    CJsonParser parser;
    parser.Parse("{\"a\":", 5);
    EXPECT_FALSE(parser.Get_value());
    EXPECT_EQ(parser.Get_state(), json_parse_start);
    parser.Parse("1}", 2);
    CJsonValue value = parser.Get_value();
    ASSERT_TRUE(value);
    EXPECT_EQ(value.Get_attribute("a").Get_number(), 1.0);
    EXPECT_FALSE(parser.Get_value());
}

TEST(JsonParser, ParseStringStartsAfreshAndLeavesAnOpenValueInTheParser)
{
    CJsonParser parser;
    parser.Parse("[1][2]", 6);
    CJsonValue first = parser.Parse_string("[3] [4", 0);
    EXPECT_EQ(Text(first.To_string()), "[3]");  // the earlier values were dropped
    EXPECT_FALSE(parser.Get_value());
    parser.Parse("]", 1);
    EXPECT_EQ(Text(parser.Get_value().To_string()), "[4]");
    EXPECT_FALSE(parser.Parse_string("  ", 0));
    EXPECT_EQ(Text(parser.Parse_string("[5]junk", 3).To_string()), "[5]");
}

TEST(JsonParser, ErrorsKeepQueuedValuesAndResetDropsThem)
{
    CJsonParser parser;
    parser.Parse("[1] [2] {\"a\":[", 14);
    parser.Parse_error();
    EXPECT_EQ(parser.Get_state(), json_parse_start);
    parser.Parse("3]", 2);  // the open object is gone: "3" is a value of its own, "]" skipped
    EXPECT_EQ(Drain(parser), "[1]|[2]|3");

    parser.Parse("[1] [2", 6);
    parser.Reset();
    parser.Parse("]", 1);
    EXPECT_FALSE(parser.Get_value());
}

// Copies share nothing, so each parser frees only its own values.
TEST(JsonParser, CopiesAreEmptyParsersOfTheirOwn)
{
    CJsonParser parser;
    parser.Parse("[1] {\"a\":", 9);
    CJsonParser copy(parser);
    EXPECT_FALSE(copy.Get_value());
    copy.Parse("[2]", 3);
    EXPECT_EQ(Drain(copy), "[2]");

    CJsonParser assigned;
    assigned.Parse("[3]", 3);
    assigned = parser;
    EXPECT_FALSE(assigned.Get_value());

    parser.Parse("2}", 2);
    EXPECT_EQ(Drain(parser), "[1]|{\"a\":2}");
}

// A state set from outside that does not fit what is open costs the partial value at most.
TEST(JsonParser, StatesSetFromOutsideCannotBreakTheParser)
{
    CJsonParser parser;
    parser.Change_to_state(99);
    EXPECT_EQ(parser.Get_state(), json_parse_start);
    parser.Change_to_state(json_parse_object);
    parser.Parse("}]", 2);
    parser.Change_to_state(json_parse_boolean);
    parser.Parse("x ", 2);
    parser.Change_to_state(json_parse_number);
    parser.Parse("5,", 2);
    parser.Parse("[1]", 3);
    EXPECT_EQ(Drain(parser), "[1]");
}

TEST(JsonParser, NumbersReadAsTheCLibraryReadsThem)
{
    struct SNumber
    {
        const char* text;
        double value;
    } numbers[] = {
        {"0", 0.0},
        {"-0.0", -0.0},
        {"1e3", 1000.0},
        {"-.5", -0.5},
        {"1.", 1.0},
        {"1-2", 1.0},
        {"1e", 1.0},
        {"1.2.3", 1.2},
        {"+7", 7.0},
        {"+-7", 0.0},
        {"--7", 0.0},
        {"e5", 0.0},
        {"00012", 12.0},
        {"0.1", 0.1},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9e-324", 4.9e-324},
        {"2e-400", 0.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const SNumber& n : numbers)
    {
        std::string text = std::string("[") + n.text + "]";
        CJsonParser parser;
        CJsonValue array = parser.Parse_string(text.c_str(), 0);
        ASSERT_TRUE(array) << n.text;
        EXPECT_EQ(array.Get_value_at(0).Get_number(), n.value) << n.text;
        EXPECT_EQ(std::signbit(array.Get_value_at(0).Get_number()), std::signbit(n.value)) << n.text;
    }
}

// Nesting is limited by memory only: building, writing and freeing use no recursion.
TEST(JsonParser, DeepNestingDoesNotExhaustTheStack)
{
    const size_t depth = 300000;
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += i % 2 ? "{\"k\":" : "[";
    text += "1";
    for (size_t i = depth; i-- > 0;)
        text += i % 2 ? "}" : "]";
    CJsonParser parser;
    CJsonValue root = parser.Parse_string(text.c_str(), static_cast<unsigned>(text.size()));
    ASSERT_TRUE(root);
    EXPECT_EQ(Text(root.To_string()), text);
    root.Release();

    // A deep partial value goes with a reset, an error or the parser itself.
    parser.Parse(text.c_str(), static_cast<unsigned>(text.size() / 2));
    parser.Reset();
    parser.Parse(text.c_str(), static_cast<unsigned>(text.size() / 2));
    parser.Parse_error();
    parser.Parse(text.c_str(), static_cast<unsigned>(text.size() / 2));
}
