/*
 * Runs the server side of SMTP for accepted sockets. Received bytes gather in a buffer, and
 * parse() consumes them by mode: command lines, mail text or login lines. Handlers answer through
 * reply() and leave the verdict on senders, recipients and passwords to the callback. Two flags
 * steer the flow: m_closing stops parsing and replies once the end has begun, and m_paused stops
 * reading while too many replies wait to be sent. An event may make the owner drop its handle or
 * close the connection, so code that goes on after one tests m_callback and m_closing again where
 * it depends on them.
 */
#include "libzorvel/Protocols/Smtp/SmtpServer.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "libzorvel/Utilities/Base64.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/StringUtil.h"

namespace
{
const char source_file[] = "Protocols\\Smtp\\SmtpServer";

// The address in a MAIL or RCPT argument: inside the angle brackets after the colon,
// else after the colon, else the whole argument; blanks at both ends removed.
std::string address_of(const std::string& argument)
{
    // "FROM:<a@b> SIZE=100" has its colon at 4, the opening bracket at 5 and the closing one at 9,
    // which gives "a@b". "FROM:<>" gives an empty address, the null sender of bounces.
    size_t colon = argument.find(':');
    size_t bracket = argument.find('<');
    size_t start = 0;
    if (bracket != std::string::npos && (colon == std::string::npos || bracket > colon))
        start = bracket + 1;
    else if (colon != std::string::npos)
        start = colon + 1;
    size_t end = argument.find('>', start);
    return CStringUtil::Trim(argument.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
}

// The SIZE= parameter of MAIL, 0 when there is none.
unsigned long long announced_size(const std::string& argument)
{
    // The blank in front keeps the match from starting inside another word, and 6 skips " SIZE=".
    // A missing or unreadable number gives 0 and passes the limit, so the text is also counted as
    // it arrives.
    const char* size = strcasestr(argument.c_str(), " SIZE=");
    return size ? strtoull(size + 6, nullptr, 10) : 0;
}

// explicit_bzero is used because a plain memset on a string about to be destroyed may be optimised
// away. The length stays; just the characters become zero. Each copy of a secret needs its own
// call.
void wipe(std::string& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
}
}

void CSmtpServer::NewConnection(CNetSocket socket)
{
    LOG_PRINTF(254, source_file, "CSmtpServer::NewConnection", "CSmtpServer:new connection\r\n");
    // This local handle lasts for the call. A callback that wants to serve the client has to keep
    // a copy; otherwise the last reference goes here and receiving stops.
    CSmtpServerConnection connection(new CSmtpServerConnectionCore(socket, m_callback, m_settings));
    connection.GetCore()->Start();
    if (m_callback)
        m_callback->New_connection(connection);
}

CSmtpServerConnectionCore::CSmtpServerConnectionCore(CNetSocket socket, ISmtpServerCallback* callback,
                                                     const SSmtpServerSettings& settings)
    : m_callback(callback), m_socket(socket), m_settings(settings)
{
    m_socket.Set_callback(this);
}

CSmtpServerConnectionCore::~CSmtpServerConnectionCore()
{
    m_socket.Set_callback(nullptr);
}

// A null callback is the sign that the owner has gone, possibly while a handler is still running;
// handlers and the parse loop look at it before going on.
void CSmtpServerConnectionCore::No_reference()
{
    m_callback = nullptr;
    m_socket.Stop_receiving();
}

CSmtpServerConnection CSmtpServerConnectionCore::handle()
{
    return CSmtpServerConnection(this);
}

void CSmtpServerConnectionCore::Start()
{
    // Set before the greeting so that the send time-out covers it too. An idle time-out of 0 or
    // less means none.
    m_socket.Set_send_timeout(m_settings.send_timeout_ms);
    reply(220, (m_settings.name + " ESMTP ready").c_str());
    if (m_settings.idle_timeout_ms > 0)
    {
        m_socket.Set_receive_timeout(m_settings.idle_timeout_ms);
        m_socket.Start_receive_timer();
    }
}

// With more set a hyphen follows the code: "250-AUTH LOGIN PLAIN" announces further lines, "250
// 8BITMIME" is the last. Once the connection is closing the call does nothing.
void CSmtpServerConnectionCore::reply(unsigned int code, const char* text, bool more)
{
    m_owner.Check("CSmtpServerConnectionCore::reply");
    if (m_closing)
        return;
    char head[16];
    snprintf(head, sizeof head, "%u%c", code, more ? '-' : ' ');
    std::string line = std::string(head) + text + "\r\n";
    if (m_socket.Send(line.data(), static_cast<unsigned int>(line.size())) == 0)
        return;
    // A reply left out would put the client out of step with the dialogue. The parse
    // stops here; the close is reported once it has returned.
    LOG_PRINTF(254, source_file, "CSmtpServerConnectionCore::reply", "CSmtpServer:reply refused, closing\r\n");
    m_closing = true;
    m_socket.Disconnect(true);
}

void CSmtpServerConnectionCore::close_with(unsigned int code, const char* text)
{
    // The reply has to come before m_closing is set, since reply() sends nothing afterwards.
    reply(code, text);
    m_closing = true;
    m_socket.Disconnect(false);
    closed();
}

// Reached from several paths for one end, such as close_with and then the event that was being
// handled; m_closed_reported lets the owner hear of it once.
void CSmtpServerConnectionCore::closed()
{
    m_closing = true;
    if (m_closed_reported)
        return;
    m_closed_reported = true;
    if (m_callback)
        m_callback->Connection_closed(handle());
}

void CSmtpServerConnectionCore::ConnectionClosed(CNetSocket)
{
    Set_core_busy(true);
    closed();
    Set_core_busy(false);
    Test_delete();
}

void CSmtpServerConnectionCore::Receive_timeout(CNetSocket)
{
    if (m_closing)
        return;
    // The owner may drop its last handle in Connection_closed, so the core is held until
    // close_with has returned.
    Set_core_busy(true);
    LOG_PRINTF(254, source_file, "CSmtpServerConnectionCore::Receive_timeout", "CSmtpServer:idle client, closing\r\n");
    close_with(421, "4.4.2 Idle for too long, closing");
    Set_core_busy(false);
    Test_delete();
}

void CSmtpServerConnectionCore::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    if (m_closing)
        return;
    // Bytes are stored even while paused: they may have been on their way when receiving stopped,
    // and Data_sent parses them later in their order.
    m_receive_buffer.Append(data, length);
    if (m_paused)
        return;
    Set_core_busy(true);
    parse();
    // Reports a close that reply() began without telling the owner. After close_with, which has
    // reported already, the call has no effect.
    if (m_closing)
        closed();
    Set_core_busy(false);
    Test_delete();
}

