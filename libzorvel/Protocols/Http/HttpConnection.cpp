/*
 * Turns the bytes of one socket into messages and reports each piece through the derived class's
 * virtual methods. DataReceived hands bytes to Parse_buffered and Parse, which walk start line,
 * header and body by m_state; the current coding decides where a body ends and calls
 * Messaege_parse_over. Bytes that do not yet make a whole piece wait in m_buffer. Peer closes,
 * parse errors and closes made here share m_stopped and m_close_reported, so a connection's end is
 * reported once. Connection_started has to clear both before the socket's next connection can be
 * read.
 */
#include "libzorvel/Protocols/Http/HttpConnection.h"

#include <strings.h>

#include <cstring>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/StringUtil.h"

namespace
{
constexpr const char* log_source = "Protocols\\Http\\HttpConnection";

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// A byte that may not stand in a header name: white space and control bytes, which two
// readers could each take or leave.
bool breaks_name(unsigned char c)
{
    return c <= ' ' || c == 0x7f;
}

// A Content-Length value: decimal digits, then at most blanks; false for anything else
// (a sign, a list, no digit, more than 18 digits).
bool parse_length(const char* text, unsigned long long* out)
{
    unsigned long long value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits)
    {
        // The check comes before a nineteenth digit is added, so the value stays below 10^18 and
        // the multiplication cannot overflow. Leading zeros count as digits too.
        if (digits == 18)
            return false;
        value = value * 10 + static_cast<unsigned>(*text - '0');
    }
    while (*text == ' ' || *text == '\t')
        ++text;
    if (digits == 0 || *text)
        return false;
    *out = value;
    return true;
}
}  // namespace

// The peer closed in the middle of a body. The message is dropped without Body_over, and only the
// close is reported. The connection pointer is copied first because m_connection goes away with
// this object.
void CHttpTransferCoding::Process_close()
{
    libzorvel::CHttpConnection* connection = m_connection;
    connection->Reset_message();  // deletes this coding
    connection->Notify_connection_close();
}

unsigned int CTransferCodingNone::Process_body(const char* data, unsigned int length)
{
    if (length)
        m_connection->Body(data, length);
    return length;
}

// Without a length, the close is what ends the body, so here it completes the message. Body_over
// then runs with Is_closed() already true.
void CTransferCodingNone::Process_close()
{
    m_connection->Messaege_parse_over();
}

// Takes no more than the body still lacks and leaves the rest for the next message. With a length
// of 100, a call with 60 bytes uses 60; a following one with 70 uses 40 and leaves 30.
unsigned int CTransferCodingContentLength::Process_body(const char* data, unsigned int length)
{
    unsigned long long total = m_connection->m_content_length;
    if (total == 0)
    {
        // An empty body completes without waiting for bytes. Parse sees that m_state has left
        // EPS_Body and so does not take the 0 for a need of more data.
        m_connection->Messaege_parse_over();
        return 0;
    }
    if (length == 0)
        return 0;
    unsigned int n = total - m_received < length ? static_cast<unsigned int>(total - m_received) : length;
    m_connection->Body(data, n);
    m_received += n;
    if (m_received == total)
        m_connection->Messaege_parse_over();  // deletes this coding
    return n;
}

