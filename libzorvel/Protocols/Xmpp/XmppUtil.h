// The texts of the XMPP client's enumerations in both directions, and the bare form of a
// JID. The tables are filled once by the constructor and only read afterwards, so any
// thread may use them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "libzorvel/Utilities/Singleton.h"

enum EIqType : int
{
    iq_get,
    iq_set,
    iq_result,
    iq_error,
    iq_unknown  // a missing or unknown type; has no text
};

enum ESubscription : int
{
    subscription_none,
    subscription_to,
    subscription_from,
    subscription_both,
    subscription_remove
};

enum EPresenceType : int
{
    presence_available,
    presence_subscribe,
    presence_unsubscribe,
    presence_subscribed,
    presence_unsubscribed,
    presence_unavailable,
    presence_error
};

enum EPresenceShow : int
{
    show_none,
    show_away,
    show_chat,
    show_dnd,
    show_xa
};

enum EXmppMessageType : int
{
    message_chat,
    message_error,
    message_groupchat,
    message_headline,
    message_normal
};

class CXmppUtil : public CSingleton<CXmppUtil, 128>
{
    friend class CSingleton<CXmppUtil, 128>;

public:
    // Value to text: null for a value outside the enumeration, so a write of it changes
    // nothing (attribute writes ignore a null value).
    const char* Iq_type_text(EIqType type) const { return m_iq_types.Text(type); }
    const char* Subscription_text(ESubscription subscription) const { return m_subscriptions.Text(subscription); }
    const char* Presence_type_text(EPresenceType type) const { return m_presence_types.Text(type); }
    const char* Presence_show_text(EPresenceShow show) const { return m_presence_shows.Text(show); }
    const char* Message_type_text(EXmppMessageType type) const { return m_message_types.Text(type); }

    // Text to value: a null, empty or unknown text gives the kind's default (iq: iq_unknown;
    // subscription, presence type and show: 0; message: normal). Comparison is exact.
    EIqType Iq_type(const char* text) const { return m_iq_types.Value(text); }
    ESubscription Subscription(const char* text) const { return m_subscriptions.Value(text); }
    EPresenceType Presence_type(const char* text) const { return m_presence_types.Value(text); }
    EPresenceShow Presence_show(const char* text) const { return m_presence_shows.Value(text); }
    EXmppMessageType Message_type(const char* text) const { return m_message_types.Value(text); }

    // Everything before the first '/', or the whole text; empty for null. The local part
    // and the domain are neither split nor checked.
    static std::string Get_bare_jid(const char* jid);

private:
    template <class E>
    class CTable
    {
    public:
        CTable(std::vector<const char*> texts, E fallback) : m_texts(std::move(texts)), m_fallback(fallback)
        {
            for (size_t i = 0; i < m_texts.size(); ++i)
                if (*m_texts[i])
                    m_values[m_texts[i]] = static_cast<E>(i);
        }
        const char* Text(E value) const
        {
            size_t index = static_cast<size_t>(value);
            return index < m_texts.size() ? m_texts[index] : nullptr;
        }
        E Value(const char* text) const
        {
            if (!text)
                return m_fallback;
            auto found = m_values.find(text);
            return found == m_values.end() ? m_fallback : found->second;
        }

    private:
        std::vector<const char*> m_texts;  // static texts
        std::map<std::string, E> m_values;
        E m_fallback;
    };

    CXmppUtil();
    ~CXmppUtil() override = default;

    CTable<EIqType> m_iq_types;
    CTable<ESubscription> m_subscriptions;
    CTable<EPresenceType> m_presence_types;
    CTable<EPresenceShow> m_presence_shows;
    CTable<EXmppMessageType> m_message_types;
};
