/*
 * Runs the client side of an SMTP dialogue over a plain socket or, once switched, a TLS stream
 * laid over it. A send records its command in m_command and starts the reply timer; bytes coming
 * back on either stream are cut into reply lines, which reach the callback together with that
 * recorded command. The caller keeps the order: one command per reply, the mail text between
 * Send_data and Send_data_body_over, and Start_tls after the 220 to Send_starttls. Events run with
 * the core marked busy, so a handle dropped inside one does not delete the core in the middle of
 * it.
 */
#include "libzorvel/Protocols/Smtp/SmtpClientConnection.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "libzorvel/Utilities/Base64.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "platform/base/CrtErrno.h"

namespace
{
const char source_file[] = "Protocols\\Smtp\\SmtpClientConnection";

// The default covers MAIL, RCPT, EHLO and the end of the mail text among others. The result just
// fills the expected flag of Response and stops nothing: a RCPT answered with 251 arrives with
// expected false, and the caller decides what that means.
unsigned short expected_code(ESmtpCommand command)
{
    switch (command)
    {
    case ESC_Greeting: return 220;
    case ESC_Data: return 354;
    case ESC_Auth_login: return 334;
    case ESC_Quit: return 221;
    case ESC_Username: return 334;
    case ESC_Password: return 235;
    case ESC_Starttls: return 220;
    default: return 250;
    }
}

unsigned int length_of(const char* text)
{
    return text ? static_cast<unsigned int>(strlen(text)) : 0;
}
}

CSmtpClientConnectionCore::CSmtpClientConnectionCore(ISmtpClientCallback* callback)
    : m_callback(callback), m_socket(this), m_reply_timer(this)
{
}

// Both streams call back into this core, so they are cut off first; a late event would otherwise
// reach a destroyed object.
CSmtpClientConnectionCore::~CSmtpClientConnectionCore()
{
    if (m_tls)
        m_tls.Set_callback(nullptr);
    m_socket.Set_callback(nullptr);
}

CSmtpClientConnection CSmtpClientConnectionCore::handle()
{
    return CSmtpClientConnection(this);
}

template <class F>
bool CSmtpClientConnectionCore::guarded(F work)
{
    Set_core_busy(true);
    work();
    Set_core_busy(false);
    return Test_delete();
}

// False means that the core still exists, also when there was no callback to tell. Code that goes
// on using members after an event has to test for true first.
template <class F>
bool CSmtpClientConnectionCore::raise(F event)
{
    if (!m_callback)
        return false;
    return guarded([&] { event(m_callback); });
}

// Negative times count as 0. A new reply time applies from the next awaited reply; a timer already
// running keeps its old one.
void CSmtpClientConnectionCore::Set_timeouts(long long connect_ms, long long reply_ms)
{
    m_connect_timeout = connect_ms < 0 ? 0 : connect_ms;
    m_reply_timeout = reply_ms < 0 ? 0 : reply_ms;
}

int CSmtpClientConnectionCore::Connect(const char* host, unsigned short port)
{
    m_owner.Take();
    if (m_tls && !m_socket.Is_connected() && !m_socket.Is_connecting())
    {
        // A new connection after a TLS one starts plain again.
        m_tls.Set_callback(nullptr);
        m_tls.Detach();
        m_tls.Release();
        // With no TLS object in between, the socket's own events have to reach this core again.
        m_socket.Set_callback(this);
    }
    int result = m_socket.Connect(host, port, true, m_connect_timeout);
    // The old state is cleared only when the socket took the connect. A call refused because a
    // connection stands leaves that dialogue and its buffered bytes alone.
    if (result == 0)
    {
        clear_buffer();
        m_closed_reported = false;
        m_send_failed = false;
        m_command = ESC_Greeting;
    }
    return result;
}

// Raises no event itself and leaves m_closed_reported as it is, so a close the stream reports
// afterwards still reaches the callback. The timer stops here because no reply is wanted any more.
void CSmtpClientConnectionCore::Disconnect(bool force)
{
    m_owner.Check("CSmtpClientConnectionCore::Disconnect");
    m_socket.Disconnect(force);
    m_command = ESC_Greeting;
    await_reply(false);
}

bool CSmtpClientConnectionCore::Is_connected() const
{
    return m_socket.Is_connected();
}

// The generation number tells parse_replies, which may be waiting for a callback to return, that
// the line it was working on is gone from the buffer.
void CSmtpClientConnectionCore::clear_buffer()
{
    m_receive_buffer.Clear();
    ++m_buffer_generation;
}

