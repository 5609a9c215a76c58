/*
 * Splits a POP3 client's bytes into command lines, queues them and gives them one by one to a
 * callback, whose answers go back through one ordered send path. DataReceived fills m_queue,
 * dispatch checks and hands over the front command, and Finish_command removes it and lets the
 * looper bring up the next through Update. Answers pass through send, which divides them between
 * the socket and m_backlog; Data_sent drains the rest and wakes the queue. Message text first runs
 * through write_mail_body, a state machine whose fields last across calls until Reset_writer
 * clears them.
 */
#include "libzorvel/Protocols/Pop3/Pop3Server.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "platform/base/CrtErrno.h"

namespace
{
const char source_file[] = "Protocols\\Pop3\\Pop3Server";
// The writer hands its output to the connection in pieces of about this size.
constexpr size_t writer_piece = 64u << 10;

// A null text has no break; the senders below write it as an empty string.
bool Has_line_break(const char* text)
{
    return text && strpbrk(text, "\r\n") != nullptr;
}

// A number argument read as atoi reads it (leading digits, an optional sign; 0 when it
// holds none), except that a value outside 32 bits is refused (false) instead of wrapped.
bool Read_number(const std::string& text, unsigned* value)
{
    const char* p = text.c_str();
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // The range test after each digit also keeps the 64-bit sum from overflowing on a long run of
    // digits. "4294967295" passes and one more is refused; "12x" gives 12, "-0" gives 0 and "-1"
    // is refused.
    unsigned long long number = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        number = number * 10 + static_cast<unsigned>(*p - '0');
        if (number > UINT_MAX)
            return false;
    }
    if (negative && number != 0)
        return false;
    *value = static_cast<unsigned>(number);
    return true;
}
}  // namespace

CPop3ServerManager::CPop3ServerManager()
{
    // Indexed by m_state. The third map stays empty, so in state 2 no word is known.
    m_commands[0] = {{"USER", EPC_User}, {"PASS", EPC_Pass}, {"QUIT", EPC_Quit}};
    m_commands[1] = {{"STAT", EPC_Stat}, {"LIST", EPC_List}, {"RETR", EPC_Retr}, {"DELE", EPC_Dele},
                     {"NOOP", EPC_Noop}, {"RSET", EPC_Rset}, {"QUIT", EPC_Quit}, {"TOP", EPC_Top},
                     {"UIDL", EPC_Uidl}};
}

// The lookup is case-sensitive and relies on the upper case Add_word gives the command word. An
// empty line arrives as an empty word and ends as EPC_None like an unknown one.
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
    // Replaces the default the constructor set, before the callback can send anything.
    connection.Set_send_timeout(m_send_timeout);
    if (m_callback)
        m_callback->New_connection(connection);
}

CPop3ServerConnectionCore::CPop3ServerConnectionCore(CNetSocket socket, IPop3ServerCallback* callback)
    : m_socket(socket), m_callback(callback)
{
    m_socket.Set_callback(this);
    m_socket.Set_receive_timeout(default_idle_timeout_ms);
    m_socket.Set_send_timeout(default_send_timeout_ms);
    // The idle timer runs from here, so a client that connects and stays silent is timed too.
    m_socket.Start_receive_timer();
}

CPop3ServerConnectionCore::~CPop3ServerConnectionCore()
{
    // The looper slot and the socket both hold a pointer to this object, so both are cleared
    // before it goes.
    unschedule();
    m_socket.Set_callback(nullptr);
}

CPop3ServerConnection CPop3ServerConnectionCore::handle()
{
    return CPop3ServerConnection(this);
}

