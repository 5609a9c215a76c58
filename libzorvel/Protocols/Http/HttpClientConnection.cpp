/*
 * Sends GET and POST requests over one HTTP connection, plain or TLS, and hands the parsed
 * responses to a callback. Get and Post go through Prepare and Issue; a request that cannot go out
 * at once (no connection yet, a handshake or a streamed body under way) waits in `m_waiting`,
 * which Send_waiting empties in order. The events of the socket and of the TLS stream meet in the
 * same handlers, and `m_handshaking` holds requests back until the stream stands. A POST without
 * data sends its header, then holds up later requests until Send_body_over.
 */
#include "libzorvel/Protocols/Http/HttpClientConnection.h"

#include <cstdlib>
#include <cstring>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "platform/base/CrtErrno.h"

namespace
{
constexpr const char* log_source = "Protocols\\Http\\HttpClientConnectionCore";
}

CHttpClientConnectionCore::CHttpClientConnectionCore(IHttpClientCallback* callback)
    : CHttpConnection(CNetSocket()), m_callback(callback)
{
}

// Takes this object off the stream, so that a late event cannot reach a destroyed callback.
CHttpClientConnectionCore::~CHttpClientConnectionCore()
{
    if (m_tls)
        m_tls.Set_callback(nullptr);
}

CHttpClientConnection CHttpClientConnectionCore::handle()
{
    return CHttpClientConnection(this);
}

// The handshake counts as connecting although the socket already stands by then.
bool CHttpClientConnectionCore::Is_connecting() const
{
    return m_handshaking || const_cast<CHttpClientConnectionCore*>(this)->Get_socket().Is_connecting();
}

int CHttpClientConnectionCore::Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
{
    return Open(host, port, false, timeout_ms, async);
}

int CHttpClientConnectionCore::Open(const char* host, unsigned short port, bool secure, long long timeout_ms,
                                    bool async)
{
    m_owner.Take();
    std::string trimmed = CStringUtil::Trim(host);
    if (Is_connected())
        return 113;
    // Must come before the connect: ConnectionResult starts a handshake only where `m_tls` is
    // empty, so a stream left from the last connection would make it skip the new one's.
    Drop_tls();
    // Set before the socket connects, as ConnectionResult reads both: whether to start a
    // handshake, and the server name to give it.
    m_secure = secure;
    m_tls_host = trimmed;
    m_request.Set_host(trimmed.c_str());
    Connection_started();
    int result = Get_socket().Connect(trimmed.c_str(), port, async, timeout_ms);
    if (result == CRT_EBUSY)
    {
        // The socket is still ending the last connection (a close or a last alert on the
        // way, or its own report under way): the new one goes on a socket of its own, with
        // the same parameters, and the old one ends unheard.
        CNetSocket fresh{static_cast<INetSocketCallback*>(nullptr)};
        fresh.Assign_parameters(Get_socket());
        Set_socket(fresh);
        result = Get_socket().Connect(trimmed.c_str(), port, async, timeout_ms);
    }
    return result;
}

void CHttpClientConnectionCore::Drop_tls()
{
    m_handshaking = false;
    if (!m_tls)
        return;
    // Silenced before it is let go, so that nothing the old stream still reports is taken for the
    // next connection's.
    m_tls.Set_callback(nullptr);
    m_tls.Detach();
    m_tls = CTlsConnection();
    Set_socket(Get_socket());
}

// A secure connection never falls back to plain text: with no stream, or during its handshake, the
// write is refused with 126.
int CHttpClientConnectionCore::Write(const char* data, unsigned int length)
{
    if (!m_secure)
        return CHttpConnection::Write(data, length);
    if (!m_tls || m_handshaking)
        return 126;
    // The stream writes its records into the socket's write cache; it refuses only when
    // that is full.
    return m_tls.Send(data, length) == 0 ? 0 : 119;
}

// A request without a host inherits the one set before, by Open for instance. The old host is
// copied into a string first, since the assignment replaces the object it belongs to.
void CHttpClientConnectionCore::set_request(const CHttpRequest& request)
{
    const char* old = m_request.Get_host();
    std::string host = old ? old : "";
    m_request = request;
    if (!m_request.Is_host_set())
        m_request.Set_host(host.c_str());
}

