#include <gtest/gtest.h>

#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/XmlNode.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "libzorvel/tests/SanitizerBuild.h"

using libzorvel::CXmlNode;

namespace
{
std::string Text(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}
}

TEST(XmlNode, SerialisesShortFormAndDeclaration)
{
    CXmlNode a("a");
    EXPECT_EQ(Text(a.ToString(false)), "<a/>");
    EXPECT_EQ(Text(a.ToString(true)), "<?xml version='1.0' encoding='GBK' ?><a/>");
    EXPECT_EQ(Text(a.Get_tag_string()), "<a>");
    EXPECT_EQ(a.Get_state(), CXmlNodeCore::parse_start_tag);

    // A declared name is kept as written, and written so that it reads back.
    const char* odd = "<?xml encoding=\"x'>?y\" ?><r/>";
    CXmlNode read = CXmlParser().Parse_string(odd, 0);
    ASSERT_TRUE(read);
    const std::string written = Text(read.ToString(true));
    EXPECT_EQ(written, "<?xml version='1.0' encoding='x&apos;&gt;?y' ?><r/>");
    CXmlNode again = CXmlParser().Parse_string(written.data(), static_cast<unsigned>(written.size()));
    ASSERT_TRUE(again);
    EXPECT_STREQ(again.Get_encoding(), "x'>?y");
}

TEST(XmlNode, AttributesComeInNameOrderWithLastValueKept)
{
    CXmlNode a("a");
    a.Set_attribute("z", "2");
    a.Set_attribute("b", "0");
    a.Set_attribute("b", "1");
    a.Set_attribute(nullptr, "x");
    a.Set_attribute("y", nullptr);
    EXPECT_EQ(Text(a.ToString(false)), "<a b=\"1\" z=\"2\"/>");
    EXPECT_EQ(Text(a.Get_tag_string()), "<a b=\"1\" z=\"2\">");
    EXPECT_EQ(a.Get_all_attributes().size(), 2u);
    EXPECT_STREQ(a.Get_attribute("b"), "1");
    EXPECT_EQ(a.Get_attribute("B"), nullptr);
    a.Remove_attribute("z");
    EXPECT_EQ(a.Get_attribute("z"), nullptr);
}

// Content is escaped like attribute values, so what is written always parses back.
TEST(XmlNode, EscapesAttributeValuesAndContent)
{
    CXmlNode a("a");
    a.Set_attribute("v", "a<b & \"c\" 'd'>");
    EXPECT_EQ(Text(a.ToString(false)), "<a v=\"a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;\"/>");

    CXmlNode b("b");
    b.Set_content("x<y&z");
    EXPECT_EQ(Text(b.ToString(false)), "<b>x&lt;y&amp;z</b>");
}

TEST(XmlNode, ContentIsWrittenAfterTheChildren)
{
    CXmlNode a("a");
    a.Set_content("t");
    CXmlNode c = a.Create_child("c");
    c.Create_child("d").Set_attribute("k", "v");
    a.Create_child("e");
    EXPECT_EQ(Text(a.ToString(false)), "<a><c><d k=\"v\"/></c><e/>t</a>");
    EXPECT_EQ(Text(a.Get_tag_string()), "<a>");
}

TEST(XmlNode, FindsChildrenByPositionAndTag)
{
    CXmlNode root("r");
    root.Create_child("c").Set_attribute("n", "0");
    root.Create_child("x");
    root.Create_child("c").Set_attribute("n", "2");
    const CXmlNode& view = root;

    EXPECT_EQ(root.Get_child_count(), 3u);
    EXPECT_STREQ(view.Get_child(1u).Get_tag_name(), "x");
    EXPECT_FALSE(view.Get_child(3u));
    EXPECT_STREQ(root.Get_child("c").Get_attribute("n"), "0");
    EXPECT_FALSE(view.Get_child("C"));

    std::list<CXmlNode> cs = root.Get_children("c");
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_STREQ(cs.back().Get_attribute("n"), "2");
    std::list<CXmlNode> all = view.Get_children();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front(), root.Get_child(0u));
}

