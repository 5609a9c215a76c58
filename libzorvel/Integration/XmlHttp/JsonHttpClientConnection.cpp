#include "libzorvel/Integration/XmlHttp/JsonHttpClientConnection.h"

CJsonHttpClientConnectionCore::CJsonHttpClientConnectionCore(IJsonHttpClientCallback* callback)
    : m_http(this), m_callback(callback)
{
}

CJsonHttpClientConnectionCore::~CJsonHttpClientConnectionCore()
{
    if (m_http)
        m_http.Set_callback(nullptr);
}

CJsonHttpClientConnection CJsonHttpClientConnectionCore::handle()
{
    return CJsonHttpClientConnection(this);
}

void CJsonHttpClientConnectionCore::Connection_result(CHttpClientConnection, int result)
{
    Report(m_callback, [&](IJsonHttpClientCallback* callback) { callback->Connecting_result(handle(), result); });
}

void CJsonHttpClientConnectionCore::Connection_closed(CHttpClientConnection)
{
    Report(m_callback, [&](IJsonHttpClientCallback* callback) { callback->Connection_closed(handle()); });
}

void CJsonHttpClientConnectionCore::Response(CHttpClientConnection, unsigned short status)
{
    Report(m_callback, [&](IJsonHttpClientCallback* callback) { callback->Response(handle(), status); });
}

void CJsonHttpClientConnectionCore::Response_body(CHttpClientConnection connection, const char* data,
                                                  unsigned int length)
{
    if (connection.Get_response().Get_status_code() != 200)
        return;
    m_parser.Parse(data, length);
    for (CJsonValue value = m_parser.Get_value(); value; value = m_parser.Get_value())
        if (!Report(m_callback, [&](IJsonHttpClientCallback* callback) { callback->New_Json(handle(), value); }))
            return;
}

void CJsonHttpClientConnectionCore::Response_over(CHttpClientConnection)
{
    m_parser.Reset();
}

void CJsonHttpClientConnectionCore::Receive_timeout(CHttpClientConnection)
{
    Report(m_callback, [&](IJsonHttpClientCallback* callback) { callback->Receive_timeout(handle()); });
}