// Makes `request` the current one and, for an absolute URL, splits it: `*target` says where to
// connect, and `m_request` keeps only the path for the start line. `*target` is filled in only
// where `*absolute` comes back true. Returns 0, 22 for a request that cannot be written, or 11001
// for a URL without a host.
int CHttpClientConnectionCore::Prepare(const CHttpRequest& request, bool url_host, SUrlInfo* target, bool* absolute)
{
    if (Http_has_line_break(request.Get_url()) || !request.Is_writable())
        return 22;
    set_request(request);
    *absolute = CHttpUtil::Web_scheme_length(m_request.Get_url()) != 0;
    if (!*absolute)
        return 0;
    *target = CHttpUtil::Analyze_url(m_request.Get_url());
    if (target->host.empty())
        return 11001;
    // Post passes `url_host`, so the URL's host replaces the one set; for Get it only fills a gap.
    if (url_host || !m_request.Is_host_set())
        m_request.Set_host(target->host.c_str());
    m_request.Set_url(target->path.c_str());
    return 0;
}

int CHttpClientConnectionCore::Get(const CHttpRequest& request, long long timeout_ms, const CHttpVersion& version)
{
    SUrlInfo target;
    bool absolute = false;
    if (int refused = Prepare(request, false, &target, &absolute))
        return refused;
    int result = Issue(EHRK_Get, version, absolute ? &target : nullptr, timeout_ms, nullptr, 0);
    if (result == 0)
        Count_outstanding();
    return result;
}

int CHttpClientConnectionCore::Post(const CHttpRequest& request, const char* data, unsigned int length,
                                    const CHttpVersion& version)
{
    SUrlInfo target;
    bool absolute = false;
    if (int refused = Prepare(request, true, &target, &absolute))
        return refused;
    int result = Issue(EHRK_Post, version, absolute ? &target : nullptr, 0, data, length);
    if (result == 0)
        Count_outstanding();
    return result;
}

// Sends the current request now or queues it. An absolute URL opens a connection only where none
// stands or is coming up; otherwise the request uses that one, whose TLS setting must match the
// URL's scheme, else 22. A result of 0 may thus mean queued, not sent.
int CHttpClientConnectionCore::Issue(EHttpRequestKind kind, const CHttpVersion& version, const SUrlInfo* target,
                                     long long timeout_ms, const char* data, unsigned int length)
{
    if (version > HTTP_1_1)
        return 128;
    bool standing = Is_connecting() || Is_connected();
    if (target && standing && target->secure != m_secure)
        return 22;
    m_version = version;
    m_kind = kind;
    // A request waiting already or a body being streamed sends this one to the queue too, which
    // keeps the order and keeps its header out of that body.
    if (Is_connected() && !m_handshaking && m_waiting.empty() && !m_streaming)
        return kind == EHRK_Get ? Send_get() : Send_post(data, length);
    if (data && length == 0)
        length = static_cast<unsigned int>(strlen(data));
    // The queue holds its own copies: `m_request` is overwritten by the next request, and the
    // caller's data need not last until the connection stands.
    m_waiting.push_back(SWaiting{m_request, kind, version, data && length, std::string(data && length ? data : "", length)});
    if (!target || standing)
        return 0;
    std::string host = target->host;
    int result = Open(host.c_str(), target->port, target->secure, timeout_ms, true);
    // Nothing will report a connect that failed here, so the request just queued is taken back and
    // the caller gets the error.
    if (result != 0)
        m_waiting.pop_back();
    return result;
}

void CHttpClientConnectionCore::Send_waiting()
{
    m_owner.Check("CHttpClientConnectionCore::Send_waiting");
    // Tested anew for each request: a POST without a body sets `m_streaming` and ends the loop,
    // and Send_body_over resumes it.
    while (!m_streaming && !m_waiting.empty() && Is_connected() && !m_handshaking)
    {
        // Taken off the queue before it is sent, because sending can lead back here through the
        // body callback and Send_body_over.
        SWaiting waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_request = waiting.request;
        m_version = waiting.version;
        m_kind = waiting.kind;
        if (m_kind == EHRK_Get)
            Send_get();
        else
            Send_post(waiting.has_body ? waiting.body.data() : nullptr, static_cast<unsigned int>(waiting.body.size()));
    }
}

