// An HTTP client whose answers are XML documents: a GET, or a POST of an XML element;
// the response body is parsed as it arrives and its top-level elements are handed to an
// IXmlHttpClientCallback when the response ends. A 301 is followed (to its "http://"
// or "https://" Location, at most max_redirects times in a row); a redirect that cannot
// be followed is reported as a failed connect (22: not an absolute http(s) URL; 40: too
// many).
#pragma once

#include "libzorvel/Integration/XmlHttp/HttpClientForwarder.h"
#include "libzorvel/Integration/XmlHttp/XmlHttpConnection.h"

class CXmlHttpClientConnection;

class IXmlHttpClientCallback
{
public:
    virtual ~IXmlHttpClientCallback() = default;
    virtual void Connect_result(CXmlHttpClientConnection connection, int result) = 0;
    virtual void Connection_closed(CXmlHttpClientConnection connection) = 0;
    virtual void New_xml(CXmlHttpClientConnection connection, libzorvel::CXmlNode node) = 0;
    virtual void Receive_timeout(CXmlHttpClientConnection connection) = 0;
    virtual void Response_no_xml(CXmlHttpClientConnection connection) = 0;
};

class CXmlHttpClientConnectionCore
    : public CHttpClientForwarderCore<CXmlHttpClientConnectionCore, CXmlHttpClientConnection, IXmlHttpClientCallback,
                                      CXmlHttpConnection>
{
public:
    static constexpr int max_redirects = 5;

    using CHttpClientForwarderCore::CHttpClientForwarderCore;

    int Send(libzorvel::CXmlNode node);
    int Post(const CHttpRequest& request, const libzorvel::CXmlNode& node);
    int Get(const CHttpRequest& request, long long timeout_ms);
    void Disconnect() { m_http.Disconnect(); }
    bool Is_connected() const { return m_http.Is_connected(); }
    bool Is_connecting() const { return m_http.Is_connecting(); }
    virtual bool Is_working() const { return m_http.Is_working(); }
    void Attach(CHttpClientConnection connection);
    CHttpClientConnection Detach();
    void Set_timeout(long long ms) { m_timeout = ms; }

    void Connection_result(CHttpClientConnection connection, int result) override;
    void Response(CHttpClientConnection connection, unsigned short status) override;
    void Response_body(CHttpClientConnection connection, const char* data, unsigned int length) override;
    void Response_over(CHttpClientConnection connection) override;
    void New_xml(libzorvel::CXmlNode node) override;
    void No_xml() override;

private:
    void Follow(const std::string& location);

    long long m_timeout = 0;
    int m_redirects = 0;
};

class CXmlHttpClientConnection : public CHttpClientForwarder<CXmlHttpClientConnectionCore, IXmlHttpClientCallback>
{
public:
    using CHttpClientForwarder::CHttpClientForwarder;

    int Send(libzorvel::CXmlNode node) { return m_core->Send(node); }
    int Post(const CHttpRequest& request, const libzorvel::CXmlNode& node) { return m_core->Post(request, node); }
    int Get(const CHttpRequest& request, long long timeout_ms = 0) { return m_core->Get(request, timeout_ms); }
    void Disconnect() { m_core->Disconnect(); }
    bool Is_connected() const { return m_core->Is_connected(); }
    bool Is_connecting() const { return m_core->Is_connecting(); }
    bool Is_working() const { return m_core->Is_working(); }
    void Attach(CHttpClientConnection connection) { m_core->Attach(connection); }
    CHttpClientConnection Detach() { return m_core->Detach(); }
    void Wait() {}
};

// Blocking requests: runs the calling thread's looper until the answer, the close (108),
// a receive time-out (138), a body without XML (122) or a failed connect.
class CXmlHttpClientConnectionSync : public IXmlHttpClientCallback
{
public:
    CXmlHttpClientConnectionSync() : m_connection(this) {}

    int Get(const CHttpRequest& request, libzorvel::CXmlNode& answer);
    int Post(const CHttpRequest& request, const libzorvel::CXmlNode& body, libzorvel::CXmlNode& answer);
    void Set_receive_timeout(long long ms) { m_connection.Set_receive_timeout(ms); }

    void Connect_result(CXmlHttpClientConnection connection, int result) override;
    void Connection_closed(CXmlHttpClientConnection connection) override;
    void New_xml(CXmlHttpClientConnection connection, libzorvel::CXmlNode node) override;
    void Receive_timeout(CXmlHttpClientConnection connection) override;
    void Response_no_xml(CXmlHttpClientConnection connection) override;

private:
    int Wait_for_answer(int issued, libzorvel::CXmlNode& answer);
    void Finish(int result);

    CXmlHttpClientConnection m_connection;
    int m_result = 0;
    libzorvel::CXmlNode m_answer;
};
