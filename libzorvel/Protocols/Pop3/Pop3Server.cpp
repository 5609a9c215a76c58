#include "libzorvel/Protocols/Pop3/Pop3Server.h"

#include <cstdlib>
#include <cstring>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"

namespace
{
bool Has_line_break(const char* text)
{
    return text && strpbrk(text, "\r\n") != nullptr;
}
}  // namespace

CPop3ServerManager::CPop3ServerManager()
{
    m_commands[0] = {{"USER", EPC_User}, {"PASS", EPC_Pass}, {"QUIT", EPC_Quit}};
    m_commands[1] = {{"STAT", EPC_Stat}, {"LIST", EPC_List}, {"RETR", EPC_Retr}, {"DELE", EPC_Dele},
                     {"NOOP", EPC_Noop}, {"RSET", EPC_Rset}, {"QUIT", EPC_Quit}, {"TOP", EPC_Top},
                     {"UIDL", EPC_Uidl}};
}

EPop3Command CPop3ServerManager::Get_command_type(const char* word, unsigned state)
{
    if (state < 3)
    {
        auto found = m_commands[state].find(word);
        if (found != m_commands[state].end())
            return found->second;
    }
    LOG_PRINTF(254, "Protocols\\Pop3\\Pop3ServerManager", "CPop3ServerManager::Get_command_type",
               "unknown command %s on state %d", word, static_cast<int>(state));
    return EPC_None;
}

void CPop3Server::NewConnection(CNetSocket socket)
{
    CPop3ServerConnection connection(new CPop3ServerConnectionCore(socket, m_callback));
    if (m_callback)
        m_callback->New_connection(connection);
}

CPop3ServerConnectionCore::CPop3ServerConnectionCore(CNetSocket socket, IPop3ServerCallback* callback)
    : m_socket(socket), m_callback(callback)
{
    m_socket.Set_callback(this);
    m_socket.Set_receive_timeout(default_idle_timeout_ms);
    m_socket.Start_receive_timer();
}

CPop3ServerConnectionCore::~CPop3ServerConnectionCore()
{
    unschedule();
    m_socket.Set_callback(nullptr);
}

CPop3ServerConnection CPop3ServerConnectionCore::handle()
{
    return CPop3ServerConnection(this);
}

void CPop3ServerConnectionCore::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    CBusy busy(this);
    for (unsigned i = 0; i < length && data[i] != 0; ++i)
    {
        char c = data[i];
        if (c == ' ' || c == '\r' || c == '\t')
        {
            end_word();
            continue;
        }
        if (c == '\n')
        {
            end_word();
            if (m_queue.size() >= max_queued_commands)
            {
                line_error("too many commands");
                return;
            }
            bool waiting = !m_queue.empty();
            m_current.type = CPop3ServerManager::Instance().Get_command_type(m_current.command.c_str(), m_state);
            m_queue.push_back(std::move(m_current));
            m_current.Clear();
            if (!waiting)
                dispatch();
            // Nothing more is read once the connection is released or closing.
            if (If_should_delete() || m_disconnecting)
                return;
            continue;
        }
        if (m_current.Is_full())
        {
            line_error("too many arguments");
            return;
        }
        m_word += c;
        if (m_word.size() > max_word_length)
        {
            line_error("command or arguments too long");
            return;
        }
    }
}

void CPop3ServerConnectionCore::end_word()
{
    if (m_word.empty())
        return;
    m_current.Add_word(m_word.c_str());
    m_word.clear();
}

void CPop3ServerConnectionCore::line_error(const char* message)
{
    m_socket.Printf("%s %s\r\n", "-ERR", message);
    Finish_command(false);
    Disconnect(false);
    report_closed();
}

void CPop3ServerConnectionCore::ConnectionClosed(CNetSocket)
{
    CBusy busy(this);
    report_closed();
}

void CPop3ServerConnectionCore::report_closed()
{
    if (m_closed_reported)
        return;
    m_closed_reported = true;
    if (m_callback)
        m_callback->Connection_closed(handle());
}

void CPop3ServerConnectionCore::Data_sent(CNetSocket)
{
    CBusy busy(this);
    if (m_callback)
        m_callback->Data_sent(handle());
}