void CSmtpClientConnectionCore::await_reply(bool awaiting)
{
    // With a reply time of 0 the timer is stopped even when a reply is awaited, which also ends
    // one started under an earlier setting.
    if (awaiting && m_reply_timeout > 0)
        m_reply_timer.Start(static_cast<long>(m_reply_timeout), false);
    else
        m_reply_timer.Stop();
}

int CSmtpClientConnectionCore::send(const char* data, unsigned int length)
{
    m_owner.Check("CSmtpClientConnectionCore::send");
    if (m_send_failed)
        return CRT_ENOTCONN;  // the connection was ended here
    int result = m_tls ? m_tls.Send(data, length) : m_socket.Send(data, length);
    if (result == 0)
        return 0;
    LOG_PRINTF(254, source_file, "CSmtpClientConnectionCore::send", "CSmtpClientConnection:send refused (%d), closing\r\n",
               result);
    // Set before the close is reported: a callback that reacts to Connection_closed by sending
    // again gets the error at once instead of entering this path a second time.
    m_send_failed = true;
    m_socket.Disconnect(true);
    // The sends that call this keep the core alive until they return.
    closed();
    return result;
}

// The command is recorded after the send because a refused send has already run closed(), which
// put m_command back to ESC_Greeting. The result is kept in a local, so it can be returned even if
// the core is gone by then.
int CSmtpClientConnectionCore::send_command(ESmtpCommand command, const char* data, unsigned int length)
{
    int result = 0;
    guarded([&] {
        result = send(data, length);
        // A command that did not go out awaits no reply.
        if (result == 0)
        {
            m_command = command;
            await_reply(true);
        }
    });
    return result;
}

// Only text is checked, as head and tail are literals of this file. An empty address is allowed:
// Send_mail("") sends "MAIL from:<>", the null sender used for bounces.
int CSmtpClientConnectionCore::send_text_command(ESmtpCommand command, const char* head, const char* text,
                                                 const char* tail)
{
    if (CStringUtil::Has_line_break(text))
        return 22;
    std::string line = std::string(head) + (text ? text : "") + tail;
    return send_command(command, line.data(), static_cast<unsigned int>(line.size()));
}

int CSmtpClientConnectionCore::Send_ehlo(const char* domain)
{
    return send_text_command(ESC_Ehlo, "EHLO ", domain, "\r\n");
}

// First of three steps: a 334 calls for Send_username, the next 334 for Send_password, and 235
// ends the login. None of the three returns a result; a refused send shows as Connection_closed.
void CSmtpClientConnectionCore::Send_auth_login()
{
    send_command(ESC_Auth_login, "AUTH LOGIN\r\n", 12);
}

// A line break in the name is encoded with the rest, so it needs no check here. Null is taken as
// an empty name.
void CSmtpClientConnectionCore::Send_username(const char* user)
{
    CDynamicBufferBase<char> line = CBase64::Encode(user ? user : "", length_of(user));
    line.Set_sensitive();
    line.Append("\r\n", 2);
    send_command(ESC_Username, line.Get_data(), line.Get_length());
}

void CSmtpClientConnectionCore::Send_password(const char* password)
{
    CDynamicBufferBase<char> line = CBase64::Encode(password ? password : "", length_of(password));
    line.Set_sensitive();
    line.Append("\r\n", 2);
    send_command(ESC_Password, line.Get_data(), line.Get_length());
}

int CSmtpClientConnectionCore::Send_mail(const char* address)
{
    return send_text_command(ESC_Mail, "MAIL from:<", address, ">\r\n");
}

int CSmtpClientConnectionCore::Send_rcpt(const char* address)
{
    return send_text_command(ESC_Rcpt, "RCPT to:<", address, ">\r\n");
}

// Clears what an earlier mail left behind, so that the first byte of the new text counts as the
// start of a line. The text itself has to wait for the 354.
void CSmtpClientConnectionCore::Send_data()
{
    m_line_state = 0;
    m_body_tail = 0;
    send_command(ESC_Data, "DATA\r\n", 6);
}

void CSmtpClientConnectionCore::Send_data_body(const char* data, unsigned int length)
{
    guarded([&] { send_data_body(data, length); });
}

