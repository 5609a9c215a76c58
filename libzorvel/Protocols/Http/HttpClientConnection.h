// The framework's HTTP/1.x client: one keep-alive TCP connection that sends GET and POST
// requests (for a path on the server it is connected to, or for an absolute "http://" or
// "https://" URL that it connects to first), streams request bodies, reads the responses
// and reports every step to an IHttpClientCallback on the connection's thread.
// Redirections are reported like any other response.
//
// An "https://" URL connects through the framework's TLS stream: the server's chain and
// its certificate's name (the URL's host) are verified, and a failed handshake reports
// Connection_result 13. A request never goes out in the clear on a connection made for
// https, nor to an https URL over a plain one (22).
//
// Requests made while no connection stands wait in order and go out once each, when a
// connection is made; a request whose body the user streams holds back the ones behind
// it until Send_body_over. A request whose URL or header holds CR or LF is refused
// with 22, so a caller's value can never add a header or a request.
#pragma once

#include <deque>
#include <string>

#include "libzorvel/Net/TlsConnection.h"
#include "libzorvel/Protocols/Http/HttpConnection.h"
#include "libzorvel/Protocols/Http/HttpForm.h"
#include "libzorvel/Protocols/Http/HttpHeader.h"
#include "libzorvel/Protocols/Http/HttpUtil.h"

class CHttpClientConnection;

class IHttpClientCallback
{
public:
    virtual ~IHttpClientCallback() = default;
    virtual void Connection_result(CHttpClientConnection connection, int result) = 0;
    virtual void Connection_closed(CHttpClientConnection connection) = 0;
    virtual void Response(CHttpClientConnection connection, unsigned short status) = 0;
    virtual void Response_body(CHttpClientConnection connection, const char* data, unsigned int length) = 0;
    virtual void Response_over(CHttpClientConnection connection) = 0;
    virtual void Ready_to_send_body(CHttpClientConnection connection) = 0;
    virtual void Data_sent(CHttpClientConnection connection) = 0;
    virtual void Ready_to_send_form_file(const char* path) = 0;
    virtual void Receive_timeout(CHttpClientConnection connection) = 0;
};

enum EHttpRequestKind : unsigned int
{
    EHRK_Get = 0,
    EHRK_Post = 1,
};

class CHttpClientConnectionCore : public libzorvel::CHttpConnection, public ITlsCallback
{
public:
    explicit CHttpClientConnectionCore(IHttpClientCallback* callback);
    ~CHttpClientConnectionCore() override;

    // 113 when connected; otherwise the socket's Connect.
    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms);
    // 0 sent or waiting for the connection; 11001 an absolute URL without a usable host;
    // 128 a version newer than 1.1; 22 a URL or header that holds CR or LF, or an absolute
    // URL whose scheme (http or https) differs from the connection's that stands.
    int Get(const CHttpRequest& request, long long timeout_ms, const CHttpVersion& version);
    int Post(const CHttpRequest& request, const char* data, unsigned int length, const CHttpVersion& version);
    // A multipart POST of the form: its length and boundary go into the header; 22 when a
    // field name or file path would break its part header.
    int Post_form(const CHttpRequest& request, const CHttpForm& form);
    // The user has written a form file whole: CR LF, then the next file or the end.
    void Send_form_file_over();
    void Send_body_over() override;
    IHttpClientCallback* Get_callback() const { return m_callback; }
    void Disconnect();
    void Set_callback(IHttpClientCallback* callback) { m_callback = callback; }
    const CHttpResponse& Get_response() const { return m_response; }
    bool Is_connecting() const;
    virtual bool Is_working() const { return m_outstanding != 0; }

    void ConnectionResult(CNetSocket socket, int result) override;
    void Data_sent(CNetSocket socket) override;
    void Receive_timeout(CNetSocket socket) override;
    void Body(const char* data, unsigned int length) override;
    void Notify_connection_close() override;
    bool Parse_start_line(const char* line) override;
    void Header_parsed() override;
    void Body_over() override;
    bool Set_receive_header(const char* name, const char* value) override;

    void Connection_result(CTlsConnection connection, int result) override;
    void Data_sent(CTlsConnection connection) override;
    void Connection_closed(CTlsConnection connection) override;
    void Data_received(CTlsConnection connection, const char* data, unsigned int length) override;
    void Receive_timeout(CTlsConnection connection) override;

