// A small HTTP/1.x server: listens through the framework's TCP server and turns every
// accepted socket into a connection that parses GET and POST requests and reports them
// to an IHttpServerCallback on the socket's thread. The user answers with Send_response
// and Send_body. Connections stay open for further requests (answered in order) until
// either side closes.
//
// A request without Content-Length or Transfer-Encoding has no body. A request with
// "Connection: close", or of HTTP/1.0 without "Connection: keep-alive", is the last one
// read from its connection: the response says close, and the connection closes once the
// response's announced length has been sent (or when the user disconnects, for a
// response without length).
//
// A request that another reader could frame otherwise is answered with an error status
// and the connection closes lingering (the client reads the answer before it hears the
// close; what it still sends is read and dropped for a few seconds): 400 for a malformed request line or header (see
// HttpConnection.h) and for an HTTP/1.1 request without Host, 414 for a request line and
// 431 for a header past the bound, 501 for a method other than GET and POST or a
// Transfer-Encoding other than chunked, 505 for a version other than 1.x.
//
// A request's Host must be one field line whose value holds no white space and no '/'.
// A field given on several lines is read as their values joined by ", " (so two
// Transfer-Encoding lines are refused as a list of codings would be); the application
// sees the joined value. A request target holding a control byte is refused (400).
//
// What a peer can hold is bounded in time and memory: a request's header must be whole
// within the header time-out of its first byte (a new connection's, of its accept); a
// request's body may pause between two reads for the body time-out; a send of answers
// that makes no progress for the send time-out, and a connection with every request
// answered and sent that waits for the next one for the idle time-out, end the
// connection. While a connection's answers wait unsent past answer_backlog_bytes,
// nothing more is read from it until they have gone, so that a client that does not read
// costs kilobytes until its send time-out. An answer the socket refuses (its
// write cache full) ends the connection: it is never dropped from the middle of the
// stream.
#pragma once

#include <set>
#include <string>

#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Protocols/Http/HttpConnection.h"
#include "libzorvel/Protocols/Http/HttpHeader.h"
#include "libzorvel/Utilities/Timer.h"

class CHttpServerConnection;
class CThread;

enum EHttpRequestMethod : int
{
    EHRM_Get = 0,
    EHRM_Post = 1,
};

class IHttpServerCallback
{
public:
    virtual ~IHttpServerCallback() = default;
    virtual void New_connection(CHttpServerConnection connection) = 0;
    virtual void Connection_closed(CHttpServerConnection connection) = 0;
    virtual void Request(CHttpServerConnection connection, EHttpRequestMethod method, const char* url) = 0;
    virtual void Request_body(CHttpServerConnection connection, const char* data, unsigned int length) = 0;
    virtual void Request_over(CHttpServerConnection connection) = 0;
    virtual void Data_sent(CHttpServerConnection connection) = 0;
};

// The time-outs of a server's connections, in ms; 0 for none.
struct SHttpServerTimeouts
{
    long long header_ms = 60000;
    long long idle_ms = 75000;
    long long body_ms = 60000;
    long long send_ms = 60000;
};

class CHttpServerConnectionCore : public libzorvel::CHttpConnection
{
public:
    // A client that does not read its answers costs little: past answer_backlog_bytes of
    // answers waiting, nothing more is read from it, and it is read in pieces of
    // receive_bytes, so that what was read and waits unparsed stays small as well.
    static constexpr unsigned int answer_backlog_bytes = 16u << 10;
    static constexpr unsigned int receive_bytes = 16u << 10;

    CHttpServerConnectionCore(CNetSocket socket, IHttpServerCallback* callback);

    // The last handle went: on another thread than the socket's, the core is marked (and
    // destroyed) on the socket's thread, which its timer and its socket belong to.
    void MarkDeleted() override;

    // Called on the connection's thread; Start arms the first one.
    void Set_timeouts(const SHttpServerTimeouts& timeouts);
    // The connection has been accepted: its first request's header time runs.
    void Start();

