/*
 * Keeps a roster contact's name, subscription and groups directly in its XML item, so getters read
 * the element and setters change it. Copies of a contact share that element and see each other's
 * edits there, but each copy has its own presences and locked JID. Assign copies values between
 * two separate elements.
 */
#include "libzorvel/Protocols/Xmpp/RosterContact.h"

#include <cstring>

CRosterContact::CRosterContact(const char* jid) : m_item("item")
{
    m_item.Set_attribute("jid", jid);
}

void CRosterContact::Set_subscription(ESubscription subscription)
{
    m_item.Set_attribute("subscription", CXmppUtil::Instance().Subscription_text(subscription));
}

ESubscription CRosterContact::Get_subscription() const
{
    return CXmppUtil::Instance().Subscription(m_item.Get_attribute("subscription"));
}

bool CRosterContact::Is_asking() const
{
    const char* ask = m_item.Get_attribute("ask");
    return ask && *ask;
}

void CRosterContact::Add_group(const char* name)
{
    if (!name)
        return;
    // The comparison is exact, so "Friends" and "friends" are two groups.
    for (const libzorvel::CXmlNode& group : m_item.Get_children("group"))
        if (strcmp(group.Get_content(), name) == 0)
            return;
    m_item.Create_child("group").Set_content(name);
}

void CRosterContact::Remove_group(const char* name)
{
    if (!name)
        return;
    for (libzorvel::CXmlNode& group : m_item.Get_children("group"))
        if (strcmp(group.Get_content(), name) == 0)
        {
            m_item.Remove_child(group);
            return;
        }
}

std::list<std::string> CRosterContact::Get_group_list() const
{
    std::list<std::string> groups;
    for (const libzorvel::CXmlNode& group : m_item.Get_children("group"))
        groups.push_back(group.Get_content());
    return groups;
}

void CRosterContact::Assign(const CRosterContact& other, bool with_subscription)
{
    if (other.m_item == m_item)
        return;  // the same element: nothing to take over, and clearing it would lose it
    // Groups are replaced, not merged: with A and B here and B and C in the other, B and C remain.
    // Children other than groups go too.
    m_item.Remove_all_children();
    for (const std::string& group : other.Get_group_list())
        m_item.Create_child("group").Set_content(group.c_str());
    m_item.Set_attribute("name", other.Get_name());
    if (with_subscription)
    {
        m_item.Set_attribute("subscription", other.m_item.Get_attribute("subscription"));
        m_item.Set_attribute("ask", other.m_item.Get_attribute("ask"));
    }
}

void CRosterContact::Set_full_jid(const std::string& full_jid, const CStanzaPresence& presence)
{
    // emplace leaves an existing key untouched, so without the erase a resource's older presence
    // would stay.
    m_presences.erase(full_jid);
    m_presences.emplace(full_jid, presence);
}

std::string CRosterContact::Get_locked_full_jid() const
{
    if (!m_locked_full_jid.empty())
        return m_locked_full_jid;
    const char* jid = Get_jid();
    // A std::string must not be built from a null pointer, hence the empty text for an item
    // without a jid.
    return jid ? jid : "";
}