void CSmtpServerConnectionCore::Data_sent(CNetSocket)
{
    if (!m_paused || m_closing || m_socket.Get_write_cache_length() > reply_high_water)
        return;
    Set_core_busy(true);
    m_paused = false;
    // What is already buffered comes before anything still in the socket. Parsing it may fill the
    // write cache and pause again, so receiving restarts only if that did not happen and the owner
    // is still there.
    parse();
    if (m_closing)
        closed();
    else if (!m_paused && m_callback)
        m_socket.Start_receiving();
    Set_core_busy(false);
    Test_delete();
}

// Input that a command switched to another mode is read on at once in that mode: bytes
// that came with DATA must not wait for the client's next packet. A client that sends
// commands faster than it reads their replies is read no further while they wait: what
// it sent stays in the socket, not in replies here.
void CSmtpServerConnectionCore::parse()
{
    // "DATA\r\nHi\r\n.\r\n" in one packet takes three rounds: the command switches to data_mode,
    // "Hi\r\n" goes to the owner as text, and the dot line switches back to command_mode. A step
    // without progress needs more bytes or has closed the connection.
    while (m_callback && !m_closing && m_receive_buffer.Get_length())
    {
        if (m_socket.Get_write_cache_length() > reply_high_water)
        {
            m_paused = true;
            m_socket.Stop_receiving();
            return;
        }
        bool progressed = false;
        switch (m_mode)
        {
        case command_mode: progressed = parse_command(); break;
        case data_mode: progressed = parse_data(); break;
        case login_mode:
        case plain_mode: progressed = parse_login_line(); break;
        }
        if (!progressed)
            break;
    }
}

// False means that the line is incomplete or that the connection was closed; in both cases the
// caller has to stop. The LF is removed, but a CR before it stays in the line and counts towards
// max_line.
bool CSmtpServerConnectionCore::take_line(std::string& line)
{
    const char* data = m_receive_buffer.Get_data();
    unsigned int length = m_receive_buffer.Get_length();
    const char* line_feed = static_cast<const char*>(memchr(data, '\n', length));
    unsigned int line_length = line_feed ? static_cast<unsigned int>(line_feed - data) : length;
    // Tested before looking at the LF, so a client that sends no line end is cut off at the limit
    // instead of filling the buffer.
    if (line_length > m_settings.max_line)
    {
        close_with(500, "5.5.2 Line too long");
        return false;
    }
    if (!line_feed)
        return false;
    line.assign(data, line_length);
    m_receive_buffer.Remove_front(line_length + 1);
    return true;
}

