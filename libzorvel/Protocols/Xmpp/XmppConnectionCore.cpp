#include "libzorvel/Protocols/Xmpp/XmppConnectionCore.h"

#include <openssl/rand.h>

#include <cstring>

#include "libzorvel/Utilities/Base64.h"
#include "libzorvel/Utilities/LogManager.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/HexText.h"

namespace
{
constexpr const char* log_source = "Protocols\\Xmpp\\XmppConnectionCore";
constexpr const char* streams_namespace = "http://etherx.jabber.org/streams";
constexpr const char* tls_namespace = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr const char* sasl_namespace = "urn:ietf:params:xml:ns:xmpp-sasl";
constexpr const char* stanzas_namespace = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr const char* roster_namespace = "jabber:iq:roster";
constexpr const char* stream_end = "</stream:stream>";

constexpr int error_bad_format = 8;
constexpr int error_sasl_or_tls = 13;
constexpr int error_exists = 17;
constexpr int error_invalid = 22;
constexpr int error_no_mechanism = -1;

enum EElement : int
{
    element_stream_error,
    element_features,
    element_failure,
    element_proceed,
    element_success,
    element_iq,
    element_presence,
    element_message
};

// The name of an error element's condition: its first child other than "text".
const char* condition_of(const libzorvel::CXmlNode& element, const char* fallback)
{
    for (const libzorvel::CXmlNode& child : element.Get_children())
        if (strcmp(child.Get_tag_name(), "text") != 0)
            return child.Get_tag_name();
    return fallback;
}

std::string xml_text(const libzorvel::CXmlNode& node, bool declaration)
{
    CDynamicBufferBase<char> text = node.ToString(declaration);
    return std::string(text.Get_data(), text.Get_length());
}

bool same(const char* text, const std::string& other)
{
    return text && other == text;
}
}

CXmppConnectionCore::CXmppConnectionCore(IXmppCallback* callback)
    : m_callback(callback), m_stream(CAbstractSocket::Make_tcp(this)), m_keep_alive(this)
{
    m_elements = {{"stream:error", element_stream_error}, {"stream:features", element_features},
                  {"failure", element_failure},           {"proceed", element_proceed},
                  {"success", element_success},           {"iq", element_iq},
                  {"presence", element_presence},         {"message", element_message}};
    m_handler_types[roster_namespace] = std::make_unique<CIqHandlerTypeRoster>();
    m_parser.Set_keep_space(true);  // chat text keeps its blanks
}

CXmppConnectionCore::~CXmppConnectionCore()
{
    m_keep_alive.Stop();
    for (auto& [id, pending] : m_pending)
        delete pending.request;
    m_handler_types.clear();
    for (CIqHandler* handler : m_live_handlers)
        delete handler;
    if (m_stream)
    {
        m_stream.GetCore()->Set_callback(nullptr);
        if (m_stream.Is_connected())
            m_stream.Disconnect(false);
    }
}

CXmppConnection CXmppConnectionCore::handle()
{
    return CXmppConnection(this);
}

int CXmppConnectionCore::Connect(const char* host, unsigned short port, const char* user, const char* password,
                                 const char* domain)
{
    m_owner.Take();
    if (!host || !user || !password)
        return error_invalid;
    if (m_tls)
    {
        // A stream that switched to TLS is not connected again: a new plain one takes over.
        m_stream.GetCore()->Set_callback(nullptr);
        m_stream = CAbstractSocket::Make_tcp(this);
    }
    int result = m_stream.Connect(host, port, true, 0);
    if (result != 0)
        return result;
    m_user = user;
    m_password = password;
    m_domain = domain ? domain : host;
    m_tls = m_handshaking = m_starttls_sent = m_auth_sent = m_authenticated = m_logged_in = m_ended = false;
    return 0;
}

void CXmppConnectionCore::reset_stream()
{
    m_stream_open = 0;
    m_parser.Reset();
    while (m_parser.Get_xml_node())
    {
    }
    m_stream_root = libzorvel::CXmlNode();
    m_keep_alive.Stop();
    m_bound_jid.clear();
    m_unfinished_bytes = 0;
    ++m_generation;
}

