#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/XmlParser.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/CrtErrno.h"

using libzorvel::CXmlNode;

namespace
{
std::string Text(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

// Every finished root, serialised and joined by '|'.
std::string Drain(CXmlParser& parser)
{
    std::string result;
    while (CXmlNode node = parser.Get_xml_node())
        result += (result.empty() ? "" : "|") + Text(node.ToString(false));
    return result;
}

// Feeds the text in the pieces that start at the given offsets, up to the first piece
// that fails (as the rest of a failed piece is dropped).
bool Feed(CXmlParser& parser, const std::string& text, const std::vector<size_t>& cuts)
{
    for (size_t i = 0; i < cuts.size(); ++i)
    {
        size_t from = cuts[i];
        size_t to = i + 1 < cuts.size() ? cuts[i + 1] : text.size();
        if (to > from && !parser.Parse(text.data() + from, static_cast<unsigned>(to - from)))
            return false;
    }
    return true;
}

struct SCase
{
    const char* input;
    bool accepted;
    const char* roots;  // finished roots, serialised, joined by '|'
};

const SCase cases[] = {
    {"<a/>", true, "<a/>"},
    {"<a />", true, "<a/>"},
    {"<a></a>", true, "<a/>"},
    {" \r\n\t< a\t/ >", true, "<a/>"},
    {"<a>hello world\r\n</a>", true, "<a>helloworld</a>"},
    {"<a></b>", true, "<a/>"},
    {"<a>t</ b c>", true, "<a>t</a>"},
    {"<a x='say \"hi\"' y=\"1\" y = '2' />", true, "<a x=\"say &quot;hi&quot;\" y=\"2\"/>"},
    {"<a x=1 y=a/b ></a>", true, "<a x=\"1\" y=\"a/b\"/>"},
    {"<a><b/>\n <c k=\"v\"><d/></c></a>", true, "<a><b/><c k=\"v\"><d/></c></a>"},
    {"<a><!-- c --><b/><!-- <x> --></a>", true, "<a><b/></a>"},
    {"<a><!--><b/><!-- x -- y --- --></a>", true, "<a><b/></a>"},
    {"<a <!-- c --> x=\"1\"/>", true, "<a x=\"1\"/>"},
    {"<s:st xmlns:s='u'><s:f/></s:st>", true, "<s:st xmlns:s=\"u\"><s:f/></s:st>"},
    {"<?xml version=\"1.0\"?>\n<a/>", true, "<a/>"},
    {"<?xml <!-- c --> version='1.0' ?><a/>", true, "<a/>"},
    {"<a/><b/>", true, "<a/>|<b/>"},
    {"<a/> <?xml version='1.0'?> <b>x</b>\n", true, "<a/>|<b>x</b>"},
    {"<a>x&lt;y&amp;z</a>", true, "<a>x&lt;y&amp;z</a>"},
    {"<a>", true, ""},
    {"<a x=1 y=2/>", true, ""},
    // Errors: the roots finished before the bad byte stay queued.
    {"<a><b/>text</a>", false, ""},
    {"<a>text<b/></a>", false, ""},
    {"<a>t<!-- c --></a>", false, ""},
    {"<!-- c --><a/>", false, ""},
    {"x<a/>", false, ""},
    {"</a>", false, ""},
    {"<>", false, ""},
    {"<a/x>", false, ""},
    {"<a x y='1'/>", false, ""},
    {"<a>t</a<", false, ""},
    {"<a><b<c>t</b<c></a>", false, ""},
    {"<<>t</<>", false, ""},
    {"<a><<b/></a>", false, ""},
    {"<a><>b/></a>", false, ""},
    {"<a x='1'?><b/></a>", false, ""},
    {"<a></a/>", false, ""},
    {"<a/>x<b/>", false, "<a/>"},
    {"<a x='1' <b/>", false, ""},
    {"<a x>", false, ""},
    {"<s><a c><d=f='x' t='i'/></a>", false, ""},
    {"<s><a c<d='x'/></s>", false, ""},
    {"<r/><s b></s>", false, "<r/>"},
    {"<?xml version='1.0' ?x><a/>", false, ""},
    {"<?xml version='1.0'><a/>", false, ""},
    {"<?xml version='1.0'/><a/>", false, ""},
};
}

TEST(XmlParser, TableInOnePiece)
{
    for (const SCase& c : cases)
    {
        CXmlParser parser;
        EXPECT_EQ(parser.Parse(c.input, 0), c.accepted) << c.input;
        EXPECT_EQ(Drain(parser), c.roots) << c.input;
    }
}

// Any split of the text gives the same trees: byte by byte, and in two pieces cut at every
// position.
TEST(XmlParser, TableInPiecesOfAnySize)
{
    for (const SCase& c : cases)
    {
        std::string text = c.input;
        std::vector<size_t> bytes;
        for (size_t i = 0; i < text.size(); ++i)
            bytes.push_back(i);
        CXmlParser parser;
        EXPECT_EQ(Feed(parser, text, bytes), c.accepted) << c.input;
        EXPECT_EQ(Drain(parser), c.roots) << c.input;

        for (size_t cut = 1; cut < text.size(); ++cut)
        {
            CXmlParser split;
            EXPECT_EQ(Feed(split, text, {0, cut}), c.accepted) << c.input << " cut at " << cut;
            EXPECT_EQ(Drain(split), c.roots) << c.input << " cut at " << cut;
        }
    }
}

// A NUL would cut a name or text short where it is kept as a C string: wherever it stands it
// fails the document, in one piece or split; roots finished before it stay queued.
TEST(XmlParser, NulByteIsAnError)
{
    const std::string text("<r/><a\0b x='1'>t</a\0b>", 22);
    for (size_t cut = 0; cut < text.size(); ++cut)
    {
        CXmlParser parser;
        EXPECT_FALSE(Feed(parser, text, cut ? std::vector<size_t>{0, cut} : std::vector<size_t>{0})) << cut;
        EXPECT_EQ(Drain(parser), "<r/>") << cut;
    }
    CXmlParser parser;
    EXPECT_FALSE(parser.Parse("<a>t\0</a>", 9));
    EXPECT_TRUE(parser.Parse("<c/>", 0));
    EXPECT_EQ(Drain(parser), "<c/>");
}

// Content that keeps its white space (chat text), whole and split at every byte; white
// space between a start tag and a child belongs to no element.
TEST(XmlParser, KeptSpaceStaysInContentOnly)
{
    const SCase kept[] = {
        {"<a> hello  world\r\n</a>", true, "<a> hello  world\r\n</a>"},
        {"<a>  </a>", true, "<a>  </a>"},
        {"<a>\n <b> x </b>\n <c/> </a>", true, "<a><b> x </b><c/></a>"},
        {"<a> <!-- c --> t</a>", true, "<a>  t</a>"},
        {"<a> t <b/></a>", false, ""},
    };
    for (const SCase& c : kept)
        for (size_t cut = 0; cut < strlen(c.input); ++cut)
        {
            CXmlParser parser;
            parser.Set_keep_space(true);
            parser.Reset();
            EXPECT_EQ(Feed(parser, c.input, {0, cut}), c.accepted) << c.input << " cut at " << cut;
            EXPECT_EQ(Drain(parser), c.roots) << c.input << " cut at " << cut;
        }
}

TEST(XmlParser, FailureResetsAndTheNextDocumentParses)
{
    CXmlParser parser;
    EXPECT_FALSE(parser.Parse("<a><b/>oops", 0));
    EXPECT_FALSE(parser.Get_parsing_node());
    EXPECT_TRUE(parser.Parse("<c/>", 0));
    EXPECT_EQ(Drain(parser), "<c/>");
}

TEST(XmlParser, QueuesRootsInOrder)
{
    CXmlParser parser;
    ASSERT_TRUE(parser.Parse("<a/><b/>", 0));
    EXPECT_EQ(parser.Get_node_count(), 2u);
    EXPECT_STREQ(parser.Get_xml_node().Get_tag_name(), "a");
    EXPECT_STREQ(parser.Get_xml_node().Get_tag_name(), "b");
    EXPECT_FALSE(parser.Get_xml_node());
    EXPECT_EQ(parser.Get_node_count(), 0u);
}

TEST(XmlParser, OpenRootIsVisibleWhileStreaming)
{
    CXmlParser parser;
    ASSERT_TRUE(parser.Parse("<s:st to='x' id=\"7\"><m/><n ", 0));
    EXPECT_EQ(parser.Get_node_count(), 0u);
    CXmlNode open = parser.Get_parsing_node();
    ASSERT_TRUE(open);
    EXPECT_EQ(open.Get_state(), CXmlNodeCore::parse_start_over);
    EXPECT_STREQ(open.Get_attribute("id"), "7");
    ASSERT_EQ(open.Get_child_count(), 2u);
    EXPECT_EQ(open.Get_child(0u).Get_state(), CXmlNodeCore::parse_end_over);
    EXPECT_EQ(open.Get_child(1u).Get_state(), CXmlNodeCore::parse_start_tag);

    ASSERT_TRUE(parser.Parse("/></s:st>", 0));
    EXPECT_FALSE(parser.Get_parsing_node());
    CXmlNode done = parser.Get_xml_node();
    EXPECT_EQ(done, open);
    EXPECT_EQ(done.Get_state(), CXmlNodeCore::parse_end_over);
    EXPECT_EQ(Text(done.ToString(false)), "<s:st id=\"7\" to=\"x\"><m/><n/></s:st>");
}

// An unquoted value runs to white space, swallowing "/>": the element stays open.
TEST(XmlParser, UnquotedValueSwallowsTheTagEnd)
{
    CXmlParser parser;
    ASSERT_TRUE(parser.Parse("<a x=1 y=2/>", 0));
    CXmlNode open = parser.Get_parsing_node();
    ASSERT_TRUE(open);
    EXPECT_STREQ(open.Get_attribute("x"), "1");
    EXPECT_EQ(open.Get_attribute("y"), nullptr);
    ASSERT_TRUE(parser.Parse(" >", 0));
    EXPECT_STREQ(open.Get_attribute("y"), "2/>");
}

TEST(XmlParser, DecodesEntitiesAndReferences)
{
    struct SValue
    {
        const char* written;
        const char* decoded;
    } values[] = {
        {"&lt;&amp;&quot;", "<&\""},
        {"&apos;&gt;", "'>"},
        {"&amp;lt;", "&lt;"},
        {"&nbsp;&LT;", "&nbsp;&LT;"},
        {"a&b;c", "a&b;c"},
        {"a & b", "a & b"},
        {"&lt", "&lt"},
        {"&&lt;", "&<"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#0;&#;&#x;&#12a;&#1114112;&#xD800;", "&#0;&#;&#x;&#12a;&#1114112;&#xD800;"},
    };
    for (const SValue& v : values)
    {
        std::string text = std::string("<a v=\"") + v.written + "\"><b>" + v.written + "</b></a>";
        CXmlParser parser;
        CXmlNode a = parser.Parse_string(text.c_str(), 0);
        ASSERT_TRUE(a) << text;
        EXPECT_STREQ(a.Get_attribute("v"), v.decoded) << text;
        // Content is decoded too; its white space is dropped as ever.
        std::string content = v.decoded;
        std::erase(content, ' ');
        EXPECT_EQ(std::string(a.Get_child(0u).Get_content()), content) << text;
    }
}

// References become the character in the document's own encoding; text is never converted.
TEST(XmlParser, ReferencesFollowTheDocumentEncoding)
{
    struct SDocument
    {
        const char* text;
        const char* encoding;
        const char* value;
        const char* content;
    } documents[] = {
        {"<a v='&#20013;\xCE\xC4'>&#x4E2D;</a>", "GBK", "\xD6\xD0\xCE\xC4", "\xD6\xD0"},
        {"<?xml version='1.0' encoding='GB18030'?><a v='&#8364;'>&#128247;</a>", "GB18030", "\xA2\xE3",
         "\x94\x39\xE2\x31"},
        {"<?xml version='1.0' encoding='UTF-8'?><a v='&#20013;\xE6\x96\x87'>&#x1F4F7;</a>", "UTF-8",
         "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x93\xB7"},
        {"<?xml version='1.0' encoding='utf-8'?><a v='&#169;'>&#65;</a>", "utf-8", "\xC2\xA9", "A"},
        // A character the encoding lacks keeps its reference.
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a v='&#233;&#20013;'>&#20013;</a>", "ISO-8859-1",
         "\xE9&#20013;", "&#20013;"},
        // GBK is GBK: a character only GB18030 has keeps its reference, so the tree reads back
        // through the GBK conversion.
        {"<a v='x&#169;y'>&#8364;</a>", "GBK", "x&#169;y", "\x80"},
        // A declared name outside the charset table chooses no converter.
        {"<?xml version='1.0' encoding='ISO-2022-CN-EXT//IGNORE'?><a v='&#20013;'>&#65;</a>",
         "ISO-2022-CN-EXT//IGNORE", "&#20013;", "&#65;"},
        {"<?xml version='1.0' encoding='UTF8'?><a v='&#169;'/>", "UTF8", "&#169;", ""},
    };
    for (const SDocument& d : documents)
    {
        CXmlParser parser;
        CXmlNode a = parser.Parse_string(d.text, 0);
        ASSERT_TRUE(a) << d.text;
        EXPECT_STREQ(a.Get_encoding(), d.encoding) << d.text;
        EXPECT_STREQ(a.Get_attribute("v"), d.value) << d.text;
        EXPECT_STREQ(a.Get_content(), d.content) << d.text;
    }
}

TEST(XmlParser, EveryNodeCarriesTheDeclaredEncodingUntilTheNextDocument)
{
    CXmlParser parser;
    ASSERT_TRUE(parser.Parse("<?xml version='1.0' encoding='UTF-8'?><a><b><c/></b></a><d/>", 0));
    CXmlNode a = parser.Get_xml_node();
    EXPECT_STREQ(a.Get_encoding(), "UTF-8");
    EXPECT_STREQ(a.Get_child(0u).Get_child(0u).Get_encoding(), "UTF-8");
    EXPECT_STREQ(parser.Get_xml_node().Get_encoding(), "GBK");
}

TEST(XmlParser, ParsedGbkTreeConvertsToUtf8WithReferencesForWhatGbkLacks)
{
    CXmlParser parser;
    CXmlNode r = parser.Parse_string("<r v='\xD6\xD0&#169;'><c w='\xCE\xC4'>\xCE\xC4</c></r>", 0);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r.Set_encoding("UTF-8"));
    EXPECT_EQ(Text(r.ToString(true)), "<?xml version='1.0' encoding='UTF-8' ?><r v=\"\xE4\xB8\xAD&amp;#169;\"><c "
                                      "w=\"\xE6\x96\x87\">\xE6\x96\x87</c></r>");
}