// Attached children live on without handles; detached ones live while held.
TEST(XmlNode, TreeOwnsAttachedChildrenAndDetachedOnesBecomeRoots)
{
    CXmlNode root("r");
    for (const char* tag : {"a", "b", "c"})
        root.Create_child(tag).Set_attribute("t", tag);
    EXPECT_EQ(root.Get_child(1u).GetRefCount(), 1u);
    EXPECT_STREQ(root.Get_child(2u).Get_attribute("t"), "c");

    CXmlNode b = root.Get_child("b");
    root.Remove_child(b);
    EXPECT_EQ(root.Get_child_count(), 2u);
    EXPECT_EQ(Text(b.ToString(false)), "<b t=\"b\"/>");
    root.Remove_child(b);  // no longer a child: nothing happens
    EXPECT_EQ(root.Get_child_count(), 2u);

    CXmlNode held = root.Get_child("c");
    root.Remove_all_children();
    EXPECT_EQ(root.Get_child_count(), 0u);
    EXPECT_STREQ(held.Get_tag_name(), "c");
    EXPECT_STREQ(held.Get_attribute("t"), "c");

    // Held nodes are roots again: each may join another tree.
    CXmlNode other("o");
    other.Append_child(held);
    other.Append_child(b);
    EXPECT_EQ(Text(other.ToString(false)), "<o><c t=\"c\"/><b t=\"b\"/></o>");
}

// Appending would otherwise put a node in two lists or make a cycle.
TEST(XmlNode, AppendRefusesAttachedNodesAndAncestors)
{
    CXmlNode root("r");
    CXmlNode child = root.Create_child("c");
    CXmlNode grandchild = child.Create_child("g");
    CXmlNode other("o");

    other.Append_child(child);          // still attached to r
    grandchild.Append_child(root);      // an ancestor
    grandchild.Append_child(grandchild);  // itself
    other.Append_child(CXmlNode());     // empty
    EXPECT_EQ(other.Get_child_count(), 0u);
    EXPECT_EQ(grandchild.Get_child_count(), 0u);
    EXPECT_EQ(Text(root.ToString(false)), "<r><c><g/></c></r>");
}

TEST(XmlNode, AppendConvertsTheNodeIntoTheParentsEncoding)
{
    CXmlNode root("r");
    root.Set_encoding("UTF-8");
    CXmlNode child("c");
    child.Set_attribute("v", "\xD6\xD0");  // GBK bytes
    CXmlNode grandchild = child.Create_child("g");
    grandchild.Set_content("\xCE\xC4");
    root.Append_child(child);
    EXPECT_STREQ(child.Get_encoding(), "UTF-8");
    EXPECT_STREQ(child.Get_attribute("v"), "\xE4\xB8\xAD");
    EXPECT_STREQ(grandchild.Get_encoding(), "UTF-8");
    EXPECT_STREQ(grandchild.Get_content(), "\xE6\x96\x87");
    EXPECT_STREQ(root.Create_child("n").Get_encoding(), "UTF-8");
}