// Works through as many chunks as the data holds. m_state and m_left carry the place between
// calls, so a chunk may be split anywhere; an incomplete line is left unconsumed and is offered
// again with more bytes behind it.
unsigned int CTransferCodingChunked::Process_body(const char* data, unsigned int length)
{
    unsigned int position = 0;
    while (position < length)
    {
        const char* at = data + position;
        unsigned int left = length - position;
        if (m_state == 0 || m_state == 3)
        {
            // A size line has a bound of its own; trailer lines share the header's.
            const unsigned int most = m_state == 0 ? libzorvel::CHttpConnection::max_chunk_line_bytes
                                                   : m_connection->Header_room();
            // Two bytes beyond the bound leave room for CR LF, and the search for LF goes no
            // further however much has arrived.
            unsigned int window = left < most + 2 ? left : most + 2;
            const char* lf = static_cast<const char*>(memchr(at, '\n', window));
            if (!lf)
            {
                // No LF yet: wait while the line can still fit. A final CR may belong to the line
                // end, so it is not counted: for a size line, 4097 bytes ending in CR still wait,
                // while 4097 without it are malformed.
                if (window - (at[window - 1] == '\r' ? 1 : 0) <= most)
                    return position;
                if (m_state == 3)
                    m_connection->Refuse(431);
                return malformed;
            }
            // Chunk lines end as the message's other lines do; a bare CR or NUL in one is
            // malformed.
            unsigned int line = static_cast<unsigned int>(lf - at);
            if (!m_connection->Take_line_end(at, &line))
                return malformed;
            if (memchr(at, '\r', line) || memchr(at, '\0', line))
                return malformed;
            position = static_cast<unsigned int>(lf + 1 - data);
            if (m_state == 3)
            {
                if (!m_connection->Count_header_bytes(static_cast<unsigned int>(lf + 1 - at)))
                {
                    m_connection->Refuse(431);
                    return malformed;
                }
                // Trailer lines are skipped; the empty line ends the message.
                if (line == 0)
                {
                    m_state = 0;
                    m_connection->Messaege_parse_over();  // deletes this coding
                    // Only the local position is read here, since this object is gone. Bytes after
                    // it belong to the next message.
                    return position;
                }
                continue;
            }
            // Hexadecimal digits, then nothing or ";" extensions (blanks may stand before it).
            unsigned long long size = 0;
            unsigned int i = 0;
            for (; i < line; ++i)
            {
                int digit = CStringUtil::Hex_digit(at[i]);
                if (digit < 0)
                    break;
                // Tested before each further digit: a size below 2^56 times 16 stays below 2^60,
                // so it cannot wrap to a small chunk.
                if (size >> 56)
                    return malformed;
                size = size * 16 + static_cast<unsigned>(digit);
            }
            if (i == 0)
                return malformed;
            while (i < line && is_blank(at[i]))
                ++i;
            // For example, "1a ;x" gives 1 * 16 + 10 = 26 bytes, while "1a x" is malformed.
            if (i < line && at[i] != ';')
                return malformed;
            m_left = size;
            m_state = size == 0 ? 3 : 1;
        }
        else if (m_state == 1)
        {
            unsigned int n = m_left < left ? static_cast<unsigned int>(m_left) : left;
            m_connection->Body(at, n);
            m_left -= n;
            position += n;
            if (m_left == 0)
                m_state = 2;
        }
        else
        {
            // The line end after the data, and nothing before it.
            const char* lf = static_cast<const char*>(memchr(at, '\n', left < 2 ? left : 2));
            if (!lf)
            {
                // A lone CR may be the first half of a line end split between two receives, so it
                // waits; any other single byte is refused at once.
                if (left < 2 && at[0] == '\r')
                    return position;
                return malformed;
            }
            unsigned int line = static_cast<unsigned int>(lf - at);
            if (!m_connection->Take_line_end(at, &line) || line != 0)
                return malformed;
            position = static_cast<unsigned int>(lf + 1 - data);
            m_state = 0;
        }
    }
    return position;
}

namespace libzorvel
{
CHttpConnection::CHttpConnection(CNetSocket socket)
{
    if (!socket)
        socket = CNetSocket(static_cast<INetSocketCallback*>(this));
    Set_socket(socket);
}

// Another handle may keep the socket alive; its events must not reach a destroyed object.
CHttpConnection::~CHttpConnection()
{
    if (m_socket)
        m_socket.Set_callback(nullptr);
}

void CHttpConnection::Set_socket(CNetSocket socket)
{
    if (m_socket && m_socket != socket)
        m_socket.Set_callback(nullptr);
    m_socket = socket;
    if (m_socket)
        m_socket.Set_callback(this);
}

void CHttpConnection::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    // Callbacks below may drop the last handle. The scope puts off the deletion until this method
    // returns, so it has to stand before any parsing.
    CEventScope scope(this);
    LOG_PRINTF(255, log_source, "libzorvel::CHttpConnection::DataReceived", "CHttpConnection:received data\r\n");
    if (m_stopped)
        return;
    if (m_paused)
    {
        // What the socket had in flight when reading stopped waits with the rest.
        if (data && length)
            m_buffer.append(data, length);
        return;
    }
    Parse_buffered(data, length);
}

