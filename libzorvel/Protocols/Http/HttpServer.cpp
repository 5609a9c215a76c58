#include "libzorvel/Protocols/Http/HttpServer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "libzorvel/Utilities/LogManager.h"

void CHttpServer::NewConnection(CNetSocket socket)
{
    LOG_PRINTF(254, "Protocols\\Http\\HttpServer", "CHttpServer::NewConnection", "CHttpServer:new connection\r\n");
    CHttpServerConnection connection(socket, m_callback);
    if (m_callback)
        m_callback->New_connection(connection);
}

CHttpServerConnectionCore::CHttpServerConnectionCore(CNetSocket socket, IHttpServerCallback* callback)
    : CHttpConnection(socket), m_callback(callback)
{
}

CHttpServerConnection CHttpServerConnectionCore::handle()
{
    return CHttpServerConnection(this);
}

bool CHttpServerConnectionCore::Parse_start_line(const char* line)
{
    const char* space = strchr(line, ' ');
    if (!space)
        return false;
    if (strncasecmp(line, "GET", 3) == 0)
        m_method = EHRM_Get;
    else if (strncasecmp(line, "POST", 4) == 0)
        m_method = EHRM_Post;
    else
        return false;
    const char* url = space + 1;
    const char* end = *url ? strchr(url + 1, ' ') : nullptr;
    if (!end)
        return false;
    m_url.assign(url, end);
    // No body unless the header announces one: waiting for the client's close would hang
    // every client that waits for the answer first.
    Set_receive_content_length(0);
    return true;
}

bool CHttpServerConnectionCore::Set_receive_header(const char* name, const char* value)
{
    if (!CHttpConnection::Set_receive_header(name, value))
        return false;
    if (strcasecmp(name, "CONNECTION") == 0 && strcasecmp(value, "close") == 0)
        m_close_requested = true;
    m_request.Set_header(name, value);
    return true;
}

void CHttpServerConnectionCore::Header_parsed()
{
    if (m_callback)
        m_callback->Request(handle(), m_method, m_url.c_str());
}

void CHttpServerConnectionCore::Body(const char* data, unsigned int length)
{
    if (m_callback)
        m_callback->Request_body(handle(), data, length);
}

void CHttpServerConnectionCore::Body_over()
{
    // Nothing after a request that asked to close is read.
    if (m_close_requested)
        Stop_parsing();
    if (m_callback)
        m_callback->Request_over(handle());
    m_request.Reset();
}

bool CHttpServerConnectionCore::Send_response(CHttpResponse& response, const CHttpVersion& version)
{
    if (response.Get_status_code() > 999)
        return false;
    char status[16];
    snprintf(status, sizeof status, " %u OK", response.Get_status_code());
    int result;
    if (m_close_requested)
    {
        CHttpResponse closing = response;
        closing.Set_header("CONNECTION", "close");
        result = Send_header(version.To_string() + status, closing);
    }
    else
        result = Send_header(version.To_string() + status, response);
    if (result == 22)
        return false;
    if (m_close_requested)
    {
        m_closing = true;
        m_length_known = response.Get_header("CONTENT-LENGTH") != nullptr;
        m_response_left = response.Get_content_length();
        Close_if_answered();
    }
    return true;
}

void CHttpServerConnectionCore::Send_body(const char* text)
{
    Send_body(text, text ? static_cast<unsigned int>(strlen(text)) : 0);
}

void CHttpServerConnectionCore::Send_body(const char* data, unsigned int length)
{
    if (!Is_connected() || !data || !length)
        return;
    CHttpConnection::Send_body(data, length);
    if (m_closing)
    {
        m_response_left -= length < m_response_left ? length : m_response_left;
        Close_if_answered();
    }
}

void CHttpServerConnectionCore::Close_if_answered()
{
    if (m_closing && m_length_known && m_response_left == 0)
    {
        m_closing = false;
        Close_and_report();  // the write cache still goes out
    }
}

void CHttpServerConnectionCore::Data_sent(CNetSocket)
{
    CEventScope scope(this);
    if (m_callback)
        m_callback->Data_sent(handle());
}

void CHttpServerConnectionCore::Notify_connection_close()
{
    m_request.Reset();
    m_close_requested = false;
    m_closing = false;
    if (m_callback)
        m_callback->Connection_closed(handle());
}
