/*
 * Builds the stanzas for resource binding and roster requests and passes on their answers. Bind
 * and roster-get answers go back to the connection core, which does the work, while set and delete
 * answers go to the application's callback as an error object. The roster stanzas share one
 * builder, which adds an item only when given a contact.
 */
#include "libzorvel/Protocols/Xmpp/IqRequest.h"

#include "libzorvel/Protocols/Xmpp/XmppConnectionCore.h"

namespace
{
constexpr const char* roster_namespace = "jabber:iq:roster";

CStanzaIq roster_query(EIqType type, const CRosterContact* contact)
{
    CStanzaIq stanza(type);
    libzorvel::CXmlNode query = stanza.Get_xml().Create_child("query");
    query.Set_attribute("xmlns", roster_namespace);
    if (contact)
    {
        // An item still inside an earlier request (or a received query) would not be taken.
        libzorvel::CXmlNode item = contact->Get_xml();
        // Sending the same contact twice finds its item under the first request's query, so the
        // item moves to the new stanza and the earlier one loses it.
        if (CXmlNodeCore* parent = item.GetCore()->Get_parent())
            libzorvel::CXmlNode(parent).Remove_child(item);
        query.Append_child(item);
    }
    return stanza;
}
}

CXmppConnection CIqRequest::Get_connection() const
{
    return CXmppConnection(m_connection);
}

CStanzaIq CIqRequestBind::Build_stanza()
{
    CStanzaIq stanza(iq_set);
    stanza.Get_xml().Create_child("bind").Set_attribute("xmlns", "urn:ietf:params:xml:ns:xmpp-bind");
    return stanza;
}

void CIqRequestBind::Handle_result(CStanzaIq& answer, bool ok)
{
    Get_connection_core()->Bind_result(answer, ok);
}

CStanzaIq CIqRequestRosterGet::Build_stanza()
{
    return roster_query(iq_get, nullptr);
}

void CIqRequestRosterGet::Handle_result(CStanzaIq& answer, bool ok)
{
    Get_connection_core()->Roster_get_result(answer, ok);
}

CStanzaIq CIqRequestRosterSet::Build_stanza()
{
    return roster_query(iq_set, &m_contact);
}

void CIqRequestRosterSet::Handle_result(CStanzaIq& answer, bool)
{
    // The ok flag is not consulted: the callback gets the answer's error object on success and
    // failure alike.
    CStanzaError error = answer.Get_error();
    if (IXmppCallback* callback = Get_connection_core()->Get_callback())
        callback->Roster_set_result(Get_connection(), error);
}

CIqRequestRosterDelete::CIqRequestRosterDelete(const CRosterContact& contact) : CIqRequestRosterSet(contact)
{
    // Done on construction, so the caller's contact, which shares the item, already reads as
    // removed before the request is sent.
    m_contact.Set_subscription(subscription_remove);
}

void CIqRequestRosterDelete::Handle_result(CStanzaIq& answer, bool)
{
    CStanzaError error = answer.Get_error();
    if (IXmppCallback* callback = Get_connection_core()->Get_callback())
        callback->Roster_delete_result(Get_connection(), error);
}