// Saving and loading keeps every attribute value and all content but its white space.
TEST(XmlParser, SavedTreeLoadsBack)
{
    CXmlNode root("r");
    root.Set_attribute("all", "<>&'\" \t\r\n&amp;");
    CXmlNode c = root.Create_child("c");
    c.Set_content("a<b & c>d &lt; \"e\"");
    root.Create_child("empty");

    std::string saved = Text(root.ToString(true));
    CXmlParser parser;
    CXmlNode loaded = parser.Parse_string(saved.c_str(), 0);
    ASSERT_TRUE(loaded) << saved;
    EXPECT_STREQ(loaded.Get_attribute("all"), "<>&'\" \t\r\n&amp;");
    EXPECT_STREQ(loaded.Get_child("c").Get_content(), "a<b&c>d&lt;\"e\"");
    std::string resaved = Text(loaded.ToString(true));
    EXPECT_EQ(Text(parser.Parse_string(resaved.c_str(), 0).ToString(true)), resaved);
}

TEST(XmlParser, ParseStringTakesQueuedRootsFirstAndDropsPartialDocuments)
{
    CXmlParser parser;
    EXPECT_FALSE(parser.Parse_string("<a><b/>", 0));
    ASSERT_TRUE(parser.Parse("<q/><open>", 0));
    EXPECT_STREQ(parser.Parse_string("<s/>", 0).Get_tag_name(), "q");
    EXPECT_STREQ(parser.Get_xml_node().Get_tag_name(), "s");
    EXPECT_FALSE(parser.Get_parsing_node());
    EXPECT_STREQ(parser.Parse_string("<t/>junk", 4).Get_tag_name(), "t");
}