void CPop3ServerConnectionCore::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    // Keeps the core alive while callbacks run, since one may drop the last handle. m_word and
    // m_current outlast the call, so a line may arrive in several chunks.
    CBusy busy(this);
    for (unsigned i = 0; i < length; ++i)
    {
        char c = data[i];
        if (c == 0)
        {
            // No command word or argument holds a NUL: the line is answered "-ERR"
            // once it ends, and the lines behind it are read as usual.
            m_line_has_nul = true;
            continue;
        }
        // CR is only a separator and LF ends the line, so CRLF and a bare LF both work.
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
            // Taken before the push: with other commands ahead, Finish_command brings this one up
            // later.
            bool waiting = !m_queue.empty();
            SQueued queued;
            // The type is settled by the state at this moment; a state change before the command's
            // turn does not alter it.
            if (m_line_has_nul)
                queued.refusal = "invalid character";
            else
                m_current.type = CPop3ServerManager::Instance().Get_command_type(m_current.command.c_str(), m_state);
            queued.record = std::move(m_current);
            m_queue.push_back(std::move(queued));
            // A moved-from string has no guaranteed content, so the record is cleared before the
            // next line uses it.
            m_current.Clear();
            m_line_has_nul = false;
            if (!waiting)
                dispatch();
            // Nothing more is read once the connection is released or closing.
            if (If_should_delete() || m_disconnecting)
                return;
            continue;
        }
        if (m_line_has_nul)
            continue;  // the words of a refused line are not kept
        // The third word sits in m_word until a separator follows it, so this is true only when a
        // fourth word begins; trailing blanks do no harm.
        if (m_current.Is_full())
        {
            line_error("too many arguments");
            return;
        }
        m_word += c;
        // Tested per byte: the 41st ends the connection, so a word without an end cannot grow.
        if (m_word.size() > max_word_length)
        {
            line_error("command or arguments too long");
            return;
        }
    }
}

void CPop3ServerConnectionCore::end_word()
{
    // Runs of separators, and the CR before an LF, leave no empty words.
    if (m_word.empty())
        return;
    m_current.Add_word(m_word.c_str());
    m_word.clear();
}

void CPop3ServerConnectionCore::line_error(const char* message)
{
    // The answer goes first, as the graceful Disconnect lets it drain. The close is reported at
    // once, and m_closed_reported keeps the socket's own close from reporting it again.
    send_formatted("%s %s\r\n", "-ERR", message);
    Finish_command(false);
    Disconnect(false);
    report_closed();
}

void CPop3ServerConnectionCore::ConnectionClosed(CNetSocket)
{
    CBusy busy(this);
    // Nothing waiting can go out any more.
    m_backlog.Clear();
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
    if (!m_backlog.Is_empty())
    {
        drain_backlog();
        if (!m_backlog.Is_empty())
            return;
        // The answer has gone to the socket: the next command may be handed over.
        if (m_disconnect_after_backlog)
        {
            m_disconnect_after_backlog = false;
            m_socket.Disconnect(false);
            return;
        }
        // dispatch returns early while the backlog holds bytes, so a command whose turn came then
        // would be left waiting without this.
        if (!m_queue.empty() && !m_front_handed)
            schedule();
        if (m_socket.Get_write_cache_length() != 0)
            return;  // Data_sent again when that has gone
    }
    if (m_callback)
        m_callback->Data_sent(handle());
}

unsigned CPop3ServerConnectionCore::Get_write_cache_length() const
{
    // The sum is 64-bit and is capped for the narrower return type.
    unsigned long long total = held();
    return total > UINT_MAX ? UINT_MAX : static_cast<unsigned>(total);
}

int CPop3ServerConnectionCore::send(const char* data, unsigned length)
{
    if (m_send_error)
        return m_send_error;
    if (length == 0)
        return 0;
    // Bytes go straight to the socket only when the backlog is empty, or they would overtake those
    // waiting. With 200 KiB cached and 100 KiB to send, 56 KiB go to the socket and 44 KiB to the
    // backlog.
    if (m_backlog.Is_empty())
    {
        unsigned cached = m_socket.Get_write_cache_length();
        unsigned room = cached < send_high_water ? send_high_water - cached : 0;
        unsigned now = length < room ? length : room;
        if (now != 0)
        {
            if (int error = m_socket.Send(data, now))
            {
                send_failed(error);
                return error;
            }
            data += now;
            length -= now;
            if (length == 0)
                return 0;
        }
    }
    if (!m_backlog.Append(data, length))
    {
        send_failed(CRT_ENOMEM);
        return CRT_ENOMEM;
    }
    return 0;
}

int CPop3ServerConnectionCore::send_formatted(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    CDynamicBufferBase<char> text;
    text.Vprintf(format, arguments);
    va_end(arguments);
    return send(text.Get_data(), text.Get_length());
}

