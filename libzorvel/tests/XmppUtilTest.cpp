/*
 * Checks that the enumerators for XMPP stanza kinds and their protocol words convert both ways,
 * and that a JID is cut to its bare form. Values go out to text and back, then each direction gets
 * input it doesn't know: text falls back to a default enumerator, while a value without a word
 * gives null. The conversions go through the one shared instance, and the JID cut is called on the
 * class itself.
 */
#include <gtest/gtest.h>

#include "libzorvel/Protocols/Xmpp/XmppUtil.h"

namespace
{
CXmppUtil& util()
{
    return CXmppUtil::Instance();
}
}

TEST(XmppUtil, TextsReadBackAsTheirValues)
{
    // Each loop counts through the integers between two named enumerators, so a value added inside
    // the range is covered without a change here.
    for (int v = iq_get; v <= iq_error; ++v)
        EXPECT_EQ(util().Iq_type(util().Iq_type_text(static_cast<EIqType>(v))), v);
    for (int v = subscription_none; v <= subscription_remove; ++v)
        EXPECT_EQ(util().Subscription(util().Subscription_text(static_cast<ESubscription>(v))), v);
    for (int v = presence_available; v <= presence_error; ++v)
        EXPECT_EQ(util().Presence_type(util().Presence_type_text(static_cast<EPresenceType>(v))), v);
    for (int v = show_none; v <= show_xa; ++v)
        EXPECT_EQ(util().Presence_show(util().Presence_show_text(static_cast<EPresenceShow>(v))), v);
    for (int v = message_chat; v <= message_normal; ++v)
        EXPECT_EQ(util().Message_type(util().Message_type_text(static_cast<EXmppMessageType>(v))), v);
    // These two have empty text rather than null, which is what values outside the enumeration
    // give.
    EXPECT_STREQ(util().Presence_type_text(presence_available), "");
    EXPECT_STREQ(util().Presence_show_text(show_none), "");
    EXPECT_STREQ(util().Subscription_text(subscription_both), "both");
}

TEST(XmppUtil, MissingUnknownAndMiscasedTextsGiveEachKindsDefault)
{
    // "Chat" and "GET" show that case counts, and "result " that a trailing space is not trimmed.
    for (const char* text : {static_cast<const char*>(nullptr), "", "probe", "Chat", "GET", "result "})
    {
        SCOPED_TRACE(text ? text : "(null)");
        EXPECT_EQ(util().Iq_type(text), iq_unknown);
        EXPECT_EQ(util().Subscription(text), subscription_none);
        EXPECT_EQ(util().Presence_type(text), presence_available);
        EXPECT_EQ(util().Presence_show(text), show_none);
        EXPECT_EQ(util().Message_type(text), message_normal);
    }
}

TEST(XmppUtil, ValuesOutsideAnEnumerationHaveNoText)
{
    EXPECT_EQ(util().Iq_type_text(iq_unknown), nullptr);
    EXPECT_EQ(util().Iq_type_text(static_cast<EIqType>(-1)), nullptr);
    EXPECT_EQ(util().Subscription_text(static_cast<ESubscription>(5)), nullptr);
    EXPECT_EQ(util().Presence_type_text(static_cast<EPresenceType>(7)), nullptr);
    EXPECT_EQ(util().Presence_show_text(static_cast<EPresenceShow>(1000)), nullptr);
    EXPECT_EQ(util().Message_type_text(static_cast<EXmppMessageType>(5)), nullptr);
}

TEST(XmppUtil, BareJidIsTheTextBeforeTheFirstSlash)
{
    // Only the first slash cuts: "user@host/a/b" gives "user@host", not "user@host/a".
    const struct
    {
        const char* jid;
        const char* bare;
    } cases[] = {
        {"user@host/res", "user@host"}, {"user@host/a/b", "user@host"}, {"User@Host", "User@Host"},
        {"/res", ""},                   {"host", "host"},               {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CXmppUtil::Get_bare_jid(c.jid), c.bare) << c.jid;
    EXPECT_EQ(CXmppUtil::Get_bare_jid(nullptr), "");
}