bool CSmtpServerConnectionCore::parse_command()
{
    std::string line;
    if (!take_line(line))
        return false;
    // Has to come before the trimming, which works on a C string and would cut the line at the
    // NUL. True is returned for refused and empty lines too, because their input has been used up.
    if (line.find('\0') != std::string::npos)
    {
        reply(500, "5.5.2 Syntax error");
        return true;
    }
    line = CStringUtil::Trim(line.c_str());
    if (line.empty())
        return true;
    // Split at the first space: "MAIL FROM:<a@b>" gives the word "MAIL" and the argument
    // "FROM:<a@b>".
    size_t space = line.find(' ');
    std::string word = CStringUtil::Upper_copy(line.c_str(), static_cast<unsigned>(space == std::string::npos ? 0 : space));
    std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    command(word, argument);
    return true;
}

// Greeting and login are left alone, so a client can send several mails after one AUTH.
void CSmtpServerConnectionCore::reset_transaction()
{
    m_in_transaction = false;
    m_recipients = 0;
}

void CSmtpServerConnectionCore::command(const std::string& word, const std::string& argument)
{
    using FHandler = void (CSmtpServerConnectionCore::*)(const std::string& word, const std::string& argument);
    static const std::pair<const char*, FHandler> commands[] = {
        {"EHLO", &CSmtpServerConnectionCore::hello_command}, {"HELO", &CSmtpServerConnectionCore::hello_command},
        {"MAIL", &CSmtpServerConnectionCore::mail_command},  {"RCPT", &CSmtpServerConnectionCore::rcpt_command},
        {"DATA", &CSmtpServerConnectionCore::data_command},  {"AUTH", &CSmtpServerConnectionCore::auth_command},
        {"RSET", &CSmtpServerConnectionCore::rset_command},  {"QUIT", &CSmtpServerConnectionCore::quit_command},
    };
    // The words were put in upper case before, so an exact comparison matches any spelling the
    // client used. NOOP is answered in other_command.
    for (const auto& [name, handler] : commands)
        if (word == name)
            return (this->*handler)(word, argument);
    other_command(word);
}

void CSmtpServerConnectionCore::hello_command(const std::string& word, const std::string& argument)
{
    if (CStringUtil::Trim(argument.c_str()).empty())
        reply(501, ("5.5.4 Syntax: " + word + " hostname").c_str());
    else
    {
        // A repeated hello drops an open transaction, as RSET does, but keeps the login.
        reset_transaction();
        m_greeted = true;
        if (word == "HELO")
            reply(250, m_settings.name.c_str());
        else
        {
            reply(250, m_settings.name.c_str(), true);
            reply(250, "AUTH LOGIN PLAIN", true);
            reply(250, ("SIZE " + std::to_string(m_settings.max_message_size)).c_str(), true);
            reply(250, "8BITMIME");
        }
    }
    // The owner hears of hellos through this event as well, even when the host name was empty and
    // 501 was sent.
    m_callback->Unrecognized_command(handle(), word);
}

// The owner is asked last, once the order of commands and the announced size have passed. No login
// is demanded here; RCPT does that.
void CSmtpServerConnectionCore::mail_command(const std::string&, const std::string& argument)
{
    if (!m_greeted)
        reply(503, "5.5.1 Send EHLO or HELO first");
    else if (m_in_transaction)
        reply(503, "5.5.1 Nested MAIL command");
    else if (announced_size(argument) > m_settings.max_message_size)
        reply(552, "5.3.4 Message size exceeds fixed limit");
    else if (!m_callback->Mail(handle(), address_of(argument).c_str()))
    {
        // Mail() may have closed the connection or given up the handle, in which case no answer is
        // due.
        if (m_callback && !m_closing)
            reply(550, "5.7.1 Sender refused");
    }
    else if (m_callback && !m_closing)
    {
        m_in_transaction = true;
        m_recipients = 0;
        reply(250, "2.1.0 OK");
    }
}

// Just the accepted recipients are counted, so DATA is refused until at least one RCPT has
// succeeded.
void CSmtpServerConnectionCore::rcpt_command(const std::string&, const std::string& argument)
{
    if (!m_in_transaction)
        reply(503, "5.5.1 Need MAIL before RCPT");
    else if (!m_authenticated && !m_settings.accept_without_login)
        reply(530, "5.7.0 Authentication required");
    else if (!m_callback->Rcpt(handle(), address_of(argument).c_str()))
    {
        if (m_callback && !m_closing)
            reply(550, "5.7.1 Recipient refused");
    }
    else if (m_callback && !m_closing)
    {
        ++m_recipients;
        reply(250, "2.1.5 OK");
    }
}

