// An HTTP client whose response bodies are streams of JSON values: every body byte of a
// status 200 response goes to an incremental JSON parser as it arrives, and each value it
// completes is reported at once, so a long response that sends document after document
// gives one event per document. Bodies of other statuses are not parsed.
#pragma once

#include "libzorvel/Integration/XmlHttp/HttpClientForwarder.h"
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

class CJsonHttpClientConnectionCore
    : public CHttpClientForwarderCore<CJsonHttpClientConnectionCore, CJsonHttpClientConnection, IJsonHttpClientCallback>
{
public:
    using CHttpClientForwarderCore::CHttpClientForwarderCore;

    int Get(const CHttpRequest& request) { return m_http.Get(request, 0, HTTP_1_1); }

    void Connection_result(CHttpClientConnection connection, int result) override;
    void Response(CHttpClientConnection connection, unsigned short status) override;
    void Response_body(CHttpClientConnection connection, const char* data, unsigned int length) override;
    void Response_over(CHttpClientConnection connection) override;

private:
    CJsonParser m_parser;
};

class CJsonHttpClientConnection : public CHttpClientForwarder<CJsonHttpClientConnectionCore, IJsonHttpClientCallback>
{
public:
    using CHttpClientForwarder::CHttpClientForwarder;

    int Get(const CHttpRequest& request) { return m_core->Get(request); }
};
