/*
 * Fills the text tables that translate the XMPP enumerations both ways, and cuts a JID down to its
 * bare form.
 */
#include "libzorvel/Protocols/Xmpp/XmppUtil.h"

#include <cstring>

// A text's position is its enumerator's value ("result" at index 2 is iq_result), so these lists
// must keep the enums' order.
CXmppUtil::CXmppUtil()
    : m_iq_types({"get", "set", "result", "error"}, iq_unknown),
      m_subscriptions({"none", "to", "from", "both", "remove"}, subscription_none),
      m_presence_types({"", "subscribe", "unsubscribe", "subscribed", "unsubscribed", "unavailable", "error"},
                       presence_available),
      m_presence_shows({"", "away", "chat", "dnd", "xa"}, show_none),
      m_message_types({"chat", "error", "groupchat", "headline", "normal"}, message_normal)
{
}

std::string CXmppUtil::Get_bare_jid(const char* jid)
{
    if (!jid)
        return std::string();
    const char* slash = strchr(jid, '/');
    return slash ? std::string(jid, slash) : std::string(jid);
}
