/*
 * Checks stanza objects against the XML element behind them. Setters are followed by getters and
 * by the serialized text, so a value has to be right both when read back and as written. Other
 * stanzas are built from parsed markup, which covers input the setters would not produce, such as
 * unknown types or a misplaced error element. The helpers below turn a stanza into a string and a
 * literal into a node.
 */
#include <gtest/gtest.h>

#include <string>

#include "libzorvel/Protocols/Xmpp/Stanza.h"
#include "libzorvel/Utilities/XmlParser.h"

namespace
{
std::string text(const CStanza& stanza)
{
    CDynamicBufferBase<char> buffer = stanza.Get_xml().ToString(false);
    return std::string(buffer.Get_data(), buffer.Get_length());
}

// The parser is a local, so the returned node has to stay usable after its parser is gone.
libzorvel::CXmlNode parse(const char* xml)
{
    CXmlParser parser;
    return parser.Parse_string(xml, 0);
}
}

TEST(Stanza, CopiesShareTheirElement)
{
    CStanzaMessage message("hi");
    // Both names now refer to one element, so what is set through the copy must show up in the
    // original.
    CStanzaMessage copy = message;
    copy.Set_to("b@h");
    copy.Set_id("7");
    EXPECT_STREQ(message.Get_to(), "b@h");
    // The attributes come out as id, to, type although "to" was set before "id"; the type "chat"
    // came with the constructor that takes a body.
    EXPECT_EQ(text(message), "<message id=\"7\" to=\"b@h\" type=\"chat\"><body>hi</body></message>");
    EXPECT_EQ(message.Get_from(), nullptr);
    // Setting null on an absent attribute is accepted and leaves it absent.
    message.Set_from(nullptr);
    EXPECT_EQ(message.Get_from(), nullptr);
}

TEST(Stanza, MessageChildTextsAreWrittenOnce)
{
    CStanzaMessage message;
    // A message without a type attribute reads as normal; the text checked below shows that none
    // is written.
    EXPECT_EQ(message.Get_type(), message_normal);
    EXPECT_EQ(message.Get_body(), nullptr);
    EXPECT_EQ(message.Get_parent_thread(), nullptr);
    message.Set_body("one");
    message.Set_body("two");
    message.Set_subject("s");
    message.Set_thread("t1", "p");
    // A null parent leaves the earlier one in place: the text changes from t1 to t2 while parent
    // stays "p".
    message.Set_thread("t2", nullptr);
    EXPECT_STREQ(message.Get_body(), "two");
    EXPECT_STREQ(message.Get_thread(), "t2");
    EXPECT_STREQ(message.Get_parent_thread(), "p");
    EXPECT_EQ(text(message), "<message><body>two</body><subject>s</subject><thread parent=\"p\">t2</thread></message>");
    message.Set_type(message_groupchat);
    EXPECT_EQ(message.Get_type(), message_groupchat);
}

TEST(Stanza, PresenceAvailableWritesEmptyTypeAndShow)
{
    CStanzaPresence presence;
    presence.Set_type(presence_available);
    presence.Set_show(show_none);
    presence.Set_status("here");
    EXPECT_EQ(text(presence), "<presence type=\"\"><show/><status>here</status></presence>");
    EXPECT_EQ(presence.Get_type(), presence_available);
    EXPECT_EQ(presence.Get_show(), show_none);
    presence.Set_show(show_dnd);
    presence.Set_type(presence_unavailable);
    EXPECT_EQ(presence.Get_show(), show_dnd);
    EXPECT_EQ(presence.Get_type(), presence_unavailable);
    // A value outside the enumeration writes nothing.
    presence.Set_type(static_cast<EPresenceType>(42));
    EXPECT_EQ(presence.Get_type(), presence_unavailable);
    // A type the enumeration does not cover, here "probe", reads as available.
    EXPECT_EQ(CStanzaPresence(parse("<presence type='probe'/>")).Get_type(), presence_available);
}

TEST(Stanza, IqTypeAndExtendedChildren)
{
    CStanzaIq iq(iq_get);
    EXPECT_EQ(iq.Get_type(), iq_get);
    // Asking for a child that is not there gives a null node, equal to a default-constructed one.
    EXPECT_EQ(iq.Get_extended_child(0), libzorvel::CXmlNode());
    iq.Append_extended_child(libzorvel::CXmlNode("query"));
    EXPECT_STREQ(iq.Get_extended_child(0).Get_tag_name(), "query");
    EXPECT_FALSE(iq.Get_extended_child(1));
    // A missing, an empty and a wrongly cased type must all read as unknown, so the match is
    // case-sensitive.
    for (const char* xml : {"<iq/>", "<iq type='GET'/>", "<iq type=''/>"})
        EXPECT_EQ(CStanzaIq(parse(xml)).Get_type(), iq_unknown) << xml;
}

TEST(Stanza, ErrorIsTheFirstChildOnly)
{
    // The condition is the name of the first child of error other than text, so text is passed
    // over and item-not-found is returned.
    CStanzaIq first(parse("<iq type='error'><error type='cancel'><text/><item-not-found/></error><query/></iq>"));
    EXPECT_TRUE(first.Is_error());
    ASSERT_FALSE(first.Get_error().Is_empty());
    EXPECT_STREQ(first.Get_error().Get_type(), "cancel");
    EXPECT_STREQ(first.Get_error().Get_condition(), "item-not-found");

    CStanzaIq second(parse("<iq type='error'><query/><error type='cancel'/></iq>"));
    // The type attribute alone decides this, while Get_error looks at the first child, which is
    // query here. The error object is then empty and its getters return null.
    EXPECT_TRUE(second.Is_error());
    EXPECT_TRUE(second.Get_error().Is_empty());
    EXPECT_EQ(second.Get_error().Get_condition(), nullptr);
    EXPECT_EQ(second.Get_error().Get_type(), nullptr);

    CStanzaIq bare(parse("<iq type='error'><error/></iq>"));
    EXPECT_EQ(bare.Get_error().Get_condition(), nullptr);
    EXPECT_FALSE(CStanzaIq(parse("<iq type='result'/>")).Is_error());
}