// Counts accepted requests, queued ones included, until Body_over takes them off. The timer starts
// with the first: two Gets in a row make it 1, then 2, with one start.
void CHttpClientConnectionCore::Count_outstanding()
{
    if (m_outstanding == 0)
        Start_receive_timer();
    ++m_outstanding;
}

int CHttpClientConnectionCore::Send_get()
{
    if (m_version > HTTP_1_1 || !Get_socket())
        return 128;
    int result = Send_header(std::string("GET ") + m_request.Get_url() + " " + m_version.To_string(), m_request);
    return result;
}

// With data, header and body go out together; a `length` of 0 means a null-terminated string.
// Without data, or with an empty string, only the header goes, and the body is left to the form or
// the callback.
int CHttpClientConnectionCore::Send_post(const char* data, unsigned int length)
{
    if (m_version > HTTP_1_1 || !Get_socket())
        return 128;
    if (data && length == 0)
        length = static_cast<unsigned int>(strlen(data));
    if (data && length)
        m_request.Set_content_length(length);
    int result = Send_header(std::string("POST ") + m_request.Get_url() + " " + m_version.To_string(), m_request);
    if (result != 0)
        return result;
    if (data && length)
    {
        if (!Is_connected())
            return 126;
        return Send_body(data, length);
    }
    // Set before the body starts: Send_body_over does nothing while it is false, and the body may
    // end within Start_body.
    m_streaming = true;
    Start_body();
    return 0;
}

// Sends the form as a POST without data, so that Start_body finds `m_form` and streams it. The
// form is therefore stored before Post, which may start the body at once.
int CHttpClientConnectionCore::Post_form(const CHttpRequest& request, const CHttpForm& form)
{
    if (!form.Is_writable())
        return 22;
    m_form = form;
    m_form.Set_connection(this);
    CHttpRequest copy = request;
    copy.Set_content_length(m_form.Calculate_length());
    char type[256];
    snprintf(type, sizeof type, "multipart/form-data; boundary=%s", m_form.Get_boundary());
    copy.Set_content_type(type);
    int result = Post(copy, nullptr, 0, HTTP_1_1);
    if (result != 0)
        m_form.Clear();
    return result;
}

void CHttpClientConnectionCore::Send_form_file_over()
{
    m_form.Send_file_over();
}

void CHttpClientConnectionCore::Start_body()
{
    if (m_form.Is_valid())
    {
        m_form.Send();
        return;
    }
    if (m_callback)
        m_callback->Ready_to_send_body(handle());
}

void CHttpClientConnectionCore::Send_body_over()
{
    if (!m_streaming)
        return;
    // Cleared first, since the loop in Send_waiting does not run while it is set.
    m_streaming = false;
    m_form.Clear();
    Send_waiting();
}

// Drops the queued requests without a report for each. `m_tls` stays until the next Open drops it.
void CHttpClientConnectionCore::Disconnect()
{
    m_owner.Check("CHttpClientConnectionCore::Disconnect");
    CHttpConnection::Disconnect();
    m_handshaking = false;
    m_request.Reset();
    m_waiting.clear();
    m_streaming = false;
    m_outstanding = 0;
}

// Runs twice for a secure connection: with the socket's result, which starts the handshake, then
// with the handshake's, when `m_tls` is set and the connection counts as ready.
void CHttpClientConnectionCore::ConnectionResult(CNetSocket, int result)
{
    CEventScope scope(this);
    LOG_PRINTF(255, log_source, "CHttpClientConnectionCore::ConnectionResult",
               "http client connection connecting result %d", result);
    if (result == 0 && m_secure && !m_tls)
    {
        // The socket stands: the handshake comes first, its end reports the connection.
        m_handshaking = true;
        m_tls = CTlsConnection(this, Get_socket());
        m_tls.Set_server_name(m_tls_host.c_str());
        m_tls.Start_handshake();
        return;
    }
    // With requests waiting, success is not reported to the callback: they are simply sent.
    if (result == 0 && !m_waiting.empty())
    {
        Send_waiting();
        return;
    }
    // Cleared before the callback runs, so that a request it makes from there is not lost.
    m_waiting.clear();
    m_outstanding = 0;
    Stop_receive_timer();
    if (m_callback)
        m_callback->Connection_result(handle(), result);
}

void CHttpClientConnectionCore::Data_sent(CNetSocket)
{
    CEventScope scope(this);
    if (m_callback)
        m_callback->Data_sent(handle());
}

