/*
 * Streams a file into the body of a single POST: Start sends the head, then the blocks that
 * CFileSender reads pass through Send_data. A connection has to be attached and connected before
 * Start, since the request goes out on whatever handle is held. Events that carry another handle
 * are ignored.
 */
#include "libzorvel/Integration/FileTransfer/HttpClientFileSender.h"

#include <cinttypes>
#include <cstdio>

#include "platform/base/CrtErrno.h"

CHttpClientFileSender::CHttpClientFileSender(IFileSenderCallback* callback, const char* path)
    : CFileSender(callback, path), m_connection(this)
{
}

CHttpClientFileSender::~CHttpClientFileSender()
{
    m_connection.Set_callback(nullptr);
}

int CHttpClientFileSender::Attach(CHttpClientConnection connection)
{
    if (connection != m_connection)
        m_connection.Set_callback(nullptr);
    m_connection = connection;
    m_connection.Set_callback(this);
    return 0;
}

int CHttpClientFileSender::Start()
{
    if (int error = CFileSender::Start())
        return error;
    char length[32];
    // The length covers only what will be sent: a 1000-byte file started at 400 announces 600.
    snprintf(length, sizeof length, "%" PRIu64, Get_file_size() - Get_start_position());
    CHttpRequest request("/");
    request.Set_header("CONTENT-LENGTH", length);
    m_connection.Post(request, nullptr, 0, HTTP_1_1);
    return 0;
}

int CHttpClientFileSender::Send_data(const char* data, unsigned int length)
{
    if (m_connection.Is_connected())
        m_connection.Send_body(data, length);
    return 0;
}

void CHttpClientFileSender::Result(int error)
{
    // Send_data returns 0 even when it skips a block because the connection is down, so a success
    // is accepted only while the connection still stands. An error passed in is kept.
    CFileSender::Result(error == 0 && !m_connection.Is_connected() ? CRT_EPIPE : error);
}

void CHttpClientFileSender::Connection_closed(CHttpClientConnection connection)
{
    if (connection == m_connection)
        Result(32);
}

void CHttpClientFileSender::Response(CHttpClientConnection connection, unsigned short status)
{
    if (connection == m_connection && status != 200)
        Result(status);
}

void CHttpClientFileSender::Data_sent(CHttpClientConnection connection)
{
    if (connection == m_connection)
        CFileSender::Data_sent();
}
