#include "libzorvel/Protocols/Http/HttpServer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/CrtErrno.h"

namespace
{
constexpr const char* log_source = "Protocols\\Http\\HttpServer";

const char* reason_phrase(unsigned short status)
{
    switch (status)
    {
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Bad Request";
    }
}

// Up to three decimal digits at *text, moving past them; false when there are none or more.
bool take_number(const char** text, unsigned* out)
{
    unsigned value = 0;
    int digits = 0;
    for (; **text >= '0' && **text <= '9'; ++*text, ++digits)
        value = value * 10 + static_cast<unsigned>(**text - '0');
    *out = value;
    return digits >= 1 && digits <= 3;
}

// "HTTP/" digits "." digits and nothing after; false for anything else.
bool parse_version(const char* text, unsigned* major, unsigned* minor)
{
    if (strncmp(text, "HTTP/", 5) != 0)
        return false;
    text += 5;
    if (!take_number(&text, major) || *text++ != '.')
        return false;
    return take_number(&text, minor) && *text == 0;
}

// A Host value names a host and perhaps a port: not empty, and no blank, control byte,
// DEL or slash (what nginx refuses in it too).
bool host_valid(const char* value)
{
    if (!*value)
        return false;
    for (const char* c = value; *c; ++c)
        if (static_cast<unsigned char>(*c) <= 0x20 || *c == 0x7f || *c == '/')
            return false;
    return true;
}

// Whether a comma-separated header value holds the token (any case).
bool has_token(const char* value, const char* token)
{
    size_t length = strlen(token);
    for (const char* at = value; *at;)
    {
        at += strspn(at, " \t,");
        size_t word = strcspn(at, ",");
        size_t end = word;
        while (end && (at[end - 1] == ' ' || at[end - 1] == '\t'))
            --end;
        if (end == length && strncasecmp(at, token, length) == 0)
            return true;
        at += word;
    }
    return false;
}
}  // namespace

void CHttpServer::NewConnection(CNetSocket socket)
{
    LOG_PRINTF(254, log_source, "CHttpServer::NewConnection", "CHttpServer:new connection\r\n");
    CHttpServerConnection connection(socket, m_callback);
    connection.GetCore()->Set_timeouts(m_timeouts);
    connection.GetCore()->Start();
    if (m_callback)
        m_callback->New_connection(connection);
}

CHttpServerConnectionCore::CHttpServerConnectionCore(CNetSocket socket, IHttpServerCallback* callback)
    : CHttpConnection(socket),
      m_callback(callback),
      m_thread(CThreadManager::Instance().Get_tls_thread()),
      m_timer(Make_function_object(this, &CHttpServerConnectionCore::Timed_out, static_cast<void*>(nullptr)), 0)
{
}

void CHttpServerConnectionCore::MarkDeleted()
{
    if (m_owner.Is_current())
    {
        CHttpConnection::MarkDeleted();
        return;
    }
    // Busy until the socket's thread has run the call, so that nothing there deletes the
    // core first; this thread touches nothing of it after posting.
    Set_core_busy(true);
    m_thread->Add_async_operation(
        CFunctionObject(new CStaticFunctionObject1<void*>(&CHttpServerConnectionCore::S_release_on_owner, this)));
}

void CHttpServerConnectionCore::S_release_on_owner(void* core)
{
    CHttpServerConnectionCore* self = static_cast<CHttpServerConnectionCore*>(core);
    self->Set_core_busy(false);
    // A handle taken there meanwhile keeps the core; its release marks it again.
    if (self->GetRefCount() == 0)
        self->CHttpConnection::MarkDeleted();
    else
        self->Test_delete();
}

CHttpServerConnection CHttpServerConnectionCore::handle()
{
    return CHttpServerConnection(this);
}

void CHttpServerConnectionCore::Set_timeouts(const SHttpServerTimeouts& timeouts)
{
    m_timeouts = timeouts;
    Get_socket().Set_send_timeout(timeouts.send_ms);
    if (m_timer_mode != ETM_None)
        Arm(m_timer_mode);
}

void CHttpServerConnectionCore::Start()
{
    Get_socket().Set_receive_size(receive_bytes);
    Update_timer();
}

