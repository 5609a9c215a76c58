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
// and the connection closes: 400 for a malformed request line or header (see
// HttpConnection.h) and for an HTTP/1.1 request without Host, 414 for a request line and
// 431 for a header past the bound, 501 for a method other than GET and POST or a
// Transfer-Encoding other than chunked, 505 for a version other than 1.x.

#pragma once

#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Protocols/Http/HttpConnection.h"
#include "libzorvel/Protocols/Http/HttpHeader.h"

class CHttpServerConnection;

enum EHttpRequestMethod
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

class CHttpServerConnectionCore : public libzorvel::CHttpConnection
{
public:
    CHttpServerConnectionCore(CNetSocket socket, IHttpServerCallback* callback);


    // False, writing nothing, for a status above 999 or a header that holds CR or LF.
    bool Send_response(CHttpResponse& response, const CHttpVersion& version);
    void Send_body(const char* text);
    void Send_body(const char* data, unsigned int length);
    void Set_callback(IHttpServerCallback* callback) { m_callback = callback; }
    // The header of the request being received (from Request until Request_over).
    const CHttpRequest& Get_request() const { return m_request; }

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

private:
    CHttpServerConnection handle();
    void Close_if_answered();
    // Whether an answered response still owes body bytes (or has no announced length).
    bool Response_open() const { return m_answered != 0 && (!m_length_known || m_response_left != 0); }

    IHttpServerCallback* m_callback;  // not owned
    EHttpRequestMethod m_method = EHRM_Get;
    CHttpVersion m_version = HTTP_1_1;
    std::string m_url;
    CHttpRequest m_request;
    // What the request's Connection header asked for, and whether it was chunked.
    bool m_keep_alive_asked = false;
    bool m_close_asked = false;
    bool m_chunked = false;
    // The request asked to close: the response says so, and bytes of its body are counted
    // until the connection can close.
    bool m_close_requested = false;
    bool m_closing = false;
    // Requests reported, and responses begun; the body owed by the last response.
    unsigned long long m_reported = 0;
    unsigned long long m_answered = 0;
    bool m_length_known = false;
    unsigned long long m_response_left = 0;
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

    void NewConnection(CNetSocket socket) override;
};