void CXmppConnectionCore::send_header()
{
    reset_stream();
    libzorvel::CXmlNode header("stream:stream");
    header.Set_attribute("from", m_user.c_str());
    header.Set_attribute("to", m_domain.c_str());
    header.Set_attribute("xml:lang", "en");
    header.Set_attribute("version", "1.0");
    header.Set_attribute("xmlns:stream", streams_namespace);
    header.Set_attribute("xmlns", "jabber:client");
    CDynamicBufferBase<char> text = header.Get_tag_string();
    send_text(text);
}

int CXmppConnectionCore::send_node(libzorvel::CXmlNode node)
{
    if (!node.Get_attribute("id"))
        node.Set_attribute("id", new_id().c_str());
    if (!m_answering_id.empty() && strcmp(node.Get_tag_name(), "iq") == 0 && same(node.Get_attribute("id"), m_answering_id))
    {
        EIqType type = CStanzaIq(node).Get_type();
        m_answered = m_answered || type == iq_result || type == iq_error;
    }
    return send_text(node.ToString(false));
}

// A send the stream refuses (its write cache is at its bound: the server reads nothing)
// ends the connection, which could not carry anything later either.
int CXmppConnectionCore::send_text(const char* data, unsigned int length)
{
    m_owner.Check("CXmppConnectionCore::send_text");
    if (m_ended)
        return CRT_ENOTCONN;
    int error = m_stream.Send(data, length);
    if (error != 0)
        fail(error, "send_refused", true);
    return error;
}

// Ids are random so that nobody can answer a request he has not seen; one that is still
// pending is never given out again.
std::string CXmppConnectionCore::new_id() const
{
    for (;;)
    {
        unsigned char bytes[9];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            continue;
        std::string text;
        for (unsigned char byte : bytes)
            Append_hex(text, byte, EHexCase::lower);
        if (m_pending.find(text) == m_pending.end())
            return text;
    }
}

// Closes our side of the stream after a failure or the server's end. Forced, or when
// even the end cannot be queued, the close drops what waits to be sent.
void CXmppConnectionCore::end_stream(bool force)
{
    m_ended = true;  // before the disconnect, whose close event may come at once
    bool queued = m_stream.Send(stream_end) == 0;
    m_stream.Disconnect(force || !queued);
    reset_stream();
}

// The login's failure, or, once logged in, the connection's end: the caller has had its
// one Connect_result by then.
void CXmppConnectionCore::fail(int error, const char* reason, bool force)
{
    std::string kept(reason);  // the reason may live in an element the reset drops
    bool logged_in = m_logged_in;
    end_stream(force);
    if (!m_callback)
        return;
    if (logged_in)
        m_callback->Connection_closed(handle(), kept.c_str());
    else
        m_callback->Connect_result(handle(), error, kept.c_str());
}

void CXmppConnectionCore::Connection_result(CAbstractSocket, int result)
{
    enter();
    if (result != 0)
    {
        m_handshaking = false;
        m_ended = true;
        if (m_callback)
            m_callback->Connect_result(handle(), result, "");
    }
    else
    {
        if (m_handshaking)
        {
            m_handshaking = false;
            m_tls = true;
        }
        send_header();
    }
    leave();
}

void CXmppConnectionCore::Connection_closed(CAbstractSocket)
{
    enter();
    m_keep_alive.Stop();
    if (!m_ended)
    {
        m_ended = true;
        if (m_callback)
            m_callback->Connection_closed(handle(), "connection_closed");
    }
    leave();
}

void CXmppConnectionCore::Time_out(CSimpleTimer*)
{
    enter();
    send_text(" ", 1);
    leave();
}

