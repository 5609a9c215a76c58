// A small HTTP/1.x server: listens through the framework's TCP server and turns every
// accepted socket into a connection that parses GET and POST requests and reports them
// to an IHttpServerCallback on the socket's thread. The user answers with Send_response
// and Send_body. Connections stay open for further requests (answered in order) until
// either side closes.
//
// A request without Content-Length or Transfer-Encoding has no body. A request with
// "Connection: close" is the last one read from its connection: the response says close,
// and the connection closes once the response's announced length has been sent (or when
// the user disconnects, for a response without length).
#pragma once

#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Protocols/Http/HttpConnection.h"
#include "libzorvel/Protocols/Http/HttpHeader.h"

class CHttpServerConnection;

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

private:
    CHttpServerConnection handle();
    void Close_if_answered();

    IHttpServerCallback* m_callback;
    EHttpRequestMethod m_method = EHRM_Get;
    std::string m_url;
    CHttpRequest m_request;
    // The request asked to close: the response says so, and bytes of its body are counted
    // until the connection can close.
    bool m_close_requested = false;
    bool m_closing = false;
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