void CHttpClientConnectionCore::Receive_timeout(CNetSocket)
{
    CEventScope scope(this);
    if (m_callback)
        m_callback->Receive_timeout(handle());
}

// Reads the number after the first space: "HTTP/1.1 304 Not Modified" gives 304. The upper limit
// is what the response's unsigned short can hold.
bool CHttpClientConnectionCore::Parse_start_line(const char* line)
{
    const char* space = strchr(line, ' ');
    if (!space || !space[1])
        return false;
    int status = atoi(space + 1);
    if (status <= 0 || status > 65535)
        return false;
    m_response.Reset();
    m_response.Set_status_code(static_cast<unsigned short>(status));
    // These statuses have no body whatever their headers say, so the length is fixed at 0 here,
    // before the headers are read.
    m_no_body = (status >= 100 && status <= 199) || status == 204 || status == 304;
    if (m_no_body)
        Set_receive_content_length(0);
    return true;
}

bool CHttpClientConnectionCore::Set_receive_header(const char* name, const char* value)
{
    // A bodiless status keeps its empty body: a 304 repeats the resource's length.
    bool framing = strcasecmp(name, "CONTENT-LENGTH") == 0 || strcasecmp(name, "TRANSFER-ENCODING") == 0;
    if (!(m_no_body && framing) && !CHttpConnection::Set_receive_header(name, value))
        return false;
    // Added even where the framing ignored it, so that the callback can still see the length a 304
    // names.
    m_response.Add_header(name, value);
    return true;
}

void CHttpClientConnectionCore::Header_parsed()
{
    if (m_callback)
        m_callback->Response(handle(), m_response.Get_status_code());
}

// Data parsed after the connection has ended, say by a Disconnect from the callback, is dropped.
void CHttpClientConnectionCore::Body(const char* data, unsigned int length)
{
    if (m_callback && Is_connected())
        m_callback->Response_body(handle(), data, length);
}

void CHttpClientConnectionCore::Body_over()
{
    // The count may be 0 already, after a Disconnect for instance, and must not go below it. The
    // timer runs on while other responses are due.
    if (m_outstanding != 0 && --m_outstanding == 0)
        Stop_receive_timer();
    if (m_callback)
        m_callback->Response_over(handle());
    // Reset only after the callback, which may still read the response.
    m_response.Reset();
    m_no_body = false;
}

// The old connection's state goes before the callback, so that requests made from within it are
// kept.
void CHttpClientConnectionCore::Notify_connection_close()
{
    m_request.Reset();
    m_waiting.clear();
    m_streaming = false;
    m_outstanding = 0;
    Stop_receive_timer();
    m_no_body = false;
    if (m_callback)
        m_callback->Connection_closed(handle());
}

void CHttpClientConnectionCore::Connection_result(CTlsConnection, int result)
{
    CEventScope scope(this);
    if (!m_handshaking)
        return;
    // Cleared before ConnectionResult, as Send_waiting sends nothing during a handshake.
    m_handshaking = false;
    if (result != 0)
    {
        LOG_PRINTF(254, log_source, "CHttpClientConnectionCore::Connection_result",
                   "http client connection TLS handshake failed (%d)", result);
        // The stream closes the socket; its close belongs to the failed connect. It is
        // closed now rather than once the stream's alert has gone, so that nothing of this
        // connect stands when it is reported.
        m_tls.Set_callback(nullptr);
        Stop_parsing();
        Get_socket().Disconnect(true);
    }
    ConnectionResult(Get_socket(), result == 0 ? 0 : 13);
}

void CHttpClientConnectionCore::Data_sent(CTlsConnection)
{
    Data_sent(Get_socket());
}

// A close during the handshake is a failed connect, reported as result 13, not as a closed
// connection.
void CHttpClientConnectionCore::Connection_closed(CTlsConnection connection)
{
    if (m_handshaking)
        Connection_result(connection, 1);
    else
        ConnectionClosed(Get_socket());
}

// What the stream has decrypted takes the same path through the parser as a plain socket's data.
void CHttpClientConnectionCore::Data_received(CTlsConnection, const char* data, unsigned int length)
{
    DataReceived(Get_socket(), data, length);
}

void CHttpClientConnectionCore::Receive_timeout(CTlsConnection)
{
    Receive_timeout(Get_socket());
}
