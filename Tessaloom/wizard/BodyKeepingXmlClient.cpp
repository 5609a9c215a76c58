/*
 * Copies the body bytes of the current connection into m_body while passing each event on to the
 * base class, and hands the copy out through Kept_body.
 */
#include "Tessaloom/wizard/BodyKeepingXmlClient.h"

void CBodyKeepingXmlClientCore::Response(CHttpClientConnection connection, unsigned short status)
{
    // A new status starts a new body, so a redirect's bytes do not precede the final answer's.
    if (connection == m_http)
        m_body.clear();
    CXmlHttpClientConnectionCore::Response(connection, status);
}

void CBodyKeepingXmlClientCore::Response_body(CHttpClientConnection connection, const char* data, unsigned int length)
{
    if (connection == m_http)
        m_body.append(data, length);
    CXmlHttpClientConnectionCore::Response_body(connection, data, length);
}

const std::string& Kept_body(CXmlHttpClientConnection& connection)
{
    // The cast is unchecked: any other kind of core here is undefined behaviour.
    return static_cast<CBodyKeepingXmlClientCore*>(connection.GetCore())->Get_body();
}
