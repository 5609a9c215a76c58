/*
 * Forwards connection events to the callback and turns the bodies of 200 responses into New_Json
 * events, with one parser kept across blocks.
 */
#include "libzorvel/Integration/XmlHttp/JsonHttpClientConnection.h"

void CJsonHttpClientConnectionCore::Connection_result(CHttpClientConnection, int result)
{
    Report(m_callback, [&](IJsonHttpClientCallback* callback) { callback->Connecting_result(handle(), result); });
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
    // One block may complete several values or none. When Report returns false, the method leaves
    // without touching a member again.
    for (CJsonValue value = m_parser.Get_value(); value; value = m_parser.Get_value())
        if (!Report(m_callback, [&](IJsonHttpClientCallback* callback) { callback->New_Json(handle(), value); }))
            return;
}

void CJsonHttpClientConnectionCore::Response_over(CHttpClientConnection)
{
    // Drops a value left unfinished, so it cannot run into the next response.
    m_parser.Reset();
}