void CPop3ServerConnectionCore::drain_backlog()
{
    while (!m_backlog.Is_empty() && !m_send_error)
    {
        // Read afresh each round, since a Send may change it; the test also keeps the subtraction
        // below from wrapping.
        unsigned cached = m_socket.Get_write_cache_length();
        if (cached >= send_high_water)
            return;
        size_t length = 0;
        const char* front = m_backlog.Get_front(&length);
        size_t now = std::min<size_t>(length, send_high_water - cached);
        if (int error = m_socket.Send(front, static_cast<unsigned>(now)))
            return send_failed(error);
        // Removed only after Send has taken the piece, because front points into the backlog.
        m_backlog.Remove_front(now);
    }
}

void CPop3ServerConnectionCore::send_failed(int error)
{
    LOG_PRINTF(254, source_file, "CPop3ServerConnectionCore::send_failed", "send refused (%d), closing", error);
    // From here on later sends return this same error, dispatch hands nothing over and Update
    // reports the close.
    m_send_error = error;
    m_backlog.Clear();
    m_disconnecting = true;
    m_socket.Disconnect(true);
    // Reported at the next looper cycle: the send may come from inside an answer.
    schedule();
}

void CPop3ServerConnectionCore::Receive_timeout(CNetSocket)
{
    CBusy busy(this);
    // A message still going out is not idleness.
    if (Is_busy_writing())
        return;
    if (m_callback)
        m_callback->Receive_timeout(handle());
    // The callback may have closed the connection or begun an answer; only one that is still idle
    // is closed.
    if (m_socket.Is_connected() && !Is_busy_writing())
        Disconnect(false);
}

void CPop3ServerConnectionCore::Disconnect(bool now)
{
    if (!m_socket.Is_connected())
        return;
    m_disconnecting = true;
    // Data_sent finishes this close once the backlog has drained; with now the waiting bytes are
    // dropped instead.
    if (!now && !m_backlog.Is_empty())
    {
        m_socket.Stop_receiving();
        m_disconnect_after_backlog = true;
        return;
    }
    m_backlog.Clear();
    m_socket.Disconnect(now);
}

// Answers the front command without the callback and removes it, so the queue moves on as after a
// normal answer.
void CPop3ServerConnectionCore::refuse(const char* message)
{
    m_front_handed = true;
    send_formatted("%s %s\r\n", "-ERR", message);
    Finish_command(false);
}

// m_front_handed is left to the callers: DataReceived and Update hand over only a fresh command,
// while Rehandle_last_command may repeat one.
void CPop3ServerConnectionCore::dispatch()
{
    // While an answer waits in the backlog the next one would only pile up behind it.
    if (m_queue.empty() || m_held || !m_backlog.Is_empty() || m_send_error)
        return;
    if (const char* refusal = m_queue.front().refusal)
        return refuse(refusal);
    // The record is copied: the answer given inside the event removes it from the queue.
    SPop3Command front = m_queue.front().record;
    // Points into the local copy, so the callback may use the text only until it returns.
    const char* first = front.first_argument.c_str();
    unsigned index = 0;
    unsigned lines = 0;
    bool numbered = front.type == EPC_List || front.type == EPC_Retr || front.type == EPC_Dele ||
                    front.type == EPC_Top || front.type == EPC_Uidl;
    // A missing number reads as 0. LIST and UIDL pass that on to the callback; RETR, DELE and TOP
    // are refused below.
    if (numbered && !Read_number(front.first_argument, &index))
        return refuse("invalid index");
    if (front.type == EPC_Top && !Read_number(front.second_argument, &lines))
        return refuse("invalid number of lines");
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
    // Set before the callback, which may finish the command before it returns. Set afterwards, it
    // would mark the next command as handed over and the queue would stall.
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
        // The state moves before the callback runs, so lines read from then on meet the empty
        // third table. A QUIT in state 0 leaves the state alone.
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
        m_callback->Top(connection, index, lines);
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
    // Looked at before the pop, which destroys the record.
    if (m_queue.front().record.type == EPC_Pass && ok)
        m_state = 1;
    m_queue.pop_front();
    m_front_handed = false;
    // Going through the looper keeps a callback that answers at once from nesting one dispatch
    // inside another for each queued command.
    if (!m_queue.empty())
        schedule();
}