void CSmtpClientConnectionCore::send_data_body(const char* data, unsigned int length)
{
    // Nothing is awaited of a connection that has ended: no Data_body_sent would come.
    if (m_send_failed || m_closed_reported)
        return;
    // From here on a reply, such as an error sent in the middle of the text, is reported as
    // answering ESC_Data_body. Text parts start no reply timer; Send_data_body_over does.
    m_command = ESC_Data_body;
    m_data_body_pending = true;
    if (!data)
        return;
    if (length == 0)
        length = length_of(data);
    const char* end = data + length;
    // State 0 is the start of a line, 1 the inside of one. "a\r\n.b" goes out as "a\r\n", ".",
    // ".b", which doubles the dot. The state lasts from call to call, so a dot that opens the next
    // part is doubled too.
    while (data < end && !m_send_failed)
    {
        if (m_line_state == 0)
        {
            if (*data == '.')
                send(".", 1);
            m_line_state = 1;
            continue;
        }
        const char* line_feed = static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(end - data)));
        const char* piece_end = line_feed ? line_feed + 1 : end;
        send(data, static_cast<unsigned int>(piece_end - data));
        auto byte = [](char c) { return static_cast<unsigned int>(static_cast<unsigned char>(c)); };
        // A piece of one byte shifts the old tail along. After "b\r" the tail is 0x620D; a
        // following part "\n" makes it 0x0D0A, so a CR LF split over two calls is still
        // recognised. The cast to unsigned char keeps bytes from 0x80 up from spreading their
        // sign.
        m_body_tail = ((piece_end - data >= 2 ? byte(piece_end[-2]) : m_body_tail) << 8 | byte(piece_end[-1])) & 0xFFFF;
        data = piece_end;
        if (line_feed)
            m_line_state = 0;
    }
}

void CSmtpClientConnectionCore::Send_data_body_over()
{
    // Cleared first, so that the sending of the dot line is not reported as Data_body_sent.
    m_data_body_pending = false;
    m_line_state = 0;
    // A text that ends its last line already needs only the dot line: a second line
    // break would add an empty line to the mail.
    if (m_body_tail == ('\r' << 8 | '\n'))
        send_command(ESC_Data_body, ".\r\n", 3);
    else
        send_command(ESC_Data_body, "\r\n.\r\n", 5);
    m_body_tail = 0;
}

void CSmtpClientConnectionCore::Send_rset()
{
    send_command(ESC_Rset, "RSET\r\n", 6);
}

void CSmtpClientConnectionCore::Send_noop()
{
    send_command(ESC_Noop, "NOOP\r\n", 6);
}

void CSmtpClientConnectionCore::Send_quit()
{
    send_command(ESC_Quit, "QUIT\r\n", 6);
}

void CSmtpClientConnectionCore::Send_starttls()
{
    send_command(ESC_Starttls, "STARTTLS\r\n", 10);
}

// The reply is compared with 250 whatever the command is, so for one that succeeds with another
// code the caller has to judge the code itself. An empty argument adds no trailing space.
int CSmtpClientConnectionCore::Send_command(const char* command, const char* argument)
{
    if (CStringUtil::Has_line_break(command) || CStringUtil::Has_line_break(argument))
        return 22;
    std::string line = command ? command : "";
    if (argument && *argument)
        line.append(" ").append(argument);
    line += "\r\n";
    return send_command(ESC_Command, line.data(), static_cast<unsigned int>(line.size()));
}

int CSmtpClientConnectionCore::Start_tls(const char* host)
{
    if (!m_socket.Is_connected() || m_tls)
        return 126;
    if (host && *host)
        m_socket.GetCore()->Set_host(host);
    LOG_PRINTF(254, source_file, "CSmtpClientConnectionCore::Start_tls", "CSmtpClientConnection:starting TLS\r\n");
    // Whatever the server sent after its 220 came in the clear: it must not pass as an
    // answer given over TLS.
    clear_buffer();
    m_tls = CTlsConnection(this, m_socket);
    m_tls.Start_handshake();
    // The reply timer bounds the handshake as well; Connection_result stops it.
    await_reply(true);
    return 0;
}

void CSmtpClientConnectionCore::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    parse_replies(data, length);
}

void CSmtpClientConnectionCore::Data_received(CTlsConnection, const char* data, unsigned int length)
{
    parse_replies(data, length);
}

