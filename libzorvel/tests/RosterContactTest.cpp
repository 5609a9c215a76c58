/*
 * Checks how a roster contact keeps its jid, name, subscription, ask state and groups, and what
 * its copies have in common. Contacts are built either from a jid or from item XML through a small
 * helper, then changed and read back. Copies work on one shared XML element, while presences and
 * the locked full jid belong to each copy, so the tests change one object and read the other.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "libzorvel/Protocols/Xmpp/RosterContact.h"
#include "libzorvel/Utilities/XmlParser.h"

namespace
{
CRosterContact parsed(const char* xml)
{
    // The parser is gone when the tests read the contact, so the contact must not depend on it
    // staying alive.
    CXmlParser parser;
    return CRosterContact(parser.Parse_string(xml, 0));
}

std::list<std::string> groups(std::initializer_list<const char*> names)
{
    return std::list<std::string>(names.begin(), names.end());
}
}

TEST(RosterContact, GroupsAreAddedOnceAndRemovedByText)
{
    CRosterContact contact("a@h");
    EXPECT_STREQ(contact.Get_jid(), "a@h");
    contact.Add_group("x");
    contact.Add_group("y");
    contact.Add_group("x");
    EXPECT_EQ(contact.Get_group_list(), groups({"x", "y"}));
    contact.Remove_group("z");
    contact.Remove_group("x");
    EXPECT_EQ(contact.Get_group_list(), groups({"y"}));
    EXPECT_EQ(CRosterContact().Get_jid(), nullptr);
}

TEST(RosterContact, SubscriptionAndAskRead)
{
    EXPECT_EQ(parsed("<item jid='a'/>").Get_subscription(), subscription_none);
    EXPECT_EQ(parsed("<item jid='a' subscription='both'/>").Get_subscription(), subscription_both);
    // Values are matched case-sensitively: 'Both' is not recognised and reads as none, like a
    // missing attribute.
    EXPECT_EQ(parsed("<item jid='a' subscription='Both'/>").Get_subscription(), subscription_none);
    EXPECT_FALSE(parsed("<item jid='a' ask=''/>").Is_asking());
    EXPECT_TRUE(parsed("<item jid='a' ask='subscribe'/>").Is_asking());
}

TEST(RosterContact, AssignTakesGroupsAndOnlyWhatTheOtherHas)
{
    CRosterContact mine = parsed("<item jid='a' name='old' subscription='to' ask='subscribe'><group>g</group></item>");
    CRosterContact other = parsed("<item jid='b' subscription='both'><group>h</group><group>i</group></item>");
    mine.Lock_full_jid("a/r");
    // With false the groups are replaced but the subscription stays "to", although the other has
    // "both"; the name survives because the other has none.
    mine.Assign(other, false);
    EXPECT_EQ(mine.Get_group_list(), groups({"h", "i"}));
    EXPECT_STREQ(mine.Get_name(), "old");
    EXPECT_EQ(mine.Get_subscription(), subscription_to);
    mine.Assign(other, true);
    EXPECT_EQ(mine.Get_subscription(), subscription_both);
    EXPECT_TRUE(mine.Is_asking());
    EXPECT_STREQ(mine.Get_jid(), "a");
    EXPECT_EQ(mine.Get_locked_full_jid(), "a/r");

    // A copy shares the element: assigning it to itself keeps the groups.
    CRosterContact copy = mine;
    mine.Assign(copy, true);
    EXPECT_EQ(mine.Get_group_list(), groups({"h", "i"}));
}

TEST(RosterContact, CopiesShareTheItemButNotPresencesOrLock)
{
    CRosterContact contact("a@h");
    CRosterContact copy = contact;
    copy.Set_name("n");
    EXPECT_STREQ(contact.Get_name(), "n");
    copy.Set_full_jid("a@h/r", CStanzaPresence());
    copy.Lock_full_jid("a@h/r");
    EXPECT_TRUE(contact.Get_presences().empty());
    // Without a lock the contact's own jid comes back, here "a@h", so the lock taken on the copy
    // has not reached the original.
    EXPECT_EQ(contact.Get_locked_full_jid(), "a@h");
    EXPECT_EQ(copy.Get_locked_full_jid(), "a@h/r");
    copy.Erase_full_jid("a@h/r");
    copy.Unlock_full_jid();
    EXPECT_TRUE(copy.Get_presences().empty());
    EXPECT_EQ(copy.Get_locked_full_jid(), "a@h");
}