bool CHttpServerConnectionCore::Parse_start_line(const char* line)
{
    const char* space = strchr(line, ' ');
    if (!space)
        return Refuse(400);
    if (strncasecmp(line, "GET", 3) == 0)
        m_method = EHRM_Get;
    else if (strncasecmp(line, "POST", 4) == 0)
        m_method = EHRM_Post;
    else
    {
        // A well-formed method we do not serve, or no method at all.
        bool token = space != line;
        for (const char* c = line; token && c < space; ++c)
            token = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || *c == '-' || *c == '_';
        return Refuse(token ? 501 : 400);
    }
    const char* url = space + 1;
    const char* end = *url && *url != ' ' ? strchr(url + 1, ' ') : nullptr;
    if (!end)
        return Refuse(400);
    for (const char* c = url; c < end; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            return Refuse(400);
    unsigned major = 0;
    unsigned minor = 0;
    if (!parse_version(end + 1, &major, &minor))
        return Refuse(400);
    if (major != 1)
        return Refuse(505);
    m_version.major = 1;
    m_version.minor = static_cast<unsigned char>(minor > 1 ? 1 : minor);
    m_url.assign(url, end);
    m_keep_alive_asked = false;
    m_close_asked = false;
    m_chunked = false;
    m_names.clear();
    // No body unless the header announces one: waiting for the client's close would hang
    // every client that waits for the answer first.
    Set_receive_content_length(0);
    return true;
}

bool CHttpServerConnectionCore::Set_receive_header(const char* name, const char* value)
{
    std::string upper = CStringUtil::Upper_copy(name, 0);
    bool repeated = !m_names.insert(upper).second;
    if (upper == "HOST")
    {
        // A proxy in front may route on another Host than the one the application sees.
        if (repeated || !host_valid(value))
            return Refuse(400);
    }
    if (upper == "TRANSFER-ENCODING")
    {
        // Any other coding, or chunked more than once (a second line lists it again),
        // would leave the body's end to the client's close, or to whichever reading the
        // next hop chose.
        if (repeated || strcasecmp(value, "chunked") != 0)
            return Refuse(501);
        m_chunked = true;
    }
    if (!CHttpConnection::Set_receive_header(name, value))
        return false;
    if (upper == "CONNECTION")
    {
        m_close_asked = m_close_asked || has_token(value, "close");
        m_keep_alive_asked = m_keep_alive_asked || has_token(value, "keep-alive");
    }
    const char* earlier = repeated ? m_request.Get_header(name) : nullptr;
    if (earlier)
        m_request.Set_header(name, (std::string(earlier) + ", " + value).c_str());
    else
        m_request.Set_header(name, value);
    return true;
}

bool CHttpServerConnectionCore::Accept_header()
{
    bool http_1_0 = m_version.minor == 0;
    if (!http_1_0 && !m_request.Is_host_set())
        return Refuse(400);
    // An HTTP/1.0 reader on the way would not know the chunked coding.
    if (http_1_0 && m_chunked)
        return Refuse(400);
    if (m_close_asked || (http_1_0 && !m_keep_alive_asked))
        m_close_requested = true;
    return true;
}

void CHttpServerConnectionCore::Header_parsed()
{
    ++m_reported;
    if (m_callback)
        m_callback->Request(handle(), m_method, m_url.c_str());
}

void CHttpServerConnectionCore::Body(const char* data, unsigned int length)
{
    if (m_callback)
        m_callback->Request_body(handle(), data, length);
}

void CHttpServerConnectionCore::Body_over()
{
    // Nothing after a request that asked to close is read.
    if (m_close_requested)
        Stop_parsing();
    if (m_callback)
        m_callback->Request_over(handle());
    m_request.Reset();
}

void CHttpServerConnectionCore::Answer_refusal(unsigned short status)
{
    LOG_PRINTF(254, log_source, "CHttpServerConnectionCore::Answer_refusal", "refusing a request with %u",
               static_cast<unsigned>(status));
    // Only where the refusal is the next answer the client waits for: every earlier
    // request answered whole, and the one refused (reported already when its body
    // failed) not answered yet.
    unsigned long long refused_reported = Is_receiving_body() ? 1 : 0;
    if (m_answered + refused_reported != m_reported || Response_open())
        return;
    CHttpResponse refusal(status);
    refusal.Set_header("CONNECTION", "close");
    refusal.Set_content_length(0);
    char status_line[64];
    snprintf(status_line, sizeof status_line, "HTTP/1.1 %u %s", static_cast<unsigned>(status), reason_phrase(status));
    Send_header(status_line, refusal);
}

bool CHttpServerConnectionCore::Send_response(CHttpResponse& response, const CHttpVersion& version)
{
    m_owner.Check("CHttpServerConnectionCore::Send_response");
    if (response.Get_status_code() > 999)
        return false;
    char status[16];
    snprintf(status, sizeof status, " %u OK", response.Get_status_code());
    int result;
    if (m_close_requested)
    {
        CHttpResponse closing = response;
        closing.Set_header("CONNECTION", "close");
        result = Send_header(version.To_string() + status, closing);
    }
    else
        result = Send_header(version.To_string() + status, response);
    if (result == 22)
        return false;
    if (result == CRT_ENOBUFS)
    {
        Abandon();
        return false;
    }
    ++m_answered;
    unsigned short code = response.Get_status_code();
    bool bodiless = (code >= 100 && code <= 199) || code == 204 || code == 304;
    m_length_known = bodiless || response.Get_header("CONTENT-LENGTH") != nullptr;
    m_response_left = bodiless ? 0 : response.Get_content_length();
    if (m_close_requested)
    {
        m_closing = true;
        Close_if_answered();
    }
    return true;
}

void CHttpServerConnectionCore::Send_body(const char* text)
{
    Send_body(text, text ? static_cast<unsigned int>(strlen(text)) : 0);
}

void CHttpServerConnectionCore::Send_body(const char* data, unsigned int length)
{
    m_owner.Check("CHttpServerConnectionCore::Send_body");
    if (!Is_connected() || !data || !length)
        return;
    if (CHttpConnection::Send_body(data, length) == CRT_ENOBUFS)
    {
        Abandon();
        return;
    }
    m_response_left -= length < m_response_left ? length : m_response_left;
    if (m_closing)
        Close_if_answered();
}

void CHttpServerConnectionCore::Abandon()
{
    CEventScope scope(this);
    LOG_PRINTF(254, log_source, "CHttpServerConnectionCore::Abandon",
               "an answer does not fit the write cache, closing the connection");
    m_closing = false;
    Close_and_report(EC_Abort);
}

void CHttpServerConnectionCore::Close_if_answered()
{
    if (m_closing && m_length_known && m_response_left == 0)
    {
        m_closing = false;
        Close_and_report();  // the write cache still goes out
    }
}

void CHttpServerConnectionCore::DataReceived(CNetSocket socket, const char* data, unsigned int length)
{
    CEventScope scope(this);
    // What the handlers answer to this read (a response's header and its body, the
    // answers to pipelined requests) goes out in one send, not one for each piece. A
    // connection fed bytes without a socket (the message engine driven alone) holds nothing.
    const bool holding = static_cast<bool>(socket);
    if (holding)
        socket.Hold_sends();
    ETimerMode before = m_timer_mode;
    CHttpConnection::DataReceived(socket, data, length);
    Update_timer();
    // The body's time-out runs between two reads of it, not for the whole body.
    if (before == ETM_Body && m_timer_mode == ETM_Body)
        Arm(ETM_Body);
    if (holding)
        socket.Release_sends();
}

void CHttpServerConnectionCore::Data_sent(CNetSocket)
{
    CEventScope scope(this);
    if (m_callback)
        m_callback->Data_sent(handle());
    if (Is_reading_paused() && !Answers_pile_up())
        Resume_reading();
    Update_timer();
}

void CHttpServerConnectionCore::Update_timer()
{
    ETimerMode mode = ETM_None;
    if (Is_closed() || !Is_connected())
        mode = ETM_None;
    else if (Is_parsing_header())
        mode = ETM_Header;
    else if (Is_receiving_body() && !Is_reading_paused())
        mode = ETM_Body;
    else if (Is_between_messages() && m_answered >= m_reported && !Response_open() && !Is_busy_writing())
        mode = m_reported == 0 ? ETM_Header : ETM_Idle;
    if (mode != m_timer_mode)
        Arm(mode);
}

long long CHttpServerConnectionCore::interval_of(ETimerMode mode) const
{
    return mode == ETM_Header ? m_timeouts.header_ms
           : mode == ETM_Idle ? m_timeouts.idle_ms
           : mode == ETM_Body ? m_timeouts.body_ms
                              : 0;
}

void CHttpServerConnectionCore::Arm(ETimerMode mode)
{
    // A connection changes mode twice a request (answering, then idle): a running timer
    // is moved on, not taken out of its thread's queue and put back, and one left running
    // for a mode without a time-out does nothing when it expires (Timed_out).
    m_timer_mode = mode;
    long long interval = interval_of(mode);
    if (interval <= 0)
        return;
    m_timer.Set_interval(interval);
    if (m_timer.Is_running())
        m_timer.Restart();
    else
        m_timer.Start(false);
}

void CHttpServerConnectionCore::Timed_out(void*)
{
    if (interval_of(m_timer_mode) <= 0)
        return;
    CEventScope scope(this);
    LOG_PRINTF(254, log_source, "CHttpServerConnectionCore::Timed_out", "%s time-out, closing the connection",
               m_timer_mode == ETM_Header ? "header" : m_timer_mode == ETM_Body ? "body" : "idle");
    m_timer_mode = ETM_None;
    Close_and_report();
}

void CHttpServerConnectionCore::Notify_connection_close()
{
    m_timer_mode = ETM_None;
    m_timer.Stop();
    m_request.Reset();
    m_close_requested = false;
    m_closing = false;
    if (m_callback)
        m_callback->Connection_closed(handle());
}