// Nesting is limited by memory only: building, serialising and freeing use no recursion.
TEST(XmlParser, DeepNestingDoesNotExhaustTheStack)
{
    const size_t depth = 200000;
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<e>";
    text += "x";
    for (size_t i = 0; i < depth; ++i)
        text += "</e>";
    CXmlParser parser;
    CXmlNode root = parser.Parse_string(text.c_str(), static_cast<unsigned>(text.size()));
    ASSERT_TRUE(root);
    EXPECT_EQ(Text(root.ToString(false)), text);

    // A deep partial document is freed by a reset.
    ASSERT_TRUE(parser.Parse(text.c_str(), static_cast<unsigned>(depth * 3)));
    parser.Reset();
    EXPECT_FALSE(parser.Get_parsing_node());
}

class XmlParserFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/xml_parser_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Write(const char* name, const std::string& bytes)
    {
        std::string path = m_dir + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return path;
    }

    std::string m_dir;
};

TEST_F(XmlParserFile, ReadsTheFirstRootAndSkipsALeadingByteOrderMark)
{
    CXmlParser parser;
    std::string path = Write("bom.xml", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n<a v='1'/><b/>");
    CXmlNode a = parser.Parse_file(path.c_str());
    ASSERT_TRUE(a);
    EXPECT_EQ(Text(a.ToString(true)), "<?xml version='1.0' encoding='UTF-8' ?><a v=\"1\"/>");
    EXPECT_STREQ(parser.Get_xml_node().Get_tag_name(), "b");

    // '\' separates too.
    std::string windows = m_dir + "\\bom.xml";
    EXPECT_TRUE(parser.Parse_file(windows.c_str()));
}

TEST_F(XmlParserFile, MarkInALaterBlockIsData)
{
    // The mark starts exactly at the second 1024-byte block.
    std::string text(1024, 'x');
    text.replace(0, 6, "<a v='");
    text.append("\xEF\xBB\xBF'/>");
    CXmlParser parser;
    CXmlNode a = parser.Parse_file(Write("later.xml", text).c_str());
    ASSERT_TRUE(a);
    std::string expected(1018, 'x');
    expected.append("\xEF\xBB\xBF");
    EXPECT_EQ(std::string(a.Get_attribute("v")), expected);
}

TEST_F(XmlParserFile, LargeFileReadsAcrossBlocks)
{
    CXmlNode root("r");
    for (int i = 0; i < 500; ++i)
        root.Create_child("item").Set_attribute("n", std::to_string(i).c_str());
    std::string saved = Text(root.ToString(true));
    ASSERT_GT(saved.size(), 4096u);
    CXmlParser parser;
    CXmlNode loaded = parser.Parse_file(Write("big.xml", saved).c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Text(loaded.ToString(true)), saved);
}

TEST_F(XmlParserFile, UnreadableEmptyOrIncompleteFilesGiveNothing)
{
    CXmlParser parser;
    EXPECT_FALSE(parser.Parse_file((m_dir + "/missing.xml").c_str()));
    EXPECT_FALSE(parser.Parse_file(Write("empty.xml", "").c_str()));
    EXPECT_FALSE(parser.Parse_file(Write("open.xml", "<a><b/>").c_str()));
    EXPECT_FALSE(parser.Parse_file(Write("bad.xml", "<a>t<b/></a>").c_str()));
}

// A file that is no regular file is refused from its descriptor, before a read could wait on
// it, and one beyond the bound before it is read. The parse runs on a thread of its own, so
// that one that blocks fails here instead of holding the test program (it is then left to
// the process's end).
TEST_F(XmlParserFile, PipesDevicesFoldersAndOversizedFilesAreRefusedWithoutWaiting)
{
    const std::string fifo = m_dir + "/pipe.xml", huge = m_dir + "/huge.xml", bound = m_dir + "/bound.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(truncate(Write("huge.xml", "").c_str(), CXmlParser::largest_file + 1), 0);
    ASSERT_EQ(truncate(Write("bound.xml", "").c_str(), CXmlParser::largest_file), 0);  // NULs: read, no root
    const struct
    {
        std::string path;
        int error;
    } cases[] = {{fifo, CRT_ENXIO}, {"/dev/zero", CRT_ENXIO}, {m_dir, CRT_EISDIR}, {huge, CRT_EFBIG},
                 {m_dir + "/missing.xml", CRT_ENOENT}, {bound, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        auto done = std::make_shared<std::promise<std::pair<bool, int>>>();
        std::future<std::pair<bool, int>> parsed = done->get_future();
        std::thread([done, path = c.path] {
            CXmlParser parser;
            int error = -1;
            const bool root = static_cast<bool>(parser.Parse_file(path.c_str(), &error));
            done->set_value({root, error});
        }).detach();
        ASSERT_EQ(parsed.wait_for(std::chrono::milliseconds(test_deadline_ms)), std::future_status::ready)
            << "the parse still waits on the file";
        const auto [root, error] = parsed.get();
        EXPECT_FALSE(root);
        EXPECT_EQ(error, c.error);
    }

    // A refused file leaves the roots that earlier data queued, and adds none.
    CXmlParser parser;
    ASSERT_TRUE(parser.Parse("<a/>", 4));
    EXPECT_FALSE(parser.Parse_file(huge.c_str()));
    EXPECT_STREQ(parser.Get_xml_node().Get_tag_name(), "a");
    EXPECT_FALSE(parser.Get_xml_node());
}
