// Submits one mail to an SMTP server at a time: resolves the server (an address or a
// mail-exchanger lookup), greets each answer in turn with EHLO until one takes the
// connection and accepts the greeting (a refused connect, or a 4xx/5xx to the
// connect or to EHLO, moves on to the next, as RFC 5321 asks), switches to TLS when the
// server offers STARTTLS and credentials are to be sent (or the caller requires TLS),
// logs in with AUTH LOGIN when a user is set and the server offers AUTH, names the sender
// and every recipient, lets the caller stream the message text, ends it, quits, and
// reports exactly one result. A reply is judged by all its lines: a multi-line reply
// whose lines carry different codes is a refusal. Once the server has answered 250 to
// the end of the text the mail is delivered, and the result is 0 whatever becomes of
// QUIT: a caller that retried would send it twice.
// Over TLS the server's certificate must name the server as given to Set_info, or after
// a mail-exchanger lookup the exchanger as its MX record names it.
//
// Everything runs on the thread that called Start: the resolver's answer and the
// connection's events arrive there, and Send_data_body / Send_data_over are called there.
#pragma once

#include <list>
#include <string>

#include "libzorvel/Net/DomainTranslator.h"
#include "libzorvel/Protocols/Smtp/SmtpClientConnection.h"

class CMailSender;

class IMailSenderCallback
{
public:
    virtual ~IMailSenderCallback() = default;
    // What the last data-body send handed over has gone out; send the next part.
    virtual void Data_body_sent(CMailSender* sender) = 0;
    // The submission ended: 0 sent (the server accepted the text); 11001 no address for the server; when every address
    // was refused, the last one's socket error (138 time-out, 107 refused) or its refusing
    // code to the greeting or EHLO; 106 the connection closed early; 138 no reply in
    // time; 13 TLS required but not offered, or the handshake failed; otherwise the SMTP
    // code of the first reply that was not the expected one (of a reply whose lines
    // disagree, its first line with an unexpected code).
    virtual void Send_mail_result(CMailSender* sender, int result) = 0;
    // The server accepted DATA: send the message with Send_data_body, end it with Send_data_over.
    virtual void Ready_for_data_body(CMailSender* sender) = 0;
};

class CMailSender : public ISmtpClientCallback, public IDomainCallback
{
public:
    explicit CMailSender(IMailSenderCallback* callback);
    // Copies the settings; the copy has a connection and a resolver of its own and no
    // submission under way.
    CMailSender(const CMailSender& other);
    CMailSender& operator=(const CMailSender& other);
    ~CMailSender() override;

    // A null user or password keeps the earlier value.
    void Set_info(const char* server, unsigned short port, const char* user, const char* password,
                  EDomainRecordType type);
    // Refuse to send unless the connection runs over TLS (STARTTLS).
    void Set_require_tls(bool require) { m_require_tls = require; }
    // Connect and reply time-outs of the connections (0: none).
    void Set_timeouts(long long connect_ms, long long reply_ms);

    // 0 started; 22 without sender address, server, port or recipients, or when an
    // address holds CR or LF; 16 while a submission runs; the resolver's refusal.
    int Start(const char* sender, const std::list<std::string>& recipients);
    bool Is_running() const { return m_running; }
    // Only between Ready_for_data_body and Send_data_over; false otherwise, sending nothing.
    bool Send_data_body(const char* data, unsigned int length = 0);
    bool Send_data_over();

    void Connection_result(CSmtpClientConnection connection, int result) override;
    void Connection_closed(CSmtpClientConnection connection) override;
    void Response(CSmtpClientConnection connection, unsigned short code, const char* text, bool more,
                  ESmtpCommand command, bool expected) override;
    void Data_body_sent(CSmtpClientConnection connection) override;
    void Reply_timeout(CSmtpClientConnection connection) override;
    // Answers without hosts stand for the server as given.
    void Domain_translation_result(std::list<std::string> answers) override;
    void Domain_translation_answers(std::list<SDomainAnswer> answers) override;

private:
    void copy_settings(const CMailSender& other);
    void connect_next(int last_error);
    void after_ehlo();
    // The text after the sender address's first '@', or the whole address.
    const char* ehlo_domain() const;
    void send_mail_from();
    void send_mail_result(int result);
    bool is_current(const CSmtpClientConnection& connection) const { return m_running && connection == m_connection; }

    IMailSenderCallback* m_callback;  // not owned: the handle's owner
    std::string m_server;
    unsigned short m_port = 0;
    std::string m_user;
    std::string m_password;
    CSmtpClientConnection m_connection;
    std::list<std::string> m_recipients;
    std::list<std::string>::const_iterator m_next_recipient;
    std::string m_sender;
    CDomainTranslator m_resolver;
    EDomainRecordType m_record_type = EDRT_A;

    bool m_require_tls = false;
    long long m_connect_timeout = CSmtpClientConnectionCore::default_connect_timeout_ms;
    long long m_reply_timeout = CSmtpClientConnectionCore::default_reply_timeout_ms;
    bool m_running = false;
    bool m_in_data = false;
    bool m_starting_tls = false;
    bool m_offers_tls = false;
    bool m_offers_auth = false;
    // The server took the mail text: nothing that follows makes the submission fail.
    bool m_delivered = false;
    // The reply being read: its first line's code, whether a later line's differs, and
    // the first code that was not the expected one (0: none yet).
    unsigned short m_reply_code = 0;
    bool m_reply_disagrees = false;
    unsigned short m_reply_refusal = 0;
    // The server's addresses not tried yet, in the resolver's order, each with the host
    // its certificate must name.
    std::list<SDomainAnswer> m_addresses;
    std::string m_tls_host;
};