protected:
    int Write(const char* data, unsigned int length) override;
    // Connects to host:port, plain or (secure) with a TLS handshake once the socket stands.
    int Open(const char* host, unsigned short port, bool secure, long long timeout_ms, bool async);
    // Drops the TLS stream of an earlier connection and takes the socket's events back.
    void Drop_tls();
    void No_reference() override { m_callback = nullptr; }

    // Copies the request in, keeping the connected host when it names none.
    void set_request(const CHttpRequest& request);
    // 22 or 11001 refusing the request; else 0 with the request in place, an absolute
    // URL reduced to its path (HOST from the URL: always when url_host, else when unset).
    int Prepare(const CHttpRequest& request, bool url_host, SUrlInfo* target, bool* absolute);
    int Send_get();
    int Send_post(const char* data, unsigned int length);
    // Sends the prepared request now when connected; else it waits for the connection,
    // which is made to the URL's server for an absolute URL when none is being made.
    int Issue(EHttpRequestKind kind, const CHttpVersion& version, const SUrlInfo* target, long long timeout_ms,
              const char* data, unsigned int length);
    // Sends the waiting requests in order, stopping behind one whose body the user streams.
    void Send_waiting();
    void Count_outstanding();
    // Sends the body of a POST without data: the form's parts, or the user's bytes.
    virtual void Start_body();
    CHttpClientConnection handle();

    IHttpClientCallback* m_callback;  // not owned: the handle's owner
    CHttpVersion m_version = HTTP_1_1;
    EHttpRequestKind m_kind = EHRK_Get;
    struct SWaiting
    {
        CHttpRequest request;
        EHttpRequestKind kind;
        CHttpVersion version;
        bool has_body;
        std::string body;
    };
    std::deque<SWaiting> m_waiting;
    CHttpForm m_form;
    // A request's body is being streamed by the user: the next one waits.
    bool m_streaming = false;
    CHttpRequest m_request;
    CHttpResponse m_response;
    unsigned int m_outstanding = 0;
    // The response being received has no body whatever its header says (1xx, 204, 304).
    bool m_no_body = false;
    // The connection is (being) made for https: everything goes through m_tls, which
    // exists from the socket's connect on; m_handshaking until its handshake ended.
    bool m_secure = false;
    bool m_handshaking = false;
    std::string m_tls_host;
    CTlsConnection m_tls;
};

class CHttpClientConnection : public CHttpConnectionHandle<CHttpClientConnectionCore>
{
public:
    CHttpClientConnection() = default;
    explicit CHttpClientConnection(IHttpClientCallback* callback)
        : CHttpConnectionHandle(new CHttpClientConnectionCore(callback))
    {
    }
    CHttpClientConnection(CHttpClientConnectionCore* core) : CHttpConnectionHandle(core) {}

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    int Get(const CHttpRequest& request, long long timeout_ms = 0, const CHttpVersion& version = HTTP_1_1)
    {
        return m_core->Get(request, timeout_ms, version);
    }
    int Post(const CHttpRequest& request, const char* data, unsigned int length,
             const CHttpVersion& version = HTTP_1_1)
    {
        return m_core->Post(request, data, length, version);
    }
    void Send_body_over() { m_core->Send_body_over(); }
    int Post_form(const CHttpRequest& request, const CHttpForm& form) { return m_core->Post_form(request, form); }
    void Send_form_file_over() { m_core->Send_form_file_over(); }
    void Wait() {}
    void Set_callback(IHttpClientCallback* callback) { m_core->Set_callback(callback); }
    const CHttpResponse& Get_response() const { return m_core->Get_response(); }
    bool Is_connecting() const { return m_core->Is_connecting(); }
    bool Is_working() const { return m_core->Is_working(); }
    void Set_receive_timeout(long long ms) { m_core->Set_receive_timeout(ms); }
    void Assign_parameters(CHttpClientConnection other) { m_core->Assign_parameters(other.GetCore()); }
};

// Base of the cores that turn a client connection's events into their own reports: a
// report runs with the core kept alive and deletes it afterwards when its last handle
// went meanwhile.
class CHttpReportingCore : public CRefCore
{
protected:
    // False when the core no longer exists after the report.
    template <class Callback, class F>
    bool Report(Callback* callback, F event)
    {
        if (!callback)
            return true;
        Set_core_busy(true);
        event(callback);
        Set_core_busy(false);
        return !Test_delete();
    }
};