// Handles one line per round and removes it after its event, so the text given to Response points
// into the buffer and must be copied to be kept. The callback is tested again each round because
// an event may have cleared it.
void CSmtpClientConnectionCore::parse_replies(const char* data, unsigned int length)
{
    m_receive_buffer.Append(data, length);
    while (m_callback)
    {
        char* line = m_receive_buffer.Get_data();
        unsigned int buffered = m_receive_buffer.Get_length();
        char* line_feed = static_cast<char*>(memchr(line, '\n', buffered));
        if (!line_feed && buffered <= max_reply_line)
            return;
        unsigned int line_length = line_feed ? static_cast<unsigned int>(line_feed - line) : buffered;
        unsigned int consumed = line_feed ? line_length + 1 : buffered;
        if (line_length && line[line_length - 1] == '\r')
            --line_length;
        line[line_length] = 0;

        // "250-SIZE" gives code 250, more true and the text "SIZE"; a bare "250" gives more false
        // and an empty text. A line that does not start with a number gives 0 and ends the
        // connection.
        char code_text[4] = {};
        memcpy(code_text, line, line_length < 3 ? line_length : 3);
        unsigned short code = static_cast<unsigned short>(atoi(code_text));
        if (code == 0 || !line_feed || line_length > max_reply_line)
        {
            LOG_PRINTF(254, source_file, "CSmtpClientConnectionCore::parse_replies",
                       "CSmtpClientConnection:reply without a code, closing\r\n");
            m_socket.Disconnect(false);
            closed();
            return;
        }
        bool more = line_length > 3 && line[3] == '-';
        const char* text = line_length > 4 ? line + 4 : "";
        // Continuation lines neither stop nor restart the timer, so the reply time covers the
        // whole reply.
        if (!more)
            await_reply(false);
        // Copied because the callback may send the next command, which changes m_command.
        ESmtpCommand command = m_command;
        bool expected = code == expected_code(command);
        unsigned int generation = m_buffer_generation;
        if (raise([&](ISmtpClientCallback* c) { c->Response(handle(), code, text, more, command, expected); }))
            return;
        // A new connection or the switch to TLS emptied the buffer meanwhile, or the
        // connection ended.
        if (generation != m_buffer_generation || m_send_failed)
            return;
        // The count includes the line end: "250 OK\r\n" removes 8 bytes although the line itself
        // has 6.
        m_receive_buffer.Remove_front(consumed);
    }
}

// A refused send, the reply timer and the stream may all report the same end. The flag lets one
// Connection_closed through until the next successful Connect call clears it, and it is set before
// the event in case that leads back here.
void CSmtpClientConnectionCore::closed()
{
    m_command = ESC_Greeting;
    m_data_body_pending = false;
    await_reply(false);
    if (m_closed_reported)
        return;
    m_closed_reported = true;
    raise([&](ISmtpClientCallback* c) { c->Connection_closed(handle()); });
}

void CSmtpClientConnectionCore::ConnectionClosed(CNetSocket)
{
    closed();
}

void CSmtpClientConnectionCore::Connection_closed(CTlsConnection)
{
    closed();
}

void CSmtpClientConnectionCore::ConnectionResult(CNetSocket, int result)
{
    if (result == 0)
        await_reply(true);  // the greeting
    raise([&](ISmtpClientCallback* c) { c->Connection_result(handle(), result); });
}

// Whatever the handshake error was, the callback gets 13; the number itself goes to the log.
void CSmtpClientConnectionCore::Connection_result(CTlsConnection, int result)
{
    await_reply(false);
    if (result != 0)
        LOG_PRINTF(254, source_file, "CSmtpClientConnectionCore::Connection_result",
                   "CSmtpClientConnection:TLS handshake failed (%d)\r\n", result);
    raise([&](ISmtpClientCallback* c) { c->Connection_result(handle(), result == 0 ? 0 : 13); });
}

void CSmtpClientConnectionCore::Data_sent(CNetSocket)
{
    sent();
}

void CSmtpClientConnectionCore::Data_sent(CTlsConnection)
{
    sent();
}

// Sent commands arrive here too and are passed over. The flag is cleared before the event because
// the callback may hand over the next part, which sets it again.
void CSmtpClientConnectionCore::sent()
{
    if (!m_data_body_pending)
        return;
    m_data_body_pending = false;
    raise([&](ISmtpClientCallback* c) { c->Data_body_sent(handle()); });
}

void CSmtpClientConnectionCore::Time_out(CSimpleTimer*)
{
    LOG_PRINTF(254, source_file, "CSmtpClientConnectionCore::Time_out", "CSmtpClientConnection:no reply in time\r\n");
    // The callback is told before the close, while Get_command still names the command left
    // unanswered.
    Set_core_busy(true);
    if (m_callback)
        m_callback->Reply_timeout(handle());
    m_socket.Disconnect(true);
    // The socket need not report a close its owner made (over TLS it often does not).
    closed();
    Set_core_busy(false);
    Test_delete();
}
