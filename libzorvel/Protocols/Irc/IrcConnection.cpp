/*
 * Cuts the byte stream of an IRC server into lines, parses each into a message and calls the
 * matching callback event; in the other direction it checks and builds command lines. DataReceived
 * drives the receiving side: it buffers bytes, parses whole lines, answers PING through
 * Send_message and then dispatches. Connect has to come first, because it records the owning
 * thread that Send_message checks. The flag m_closed_reported, reset by a successful Connect,
 * keeps one connection's close from being reported twice.
 */
#include "libzorvel/Protocols/Irc/IrcConnection.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "libzorvel/Utilities/LogManager.h"

namespace
{
const char source_file[] = "Protocols\\Irc\\IrcConnection";

const char* skip_blanks(const char* p)
{
    while (*p == ' ')
        ++p;
    return p;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
}

// Reads from left to right: an optional ":prefix", a command word or numeric, then the parameters.
// ":srv 311 me nick user host * :Real Name" gives prefix "srv", code 311 and six parameters, the
// last being "Real Name".
CIrcMessage CIrcMessage::Parse(const char* line)
{
    const char* p = skip_blanks(line);
    std::string prefix;
    if (*p == ':')
    {
        const char* end = strchr(p + 1, ' ');
        prefix.assign(p + 1, end ? end : p + 1 + strlen(p + 1));
        // A prefix needs text and a blank after it, so ":srv" alone gives no message.
        if (prefix.empty() || !end)
            return CIrcMessage();
        p = skip_blanks(end);
    }
    if (!*p)
        return CIrcMessage();
    CIrcMessage message(new CIrcMessageCore);
    CIrcMessageCore& core = *message.GetCore();
    core.prefix = std::move(prefix);
    // The tests stop at the first mismatch, so a short line is not read past its NUL. Without the
    // blank after it, "311" is taken as a command word and the code stays 0.
    if (is_digit(p[0]) && is_digit(p[1]) && is_digit(p[2]) && p[3] == ' ')
    {
        core.code = static_cast<unsigned short>((p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0'));
        p += 4;
    }
    else
    {
        const char* end = strchr(p, ' ');
        core.command.assign(p, end ? end : p + strlen(p));
        // Upper case lets later comparisons such as "PING" match any spelling. The cast is needed
        // because toupper is undefined for negative char values.
        for (char& c : core.command)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        p = end ? end + 1 : p + strlen(p);
    }
    for (;;)
    {
        p = skip_blanks(p);
        if (!*p)
            break;
        // The colon makes the rest of the line one parameter, blanks included. If nothing follows
        // it, no parameter is added, and dispatch then passes empty text for that index.
        if (*p == ':')
        {
            if (p[1])
                core.params.emplace_back(p + 1);
            break;
        }
        const char* end = strchr(p, ' ');
        core.params.emplace_back(p, end ? end : p + strlen(p));
        if (!end)
            break;
        p = end + 1;
    }
    return message;
}

CIrcConnectionCore::CIrcConnectionCore(IIrcConnectionCallback* callback) : m_socket(this), m_callback(callback) {}

CIrcConnectionCore::~CIrcConnectionCore()
{
    // The socket was given this core as its callback; clearing that keeps it from calling into a
    // destroyed object.
    m_socket.Set_callback(nullptr);
}

CIrcConnection CIrcConnectionCore::handle()
{
    return CIrcConnection(this);
}

int CIrcConnectionCore::Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
{
    m_owner.Take();
    int result = m_socket.Connect(host, port, async, timeout_ms);
    if (result == 0)
    {
        // Bytes left from an earlier connection would otherwise be joined to the first line of
        // this one.
        m_receive_buffer.Clear();
        m_closed_reported = false;
        // An async connect has only begun here; ConnectionResult starts the timer once it
        // succeeds.
        if (!async)
            start_receive_timer();
    }
    return result;
}

void CIrcConnectionCore::start_receive_timer()
{
    if (m_receive_timeout <= 0)
        return;
    m_socket.Set_receive_timeout(m_receive_timeout);
    m_socket.Start_receive_timer();
}

void CIrcConnectionCore::ConnectionResult(CNetSocket, int result)
{
    if (result == 0)
        start_receive_timer();
    if (!m_callback)
        return;
    // While the core is busy, a callback that drops the last handle does not destroy it under the
    // running method. Test_delete may do so afterwards, so no member may be used after it.
    Set_core_busy(true);
    m_callback->Connection_result(handle(), result);
    Set_core_busy(false);
    Test_delete();
}

void CIrcConnectionCore::ConnectionClosed(CNetSocket)
{
    m_receive_buffer.Clear();
    if (m_closed_reported || !m_callback)
        return;
    // Set before the callback runs, so a close that the callback itself causes is not reported
    // again.
    m_closed_reported = true;
    Set_core_busy(true);
    m_callback->Connection_closed(handle());
    Set_core_busy(false);
    Test_delete();
}

// Ends the connection from this side: the socket reports no close of its own then.
void CIrcConnectionCore::close_now()
{
    m_receive_buffer.Clear();
    m_socket.Disconnect(true);
    ConnectionClosed(m_socket);
}

void CIrcConnectionCore::Receive_timeout(CNetSocket)
{
    LOG_PRINTF(254, source_file, "CIrcConnectionCore::Receive_timeout", "CIrcConnection:server silent, closing\r\n");
    m_socket.Disconnect(true);
}

int CIrcConnectionCore::Send_message(const char* command, const std::vector<std::string>& params)
{
    m_owner.Check("CIrcConnectionCore::Send_message");
    if (!command || !*command)
        return 22;
    for (const char* c = command; *c; ++c)
        if (!isalnum(static_cast<unsigned char>(*c)))
            return 22;
    std::string line = command;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const std::string& param = params[i];
        // The explicit length 3 puts NUL into the searched set. A CR or LF let through would end
        // the line early and make the remainder a separate command.
        if (param.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return 22;
        bool plain = !param.empty() && param[0] != ':' && param.find(' ') == std::string::npos;
        // Only the last parameter may take the ':' form, since that mark claims the rest of the
        // line. PRIVMSG with "#c" and "hi all" becomes "PRIVMSG #c :hi all".
        if (i + 1 < params.size())
        {
            if (!plain)
                return 22;
            line += " " + param;
        }
        else
            line += (plain ? " " : " :") + param;
    }
    line += "\r\n";
    // The bound includes CR LF, leaving 510 bytes for the command and its parameters.
    if (line.size() > 512)
        return 22;
    // Refused, the line is lost and the server reads nothing: the connection is useless.
    int error = m_socket.Send(line.data(), static_cast<unsigned int>(line.size()));
    if (error != 0 && m_socket.Is_connected())
    {
        LOG_PRINTF(254, source_file, "CIrcConnectionCore::Send_message", "CIrcConnection:send refused (%d), closing\r\n",
                   error);
        close_now();
    }
    return error;
}

// Lines are cut at LF (a CR before it dropped); the core stays alive while the events of
// a chunk run, and a callback that drops the last handle ends the chunk there.
void CIrcConnectionCore::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    m_receive_buffer.Append(data, length);
    Set_core_busy(true);
    while (m_receive_buffer.Get_length())
    {
        // Fetched anew each round, because removing a line or closing the connection changes the
        // buffer.
        char* buffered = m_receive_buffer.Get_data();
        unsigned int size = m_receive_buffer.Get_length();
        char* line_feed = static_cast<char*>(memchr(buffered, '\n', size));
        // Without an LF the whole buffer counts as the line, so the bound also stops a line that
        // never ends.
        unsigned int line_length = line_feed ? static_cast<unsigned int>(line_feed - buffered) : size;
        if (line_length > max_line)
        {
            LOG_PRINTF(254, source_file, "CIrcConnectionCore::DataReceived", "CIrcConnection:line too long, closing\r\n");
            close_now();
            break;
        }
        if (!line_feed)
            break;
        // NULs written over the line end let Parse read the line in place as a C string.
        if (line_length && buffered[line_length - 1] == '\r')
            buffered[line_length - 1] = 0;
        *line_feed = 0;
        CIrcMessage message = CIrcMessage::Parse(buffered);
        // The message holds its own copies, so the line can go before any send or callback; a
        // refused send clears the buffer. The extra 1 is the LF.
        m_receive_buffer.Remove_front(line_length + 1);
        // "PING :abc" is answered with "PONG abc". A failure that leaves the socket connected does
        // not end the loop, and the message is still dispatched.
        if (message && message.Get_code() == 0 && message.Get_command() == "PING" &&
            Send_message("PONG", {message.Get_param(0) ? message.Get_param(0) : ""}) != 0 && !m_socket.Is_connected())
            break;  // the PONG was refused and the connection ended
        if (message && m_callback)
            dispatch(message);
        if (If_should_delete())
            break;
    }
    Set_core_busy(false);
    Test_delete();
}

// Numerics are chosen by code; code 0 leaves the switch and is matched by command word. What
// neither part knows goes to Message.
void CIrcConnectionCore::dispatch(const CIrcMessage& message)
{
    // A parameter the line lacks is empty text.
    auto param = [&](unsigned int index) {
        const char* value = message.Get_param(index);
        return value ? value : "";
    };
    const char* prefix = message.Get_prefix().c_str();
    const std::string& command = message.Get_command();
    switch (message.Get_code())
    {
    case 311:
        // Index 4 is passed over: in "311 me nick user host * :Real Name" it is the "*", and the
        // real name is at 5.
        m_callback->Whois_user(handle(), param(0), param(1), param(2), param(3), param(5), prefix);
        return;
    case 364:
    {
        // This parameter holds the hop count and the server's text together: "2 Some server" gives
        // 2, where atoi stops at the blank, and "Some server". Without a blank the text is empty.
        std::string hops_and_info = param(3);
        size_t blank = hops_and_info.find(' ');
        unsigned short hop_count = static_cast<unsigned short>(atoi(hops_and_info.c_str()));
        std::string info = blank == std::string::npos ? std::string() : hops_and_info.substr(blank + 1);
        m_callback->Links(handle(), param(0), param(1), param(2), hop_count, info.c_str(), prefix);
        return;
    }
    case 365: m_callback->End_of_links(handle(), param(0), param(1), prefix); return;
    case 401: m_callback->No_such_nick(handle(), param(0), param(1), prefix); return;
    case 0: break;
    default: m_callback->Message(handle(), message); return;
    }
    if (command == "PING")
        m_callback->Ping(handle(), param(0), param(1));
    else if (command == "PRIVMSG")
        m_callback->Privmsg(handle(), param(0), param(1), prefix);
    else if (command == "QUIT")
        m_callback->Quit_message(handle(), prefix, param(0));
    else if (command == "KILL")
        m_callback->Kill_message(handle(), prefix, param(0), param(1));
    else if (command == "SQUIT")
        m_callback->Squit_message(handle(), prefix, param(0), param(1));
    else
        m_callback->Message(handle(), message);
}
