/*
 * Drives one mail submission as a chain of events: Start asks the resolver, the answers fill
 * m_addresses, connect_next opens a connection, and from then on each complete server reply makes
 * Response send the next command. The caller steps in once, to supply the text between the reply
 * to DATA and Send_data_over. Every ending passes through send_mail_result, which clears
 * m_running; is_current tests that flag and the connection handle, so events of a finished
 * submission or an abandoned connection are dropped.
 */
#include "libzorvel/Protocols/Smtp/MailSender.h"

#include <strings.h>

#include <cstring>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/StringUtil.h"

namespace
{
const char source_file[] = "Protocols\\Smtp\\MailSender";

// The password's memory is cleared before it is given back.
void wipe(std::string& text)
{
    // explicit_bzero is used because a compiler may drop a plain memset of memory that is not read
    // again. It must run before clear(), which sets the size to 0.
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

// The first word of an EHLO line, upper case: a keyword of the server's extensions.
std::string keyword(const char* text)
{
    // Both "AUTH LOGIN PLAIN" and "AUTH=LOGIN" give "AUTH". A text that begins with a separator
    // has length 0 here and is taken whole.
    size_t length = strcspn(text, " =");
    return CStringUtil::Upper_copy(text, static_cast<unsigned>(length ? length : strlen(text)));
}
}

// m_next_recipient is initialised from m_recipients, so the list must stay declared before the
// iterator in the class.
CMailSender::CMailSender(IMailSenderCallback* callback)
    : m_callback(callback), m_connection(this), m_next_recipient(m_recipients.end()), m_resolver(this)
{
}

CMailSender::CMailSender(const CMailSender& other)
    : m_callback(other.m_callback), m_connection(this), m_next_recipient(m_recipients.end()), m_resolver(this)
{
    copy_settings(other);
}

CMailSender& CMailSender::operator=(const CMailSender& other)
{
    if (this != &other)
    {
        m_callback = other.m_callback;
        copy_settings(other);
    }
    return *this;
}

CMailSender::~CMailSender()
{
    wipe(m_password);
}

void CMailSender::copy_settings(const CMailSender& other)
{
    m_server = other.m_server;
    m_port = other.m_port;
    m_user = other.m_user;
    m_password = other.m_password;
    m_sender = other.m_sender;
    m_recipients = other.m_recipients;
    // Assigning the list invalidates iterators into it, and the other object's iterator belongs to
    // its own list, so the position starts afresh at the end.
    m_next_recipient = m_recipients.end();
    m_record_type = other.m_record_type;
    m_require_tls = other.m_require_tls;
    m_connect_timeout = other.m_connect_timeout;
    m_reply_timeout = other.m_reply_timeout;
}

void CMailSender::Set_info(const char* server, unsigned short port, const char* user, const char* password,
                           EDomainRecordType type)
{
    m_record_type = type;
    m_server = server ? server : "";
    m_port = port;
    if (user)
        m_user = user;
    if (password)
    {
        // Wiped before the assignment, which could otherwise leave the tail of a longer old
        // password in memory or release its buffer uncleared.
        wipe(m_password);
        m_password = password;
    }
}

void CMailSender::Set_timeouts(long long connect_ms, long long reply_ms)
{
    m_connect_timeout = connect_ms;
    m_reply_timeout = reply_ms;
}

int CMailSender::Start(const char* sender, const std::list<std::string>& recipients)
{
    if (m_running)
        return 16;
    // Line breaks are refused because the addresses become part of SMTP command lines, where CR or
    // LF would begin another command.
    if (!sender || m_server.empty() || m_port == 0 || recipients.empty() || CStringUtil::Has_line_break(sender))
        return 22;
    for (const std::string& recipient : recipients)
        if (CStringUtil::Has_line_break(recipient.c_str()))
            return 22;
    // The resolver is asked before any member changes, so a refusal leaves the sender idle with
    // its earlier mail data. Its answers count only once m_running is set below.
    int result = m_resolver.Translate_domain(m_server.c_str(), m_record_type);
    if (result != 0)
        return result;
    m_sender = sender;
    m_recipients = recipients;
    m_next_recipient = m_recipients.end();
    m_running = true;
    m_in_data = false;
    m_starting_tls = false;
    m_delivered = false;
    return 0;
}

void CMailSender::Domain_translation_result(std::list<std::string> answers)
{
    // Plain answers carry no host, so each is paired with m_server, which becomes the name the
    // certificate is checked against.
    std::list<SDomainAnswer> with_hosts;
    for (std::string& answer : answers)
        with_hosts.push_back({std::move(answer), m_server});
    Domain_translation_answers(std::move(with_hosts));
}

void CMailSender::Domain_translation_answers(std::list<SDomainAnswer> answers)
{
    if (!m_running)
        return;
    m_addresses = std::move(answers);
    // 11001 is reported only if the list is empty; otherwise the error of the last address tried
    // replaces it.
    connect_next(11001);
}

// Connects to the next address on a connection of its own (an earlier one may still be
// closing); when none is left the submission ends with the last error.
void CMailSender::connect_next(int last_error)
{
    // Example with two addresses: the first connect ends with 107, so Connection_result calls
    // connect_next(107) and the second is tried. If that one greets with 554, connect_next(554)
    // finds the list empty and the result is 554.
    while (!m_addresses.empty())
    {
        std::string address = std::move(m_addresses.front().answer);
        m_tls_host = std::move(m_addresses.front().host);
        m_addresses.pop_front();
        // The new handle also makes is_current reject late events of the previous connection. The
        // offers and the partly read reply belonged to that connection, so they are reset with it.
        m_connection = CSmtpClientConnection(this);
        m_connection.Set_timeouts(m_connect_timeout, m_reply_timeout);
        m_offers_tls = m_offers_auth = false;
        m_reply_code = m_reply_refusal = 0;
        m_reply_disagrees = false;
        int result = m_connection.Connect(address.c_str(), m_port);
        if (result == 0)
            return;
        LOG_PRINTF(254, source_file, "CMailSender::connect_next", "CMailSender:connect to %s failed (%d)\r\n",
                   address.c_str(), result);
        last_error = result;
    }
    send_mail_result(last_error);
}

void CMailSender::Connection_result(CSmtpClientConnection connection, int result)
{
    if (!is_current(connection))
        return;
    // The connection reports both the connect and the TLS handshake here, and m_starting_tls tells
    // them apart. A failed handshake ends the submission without trying another address. A
    // successful connect needs no action, since the server's greeting arrives through Response.
    if (m_starting_tls)
    {
        m_starting_tls = false;
        if (result != 0)
            send_mail_result(result);
        else
        {
            // What the server offered in the clear no longer counts.
            m_offers_tls = m_offers_auth = false;
            m_connection.Send_ehlo(ehlo_domain());
        }
        return;
    }
    if (result != 0)
        connect_next(result);
}

void CMailSender::Connection_closed(CSmtpClientConnection connection)
{
    // After delivery a close is harmless: send_mail_result turns the 106 into 0.
    if (is_current(connection))
        send_mail_result(106);
}

void CMailSender::Reply_timeout(CSmtpClientConnection connection)
{
    if (is_current(connection))
        send_mail_result(138);
}

void CMailSender::Data_body_sent(CSmtpClientConnection connection)
{
    if (is_current(connection) && m_in_data && m_callback)
        m_callback->Data_body_sent(this);
}

void CMailSender::Response(CSmtpClientConnection connection, unsigned short code, const char* text, bool more,
                           ESmtpCommand command, bool expected)
{
    if (!is_current(connection))
        return;
    // EHLO lists one extension per line, so the offers are gathered over all the lines and used by
    // after_ehlo once the last has come.
    if (command == ESC_Ehlo && code == 250)
    {
        std::string word = keyword(text);
        m_offers_tls = m_offers_tls || word == "STARTTLS";
        m_offers_auth = m_offers_auth || word == "AUTH";
    }
    if (m_reply_code == 0)
        m_reply_code = code;
    else if (code != m_reply_code)
        m_reply_disagrees = true;
    if (!expected && m_reply_refusal == 0)
        m_reply_refusal = code;
    if (more)
        return;
    // Lines that disagree hold a refusal somewhere, whatever the last one says.
    if (m_reply_disagrees || !expected)
        code = m_reply_refusal;
    expected = expected && !m_reply_disagrees;
    // Reset before acting on the reply, so that the next one starts with no code recorded.
    m_reply_code = m_reply_refusal = 0;
    m_reply_disagrees = false;
    if (!expected)
    {
        // A server that refuses the session itself leaves the mail to the next exchanger;
        // a refusal of the mail ends the submission.
        if ((command == ESC_Greeting || command == ESC_Ehlo) && code >= 400 && code < 600)
        {
            LOG_PRINTF(254, source_file, "CMailSender::Response", "CMailSender:%s refused with %u\r\n",
                       command == ESC_Greeting ? "greeting" : "EHLO", code);
            // Must come before connect_next, which replaces m_connection and with it the handle to
            // this connection.
            m_connection.Disconnect(false);
            connect_next(code);
        }
        else
            send_mail_result(code);
        return;
    }
    switch (command)
    {
    case ESC_Greeting: m_connection.Send_ehlo(ehlo_domain()); break;
    case ESC_Ehlo: after_ehlo(); break;
    case ESC_Starttls:
        // Set before Start_tls, because the handshake's outcome arrives in Connection_result,
        // which needs the flag.
        m_starting_tls = true;
        if (m_connection.Start_tls(m_tls_host.c_str()) != 0)
            send_mail_result(13);
        break;
    case ESC_Auth_login: m_connection.Send_username(m_user.c_str()); break;
    case ESC_Username: m_connection.Send_password(m_password.c_str()); break;
    case ESC_Password: send_mail_from(); break;
    case ESC_Mail:
    case ESC_Rcpt:
        // One command goes out per reply. With two recipients, the reply to MAIL sends the first
        // RCPT, the reply to that sends the second, and the next reply sends DATA. A refused
        // recipient never gets here: it ends the whole submission above.
        if (m_next_recipient != m_recipients.end())
            m_connection.Send_rcpt((m_next_recipient++)->c_str());
        else
            m_connection.Send_data();
        break;
    case ESC_Data:
        // Set before the callback, which may call Send_data_body at once.
        m_in_data = true;
        if (m_callback)
            m_callback->Ready_for_data_body(this);
        break;
    case ESC_Data_body:
        // Set before QUIT is sent, so that a time-out or close from here on still counts as
        // success.
        m_delivered = true;
        m_connection.Send_quit();
        break;
    case ESC_Quit: send_mail_result(0); break;
    default: break;
    }
}

// Credentials go out only over TLS when the server offers it, and only when the server
// offers AUTH at all; a caller that requires TLS gets no mail sent in the clear.
void CMailSender::after_ehlo()
{
    bool login = !m_user.empty();
    // Runs again for the EHLO that follows the handshake; Is_tls is true by then, so STARTTLS is
    // not sent twice. Without a user and without m_require_tls the mail stays in the clear even if
    // STARTTLS is offered.
    if (!m_connection.Is_tls() && m_offers_tls && (login || m_require_tls))
        m_connection.Send_starttls();
    else if (m_require_tls && !m_connection.Is_tls())
        send_mail_result(13);
    else if (login && m_offers_auth)
        m_connection.Send_auth_login();
    else
        send_mail_from();
}

const char* CMailSender::ehlo_domain() const
{
    const char* at = strchr(m_sender.c_str(), '@');
    return at ? at + 1 : m_sender.c_str();
}

void CMailSender::send_mail_from()
{
    // Rewound here, as Start leaves the position at the end, where the reply to MAIL would go
    // straight to DATA.
    m_next_recipient = m_recipients.begin();
    m_connection.Send_mail(m_sender.c_str());
}

bool CMailSender::Send_data_body(const char* data, unsigned int length)
{
    if (!m_running || !m_in_data)
        return false;
    m_connection.Send_data_body(data, length);
    return true;
}

bool CMailSender::Send_data_over()
{
    if (!m_running || !m_in_data)
        return false;
    // Cleared first, so a second call returns false and the end of the text is sent once.
    m_in_data = false;
    m_connection.Send_data_body_over();
    return true;
}

void CMailSender::send_mail_result(int result)
{
    // Several events can end the same submission; the first one clears m_running and later ones
    // stop here, which keeps the report to one.
    if (!m_running)
        return;
    if (m_delivered && result != 0)
    {
        LOG_PRINTF(254, source_file, "CMailSender::send_mail_result", "CMailSender:mail delivered, QUIT ended with %d\r\n",
                   result);
        result = 0;
    }
    // All state is settled before Disconnect and the callback: events raised by the disconnect
    // fail is_current, and the callback can call Start again without getting 16.
    m_running = false;
    m_in_data = false;
    m_starting_tls = false;
    m_addresses.clear();
    m_tls_host.clear();
    if (m_connection.Is_connected())
        m_connection.Disconnect(false);
    LOG_PRINTF(254, source_file, "CMailSender::send_mail_result", "CMailSender:result %d\r\n", result);
    if (m_callback)
        m_callback->Send_mail_result(this, result);
}