void CSmtpServerConnectionCore::data_command(const std::string&, const std::string&)
{
    if (!m_in_transaction || m_recipients == 0)
        reply(503, "5.5.1 Need RCPT before DATA");
    else
    {
        // The mode changes before the reply and the event, so whatever follows the command is read
        // as text. Starting at a line start lets a first line with a single dot end an empty mail.
        m_mode = data_mode;
        m_at_line_start = true;
        m_message_size = 0;
        reply(354, "End data with <CR><LF>.<CR><LF>");
        m_callback->Data(handle());
    }
}

void CSmtpServerConnectionCore::rset_command(const std::string&, const std::string&)
{
    reset_transaction();
    reply(250, "2.0.0 OK");
    m_callback->Rset(handle());
}

void CSmtpServerConnectionCore::quit_command(const std::string&, const std::string&)
{
    reply(221, "2.0.0 Bye");
    m_callback->Quit(handle());
    // Clients wait for the close after 221.
    if (!m_closing)
    {
        m_closing = true;
        m_socket.Disconnect(false);
        closed();
    }
}

void CSmtpServerConnectionCore::other_command(const std::string& word)
{
    if (word == "NOOP")
        reply(250, "2.0.0 OK");
    else
        reply(502, "5.5.2 Command not recognized");
    // NOOP reaches the owner through this event too, although it was answered with 250.
    m_callback->Unrecognized_command(handle(), word);
}

// A login is taken once per connection, after the greeting and outside a mail transaction. Both
// mechanisms may carry their first response on the command line, which saves one exchange.
void CSmtpServerConnectionCore::auth_command(const std::string&, const std::string& argument)
{
    if (!m_greeted)
        return reply(503, "5.5.1 Send EHLO or HELO first");
    if (m_authenticated)
        return reply(503, "5.5.1 Already authenticated");
    if (m_in_transaction)
        return reply(503, "5.5.1 AUTH not allowed during a mail transaction");
    size_t space = argument.find(' ');
    std::string mechanism = CStringUtil::Upper_copy(argument.c_str(), static_cast<unsigned>(space == std::string::npos ? 0 : space));
    std::string initial = space == std::string::npos ? std::string() : CStringUtil::Trim(argument.c_str() + space + 1);
    if (mechanism != "LOGIN" && mechanism != "PLAIN")
        return reply(504, "5.5.4 Unrecognized authentication type");
    m_callback->Auth(handle());
    // The owner may have ended the connection in Auth(); the mode must not change and no prompt
    // may follow then.
    if (!m_callback || m_closing)
        return;
    if (mechanism == "PLAIN")
    {
        if (initial.empty())
        {
            m_mode = plain_mode;
            reply(334, "");
        }
        else
            plain_response(initial.c_str());
        return;
    }
    m_mode = login_mode;
    // Tells parse_login_line that the next line holds the name and not yet the password.
    m_login_user_read = false;
    if (initial.empty())
        return reply(334, "VXNlcm5hbWU6");  // "Username:"
    CDynamicBufferBase<char> user = CBase64::Decode(initial.c_str(), static_cast<unsigned int>(initial.size()));
    if (user.Get_length() == 0)
        return close_with(501, "error");
    // The name came with the command, so the first prompt is skipped and the password is asked for
    // at once.
    login_user(std::string(user.Get_data(), user.Get_length()));
}

// The name is passed on without a verdict: the password prompt is already out when the owner hears
// it, and Password() decides later.
void CSmtpServerConnectionCore::login_user(const std::string& user)
{
    m_login_user_read = true;
    reply(334, "UGFzc3dvcmQ6");  // "Password:"
    m_callback->Username(handle(), user.c_str());
}

// The password is taken by value so that this copy can be wiped here once the owner has judged it;
// callers wipe their own. After a refusal the client may send AUTH again.
void CSmtpServerConnectionCore::login_password(std::string password)
{
    bool accepted = m_callback->Password(handle(), password.c_str());
    wipe(password);
    m_authenticated = accepted;
    if (accepted)
        reply(235, "2.7.0 Authentication successful");
    else
        reply(535, "5.7.8 Authentication credentials invalid");
}