// With nothing waiting, parses straight from the caller's memory and copies only the unused tail.
// Otherwise the new bytes are joined to the waiting ones first, so that a split line is seen
// whole. Once parsing has stopped, the rest is thrown away.
void CHttpConnection::Parse_buffered(const char* data, unsigned int length)
{
    if (m_buffer.empty())
    {
        if (!data || !length)
            return;
        unsigned int used = Parse(data, length);
        if (!m_stopped && used < length)
            m_buffer.assign(data + used, length - used);
        return;
    }
    if (data && length)
        m_buffer.append(data, length);
    unsigned int used = Parse(m_buffer.data(), static_cast<unsigned int>(m_buffer.size()));
    if (m_stopped)
        m_buffer.clear();
    else
        m_buffer.erase(0, used);
}

void CHttpConnection::Resume_reading()
{
    if (!m_paused)
        return;
    CEventScope scope(this);
    // Cleared before parsing because a buffered message may pause reading again; the socket
    // resumes only if none did.
    m_paused = false;
    if (!m_stopped)
        Parse_buffered(nullptr, 0);
    if (!m_paused && !m_stopped)
        m_socket.Start_receiving();
}

// Has to run for the start line while m_state is still EPS_Start_line, since that is when
// m_bare_lf is set. Later lines are only compared with it: after a start line ending in CR LF, a
// header line without CR fails.
bool CHttpConnection::Take_line_end(const char* data, unsigned int* line)
{
    bool cr = *line != 0 && data[*line - 1] == '\r';
    if (m_state == EPS_Start_line)
        m_bare_lf = !cr;
    else if (cr == m_bare_lf)
        return false;
    if (cr)
        --*line;
    return true;
}

bool CHttpConnection::Take_line(const char* data, unsigned int line, std::string* text)
{
    if (!Take_line_end(data, &line))
        return false;
    // The line's own CR is already off, so any CR left is inside it. A NUL would cut short the
    // text that is passed on as a C string.
    if (memchr(data, '\r', line) || memchr(data, '\0', line))
        return false;
    text->assign(data, line);
    return true;
}

bool CHttpConnection::Count_header_bytes(unsigned int bytes)
{
    if (bytes > Header_room())
        return false;
    m_header_bytes += bytes;
    return true;
}

