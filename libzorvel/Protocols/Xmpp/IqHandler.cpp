/*
 * Ends incoming IQ requests through the connection core's Handler_over, which gets an answer, or
 * null when none is to be sent. The roster handler checks the sender, then applies the first item
 * to the contact map. Only after that does it tell the callback and answer with a result.
 */
#include "libzorvel/Protocols/Xmpp/IqHandler.h"

#include "libzorvel/Protocols/Xmpp/XmppConnectionCore.h"

CIqHandler::CIqHandler(CXmppConnection connection, const CStanzaIq& request)
    : m_connection(connection.GetCore()), m_request(request)
{
}

CXmppConnection CIqHandler::Get_connection() const
{
    return CXmppConnection(m_connection);
}

void CIqHandler::Handler_over(CStanzaIq& answer)
{
    m_connection->Handler_over(this, &answer);
}

void CIqHandler::Handler_dropped()
{
    m_connection->Handler_over(this, nullptr);
}

// Pushes count only from the user's own account (no "from", or the bare JID); the first
// item is the change.
void CIqHandlerRoster::Handle()
{
    CXmppConnection connection = Get_connection();
    const char* from = Get_request().Get_from();
    // With a bound JID of user@host/home, a push from user@host passes, but one from
    // user@host/work is dropped unanswered.
    if (from && CXmppUtil::Get_bare_jid(connection.Get_bound_jid().c_str()) != from)
        return Handler_dropped();
    libzorvel::CXmlNode query = Get_request().Get_extended_child(0);
    libzorvel::CXmlNode item = query ? query.Get_child(0u) : libzorvel::CXmlNode();
    const char* jid = item ? item.Get_attribute("jid") : nullptr;
    if (jid && *jid)
    {
        CRosterContact contact(item);
        if (contact.Get_subscription() == subscription_remove)
            connection.Get_contact_map().erase(jid);
        else
            connection.GetCore()->Update_contact(contact, true);
        if (IXmppCallback* callback = connection.Get_callback())
            callback->Roster_push(connection, contact);
    }
    // Reached even without an item or jid, so such a push is answered too. It comes last because
    // Handler_over deletes this handler.
    CStanzaIq answer(iq_result);
    Handler_over(answer);
}

CIqHandler* CIqHandlerTypeRoster::Create_handler(CXmppConnection connection, CStanzaIq& request)
{
    return new CIqHandlerRoster(connection, request);
}