void CPop3ServerConnectionCore::schedule()
{
    m_owner.Check("CPop3ServerConnectionCore::schedule");
    // The busy mark is taken only when Add reports true and given back only when Remove does, so
    // repeated calls keep the two paired.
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
    // Leaves the looper before dispatching: an answer given inside dispatch may schedule again,
    // and a later removal would undo that. CBusy already holds the core by then.
    unschedule();
    if (m_send_error)
        report_closed();
    else if (!m_front_handed)
        dispatch();
    return true;
}

void CPop3ServerConnectionCore::Rehandle_last_command()
{
    CBusy busy(this);
    // Goes ahead even if the front command was handed over before, but does nothing while commands
    // are held.
    dispatch();
}

void CPop3ServerConnectionCore::Hold_commands(bool hold)
{
    m_held = hold;
    // A command already handed over is waiting for its answer and must not be given out twice.
    if (!hold && !m_queue.empty() && !m_front_handed)
        schedule();
}

int CPop3ServerConnectionCore::Send_response(bool ok, const char* text, bool finish)
{
    // A line break would let the text start a second answer line. The command is not finished
    // here, so the caller still has to answer it.
    if (Has_line_break(text))
        return 22;
    int result = send_formatted("%s %s\r\n", ok ? "+OK" : "-ERR", text ? text : "");
    // Without finish the command stays in front, and body lines can follow until
    // Send_response_body_over.
    if (finish)
        Finish_command(ok);
    return result;
}

int CPop3ServerConnectionCore::Send_stat_response(unsigned count, unsigned long long size)
{
    int result = send_formatted("+OK %llu %llu\r\n", static_cast<unsigned long long>(count), size);
    Finish_command(true);
    return result;
}

int CPop3ServerConnectionCore::Send_index_list_response(unsigned index, unsigned long long size)
{
    int result = send_formatted("+OK %u %llu\r\n", index, size);
    Finish_command(true);
    return result;
}

int CPop3ServerConnectionCore::Send_list_response_body(unsigned index, unsigned long long size)
{
    return send_formatted("%u %llu\r\n", index, size);
}

int CPop3ServerConnectionCore::Send_response_body(const char* data, unsigned length)
{
    // Sent as given, with no dot stuffed: a line holding just a dot would end the answer for the
    // client.
    return send(data, length);
}

int CPop3ServerConnectionCore::Send_response_body_over()
{
    // The lone dot ends a multi-line answer that Send_response opened without finish.
    int result = send(".\r\n", 3);
    Finish_command(true);
    return result;
}

int CPop3ServerConnectionCore::Send_index_uidl_response(unsigned index, const char* uid)
{
    // The command stays open after 22, so another answer can follow.
    if (Has_line_break(uid))
        return 22;
    int result = send_formatted("+OK %u %s\r\n", index, uid ? uid : "");
    Finish_command(true);
    return result;
}

int CPop3ServerConnectionCore::Send_uidl_response_body(unsigned index, const char* uid)
{
    if (Has_line_break(uid))
        return 22;
    return send_formatted("%u %s\r\n", index, uid ? uid : "");
}

void CPop3ServerConnectionCore::Set_max_sending_lines(unsigned lines)
{
    // The flag is separate because 0 is a real limit: the header and its empty line only.
    // Reset_writer clears both, so the limit is set after it and before the text.
    m_line_limit = lines;
    m_limit_on = true;
}

void CPop3ServerConnectionCore::Reset_writer()
{
    // A message given up midway needs this call, or the next one starts in its state and under its
    // line limit.
    m_position = 0;
    m_header_over = false;
    m_body_lines = 0;
    m_line_limit = 0;
    m_limit_on = false;
    m_line_end_withheld = false;
}

// *taken is cleared first because an early return leaves it alone: after a send that fails midway
// it reads 0.
int CPop3ServerConnectionCore::Send_mail_body(const char* data, unsigned length, unsigned* taken)
{
    *taken = 0;
    return write_mail_body(data, length, taken);
}

