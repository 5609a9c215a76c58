#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/JsonParser.h"

namespace
{
std::string Text(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

CJsonValue Parse(CJsonParser& parser, const std::string& text)
{
    return parser.Parse_string(text.data(), static_cast<unsigned>(text.size()));
}
}

TEST(JsonValue, WrittenWithoutWhiteSpaceMembersInNameOrder)
{
    CJsonParser parser;
    CJsonValue value = Parse(parser, " { \"b\" : 1 , \"a\" : [ true , null , \"x\" ] , \"B\" : { } } ");
    ASSERT_TRUE(value);
    EXPECT_EQ(Text(value.To_string()), "{\"B\":{},\"a\":[true,null,\"x\"],\"b\":1}");
}

// A number is written in the shortest form that reads back as the same double.
TEST(JsonValue, NumbersSurviveAWriteAndARead)
{
    struct SNumber
    {
        const char* read;
        const char* written;
    } numbers[] = {
        {"1234567", "1234567"},
        {"0.5", "0.5"},
        {"0.1", "0.1"},
        {"-0", "-0"},
        {"100", "100"},
        {"123456789.125", "123456789.125"},
        {"9007199254740993", "9007199254740992"},
        {"1e300", "1e+300"},
        {"1E-5", "1e-05"},
        {"4.9e-324", "5e-324"},
        {"0.30000000000000004", "0.30000000000000004"},
    };
    CJsonParser parser;
    for (const SNumber& n : numbers)
    {
        std::string array = std::string("[") + n.read + "]";
        CJsonValue value = Parse(parser, array);
        ASSERT_TRUE(value) << n.read;
        std::string written = Text(value.To_string());
        EXPECT_EQ(written, std::string("[") + n.written + "]");
        EXPECT_EQ(Parse(parser, written).Get_value_at(0).Get_number(), value.Get_value_at(0).Get_number()) << n.read;
    }
}

// Strings and names are written escaped, so that what is written reads back byte for byte.
TEST(JsonValue, StringsAndNamesAreEscapedAndReadBack)
{
    std::string every_byte;
    for (int c = 1; c < 256; ++c)
        every_byte += static_cast<char>(c);
    // The parser keeps raw control bytes, so the text carries every byte unescaped but the
    // quote and the backslash; a NUL comes last, escaped.
    std::string raw;
    for (char c : every_byte)
        raw += c == '"' ? std::string("\\\"") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    CJsonParser parser;
    CJsonValue value = Parse(parser, "{\"q\\\"\\\\\\n\\tz\":\"" + raw + "\\u0000\"}");
    ASSERT_TRUE(value);

    std::string written = Text(value.To_string());
    EXPECT_EQ(written.substr(0, 14), "{\"q\\\"\\\\\\n\\tz\":");
    for (const char* escaped : {"\"\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e",
                                "\\u001f !\\\"#", "[\\\\]", "~\x7F\x80\x81", "\xFE\xFF\\u0000\"}"})
        EXPECT_NE(written.find(escaped), std::string::npos) << escaped;
    for (char c : written)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << written;

    CJsonValue read = Parse(parser, written);
    ASSERT_TRUE(read) << written;
    EXPECT_EQ(Text(read.To_string()), written);
    CJsonValue member = read.Get_attribute("q\"\\\n\tz");
    ASSERT_TRUE(member);
    EXPECT_EQ(std::string(member.Get_string()), every_byte);  // the C string stops at the NUL
}

TEST(JsonValue, WrongKindsGiveNeutralAnswers)
{
    CJsonParser parser;
    CJsonValue value = Parse(parser, "{\"o\":{\"a\":1,\"b\":2,\"c\":3},\"a\":[1,2],\"s\":\"t\",\"n\":5,\"f\":false,\"z\":null}");
    ASSERT_TRUE(value);
    EXPECT_EQ(value.Get_attribute("o").Get_length(), 0u);
    EXPECT_EQ(value.Get_attribute("a").Get_length(), 2u);
    EXPECT_TRUE(value.Get_attribute("a").Get_value_at(1));
    EXPECT_FALSE(value.Get_attribute("a").Get_value_at(2));
    EXPECT_FALSE(value.Get_attribute("a").Get_attribute("0"));
    EXPECT_FALSE(value.Get_attribute("s").Get_attribute("t"));
    EXPECT_FALSE(value.Get_attribute("O"));
    EXPECT_FALSE(value.Get_attribute(nullptr));
    EXPECT_FALSE(value.Get_value_at(0));
    EXPECT_EQ(value.Get_attribute("n").Get_string(), nullptr);
    EXPECT_EQ(value.Get_attribute("s").Get_number(), 0.0);
    EXPECT_EQ(value.Get_attribute("s").Get_length(), 0u);
    for (const char* name : {"f", "z", "o"})
    {
        CJsonValue member = value.Get_attribute(name);
        ASSERT_TRUE(member) << name;
        EXPECT_EQ(member.Get_string(), nullptr) << name;
        EXPECT_EQ(member.Get_number(), 0.0) << name;
    }
    EXPECT_STREQ(value.Get_attribute("s").Get_string(), "t");
    EXPECT_EQ(value.Get_attribute("n").Get_number(), 5.0);
    EXPECT_EQ(CJsonValueCore::Create(6), nullptr);
    EXPECT_EQ(CJsonValueCore::Create(-1), nullptr);
}

// Members live as long as their tree: releasing their handles frees nothing, and a handle
// to a member keeps the whole tree alive after the top-level handle has gone.
TEST(JsonValue, MembersLiveAsLongAsTheirTree)
{
    CJsonParser parser;
    CJsonValue root = Parse(parser, "{\"a\":{\"b\":[\"x\",{\"c\":\"y\"}]},\"d\":1}");
    ASSERT_TRUE(root);
    CJsonValue a = root.Get_attribute("a");
    EXPECT_EQ(root.GetRefCount(), 2);
    a.Release();
    root.Get_attribute("a").Get_attribute("b").Release();
    EXPECT_EQ(root.GetRefCount(), 1);
    EXPECT_EQ(Text(root.To_string()), "{\"a\":{\"b\":[\"x\",{\"c\":\"y\"}]},\"d\":1}");

    CJsonValue b = root.Get_attribute("a").Get_attribute("b");
    CJsonValue c = b.Get_value_at(1).Get_attribute("c");
    root.Release();
    EXPECT_EQ(Text(b.To_string()), "[\"x\",{\"c\":\"y\"}]");
    b = CJsonValue();
    EXPECT_STREQ(c.Get_string(), "y");
    CJsonValue top(c.GetCore()->Get_top());
    EXPECT_EQ(Text(top.To_string()), "{\"a\":{\"b\":[\"x\",{\"c\":\"y\"}]},\"d\":1}");
    c.Release();
    EXPECT_EQ(top.GetRefCount(), 1);
    // A handle made from a member's core holds the tree too.
    CJsonValue d(top.GetCore()->Get_attribute("d"));
    top.Release();
    EXPECT_EQ(d.Get_number(), 1.0);
}

// Trees larger than the arena's blocks, with a member map and an element vector that outgrow
// them, read back whole.
TEST(JsonValue, LargeTreesReadBackWhole)
{
    const int members = 20000;
    const int elements = 100000;
    std::string text = "{";
    for (int i = members; i-- > 0;)
        text += "\"m" + std::to_string(100000 + i) + "\":\"" + std::string(i % 50, 'x') + "\",";
    std::string long_text(100000, 'y');
    text += "\"long\":\"" + long_text + "\",\"array\":[";
    for (int i = 0; i < elements; ++i)
        text += std::to_string(i) + ",";
    text += "]}";

    CJsonParser parser;
    CJsonValue value = Parse(parser, text);
    ASSERT_TRUE(value);
    CJsonValue array = value.Get_attribute("array");
    ASSERT_EQ(array.Get_length(), static_cast<unsigned>(elements));
    EXPECT_EQ(array.Get_value_at(elements - 1).Get_number(), elements - 1.0);
    EXPECT_STREQ(value.Get_attribute("m100049").Get_string(), std::string(49, 'x').c_str());

    std::string expected = "{\"array\":[";
    for (int i = 0; i < elements; ++i)
    {
        if (i)
            expected += ',';
        expected += std::to_string(i);
    }
    expected += "],\"long\":\"" + long_text + "\"";
    for (int i = 0; i < members; ++i)
        expected += ",\"m" + std::to_string(100000 + i) + "\":\"" + std::string(i % 50, 'x') + "\"";
    expected += "}";
    EXPECT_EQ(Text(value.To_string()), expected);
}

// Trees made and freed on several threads at once, and one tree read by all of them.
TEST(JsonValue, ThreadsParseAndReadTreesAtOnce)
{
    CJsonParser shared_parser;
    CJsonValue shared = Parse(shared_parser, "{\"list\":[\"a\",\"b\",\"c\"],\"n\":3}");
    ASSERT_TRUE(shared);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            CJsonParser parser;
            for (int round = 0; round < 200; ++round)
            {
                std::string text = "[";
                for (int i = 0; i < 2000; ++i)
                    text += "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "},";
                text += "]";
                CJsonValue mine = Parse(parser, text);
                CJsonValue list = shared.Get_attribute("list");
                if (!mine || mine.Get_value_at(1999).Get_attribute("t").Get_number() != t ||
                    strcmp(list.Get_value_at(2).Get_string(), "c") != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(shared.GetRefCount(), 1);
}
