// The framework's XMPP client: one TCP stream to a server, upgraded to TLS through
// STARTTLS, authenticated with SASL PLAIN, with a resource the server chooses. Every
// received stanza goes to the application's IXmppCallback; IQ requests go to registered
// handler types; the connection keeps the roster as a map of contacts. It sends no
// session request, roster request or presence by itself.
//
// Credentials never travel in clear: PLAIN is sent only once the stream runs over TLS
// whose certificate names the XMPP domain, unless the caller allows a plain stream.
// Answers to IQ requests are matched by id (random, never reused while pending) and by
// sender. Everything runs on the thread that called Connect.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "libzorvel/Net/AbstractSocket.h"
#include "libzorvel/Protocols/Xmpp/IqHandler.h"
#include "libzorvel/Protocols/Xmpp/IqRequest.h"
#include "libzorvel/Protocols/Xmpp/RosterContact.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "platform/base/OwningThread.h"

class CXmppConnection;

typedef std::map<std::string, CRosterContact> CRosterContactMap;

class IXmppCallback
{
public:
    virtual ~IXmppCallback() = default;
    // Once per Connect: a failure (TCP, TLS, authentication, binding, text that is not
    // well-formed, a send the stream refused), or the resource is bound (0, empty reason).
    virtual void Connect_result(CXmppConnection connection, int error, const char* reason) = 0;
    // "stream_closed", "connection_closed", "stanza_too_big" or a stream error condition;
    // once logged in also what would otherwise fail the login ("bad_format" for text that
    // is not well-formed, "send_refused" when the server reads nothing and the stream's
    // write cache is full, ...).
    virtual void Connection_closed(CXmppConnection connection, const char* reason) = 0;
    // A get or set without a registered handler type. Answer it from within this call
    // (Send_stanza with its id); one left unanswered gets "service-unavailable".
    virtual void Iq_request(CXmppConnection connection, CStanzaIq& request) = 0;
    virtual void Roster_result(CXmppConnection connection, CRosterContactMap& contacts) = 0;
    virtual void Roster_set_result(CXmppConnection connection, CStanzaError& error) = 0;
    virtual void Roster_delete_result(CXmppConnection connection, CStanzaError& error) = 0;
    virtual void Presence_error(CXmppConnection connection, CStanzaPresence& presence) = 0;
    virtual void Roster_push(CXmppConnection connection, CRosterContact& contact) = 0;
    virtual void Presence_subscribe(CXmppConnection connection, CStanzaPresence& presence) = 0;
    virtual void Presence_subscribed(CXmppConnection connection, CStanzaPresence& presence) = 0;
    virtual void Presence_unsubscribed(CXmppConnection connection, CStanzaPresence& presence) = 0;
    virtual void Presence_available(CXmppConnection connection, CStanzaPresence& presence) = 0;
    virtual void Presence_unavailable(CXmppConnection connection, CStanzaPresence& presence) = 0;
    virtual void Presence_unsubscribe(CXmppConnection connection, CStanzaPresence& presence) = 0;
    virtual void Message_chat(CXmppConnection connection, CStanzaMessage& message) = 0;
    virtual void Message_error(CXmppConnection connection, CStanzaMessage& message) = 0;
    virtual void Message_groupchat(CXmppConnection connection, CStanzaMessage& message) = 0;
    virtual void Message_headline(CXmppConnection connection, CStanzaMessage& message) = 0;
    virtual void Message_normal(CXmppConnection connection, CStanzaMessage& message) = 0;
};

class CXmppConnectionCore : public CRefCore, public IAbstractSocketCallback, public ITimerCallback
{
public:
    // Bytes of one stanza (or of the stream's start tag) still unfinished past which the
    // stream ends: the parser would otherwise hold whatever a server sends.
    static constexpr size_t max_stanza_bytes = 1u << 20;
    static constexpr long keep_alive_ms = 30000;

    explicit CXmppConnectionCore(IXmppCallback* callback);
    ~CXmppConnectionCore() override;

    int Connect(const char* host, unsigned short port, const char* user, const char* password, const char* domain);
    // Allows SASL PLAIN over a stream that did not switch to TLS (off by default).
    void Allow_plain_stream(bool allow) { m_plain_allowed = allow; }

    void Send_stanza(CStanza* stanza);
    void Send_message(CStanzaMessage& message);
    void Send_message(const char* jid, CStanzaMessage& message);
    void Send_presence(const char* jid, EPresenceType type);
    // 0 sent; 17 when the request's own id is still pending; the stream's error when it
    // did not go out (126 once the connection has ended). The request is deleted unless
    // it was sent.
    int Send_iq(CIqRequest* request);
    // 0 when the connection took the type (it owns it from then on); a refused type stays
    // the caller's.
    int Register_iq_handler_type(const char* name_space, CIqHandlerType* type);
    // As Send_iq; 22 for a contact without "jid" and 126 once the connection has ended
    // (nothing changes or is sent).
    int Get_roster();
    int Set_roster(const CRosterContact& contact);
    int Delete_roster(const CRosterContact& contact);

    IXmppCallback* Get_callback() const { return m_callback; }
    const std::string& Get_username() const { return m_user; }
    const std::string& Get_bound_jid() const { return m_bound_jid; }
    CRosterContactMap& Get_contact_map() { return m_contacts; }