int CPop3ServerConnectionCore::Send_mail_body(const char* data, unsigned length)
{
    return write_mail_body(data, length, nullptr);
}

int CPop3ServerConnectionCore::write_mail_body(const char* data, unsigned length, unsigned* taken)
{
    if (!data)
        return 0;
    // data must then be NUL-terminated, so a piece that has merely run out must not be passed.
    if (length == 0)
        length = static_cast<unsigned>(strlen(data));
    // The header test matters for a limit of 0, which counts as reached before any line is written
    // and would cut off the header.
    if (m_header_over && limit_reached())
        return 132;
    // The bytes that go out, gathered into pieces: a long message is never copied whole.
    std::string out;
    out.reserve(writer_piece + 64);
    const char* p = data;
    const char* end = data + length;
    int stopped = 0;
    // A line is over: the first empty one ends the header, the others count as body
    // lines; at the limit the line end is withheld and the writer stops.
    auto line_ended = [&](const char* line_end) {
        // With a limit of 2 and body lines "a", "b", "c", the count is 1 after "a" and its line
        // end goes out; after "b" it is 2, the line end is withheld and "c" is not read.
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
        if (out.size() >= writer_piece)
        {
            if (int error = send(out.data(), static_cast<unsigned>(out.size())))
                return error;
            out.clear();
        }
        // Taken in pieces, the text stops where the client falls behind; given whole, all
        // of it waits in the backlog for the client.
        if (taken && held() + out.size() >= send_high_water)
        {
            stopped = CRT_EAGAIN;
            break;
        }
        // One step takes at most a piece of a long line.
        const char* limit = p + std::min<size_t>(static_cast<size_t>(end - p), writer_piece);
        if (m_position == 0)  // line start
        {
            // p stays on the dot, and position 1 sends it as plain text next round, so ".hi"
            // becomes "..hi". The position outlasts the call, so a stop in between does not stuff
            // the dot twice.
            if (*p == '.')
            {
                out += '.';  // the stuffing dot; the line's own goes out with the line
                m_position = 1;
            }
            else if (*p == '\r')
            {
                // The CR is taken but not written until the next byte, perhaps in the next call,
                // shows whether an LF follows. Positions 2 and 3 lead to the same two branches at
                // the end.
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
            // Header lines pass through up to their LF without being counted; only a line that is
            // empty from its start reaches line_ended.
            const char* feed = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(limit - p)));
            const char* stop = feed ? feed + 1 : limit;
            out.append(p, stop);
            p = stop;
            if (feed)
                m_position = 0;
        }
        else if (m_position == 1)  // inside a body line
        {
            const char* stop = p;
            while (stop < limit && *stop != '\r' && *stop != '\n')
                ++stop;
            out.append(p, stop);
            p = stop;
            // The input ends inside the line: position 1 carries over to the next call, and *p
            // must not be read here.
            if (p == end)
                break;
            if (*p != '\r' && *p != '\n')
                continue;  // the line goes on in the next piece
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
            // p stays put and its byte is handled as text next, so "a\rb" passes unchanged. A dot
            // behind such a CR is not at a line start and is not stuffed.
            out += '\r';
            m_position = 1;
        }
    }
    // What was gathered before a stop still goes out, since *taken counts it.
    int result = out.empty() ? 0 : send(out.data(), static_cast<unsigned>(out.size()));
    // Counts input consumed, not bytes sent: a stuffing dot is left out, a CR held back is
    // included.
    if (taken)
        *taken = static_cast<unsigned>(p - data);
    if (stopped == 132)
    {
        m_line_end_withheld = true;
        return stopped;
    }
    // A failed send outranks the high-water stop, which would invite the caller to go on.
    return result != 0 ? result : stopped;
}

int CPop3ServerConnectionCore::Send_mail_body_over()
{
    // A message whose last line is complete gets no empty line added.
    bool complete = m_position == 0 && !m_line_end_withheld;
    // Clears the fields that complete was worked out from, so it comes after. Text ending in
    // "abc\r" leaves the CR held back, and the longer ending supplies the line end; an empty
    // message gets just the dot line.
    Reset_writer();
    int result = complete ? send(".\r\n", 3) : send("\r\n.\r\n", 5);
    Finish_command(true);
    return result;
}