TEST(XmlNode, SetEncodingConvertsValuesAndContent)
{
    CXmlNode root("r");
    root.Set_attribute("v", "\xD6\xD0\xCE\xC4");  // GBK
    root.Set_content("\xD6\xD0");
    CXmlNode child = root.Create_child("c");
    child.Set_attribute("w", "\xCE\xC4");
    child.Set_content("\xCE\xC4");

    EXPECT_TRUE(root.Set_encoding("gbk"));  // same charset ignoring case: nothing changes
    EXPECT_STREQ(root.Get_encoding(), "GBK");
    EXPECT_STREQ(root.Get_attribute("v"), "\xD6\xD0\xCE\xC4");

    EXPECT_TRUE(root.Set_encoding("UTF-8"));
    EXPECT_STREQ(root.Get_attribute("v"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_STREQ(child.Get_attribute("w"), "\xE6\x96\x87");
    EXPECT_STREQ(root.Get_content(), "\xE4\xB8\xAD");
    EXPECT_STREQ(child.Get_content(), "\xE6\x96\x87");
    EXPECT_STREQ(child.Get_encoding(), "UTF-8");
    EXPECT_EQ(Text(root.ToString(true)).substr(0, 38), "<?xml version='1.0' encoding='UTF-8' ?");
}

// No node may hold bytes that are invalid in the charset it names: what the new charset
// lacks becomes a character reference, and a node that cannot be converted keeps its text
// and its name, and the call says so.
TEST(XmlNode, SetEncodingNeverLeavesBytesInvalidInTheNamedCharset)
{
    struct SCase
    {
        const char* from;
        const char* value;
        const char* to;
        bool converted;
        const char* encoding;  // afterwards
        const char* expected;
    } cases[] = {
        {"UTF-8", "x\xC2\xA9\xE4\xB8\xAD", "GBK", true, "GBK", "x&#169;\xD6\xD0"},
        {"UTF-8", "\xF0\x9F\x93\xB7", "ISO-8859-1", true, "ISO-8859-1", "&#128247;"},
        {"GBK", "ok\xFF\xFFrest", "UTF-8", false, "GBK", "ok\xFF\xFFrest"},  // invalid in its own charset
        {"UTF-8", "\xC3\xA9", "NO-SUCH-CHARSET", false, "UTF-8", "\xC3\xA9"},
        {"UTF-8", "\xC3\xA9", "UTF-8//IGNORE", false, "UTF-8", "\xC3\xA9"},   // names of the table only
        {"UTF8", "\xC3\xA9", "GBK", false, "UTF8", "\xC3\xA9"},
    };
    for (const SCase& c : cases)
    {
        // A root carrying the name as a document declared it.
        std::string document = std::string("<?xml version='1.0' encoding='") + c.from + "'?><r/>";
        CXmlNode root = CXmlParser().Parse_string(document.c_str(), 0);
        ASSERT_STREQ(root.Get_encoding(), c.from);
        root.Set_attribute("v", c.value);
        CXmlNode child = root.Create_child("c");
        child.Set_attribute("w", "\x41");
        EXPECT_EQ(root.Set_encoding(c.to), c.converted) << c.value << " to " << c.to;
        EXPECT_STREQ(root.Get_encoding(), c.encoding) << c.value << " to " << c.to;
        EXPECT_STREQ(root.Get_attribute("v"), c.expected) << c.value << " to " << c.to;
    }
    // One node that cannot be converted leaves the others converted.
    CXmlNode root("r");
    root.Set_attribute("v", "\xD6\xD0");
    CXmlNode bad = root.Create_child("bad");
    bad.Set_attribute("v", "\xFF");
    EXPECT_FALSE(root.Set_encoding("UTF-8"));
    EXPECT_STREQ(root.Get_encoding(), "UTF-8");
    EXPECT_STREQ(root.Get_attribute("v"), "\xE4\xB8\xAD");
    EXPECT_STREQ(bad.Get_encoding(), "GBK");
}

// Serialising, converting and freeing walk the tree without recursion.
TEST(XmlNode, DeepTreeDoesNotExhaustTheStack)
{
    const int depth = 200000;
    CXmlNode root("d");
    {
        CXmlNode node = root;
        for (int i = 1; i < depth; ++i)
            node = node.Create_child("d");
        node.Set_attribute("v", "\xD6\xD0");
    }
    root.Set_encoding("UTF-8");
    std::string text = Text(root.ToString(false));
    size_t outer = depth - 1;
    ASSERT_EQ(text.size(), outer * 7 + 12);
    EXPECT_EQ(text.substr(outer * 3, 16), "<d v=\"\xE4\xB8\xAD\"/></d>");
}

// Freed nodes wait in the freeing thread for its next trees: a tree may be built on one
// thread and freed on another, and memory a thread kept serves its next document whole,
// fresh values in every field, until the thread ends and gives it back.
TEST(XmlNode, TreesMoveBetweenThreadsAndReuseTheirMemory)
{
    const std::string first = "<r a=\"1\"><c b=\"2\">x</c><c/></r>";
    const std::string second = "<s><d e=\"3\"/><d>y</d><d f=\"4\" g=\"5\"/></s>";
    CXmlNode tree;
    std::thread builder([&] { tree = CXmlParser().Parse_string(first.c_str(), 0); });
    builder.join();
    ASSERT_TRUE(tree);

    std::string rebuilt;
    std::thread freer([&] {
        tree.Release();
        CXmlNode again = CXmlParser().Parse_string(second.c_str(), 0);
        CXmlNode plain("p");
        rebuilt = Text(again.ToString(false)) + Text(plain.ToString(false));
        again.Release();  // into this thread's cache, which goes when the thread ends
    });
    freer.join();
    EXPECT_EQ(rebuilt, "<s><d e=\"3\"/><d>y</d><d f=\"4\" g=\"5\"/></s><p/>");
}

// These run on a thread of their own, whose cache starts empty and is given back when the
// thread ends.
TEST(XmlTreeMemory, AFreedBlockServesTheNextOfItsSizeOnThatThread)
{
    std::thread([] {
        void* first = Xml_tree_allocate(40);
        Xml_tree_free(first, 40);
        // Kept, not given back to the heap, which would hand the same address out again.
        void* from_heap = ::operator new(48);
        EXPECT_NE(from_heap, first);
        void* second = Xml_tree_allocate(40);
        EXPECT_EQ(second, first);
        Xml_tree_free(second, 40);
        ::operator delete(from_heap);
    }).join();
}

TEST(XmlTreeMemory, AThreadThatFreedAHugeTreeKeepsAtMostHalfTheBudget)
{
    // The rest stays for the other threads' trees, however long this thread lives.
    constexpr size_t block = 256;
    constexpr size_t freed = 80u << 20;  // more than the budget of every thread together
    const size_t before = Xml_tree_cached_bytes();
    size_t kept = 0;
    std::thread([&] {
        std::vector<void*> blocks(freed / block);
        for (void*& p : blocks)
            p = Xml_tree_allocate(block);
        for (void* p : blocks)
            Xml_tree_free(p, block);
        kept = Xml_tree_cached_bytes() - before;
    }).join();
    EXPECT_LE(kept, 32u << 20);
}

TEST(XmlTreeMemoryDeathTest, UsingAKeptBlockIsReportedUnderAddressSanitizer)
{
    if (!address_sanitizer_build)
        GTEST_SKIP() << "only AddressSanitizer checks the use of freed memory";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* block = static_cast<volatile char*>(Xml_tree_allocate(64));
    Xml_tree_free(const_cast<char*>(block), 64);
    EXPECT_DEATH(block[40] = 1, "AddressSanitizer: use-after-poison");
}

#ifdef ZORVEL_TEST_ADDRESS_SANITIZER
namespace
{
// Kept blocks linked behind one another: only the first is held by the thread's list.
__attribute__((noinline)) void keep_a_chain_of_blocks()
{
    std::vector<void*> blocks(8);
    for (void*& block : blocks)
        block = Xml_tree_allocate(48);
    for (void* block : blocks)
        Xml_tree_free(block, 48);
    std::fill(blocks.begin(), blocks.end(), nullptr);
}
}
#endif

TEST(XmlTreeMemory, KeptBlocksAreNoLeakToTheLeakCheck)
{
#ifndef ZORVEL_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "only AddressSanitizer's leak check looks";
#else
    keep_a_chain_of_blocks();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}