// Runs until the data lacks a complete piece, reading pauses or parsing stops. The result tells
// Parse_buffered what to keep; the error paths return the full length so that nothing of a refused
// message stays buffered.
unsigned int CHttpConnection::Parse(const char* data, unsigned int length)
{
    unsigned int position = 0;
    std::string text;
    while (!m_stopped)
    {
        const char* at = data + position;
        unsigned int left = length - position;
        if (m_state == EPS_Body)
        {
            // Called even with no bytes left, which lets a message with an empty body complete at
            // once.
            unsigned int used = m_coding->Process_body(at, left);
            if (used == CHttpTransferCoding::malformed)
            {
                Parse_error();
                return length;
            }
            position += used;
            if (m_state == EPS_Body)
            {
                // Still in the body and nothing used: the coding needs more bytes, and looping
                // again would never end.
                if (used == 0)
                    return position;
                continue;
            }
            // A message is complete: the next waits while its answers cannot go out.
            if (!m_stopped && Answers_pile_up())
            {
                m_paused = true;
                m_socket.Stop_receiving();
                return position;
            }
            continue;
        }
        const char* lf = left ? static_cast<const char*>(memchr(at, '\n', left)) : nullptr;
        unsigned int line = lf ? static_cast<unsigned int>(lf - at) : left;
        // Tested whether or not the LF has come, so a line that never ends is refused too and
        // cannot grow the buffer without limit.
        if (m_header_bytes + line > max_header_bytes)
        {
            Refuse(m_state == EPS_Start_line ? 414 : 431);
            Parse_error();
            return length;
        }
        if (!lf)
            return position;
        position += line + 1;
        if (m_state == EPS_Start_line)
        {
            if (line == 0 || (line == 1 && at[0] == '\r'))
                continue;  // empty lines before a start line
            if (!Take_line(at, line, &text) || !Parse_start_line(text.c_str()))
            {
                Parse_error();
                return length;
            }
            m_header_bytes += line + 1;
            if (m_state == EPS_Start_line)
                Set_state(EPS_Header);
            continue;
        }
        m_header_bytes += line + 1;
        if (!Take_line(at, line, &text))
        {
            Parse_error();
            return length;
        }
        if (text.empty())
        {
            if (!Accept_header())
            {
                Parse_error();
                return length;
            }
            Header_parsed();
            // Header_parsed runs first, so a derived class can still set a length there, such as 0
            // for a message without a body. If no coding is set by then, the body runs to the
            // close.
            if (!m_coding)
                m_coding = build_transfer_coding(nullptr);
            Set_state(EPS_Body);
            continue;
        }
        // A folded line, or a name with white space or a control byte in it, is read
        // differently by different readers.
        size_t colon = text.find(':');
        bool bad_name = colon == std::string::npos || colon == 0;
        for (size_t i = 0; !bad_name && i < colon; ++i)
            bad_name = breaks_name(static_cast<unsigned char>(text[i]));
        if (bad_name)
        {
            Parse_error();
            return length;
        }
        // The value is what stands between the white space around it; it may be empty.
        size_t value = colon + 1;
        while (value < text.size() && is_blank(text[value]))
            ++value;
        size_t end = text.size();
        while (end > value && is_blank(text[end - 1]))
            --end;
        text.resize(end);
        // Splits the one buffer into two C strings. In "Age:  5 " the colon is at 3, the value
        // starts at 6 and the end is 7, giving "Age" and "5". A blank value points at the
        // terminator and reads as empty.
        text[colon] = 0;
        if (!Set_receive_header(text.c_str(), text.c_str() + value))
        {
            Parse_error();
            return length;
        }
    }
    return length;
}

void CHttpConnection::ConnectionClosed(CNetSocket)
{
    CEventScope scope(this);
    m_buffer.clear();
    if (m_close_reported)
        return;
    // Both flags are set before any callback, so that closing again from inside one does not
    // report a second time.
    m_close_reported = true;
    m_stopped = true;
    if (m_coding && m_state == EPS_Body)
        m_coding->Process_close();
    else
    {
        Reset_message();
        Notify_connection_close();
    }
}

// The flags left by the previous connection would make DataReceived discard everything the new one
// receives.
void CHttpConnection::Connection_started()
{
    m_buffer.clear();
    Reset_message();
    m_stopped = false;
    m_close_reported = false;
    m_paused = false;
    m_refusal = 400;
}

bool CHttpConnection::Set_receive_header(const char* name, const char* value)
{
    if (strcasecmp(name, "CONTENT-LENGTH") == 0)
    {
        unsigned long long length = 0;
        if (!parse_length(value, &length) || m_encoding_seen)
            return false;
        // Repeated lengths are compared as numbers, so "5" and "05" agree.
        if (m_length_seen)
            return length == m_content_length;
        m_length_seen = true;
        Set_receive_content_length(length);
        return true;
    }
    if (strcasecmp(name, "TRANSFER-ENCODING") == 0)
    {
        // A second line lists its codings after the first one's, as one line listing
        // both would, which no coding here reads.
        if (m_length_seen || m_encoding_seen)
            return false;
        std::unique_ptr<CHttpTransferCoding> coding = build_transfer_coding(value);
        if (!coding)
            return false;
        m_encoding_seen = true;
        Set_coding(std::move(coding));
    }
    return true;
}