    // For the framework's requests and handlers.
    void Bind_result(CStanzaIq& answer, bool ok);
    void Roster_get_result(CStanzaIq& answer, bool ok);
    void Update_contact(const CRosterContact& contact, bool with_subscription);
    void Handler_over(CIqHandler* handler, CStanzaIq* answer);

    void Data_received(CAbstractSocket stream, const char* data, unsigned int length) override;
    void Connection_closed(CAbstractSocket stream) override;
    void Connection_result(CAbstractSocket stream, int result) override;
    void Time_out(CSimpleTimer* timer) override;

private:
    struct SPending
    {
        CIqRequest* request;  // owned
        std::string to;       // where the request went; empty: the account's own server
    };

    CXmppConnection handle();
    // Keeps the core alive through work that may call the application.
    void enter() { Set_core_busy(true); }
    void leave()
    {
        Set_core_busy(false);
        Test_delete();
    }
    bool released() const { return If_should_delete(); }

    void reset_stream();
    void send_header();
    int send_node(libzorvel::CXmlNode node);
    // 0, or the stream's error (126 once the connection has ended); the connection has
    // then ended (or had already).
    int send_text(const char* data, unsigned int length);
    int send_text(CDynamicBufferBase<char> text) { return send_text(text.Get_data(), text.Get_length()); }
    void end_stream(bool force);
    void walk_stream(unsigned int length);
    void too_big();
    void handle_xml(libzorvel::CXmlNode node);
    void handle_features(libzorvel::CXmlNode features);
    void send_auth(libzorvel::CXmlNode mechanisms);
    void handle_iq(libzorvel::CXmlNode node);
    void handle_presence(libzorvel::CXmlNode node);
    void handle_message(libzorvel::CXmlNode node);
    void send_error_reply(const CStanzaIq& request, const char* type, const char* condition);
    bool answer_sender_fits(const SPending& pending, const char* from) const;
    std::string new_id() const;
    void fail(int error, const char* reason, bool force = false);

    IXmppCallback* m_callback;  // not owned
    CAbstractSocket m_stream;
    CXmlParser m_parser;
    libzorvel::CXmlNode m_stream_root;
    int m_stream_open = 0;
    std::string m_user;
    std::string m_password;
    std::string m_domain;
    std::map<std::string, int> m_elements;
    CSimpleTimer m_keep_alive;
    std::string m_bound_jid;
    std::map<std::string, SPending> m_pending;
    std::map<std::string, std::unique_ptr<CIqHandlerType>> m_handler_types;
    std::set<CIqHandler*> m_live_handlers;                   // owned
    CRosterContactMap m_contacts;

    bool m_plain_allowed = false;
    bool m_tls = false;
    bool m_handshaking = false;
    bool m_starttls_sent = false;
    bool m_auth_sent = false;
    bool m_authenticated = false;
    bool m_logged_in = false;  // Connect_result 0 was reported
    bool m_ended = false;
    unsigned int m_generation = 0;  // advances with every stream reset: stops a walk
    size_t m_unfinished_bytes = 0;
    std::string m_answering_id;  // the unhandled request the application is asked about
    bool m_answered = false;
    // The thread that called Connect.
    COwningThread m_owner;
};

class CXmppConnection : public CRefShell<CXmppConnectionCore>
{
public:
    CXmppConnection() = default;
    explicit CXmppConnection(IXmppCallback* callback) : CRefShell(new CXmppConnectionCore(callback)) {}
    CXmppConnection(CXmppConnectionCore* core) : CRefShell(core) {}

    // 0 when the connection is under way; the socket layer's error otherwise. A null
    // domain means the host.
    int Connect(const char* host, unsigned short port, const char* user, const char* password,
                const char* domain = nullptr)
    {
        return m_core->Connect(host, port, user, password, domain);
    }
    void Allow_plain_stream(bool allow) { m_core->Allow_plain_stream(allow); }

    void Send_stanza(CStanza* stanza) { m_core->Send_stanza(stanza); }
    void Presence(CStanzaPresence& presence) { m_core->Send_stanza(&presence); }
    void Send_message(CStanzaMessage& message) { m_core->Send_message(message); }
    void Send_message(const char* jid, CStanzaMessage& message) { m_core->Send_message(jid, message); }
    void Subscribe(const char* jid) { m_core->Send_presence(jid, presence_subscribe); }
    void Subscribed(const char* jid) { m_core->Send_presence(jid, presence_subscribed); }
    void Unsubscribe(const char* jid) { m_core->Send_presence(jid, presence_unsubscribe); }
    void Unsubscribed(const char* jid) { m_core->Send_presence(jid, presence_unsubscribed); }
    int Get_roster() { return m_core->Get_roster(); }
    int Set_roster(const CRosterContact& contact) { return m_core->Set_roster(contact); }
    int Delete_roster(const CRosterContact& contact) { return m_core->Delete_roster(contact); }
    int Send_iq(CIqRequest* request) { return m_core->Send_iq(request); }
    int Register_iq_handler_type(const char* name_space, CIqHandlerType* type)
    {
        return m_core->Register_iq_handler_type(name_space, type);
    }

    IXmppCallback* Get_callback() const { return m_core->Get_callback(); }
    const std::string& Get_username() const { return m_core->Get_username(); }
    const std::string& Get_bound_jid() const { return m_core->Get_bound_jid(); }
    CRosterContactMap& Get_contact_map() { return m_core->Get_contact_map(); }
};
