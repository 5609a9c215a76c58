/*
 * Sends requests, with or without an XML body, and feeds the response bodies to an XML parser
 * whose documents go to the callback. A 301 is followed on a new connection that takes the place
 * of the old one, so body events are checked against the current handle. The synchronous class
 * turns this into blocking calls: it issues a request, runs the looper, and the first callback
 * that settles the outcome stores a result and stops the loop.
 */
#include "libzorvel/Integration/XmlHttp/XmlHttpClientConnection.h"

#include <strings.h>

#include <cstring>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/LogManager.h"

namespace
{
std::string xml_text(const libzorvel::CXmlNode& node)
{
    CDynamicBufferBase<char> text = node.ToString(true);
    return std::string(text.Get_data(), text.Get_length());
}
}  // namespace

int CXmlHttpClientConnectionCore::Send(libzorvel::CXmlNode node)
{
    std::string text = xml_text(node);
    CHttpRequest request("/");
    request.Set_content_type("text/xml");
    request.Set_content_length(text.size());
    // The count belongs to one request, so each new one starts with the full allowance of
    // redirects.
    m_redirects = 0;
    return m_http.Post(request, text.data(), static_cast<unsigned int>(text.size()));
}

int CXmlHttpClientConnectionCore::Post(const CHttpRequest& request, const libzorvel::CXmlNode& node)
{
    std::string text = xml_text(node);
    m_redirects = 0;
    return m_http.Post(request, text.data(), static_cast<unsigned int>(text.size()));
}

int CXmlHttpClientConnectionCore::Get(const CHttpRequest& request, long long timeout_ms)
{
    // Kept because Follow applies the same time-out to the redirected request.
    m_timeout = timeout_ms;
    m_redirects = 0;
    return m_http.Get(request, timeout_ms, HTTP_1_1);
}

void CXmlHttpClientConnectionCore::Attach(CHttpClientConnection connection)
{
    if (m_http)
        m_http.Set_callback(nullptr);
    // An empty handle is accepted and leaves the core without a connection.
    m_http = connection;
    if (m_http)
        m_http.Set_callback(this);
}

CHttpClientConnection CXmlHttpClientConnectionCore::Detach()
{
    if (!m_http)
        return CHttpClientConnection();
    CHttpClientConnection old = m_http;
    old.Set_callback(nullptr);
    // A fresh connection takes the place of the one given away, so the core can issue further
    // requests, while the old one no longer reports here.
    m_http = CHttpClientConnection(this);
    return old;
}

void CXmlHttpClientConnectionCore::Connection_result(CHttpClientConnection, int result)
{
    LOG_PRINTF(255, "Integration\\XmlHttp\\XmlHttpClientConnectionCore", "CXmlHttpClientConnectionCore::Connection_result",
               "xml http connection connecting result %d", result);
    Report(m_callback, [&](IXmlHttpClientCallback* callback) { callback->Connect_result(handle(), result); });
}

void CXmlHttpClientConnectionCore::Response(CHttpClientConnection connection, unsigned short status)
{
    // Other statuses are not reported, and their bodies are parsed like that of a 200. A 301
    // without a Location is treated the same way.
    if (status != 301)
        return;
    const char* location = connection.Get_response().Get_header("Location");
    if (location)
        Follow(location);
}

// Repeats the request at the new address as a GET without a body, even after a POST. The location
// is a string copied from the header text, so it stays valid when the connection holding that
// header is replaced.
void CXmlHttpClientConnectionCore::Follow(const std::string& location)
{
    // The old connection stops here: what is left of the 301 is not read.
    m_http.Set_callback(nullptr);
    m_http.Disconnect();
    m_http = CHttpClientConnection(this);
    m_http.Set_receive_timeout(m_timeout);
    // Whatever the old response had already put into the parser must not mix with the new
    // document.
    m_parser.Reset();
    int result = 0;
    // The count is raised before the test: with a limit of n, redirect n is still followed and the
    // next one gives 40.
    if (++m_redirects > max_redirects)
        result = 40;
    else if (CHttpUtil::Web_scheme_length(location.c_str()) == 0 || Http_has_line_break(location.c_str()))
        result = 22;
    else
        result = m_http.Get(CHttpRequest(location.c_str()), m_timeout, HTTP_1_1);
    // The call that issued the request returned long ago, so a failure here can reach the user
    // only as a Connect_result.
    if (result != 0)
        Report(m_callback, [&](IXmlHttpClientCallback* callback) { callback->Connect_result(handle(), result); });
}

void CXmlHttpClientConnectionCore::Response_body(CHttpClientConnection connection, const char* data,
                                                 unsigned int length)
{
    // After Follow has replaced the connection, remaining events of the old one no longer match
    // and are dropped.
    if (connection == m_http)
        Parse(data, length);
}

void CXmlHttpClientConnectionCore::Response_over(CHttpClientConnection connection)
{
    if (connection == m_http)
        Parse_over();
}

void CXmlHttpClientConnectionCore::New_xml(libzorvel::CXmlNode node)
{
    if (m_callback)
        m_callback->New_xml(handle(), node);
}

void CXmlHttpClientConnectionCore::No_xml()
{
    if (m_callback)
        m_callback->Response_no_xml(handle());
}

int CXmlHttpClientConnectionSync::Get(const CHttpRequest& request, libzorvel::CXmlNode& answer)
{
    return Wait_for_answer(m_connection.Get(request, 0), answer);
}

int CXmlHttpClientConnectionSync::Post(const CHttpRequest& request, const libzorvel::CXmlNode& body,
                                       libzorvel::CXmlNode& answer)
{
    return Wait_for_answer(m_connection.Post(request, body), answer);
}

int CXmlHttpClientConnectionSync::Wait_for_answer(int issued, libzorvel::CXmlNode& answer)
{
    // A request that was not issued brings no event to stop the loop, so its error is returned
    // without waiting.
    if (issued != 0)
        return issued;
    m_result = 0;
    m_answer = libzorvel::CXmlNode();
    // Blocks the caller while the looper delivers events, until Finish stops it.
    CLooper::Instance().Run(10);
    // On a failure the caller's node is left as it was.
    if (m_result == 0)
        answer = m_answer;
    m_answer = libzorvel::CXmlNode();
    return m_result;
}

void CXmlHttpClientConnectionSync::Finish(int result)
{
    m_result = result;
    CLooper::Instance().Stop();
}

void CXmlHttpClientConnectionSync::Connect_result(CXmlHttpClientConnection, int result)
{
    // A successful connect only means that the answer is still to come, so the wait goes on.
    // Redirect failures (22 and 40) arrive here too and end it.
    if (result != 0)
        Finish(result);
}

void CXmlHttpClientConnectionSync::Connection_closed(CXmlHttpClientConnection)
{
    Finish(108);
}

void CXmlHttpClientConnectionSync::New_xml(CXmlHttpClientConnection, libzorvel::CXmlNode node)
{
    // Stored before Finish, because Wait_for_answer reads it once the loop has stopped. One
    // document is enough to end the wait.
    m_answer = node;
    Finish(0);
}

void CXmlHttpClientConnectionSync::Receive_timeout(CXmlHttpClientConnection)
{
    Finish(138);
}

void CXmlHttpClientConnectionSync::Response_no_xml(CXmlHttpClientConnection)
{
    Finish(122);
}