// An element of the stream completes only at a '>': the block is parsed up to each one in
// turn and the stream walked after each, so every element finished before a malformed
// byte or the stream's end is handled, and how TCP cut the bytes changes nothing.
void CXmppConnectionCore::Data_received(CAbstractSocket, const char* data, unsigned int length)
{
    enter();
    const char* end = data + length;
    while (data != end && !m_ended && !m_handshaking && !released())
    {
        const char* tag_end = static_cast<const char*>(memchr(data, '>', static_cast<size_t>(end - data)));
        const char* piece_end = tag_end ? tag_end + 1 : end;
        unsigned int piece = static_cast<unsigned int>(piece_end - data);
        if (!m_parser.Parse(data, piece))
        {
            fail(error_bad_format, "bad_format");
            break;
        }
        data = piece_end;
        walk_stream(piece);
    }
    leave();
}

void CXmppConnectionCore::walk_stream(unsigned int length)
{
    const unsigned int generation = m_generation;
    if (!m_stream_open)
    {
        libzorvel::CXmlNode root = m_parser.Get_parsing_node();
        if (!root)
            root = m_parser.Get_xml_node();  // a stream element that ended with its start tag
        if (!root || root.Get_state() == CXmlNodeCore::parse_start_tag)
        {
            m_unfinished_bytes += length;
            if (m_unfinished_bytes > max_stanza_bytes)
                too_big();
            return;
        }
        m_stream_open = 1;
        m_stream_root = root;
    }
    // Children in document order, each handled once complete; a stream element closed in
    // the same block still gives the children before its end.
    bool completed = false;
    while (m_stream_root.Get_child_count() != 0)
    {
        libzorvel::CXmlNode child = m_stream_root.Get_child(0u);
        if (child.Get_state() != CXmlNodeCore::parse_end_over)
            break;
        m_stream_root.Remove_child(child);
        completed = true;
        handle_xml(child);
        if (generation != m_generation || released())
            return;
    }
    if (!m_parser.Get_parsing_node())
    {
        end_stream(false);
        if (m_callback)
            m_callback->Connection_closed(handle(), "stream_closed");
        return;
    }
    // What is still unfinished came at most with the blocks since the last complete stanza.
    if (m_stream_root.Get_child_count() == 0)
        m_unfinished_bytes = 0;
    else
        m_unfinished_bytes = completed ? length : m_unfinished_bytes + length;
    if (m_unfinished_bytes > max_stanza_bytes)
        too_big();
}

void CXmppConnectionCore::too_big()
{
    end_stream(false);
    if (m_callback)
        m_callback->Connection_closed(handle(), "stanza_too_big");
}

void CXmppConnectionCore::handle_xml(libzorvel::CXmlNode node)
{
    auto found = m_elements.find(node.Get_tag_name());
    if (found == m_elements.end())
        return;
    switch (found->second)
    {
    case element_stream_error:
    {
        std::string condition = condition_of(node, "undefined-condition");
        end_stream(false);
        if (m_callback)
            m_callback->Connection_closed(handle(), condition.c_str());
        break;
    }
    case element_features:
        handle_features(node);
        break;
    case element_failure:
    {
        const char* name_space = node.Get_attribute("xmlns");
        bool tls = name_space && strcmp(name_space, tls_namespace) == 0;
        fail(error_sasl_or_tls, condition_of(node, tls ? "tls_failure" : "undefined-condition"));
        break;
    }
    case element_proceed:
        if (!m_starttls_sent || m_tls)
            break;  // nobody asked for it
        m_starttls_sent = false;
        reset_stream();
        m_handshaking = true;
        m_stream.Switch_to_tls(this, m_domain.c_str());
        break;
    case element_success:
        if (!m_auth_sent)
            break;
        m_auth_sent = false;
        m_authenticated = true;
        send_header();
        LOG_PRINTF(254, log_source, "CXmppConnectionCore::handle_xml", "success");
        break;
    case element_iq:
        handle_iq(node);
        break;
    case element_presence:
        handle_presence(node);
        break;
    case element_message:
        handle_message(node);
        break;
    }
}

