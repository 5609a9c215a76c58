// The server side of XML over HTTP: every request body is parsed as XML and each complete
// top-level element is reported to an IXmlHttpServerCallback when the request ends; the
// user answers with an element, sent as a 200 response of type text/xml.
#pragma once

#include "libzorvel/Integration/XmlHttp/XmlHttpConnection.h"
#include "libzorvel/Protocols/Http/HttpServer.h"

class CXmlHttpServerConnection;

// Events of the accepted connections. Each passes a handle by value, and whoever wants to answer
// later or hear further requests has to keep a copy.
class IXmlHttpServerCallback
{
public:
    virtual ~IXmlHttpServerCallback() = default;
    virtual void New_connection(CXmlHttpServerConnection connection) = 0;
    virtual void Connection_closed(CXmlHttpServerConnection connection) = 0;
    // Called once for each element: a body with two top-level elements gives two calls, both after
    // the whole request has arrived.
    virtual void New_xml(CXmlHttpServerConnection connection, libzorvel::CXmlNode node) = 0;
    // The request ended without a complete top-level element, for example with an empty body.
    virtual void Request_no_xml(CXmlHttpServerConnection connection) = 0;
};

// Sits between one HTTP connection and the user, as the callback of the first and the source of
// events for the second. It holds the connection by handle, while the connection only points back
// to it, which is why the destructor clears that pointer.
class CXmlHttpServerConnectionCore : public IHttpServerCallback, public CXmlHttpConnection
{
public:
    CXmlHttpServerConnectionCore(IXmlHttpServerCallback* callback, CHttpServerConnection connection);
    ~CXmlHttpServerConnectionCore() override;

    void Send(libzorvel::CXmlNode node);
    void Disconnect()
    {
        if (m_http)
            m_http.Disconnect();
    }
    // Returns the HTTP connection without a callback, so the caller sets its own to hear further
    // events; this core reports no more of them.
    CHttpServerConnection Detach();
    // Null is allowed and silences the element reports; the parser still runs and is reset at the
    // end of each request.
    void Set_callback(IXmlHttpServerCallback* callback) { m_callback = callback; }

    void New_connection(CHttpServerConnection) override {}
    void Connection_closed(CHttpServerConnection connection) override;
    // The request line is not passed on: only the body counts, so a request without one ends in
    // Request_no_xml.
    void Request(CHttpServerConnection, EHttpRequestMethod, const char*) override {}
    void Request_body(CHttpServerConnection connection, const char* data, unsigned int length) override;
    void Request_over(CHttpServerConnection connection) override;
    void Data_sent(CHttpServerConnection) override {}
    void New_xml(libzorvel::CXmlNode node) override;
    void No_xml() override;

private:
    CXmlHttpServerConnection handle();

    CHttpServerConnection m_http;
    IXmlHttpServerCallback* m_callback;  // not owned: the handle's owner
};

class CXmlHttpServerConnection : public CRefShell<CXmlHttpServerConnectionCore>
{
public:
    CXmlHttpServerConnection() = default;
    // Makes a new core that takes over the connection's callback. Share a connection by copying
    // the handle, since a second core over it would cut off the first.
    CXmlHttpServerConnection(IXmlHttpServerCallback* callback, CHttpServerConnection connection)
        : CRefShell(new CXmlHttpServerConnectionCore(callback, connection))
    {
    }
    CXmlHttpServerConnection(CXmlHttpServerConnectionCore* core) : CRefShell(core) {}

    void Send(libzorvel::CXmlNode node) { m_core->Send(node); }
    void Disconnect() { m_core->Disconnect(); }
    CHttpServerConnection Detach() { return m_core->Detach(); }
    void Set_callback(IXmlHttpServerCallback* callback) { m_core->Set_callback(callback); }
};

// Only accepting is handled here. New_connection puts a wrapper core in as the accepted
// connection's callback, so the request events go there and the empty overrides merely complete
// the interface.
class CXmlHttpServer : public IHttpServerCallback
{
public:
    // The HTTP server is given a pointer to this object, which therefore has to stay at its
    // address while listening.
    explicit CXmlHttpServer(IXmlHttpServerCallback* callback) : m_server(this), m_callback(callback) {}

    int Listen(unsigned short port, const char* ip = nullptr) { return m_server.Listen(port, ip); }
    bool Is_listening() const { return m_server.Is_listening(); }
    int Get_local_address(SSocketAddress* out) const { return m_server.Get_local_address(out); }
    void Set_acceptable_ip_ranges(const char* list) { m_server.Set_acceptable_ip_ranges(list); }

    void New_connection(CHttpServerConnection connection) override;
    void Connection_closed(CHttpServerConnection) override {}
    void Request(CHttpServerConnection, EHttpRequestMethod, const char*) override {}
    void Request_body(CHttpServerConnection, const char*, unsigned int) override {}
    void Request_over(CHttpServerConnection) override {}
    void Data_sent(CHttpServerConnection) override {}

private:
    CHttpServer m_server;
    IXmlHttpServerCallback* m_callback;  // not owned: the server's owner
};