void CPop3ServerConnectionCore::Receive_timeout(CNetSocket)
{
    CBusy busy(this);
    // A message still going out is not idleness.
    if (Is_busy_writing())
        return;
    if (m_callback)
        m_callback->Receive_timeout(handle());
    if (m_socket.Is_connected() && !Is_busy_writing())
        Disconnect(false);
}

void CPop3ServerConnectionCore::Disconnect(bool now)
{
    if (!m_socket.Is_connected())
        return;
    m_disconnecting = true;
    m_socket.Disconnect(now);
}

void CPop3ServerConnectionCore::refuse(const char* message)
{
    m_front_handed = true;
    m_socket.Printf("%s %s\r\n", "-ERR", message);
    Finish_command(false);
}

void CPop3ServerConnectionCore::dispatch()
{
    if (m_queue.empty() || m_held)
        return;
    // The record is copied: the answer given inside the event removes it from the queue.
    SPop3Command front = m_queue.front();
    const char* first = front.first_argument.c_str();
    unsigned index = static_cast<unsigned>(atoi(first));
    switch (front.type)
    {
    case EPC_None:
        refuse("unknown command");
        return;
    case EPC_User:
    case EPC_Pass:
    case EPC_Retr:
    case EPC_Dele:
    case EPC_Top:
    {
        // TOP needs both arguments; RETR, DELE and TOP a message number.
        bool numbered = front.type != EPC_User && front.type != EPC_Pass;
        const std::string& needed = front.type == EPC_Top ? front.second_argument : front.first_argument;
        if (needed.empty())
        {
            refuse("missing argument");
            return;
        }
        if (numbered && index == 0)
        {
            refuse("invalid index");
            return;
        }
        break;
    }
    default:
        break;
    }
    if (!m_callback)
        return;  // waits for Rehandle_last_command
    m_front_handed = true;
    CPop3ServerConnection connection = handle();
    switch (front.type)
    {
    case EPC_User:
        m_callback->User(connection, first);
        break;
    case EPC_Pass:
        m_callback->Pass(connection, first);
        break;
    case EPC_Quit:
    {
        bool update = m_state == 1;
        if (update)
            m_state = 2;
        m_callback->Quit(connection, update);
        break;
    }
    case EPC_Stat:
        m_callback->Stat(connection);
        break;
    case EPC_List:
        m_callback->List(connection, index);
        break;
    case EPC_Retr:
        m_callback->Retr(connection, index);
        break;
    case EPC_Dele:
        m_callback->Dele(connection, index);
        break;
    case EPC_Noop:
        m_callback->Noop(connection);
        break;
    case EPC_Rset:
        m_callback->Rset(connection);
        break;
    case EPC_Top:
        m_callback->Top(connection, index, static_cast<unsigned>(atoi(front.second_argument.c_str())));
        break;
    case EPC_Uidl:
        m_callback->Uidl(connection, index);
        break;
    default:
        break;
    }
}

void CPop3ServerConnectionCore::Finish_command(bool ok)
{
    if (m_queue.empty())
        return;
    if (m_queue.front().type == EPC_Pass && ok)
        m_state = 1;
    m_queue.pop_front();
    m_front_handed = false;
    if (!m_queue.empty())
        schedule();
}

void CPop3ServerConnectionCore::schedule()
{
    m_owner.Check("CPop3ServerConnectionCore::schedule");
    if (m_update.Add(this))
        Set_core_busy(true);
}

void CPop3ServerConnectionCore::unschedule()
{
    if (m_update.Remove(this))
        Set_core_busy(false);
}

bool CPop3ServerConnectionCore::Update()
{
    CBusy busy(this);
    unschedule();
    if (!m_front_handed)
        dispatch();
    return true;
}

void CPop3ServerConnectionCore::Rehandle_last_command()
{
    CBusy busy(this);
    dispatch();
}

void CPop3ServerConnectionCore::Hold_commands(bool hold)
{
    m_held = hold;
    if (!hold && !m_queue.empty() && !m_front_handed)
        schedule();
}

int CPop3ServerConnectionCore::Send_response(bool ok, const char* text, bool finish)
{
    if (Has_line_break(text))
        return 22;
    int result = m_socket.Printf("%s %s\r\n", ok ? "+OK" : "-ERR", text ? text : "");
    if (finish)
        Finish_command(ok);
    return result;
}

int CPop3ServerConnectionCore::Send_stat_response(unsigned count, unsigned long long size)
{
    int result = m_socket.Printf("+OK %llu %llu\r\n", static_cast<unsigned long long>(count), size);
    Finish_command(true);
    return result;
}