void CHttpConnection::Set_receive_content_length(unsigned long long length)
{
    m_content_length = length;
    Set_coding(std::make_unique<CTransferCodingContentLength>(this));
}

void CHttpConnection::Set_coding(std::unique_ptr<CHttpTransferCoding> coding)
{
    m_coding = std::move(coding);
}

std::unique_ptr<CHttpTransferCoding> CHttpConnection::build_transfer_coding(const char* name)
{
    if (!name || !*name || strcasecmp(name, "none") == 0)
        return std::make_unique<CTransferCodingNone>(this);
    if (strcasecmp(name, "content_length") == 0)
        return std::make_unique<CTransferCodingContentLength>(this);
    if (strcasecmp(name, "chunked") == 0)
        return std::make_unique<CTransferCodingChunked>(this);
    // The whole value is compared, so a list such as "gzip, chunked" ends here and its header is
    // refused.
    return nullptr;
}

void CHttpConnection::Reset_message()
{
    Set_coding(nullptr);
    Set_state(EPS_Start_line);
    m_content_length = 0;
    m_length_seen = false;
    m_encoding_seen = false;
    m_header_bytes = 0;
}

// The state is reset before Body_over so that the callback finds the connection ready for another
// message. The content length is cleared only afterwards, which keeps Get_content_length valid
// during the callback.
void CHttpConnection::Messaege_parse_over()
{
    Set_coding(nullptr);
    Set_state(EPS_Start_line);
    m_length_seen = false;
    m_encoding_seen = false;
    m_header_bytes = 0;
    Body_over();
    m_content_length = 0;
}

void CHttpConnection::Parse_error()
{
    unsigned short status = m_refusal;
    m_refusal = 400;
    if (!m_close_reported && !m_stopped)
        Answer_refusal(status);
    Close_and_report(EC_Lingering);
    // This deletes the coding, so it must not happen inside Process_body; a coding returns
    // malformed and leaves the call to Parse.
    Reset_message();
}

void CHttpConnection::Close_and_report(EClose how)
{
    m_stopped = true;
    m_paused = false;
    if (Is_connected() && how == EC_Lingering)
        m_socket.Disconnect_lingering(linger_ms);
    else if (Is_connected())
        m_socket.Disconnect(how == EC_Abort);
    // Tested after the disconnect, so a close event that arrived during it is not reported twice.
    if (m_close_reported)
        return;
    m_close_reported = true;
    Notify_connection_close();
}

int CHttpConnection::Send_header(const std::string& start_line, const CHttpHeader& header)
{
    if (Http_has_line_break(start_line.c_str()) || !header.Is_writable())
        return 22;
    std::string block = start_line;
    block += "\r\n";
    header.Append_block(block);
    // Start line and header go out in a single Write, which a derived class may direct into its
    // own stream.
    return Write(block.data(), static_cast<unsigned int>(block.size()));
}

int CHttpConnection::Send_body(const char* text)
{
    return Send_body(text, text ? static_cast<unsigned int>(strlen(text)) : 0);
}

int CHttpConnection::Send_body(const char* data, unsigned int length)
{
    if (!Is_connected())
        return 126;
    return Write(data, length);
}

// Stops parsing but, unlike Close_and_report, leaves m_close_reported alone: the close is reported
// when the socket's own event arrives.
void CHttpConnection::Disconnect()
{
    if (Is_connected())
    {
        m_stopped = true;
        m_socket.Disconnect(false);
    }
}

bool CHttpConnection::Is_busy_writing() const
{
    return m_socket && m_socket.Is_busy_writing();
}

// Only the receive timeout is taken over; a null other, or one without a socket, changes nothing.
void CHttpConnection::Assign_parameters(const CHttpConnection* other)
{
    if (other && other->m_socket)
        m_socket.Set_receive_timeout(const_cast<CHttpConnection*>(other)->m_socket.GetCore()->Get_receive_timeout());
}
}  // namespace libzorvel