// Our own order, not the server's: TLS first whenever it is offered, credentials only
// over TLS (or where the caller allowed a plain stream), binding only once authenticated.
void CXmppConnectionCore::handle_features(libzorvel::CXmlNode features)
{
    if (features.Get_child_count() == 0)
        return;
    if (!m_tls && features.Get_child("starttls") && !m_authenticated)
    {
        m_keep_alive.Stop();
        libzorvel::CXmlNode starttls("starttls");
        starttls.Set_attribute("xmlns", tls_namespace);
        m_starttls_sent = true;
        send_text(starttls.ToString(false));
        return;
    }
    if (!m_authenticated)
    {
        if (!m_tls && !m_plain_allowed)
            return fail(error_sasl_or_tls, "tls_required");
        libzorvel::CXmlNode mechanisms = features.Get_child("mechanisms");
        if (!mechanisms)
            return fail(error_no_mechanism, "no_known_mechanism");
        return send_auth(mechanisms);
    }
    if (features.Get_child("bind"))
        Send_iq(new CIqRequestBind);
}

void CXmppConnectionCore::send_auth(libzorvel::CXmlNode mechanisms)
{
    bool plain = false;
    for (const libzorvel::CXmlNode& mechanism : mechanisms.Get_children())
        plain = plain || strcmp(mechanism.Get_content(), "PLAIN") == 0;
    if (!plain)
        return fail(error_no_mechanism, "no_known_mechanism");
    // RFC 4616: an empty authorisation identity, NUL, user, NUL, password.
    std::string message(1, '\0');
    message += m_user;
    message += '\0';
    message += m_password;
    CDynamicBufferBase<char> credential = CBase64::Encode(message.data(), static_cast<unsigned int>(message.size()));
    message.assign(message.size(), '\0');
    libzorvel::CXmlNode auth("auth");
    auth.Set_attribute("xmlns", sasl_namespace);
    auth.Set_attribute("mechanism", "PLAIN");
    auth.Set_content(std::string(credential.Get_data(), credential.Get_length()).c_str());
    m_auth_sent = true;
    send_text(auth.ToString(false));
}

void CXmppConnectionCore::Send_stanza(CStanza* stanza)
{
    if (stanza)
        send_node(stanza->Get_xml());
}

void CXmppConnectionCore::Send_message(CStanzaMessage& message)
{
    if (!message.Get_from() && !m_bound_jid.empty())
        message.Set_from(m_bound_jid.c_str());
    send_node(message.Get_xml());
}

void CXmppConnectionCore::Send_message(const char* jid, CStanzaMessage& message)
{
    if (!jid)
        return;
    auto found = m_contacts.find(jid);
    std::string to = found == m_contacts.end() ? std::string(jid) : found->second.Get_locked_full_jid();
    message.Set_to(to.c_str());
    Send_message(message);
}

void CXmppConnectionCore::Send_presence(const char* jid, EPresenceType type)
{
    CStanzaPresence presence;
    presence.Set_to(jid);
    presence.Set_type(type);
    send_node(presence.Get_xml());
}

int CXmppConnectionCore::Send_iq(CIqRequest* request)
{
    if (!request)
        return error_invalid;
    CXmppConnection self(this);  // a refused send reports the end, and the caller may let go
    request->m_connection = this;
    CStanzaIq stanza = request->Build_stanza();
    if (!stanza.Get_from() && !m_bound_jid.empty())
        stanza.Set_from(m_bound_jid.c_str());
    if (const char* id = stanza.Get_id(); id && m_pending.count(id))
    {
        delete request;
        return error_exists;
    }
    // A request that did not go out gets no answer: it is not kept.
    if (int error = send_node(stanza.Get_xml()))
    {
        delete request;
        return error;
    }
    const char* to = stanza.Get_to();
    m_pending[stanza.Get_id()] = SPending{request, to ? to : ""};
    return 0;
}

int CXmppConnectionCore::Register_iq_handler_type(const char* name_space, CIqHandlerType* type)
{
    if (!name_space || !type)
        return error_invalid;
    if (m_handler_types.count(name_space))
        return error_exists;
    m_handler_types[name_space].reset(type);
    return 0;
}

int CXmppConnectionCore::Get_roster()
{
    return Send_iq(new CIqRequestRosterGet);
}

int CXmppConnectionCore::Set_roster(const CRosterContact& contact)
{
    const char* jid = contact.Get_jid();
    if (!jid || !*jid)
        return error_invalid;
    if (m_ended)
        return CRT_ENOTCONN;  // the roster stays as the server last told it
    Update_contact(contact, false);
    return Send_iq(new CIqRequestRosterSet(contact));
}

