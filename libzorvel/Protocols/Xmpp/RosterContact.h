// One entry of the user's roster: the roster item element as the server sent it (shared
// by copies), the last available presence of each online resource, and the full JID that
// messages to the contact go to while a resource is locked.
#pragma once

#include <list>
#include <map>
#include <string>

#include "libzorvel/Protocols/Xmpp/Stanza.h"

class CRosterContact
{
public:
    CRosterContact() : m_item("item") {}
    explicit CRosterContact(const libzorvel::CXmlNode& item) : m_item(item) {}
    explicit CRosterContact(const char* jid);

    libzorvel::CXmlNode Get_xml() { return m_item; }
    const libzorvel::CXmlNode Get_xml() const { return m_item; }

    const char* Get_jid() const { return m_item.Get_attribute("jid"); }
    void Set_name(const char* name) { m_item.Set_attribute("name", name); }
    const char* Get_name() const { return m_item.Get_attribute("name"); }
    void Set_subscription(ESubscription subscription);
    ESubscription Get_subscription() const;
    bool Is_asking() const;

    // Adds a "group" child unless one with exactly that text exists.
    void Add_group(const char* name);
    // Removes the first "group" child with that text.
    void Remove_group(const char* name);
    std::list<std::string> Get_group_list() const;

    // Takes over the other's groups and name, and with_subscription its "subscription"
    // and "ask" (each only where the other has it). The jid, presences and lock stay.
    void Assign(const CRosterContact& other, bool with_subscription);

    void Set_full_jid(const std::string& full_jid, const CStanzaPresence& presence);
    void Erase_full_jid(const std::string& full_jid) { m_presences.erase(full_jid); }
    const std::map<std::string, CStanzaPresence>& Get_presences() const { return m_presences; }
    void Lock_full_jid(const std::string& full_jid) { m_locked_full_jid = full_jid; }
    void Unlock_full_jid() { m_locked_full_jid.clear(); }
    // The locked full JID, else the item's "jid" (empty when it has none).
    std::string Get_locked_full_jid() const;

private:
    libzorvel::CXmlNode m_item;
    std::map<std::string, CStanzaPresence> m_presences;
    std::string m_locked_full_jid;
};