int CPop3ServerConnectionCore::Send_index_list_response(unsigned index, unsigned long long size)
{
    int result = m_socket.Printf("+OK %u %llu\r\n", index, size);
    Finish_command(true);
    return result;
}

int CPop3ServerConnectionCore::Send_list_response_body(unsigned index, unsigned long long size)
{
    return m_socket.Printf("%u %llu\r\n", index, size);
}

int CPop3ServerConnectionCore::Send_response_body(const char* data, unsigned length)
{
    return m_socket.Send(data, length);
}

int CPop3ServerConnectionCore::Send_response_body_over()
{
    int result = m_socket.Send(".\r\n", 3);
    Finish_command(true);
    return result;
}

int CPop3ServerConnectionCore::Send_index_uidl_response(unsigned index, const char* uid)
{
    if (Has_line_break(uid))
        return 22;
    int result = m_socket.Printf("+OK %u %s\r\n", index, uid ? uid : "");
    Finish_command(true);
    return result;
}

int CPop3ServerConnectionCore::Send_uidl_response_body(unsigned index, const char* uid)
{
    if (Has_line_break(uid))
        return 22;
    return m_socket.Printf("%u %s\r\n", index, uid ? uid : "");
}

void CPop3ServerConnectionCore::Set_max_sending_lines(unsigned lines)
{
    m_line_limit = lines;
    m_limit_on = true;
}

void CPop3ServerConnectionCore::Reset_writer()
{
    m_position = 0;
    m_header_over = false;
    m_body_lines = 0;
    m_line_limit = 0;
    m_limit_on = false;
    m_line_end_withheld = false;
}

int CPop3ServerConnectionCore::Send_mail_body(const char* data, unsigned length)
{
    if (!data)
        return 0;
    if (length == 0)
        length = static_cast<unsigned>(strlen(data));
    if (m_header_over && limit_reached())
        return 132;
    // The bytes that go out, gathered for one send.
    std::string out;
    out.reserve(length + 64);
    const char* p = data;
    const char* end = data + length;
    int stopped = 0;
    // A line is over: the first empty one ends the header, the others count as body
    // lines; at the limit the line end is withheld and the writer stops.
    auto line_ended = [&](const char* line_end) {
        if (m_header_over)
            ++m_body_lines;
        else
            m_header_over = true;
        m_position = 0;
        if (limit_reached())
            stopped = 132;
        else
            out += line_end;
    };
    while (p < end && !stopped)
    {
        if (m_position == 0)  // line start
        {
            if (*p == '.')
            {
                out += '.';  // the stuffing dot; the line's own goes out with the line
                m_position = 1;
            }
            else if (*p == '\r')
            {
                ++p;
                m_position = m_header_over ? 3 : 2;
            }
            else if (*p == '\n')
            {
                ++p;
                line_ended("\n");
            }
            else
                m_position = 1;
        }
        else if (m_position == 1 && !m_header_over)  // inside a header line: CR is text
        {
            const char* feed = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* stop = feed ? feed + 1 : end;
            out.append(p, stop);
            p = stop;
            if (feed)
                m_position = 0;
        }
        else if (m_position == 1)  // inside a body line
        {
            const char* stop = p;
            while (stop < end && *stop != '\r' && *stop != '\n')
                ++stop;
            out.append(p, stop);
            p = stop;
            if (p == end)
                break;
            if (*p++ == '\r')
                m_position = 3;
            else
                line_ended("\n");
        }
        else if (*p == '\n')  // the LF after a withheld CR
        {
            ++p;
            line_ended("\r\n");
        }
        else  // a CR that ended nothing is text
        {
            out += '\r';
            m_position = 1;
        }
    }
    int result = out.empty() ? 0 : m_socket.Send(out.data(), static_cast<unsigned>(out.size()));
    if (stopped)
    {
        m_line_end_withheld = true;
        return stopped;
    }
    return result;
}

int CPop3ServerConnectionCore::Send_mail_body_over()
{
    // A message whose last line is complete gets no empty line added.
    bool complete = m_position == 0 && !m_line_end_withheld;
    Reset_writer();
    int result = complete ? m_socket.Send(".\r\n", 3) : m_socket.Send("\r\n.\r\n", 5);
    Finish_command(true);
    return result;
}