int CXmppConnectionCore::Delete_roster(const CRosterContact& contact)
{
    const char* jid = contact.Get_jid();
    if (!jid || !*jid)
        return error_invalid;
    if (m_ended)
        return CRT_ENOTCONN;
    // The contact may be the map's own entry, which the erase destroys.
    auto* request = new CIqRequestRosterDelete(contact);
    m_contacts.erase(std::string(jid));
    return Send_iq(request);
}

void CXmppConnectionCore::Update_contact(const CRosterContact& contact, bool with_subscription)
{
    const char* jid = contact.Get_jid();
    if (!jid || !*jid)
        return;  // cannot be keyed
    auto found = m_contacts.find(jid);
    if (found == m_contacts.end())
        m_contacts.emplace(jid, contact);
    else
        found->second.Assign(contact, with_subscription);
}

// An answer counts only from where the request went; a request without "to" went to the
// account's own server, which answers without "from", as its domain or as the account.
bool CXmppConnectionCore::answer_sender_fits(const SPending& pending, const char* from) const
{
    if (!pending.to.empty())
        return same(from, pending.to);
    if (!from)
        return true;
    std::string bare = CXmppUtil::Get_bare_jid(m_bound_jid.c_str());
    return same(from, m_domain) || (!bare.empty() && (same(from, bare) || same(from, m_bound_jid)));
}

void CXmppConnectionCore::handle_iq(libzorvel::CXmlNode node)
{
    CStanzaIq iq(node);
    const char* id = iq.Get_id();
    if (!id)
    {
        LOG_PRINTF(254, log_source, "CXmppConnectionCore::handle_iq", "invalid iq:%s", xml_text(node, true).c_str());
        return;
    }
    EIqType type = iq.Get_type();
    if (type == iq_result || type == iq_error)
    {
        auto found = m_pending.find(id);
        if (found == m_pending.end() || !answer_sender_fits(found->second, iq.Get_from()))
            return;
        CIqRequest* request = found->second.request;
        m_pending.erase(found);
        request->Handle_result(iq, type != iq_error);
        delete request;
        return;
    }
    if (type != iq_get && type != iq_set)
        return;
    libzorvel::CXmlNode payload = iq.Get_extended_child(0);
    if (!payload)
    {
        LOG_PRINTF(254, log_source, "CXmppConnectionCore::handle_iq", "invalid iq:%s", xml_text(node, true).c_str());
        send_error_reply(iq, "modify", "bad-request");
        return;
    }
    const char* name_space = payload.Get_attribute("xmlns");
    auto found = m_handler_types.find(name_space ? name_space : "");
    if (found == m_handler_types.end())
    {
        m_answering_id = id;
        m_answered = false;
        if (m_callback)
            m_callback->Iq_request(handle(), iq);
        m_answering_id.clear();
        if (!m_answered && !released())
            send_error_reply(iq, "cancel", "service-unavailable");
        return;
    }
    CIqHandler* handler = found->second->Create_handler(handle(), iq);
    if (!handler)
        return send_error_reply(iq, "cancel", "service-unavailable");
    m_live_handlers.insert(handler);
    handler->Handle();
}

void CXmppConnectionCore::send_error_reply(const CStanzaIq& request, const char* type, const char* condition)
{
    CStanzaIq answer(iq_error);
    libzorvel::CXmlNode error = answer.Get_xml().Create_child("error");
    error.Set_attribute("type", type);
    error.Create_child(condition).Set_attribute("xmlns", stanzas_namespace);
    answer.Set_id(request.Get_id());
    answer.Set_to(request.Get_from());
    if (!m_bound_jid.empty())
        answer.Set_from(m_bound_jid.c_str());
    send_node(answer.Get_xml());
}

void CXmppConnectionCore::Handler_over(CIqHandler* handler, CStanzaIq* answer)
{
    if (!m_live_handlers.erase(handler))
        return;
    if (answer)
    {
        const CStanzaIq& request = handler->Get_request();
        answer->Set_id(request.Get_id());
        if (!answer->Get_from() && !m_bound_jid.empty())
            answer->Set_from(m_bound_jid.c_str());
        answer->Set_to(request.Get_from());
        send_node(answer->Get_xml());
    }
    delete handler;
}