// authzid NUL authcid NUL password (RFC 4616).
void CSmtpServerConnectionCore::plain_response(const char* text)
{
    // Set first, so that whatever the outcome the next line is read as a command.
    m_mode = command_mode;
    CDynamicBufferBase<char> decoded = CBase64::Decode(text, 0);
    decoded.Set_sensitive();
    std::string response(decoded.Get_data(), decoded.Get_length());
    // For NUL "bob" NUL "pw" first is 0 and second is 4: the name is the 3 characters from 1 and
    // the password starts at 5. Anything before the first NUL is ignored.
    size_t first = response.find('\0');
    size_t second = first == std::string::npos ? std::string::npos : response.find('\0', first + 1);
    if (second == std::string::npos)
    {
        wipe(response);
        return reply(501, "5.5.2 Cannot decode response");
    }
    m_callback->Username(handle(), response.substr(first + 1, second - first - 1).c_str());
    if (m_callback && !m_closing)
        login_password(response.substr(second + 1));
    wipe(response);
}

// Serves both login modes. In login_mode it runs once for the name and once for the password, told
// apart by m_login_user_read; in plain_mode the single line holds both.
bool CSmtpServerConnectionCore::parse_login_line()
{
    std::string line;
    if (!take_line(line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Compared before decoding, because the asterisk is not Base64 and is how a client gives up a
    // login.
    if (line == "*")
    {
        m_mode = command_mode;
        reply(501, "5.0.0 Authentication cancelled");
        return true;
    }
    if (m_mode == plain_mode)
    {
        plain_response(line.c_str());
        wipe(line);
        return true;
    }
    CDynamicBufferBase<char> decoded = CBase64::Decode(line.c_str(), static_cast<unsigned int>(line.size()));
    decoded.Set_sensitive();
    wipe(line);
    // An empty name or password also decodes to nothing and ends the connection here. False makes
    // parse() stop.
    if (decoded.Get_length() == 0)
    {
        close_with(501, "error");
        return false;
    }
    std::string text(decoded.Get_data(), decoded.Get_length());
    if (!m_login_user_read)
        login_user(text);
    else
    {
        // The login is over whether the password is accepted or not, so the mode goes back before
        // the owner is asked.
        m_mode = command_mode;
        login_password(text);
    }
    wipe(text);
    return true;
}

// A text of exactly the maximum size is still accepted. For a longer one the owner gets Rset
// instead of Data_over, so it has to discard the parts received so far.
void CSmtpServerConnectionCore::end_of_data()
{
    m_mode = command_mode;
    bool too_long = m_message_size > m_settings.max_message_size;
    reset_transaction();
    if (too_long)
    {
        reply(552, "5.3.4 Message size exceeds fixed limit");
        m_callback->Rset(handle());
    }
    else
    {
        reply(250, "2.0.0 OK: queued");
        m_callback->Data_over(handle());
    }
}

// Mail text up to the line holding a single dot: a line starts after CR LF only (a bare
// LF followed by a dot does not end the text); a dot that starts a line is dropped
// (transparency, RFC 5321 4.5.2). The CR LF before the dot line ends the text's last
// line and is part of it.
bool CSmtpServerConnectionCore::parse_data()
{
    const char* data = m_receive_buffer.Get_data();
    unsigned int length = m_receive_buffer.Get_length();
    if (m_at_line_start)
    {
        if (data[0] == '.')
        {
            // A dot alone, or a dot and CR, can still become the end line, so it waits for more
            // bytes. This also makes sure that data[2] exists when it is read below.
            if (length < 2 || (data[1] == '\r' && length < 3))
                return false;
            bool end = data[1] == '\r' && data[2] == '\n';
            m_receive_buffer.Remove_front(end ? 3 : 1);
            // After a dropped dot the rest is no longer a line start. Of "..\r\n" the first dot
            // goes and ".\r\n" is text; treated as a new line, that rest would end the mail.
            m_at_line_start = end;
            if (end)
                end_of_data();
            return true;
        }
        m_at_line_start = false;
    }
    // Without a CR LF everything is taken except a final CR, whose LF may come next: "ab\r" gives
    // "ab" and keeps the CR. If the CR is all there is, the piece is empty and more input is
    // needed.
    const char* line_end = static_cast<const char*>(memmem(data, length, "\r\n", 2));
    unsigned int piece = line_end ? static_cast<unsigned int>(line_end + 2 - data)
                                  : length - (data[length - 1] == '\r' ? 1 : 0);
    if (piece == 0)
        return false;
    // Counting goes on past the limit while the text is no longer passed on. With a limit of 10,
    // pieces of 6 and 6 bytes give 12: the second is dropped, and so is the rest. Reading
    // continues to the dot line to stay in step with the client.
    m_message_size += piece;
    if (m_message_size <= m_settings.max_message_size)
        m_callback->Data_body(handle(), data, piece);
    // Removed after the event because data points into this buffer.
    m_receive_buffer.Remove_front(piece);
    m_at_line_start = line_end != nullptr;
    return true;
}