    // False, writing nothing, for a status above 999 or a header that holds CR or LF.
    bool Send_response(CHttpResponse& response, const CHttpVersion& version);
    void Send_body(const char* text);
    void Send_body(const char* data, unsigned int length);
    void Set_callback(IHttpServerCallback* callback) { m_callback = callback; }
    // The header of the request being received (from Request until Request_over).
    const CHttpRequest& Get_request() const { return m_request; }

    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void Data_sent(CNetSocket socket) override;
    void Body(const char* data, unsigned int length) override;
    void Notify_connection_close() override;
    bool Parse_start_line(const char* line) override;
    void Header_parsed() override;
    void Body_over() override;
    bool Set_receive_header(const char* name, const char* value) override;
    bool Accept_header() override;

protected:
    void Answer_refusal(unsigned short status) override;
    bool Answers_pile_up() const override { return Get_write_cache_length() >= answer_backlog_bytes; }

private:
    enum ETimerMode
    {
        ETM_None,
        ETM_Header,
        ETM_Idle,
        ETM_Body,
    };

    CHttpServerConnection handle();
    void Close_if_answered();
    // The socket refused an answer: the connection ends rather than go on without it.
    void Abandon();
    // Whether an answered response still owes body bytes (or has no announced length).
    bool Response_open() const { return m_answered != 0 && (!m_length_known || m_response_left != 0); }
    // Runs the timer that fits what the connection waits for, or none.
    void Update_timer();
    void Arm(ETimerMode mode);
    // The mode's time-out; 0 for none.
    long long interval_of(ETimerMode mode) const;
    void Timed_out(void*);
    static void S_release_on_owner(void* core);

    IHttpServerCallback* m_callback;  // not owned
    CThread* m_thread;                // not owned: the socket's thread, which made the core
    EHttpRequestMethod m_method = EHRM_Get;
    CHttpVersion m_version = HTTP_1_1;
    std::string m_url;
    CHttpRequest m_request;
    // What the request's Connection header asked for, and whether it was chunked.
    bool m_keep_alive_asked = false;
    bool m_close_asked = false;
    bool m_chunked = false;
    // The field names of the request being received, upper-cased.
    std::set<std::string> m_names;
    // The request asked to close: the response says so, and bytes of its body are counted
    // until the connection can close.
    bool m_close_requested = false;
    bool m_closing = false;
    // Requests reported, and responses begun; the body owed by the last response.
    unsigned long long m_reported = 0;
    unsigned long long m_answered = 0;
    bool m_length_known = false;
    unsigned long long m_response_left = 0;
    SHttpServerTimeouts m_timeouts;
    ETimerMode m_timer_mode = ETM_None;
    CTimer m_timer;
};

class CHttpServerConnection : public CHttpConnectionHandle<CHttpServerConnectionCore>
{
public:
    CHttpServerConnection() = default;
    CHttpServerConnection(CNetSocket socket, IHttpServerCallback* callback)
        : CHttpConnectionHandle(new CHttpServerConnectionCore(socket, callback))
    {
    }
    CHttpServerConnection(CHttpServerConnectionCore* core) : CHttpConnectionHandle(core) {}

    bool Send_response(CHttpResponse& response, const CHttpVersion& version = HTTP_1_1)
    {
        return m_core->Send_response(response, version);
    }
    void Send_body_over() {}
    unsigned long long Get_content_length() const { return m_core->Get_content_length(); }
    const CHttpRequest& Get_request() const { return m_core->Get_request(); }
    void Set_callback(IHttpServerCallback* callback) { m_core->Set_callback(callback); }
};

class CHttpServer : public CTcpListeningServer<IHttpServerCallback>
{
public:
    using CTcpListeningServer::CTcpListeningServer;

    // The time-outs of the connections accepted from now on (ms, 0 for none); set them
    // before Listen.
    void Set_header_timeout(long long ms) { m_timeouts.header_ms = ms; }
    void Set_idle_timeout(long long ms) { m_timeouts.idle_ms = ms; }
    void Set_body_timeout(long long ms) { m_timeouts.body_ms = ms; }
    void Set_send_timeout(long long ms) { m_timeouts.send_ms = ms; }

    void NewConnection(CNetSocket socket) override;

private:
    SHttpServerTimeouts m_timeouts;
};