// The event of each presence type and message type, in the enumerations' order.
typedef void (IXmppCallback::*FPresenceEvent)(CXmppConnection, CStanzaPresence&);
typedef void (IXmppCallback::*FMessageEvent)(CXmppConnection, CStanzaMessage&);
constexpr FPresenceEvent presence_events[] = {
    &IXmppCallback::Presence_available,    &IXmppCallback::Presence_subscribe,
    &IXmppCallback::Presence_unsubscribe,  &IXmppCallback::Presence_subscribed,
    &IXmppCallback::Presence_unsubscribed, &IXmppCallback::Presence_unavailable,
    &IXmppCallback::Presence_error,
};
constexpr FMessageEvent message_events[] = {
    &IXmppCallback::Message_chat,     &IXmppCallback::Message_error, &IXmppCallback::Message_groupchat,
    &IXmppCallback::Message_headline, &IXmppCallback::Message_normal,
};

// Available and unavailable presences of a contact's resource keep its presence map; every
// presence unlocks the contact. Subscription presences change no contact.
void CXmppConnectionCore::handle_presence(libzorvel::CXmlNode node)
{
    CStanzaPresence presence(node);
    EPresenceType type = presence.Get_type();
    const char* from = presence.Get_from();
    if (from && (type == presence_available || type == presence_unavailable))
    {
        auto contact = m_contacts.find(CXmppUtil::Get_bare_jid(from));
        if (contact != m_contacts.end())
        {
            if (type == presence_available)
                contact->second.Set_full_jid(from, presence);
            else
                contact->second.Erase_full_jid(from);
            contact->second.Unlock_full_jid();
        }
    }
    if (m_callback)
        (m_callback->*presence_events[type])(handle(), presence);
}

// A message from a contact's resource locks the contact to it: replies go there.
void CXmppConnectionCore::handle_message(libzorvel::CXmlNode node)
{
    CStanzaMessage message(node);
    if (const char* from = message.Get_from())
    {
        auto contact = m_contacts.find(CXmppUtil::Get_bare_jid(from));
        if (contact != m_contacts.end())
            contact->second.Lock_full_jid(from);
    }
    if (m_callback)
        (m_callback->*message_events[message.Get_type()])(handle(), message);
}

// The server's bind answer: an error or one without a jid ends the connection as a failed
// login, since nothing can be sent without an address.
void CXmppConnectionCore::Bind_result(CStanzaIq& answer, bool ok)
{
    std::string jid;
    libzorvel::CXmlNode bind = answer.Get_extended_child(0);
    libzorvel::CXmlNode jid_node = bind ? bind.Get_child("jid") : libzorvel::CXmlNode();
    if (ok && jid_node)
        jid = jid_node.Get_content();
    if (jid.empty())
    {
        const char* condition = answer.Get_error().Get_condition();
        return fail(error_sasl_or_tls, condition ? condition : "bind_failed");
    }
    m_bound_jid = jid;
    m_logged_in = true;
    m_keep_alive.Start(keep_alive_ms, true);
    if (m_callback)
        m_callback->Connect_result(handle(), 0, "");
}

// An error answer leaves the roster as it was; an answer without a query (the roster
// did not change) keeps it too and is reported.
void CXmppConnectionCore::Roster_get_result(CStanzaIq& answer, bool ok)
{
    if (!ok)
    {
        LOG_PRINTF(254, log_source, "CXmppConnectionCore::Roster_get_result", "roster request refused:%s",
                   xml_text(answer.Get_xml(), false).c_str());
        return;
    }
    if (libzorvel::CXmlNode query = answer.Get_extended_child(0))
    {
        m_contacts.clear();
        for (const libzorvel::CXmlNode& item : query.Get_children())
            Update_contact(CRosterContact(item), true);
    }
    if (m_callback)
        m_callback->Roster_result(handle(), m_contacts);
}
