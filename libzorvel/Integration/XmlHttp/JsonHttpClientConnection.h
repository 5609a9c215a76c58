// An HTTP client whose response bodies are streams of JSON values: every body byte of a
// status 200 response goes to an incremental JSON parser as it arrives, and each value it
// completes is reported at once, so a long response that sends document after document
// gives one event per document. Bodies of other statuses are not parsed.
#pragma once

#include "libzorvel/Protocols/Http/HttpClientConnection.h"
#include "libzorvel/Utilities/JsonParser.h"

class CJsonHttpClientConnection;

class IJsonHttpClientCallback
{
public:
    virtual ~IJsonHttpClientCallback() = default;
    virtual void Connecting_result(CJsonHttpClientConnection connection, int result) = 0;
    virtual void Connection_closed(CJsonHttpClientConnection connection) = 0;
    virtual void New_Json(CJsonHttpClientConnection connection, CJsonValue value) = 0;
    virtual void Response(CJsonHttpClientConnection connection, unsigned short status) = 0;
    virtual void Receive_timeout(CJsonHttpClientConnection connection) = 0;
};

class CJsonHttpClientConnectionCore : public CHttpReportingCore, public IHttpClientCallback
{
public:
    explicit CJsonHttpClientConnectionCore(IJsonHttpClientCallback* callback);
    ~CJsonHttpClientConnectionCore() override;

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
    {
        return m_http.Connect(host, port, async, timeout_ms);
    }
    int Get(const CHttpRequest& request) { return m_http.Get(request, 0, HTTP_1_1); }
    void Set_callback(IJsonHttpClientCallback* callback) { m_callback = callback; }
    void Set_receive_timeout(long long ms) { m_http.Set_receive_timeout(ms); }

    void Connection_result(CHttpClientConnection connection, int result) override;
    void Connection_closed(CHttpClientConnection connection) override;
    void Response(CHttpClientConnection connection, unsigned short status) override;
    void Response_body(CHttpClientConnection connection, const char* data, unsigned int length) override;
    void Response_over(CHttpClientConnection connection) override;
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char*) override {}
    void Receive_timeout(CHttpClientConnection connection) override;

private:
    CJsonHttpClientConnection handle();

    CHttpClientConnection m_http;
    CJsonParser m_parser;
    IJsonHttpClientCallback* m_callback;
};

class CJsonHttpClientConnection : public CRefShell<CJsonHttpClientConnectionCore>
{
public:
    CJsonHttpClientConnection() = default;
    explicit CJsonHttpClientConnection(IJsonHttpClientCallback* callback)
        : CRefShell(new CJsonHttpClientConnectionCore(callback))
    {
    }
    CJsonHttpClientConnection(CJsonHttpClientConnectionCore* core) : CRefShell(core) {}

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms = 0)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    int Get(const CHttpRequest& request) { return m_core->Get(request); }
    // A receiver that lets go of the connection hears nothing more from it.
    void Set_callback(IJsonHttpClientCallback* callback) { m_core->Set_callback(callback); }
    void Set_receive_timeout(long long ms) { m_core->Set_receive_timeout(ms); }
};
