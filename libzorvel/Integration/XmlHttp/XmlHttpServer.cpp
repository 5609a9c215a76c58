/*
 * Wraps each accepted HTTP connection in a core that becomes its callback, feeds request bodies to
 * the XML parser and reports the elements when the request ends. Answers return through Send over
 * the same connection. The core takes itself off as callback before it dies or hands the
 * connection on, so that no event reaches it afterwards.
 */
#include "libzorvel/Integration/XmlHttp/XmlHttpServer.h"

#include "libzorvel/Utilities/LogManager.h"

void CXmlHttpServer::New_connection(CHttpServerConnection connection)
{
    LOG_PRINTF(254, "Integration\\XmlHttp\\XmlHttpServer", "CXmlHttpServer::New_connection",
               "CXmlHttpServer:new connection\r\n");
    // The callback has to keep a copy of this handle; otherwise the wrapper goes when the function
    // returns.
    CXmlHttpServerConnection xml(m_callback, connection);
    if (m_callback)
        m_callback->New_connection(xml);
}

CXmlHttpServerConnectionCore::CXmlHttpServerConnectionCore(IXmlHttpServerCallback* callback,
                                                           CHttpServerConnection connection)
    : m_http(connection), m_callback(callback)
{
    if (m_http)
        m_http.Set_callback(this);
}

CXmlHttpServerConnectionCore::~CXmlHttpServerConnectionCore()
{
    if (m_http)
        m_http.Set_callback(nullptr);
}

CXmlHttpServerConnection CXmlHttpServerConnectionCore::handle()
{
    return CXmlHttpServerConnection(this);
}

CHttpServerConnection CXmlHttpServerConnectionCore::Detach()
{
    CHttpServerConnection old = m_http;
    if (old)
        old.Set_callback(nullptr);
    m_http.Release();
    return old;
}

void CXmlHttpServerConnectionCore::Send(libzorvel::CXmlNode node)
{
    if (!m_http)
        return;
    // Serialised before anything is sent, because the header has to state the length of the body
    // that follows.
    CDynamicBufferBase<char> text = node.ToString(true);
    CHttpResponse response(200);
    response.Set_content_type("text/xml");
    response.Set_content_length(text.Get_length());
    m_http.Send_response(response, HTTP_1_1);
    m_http.Send_body(text.Get_data(), text.Get_length());
}

void CXmlHttpServerConnectionCore::Connection_closed(CHttpServerConnection)
{
    Report(m_callback, [&](IXmlHttpServerCallback* callback) { callback->Connection_closed(handle()); });
}

void CXmlHttpServerConnectionCore::Request_body(CHttpServerConnection, const char* data, unsigned int length)
{
    Parse(data, length);
}

void CXmlHttpServerConnectionCore::Request_over(CHttpServerConnection)
{
    // May have deleted this core, so nothing of it may be used after the call.
    Parse_over();
}

void CXmlHttpServerConnectionCore::New_xml(libzorvel::CXmlNode node)
{
    // No busy marking is needed here, since Parse_over already puts it around the call.
    if (m_callback)
        m_callback->New_xml(handle(), node);
}

void CXmlHttpServerConnectionCore::No_xml()
{
    if (m_callback)
        m_callback->Request_no_xml(handle());
}
