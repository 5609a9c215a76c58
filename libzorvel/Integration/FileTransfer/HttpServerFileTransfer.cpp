/*
 * Carries files both ways over a connection that a server already holds. The sender answers with a
 * 200 head and then passes on the blocks CFileSender reads; the receiver hands body blocks to
 * Write_file and ends through Data_over. Both begin with an empty handle, so Attach comes first
 * and the other calls test the handle before using it. Events from a connection other than the
 * attached one are ignored.
 */
#include "libzorvel/Integration/FileTransfer/HttpServerFileTransfer.h"

#include "platform/base/CrtErrno.h"

CHttpServerFileSender::CHttpServerFileSender(IFileSenderCallback* callback, const char* path)
    : CFileSender(callback, path)
{
}

CHttpServerFileSender::~CHttpServerFileSender()
{
    // Other handles may keep the connection alive after this object, so it must not go on calling
    // back here.
    if (m_connection)
        m_connection.Set_callback(nullptr);
}

int CHttpServerFileSender::Attach(CHttpServerConnection connection)
{
    if (m_connection && connection != m_connection)
        m_connection.Set_callback(nullptr);
    m_connection = connection;
    m_connection.Set_callback(this);
    return 0;
}

int CHttpServerFileSender::Start()
{
    if (!m_connection)
        return CRT_ENOTCONN;
    // Both values belong to one run. A count left from an earlier run would spoil the end-of-file
    // test in Connection_closed.
    m_closed_after_all = false;
    m_handed = 0;
    if (int error = CFileSender::Start())
        return error;
    CHttpResponse response(200);
    response.Set_content_length(Get_file_size() - Get_start_position());
    m_connection.Send_response(response, HTTP_1_1);
    return 0;
}

int CHttpServerFileSender::Send_data(const char* data, unsigned int length)
{
    if (m_connection && m_connection.Is_connected())
    {
        // Counted before the call, because the connection can close from within Send_body and
        // Connection_closed must then find this block already in the sum.
        m_handed += length;
        m_connection.Send_body(data, length);
    }
    return 0;
}

unsigned int CHttpServerFileSender::Get_socket_cache_length() const
{
    return m_connection && !m_closed_after_all ? m_connection.Get_write_cache_length() : 0;
}

void CHttpServerFileSender::Disconnect()
{
    if (m_connection)
        m_connection.Disconnect();
}

void CHttpServerFileSender::Set_max_speed(unsigned int bytes_per_second)
{
    if (m_connection)
        m_connection.Set_max_send_speed(bytes_per_second);
}

void CHttpServerFileSender::Result(int error)
{
    // A connection that is missing or down counts as gone unless the close came after the whole
    // answer. Only a result of 0 is turned into CRT_EPIPE; another error passes unchanged.
    bool gone = !m_closed_after_all && !(m_connection && m_connection.Is_connected());
    CFileSender::Result(error == 0 && gone ? CRT_EPIPE : error);
}

void CHttpServerFileSender::Connection_closed(CHttpServerConnection connection)
{
    if (connection != m_connection)
        return;
    // The file is read to its end and the last block is going into the connection: the
    // close is the server's own after the whole answer, and the end of the file finishes
    // the transfer as usual.
    if (Is_file_open() && Get_start_position() + m_handed == Get_file_size())
    {
        // With a 1000-byte file started at 400, this is reached once 600 bytes were handed over;
        // at 599 the close is reported as CRT_EPIPE.
        m_closed_after_all = true;
        return;
    }
    Result(CRT_EPIPE);
}

void CHttpServerFileSender::Data_sent(CHttpServerConnection connection)
{
    if (connection == m_connection)
        CFileSender::Data_sent();
}

CHttpServerFileReceiver::CHttpServerFileReceiver(IFileReceiverCallback* callback, bool append, const char* path)
    : CFileReceiver(callback, append, path)
{
}

CHttpServerFileReceiver::~CHttpServerFileReceiver()
{
    if (m_connection)
        m_connection.Set_callback(nullptr);
}

int CHttpServerFileReceiver::Attach(CHttpServerConnection connection)
{
    // The file comes first, so that on an error the connection keeps the callback it had and this
    // object keeps its previous handle.
    if (int error = Prepare_file())
        return error;
    if (m_connection && connection != m_connection)
        m_connection.Set_callback(nullptr);
    m_connection = connection;
    m_connection.Set_callback(this);
    m_request_over = m_cut_short = false;
    return 0;
}

void CHttpServerFileReceiver::Result(int error)
{
    // Without a total nothing else could tell a body cut short from a whole one.
    if (error == 0 && m_cut_short && Get_total() == 0)
        error = CRT_ECONNRESET;
    CFileReceiver::Result(error);
}

void CHttpServerFileReceiver::Set_max_speed(unsigned int bytes_per_second)
{
    if (m_connection)
        m_connection.Set_max_receive_speed(bytes_per_second);
}

void CHttpServerFileReceiver::Disconnect()
{
    if (m_connection)
        m_connection.Disconnect();
}

void CHttpServerFileReceiver::Write_error()
{
    if (m_connection && m_connection.Is_connected())
        m_connection.Disconnect();
}

void CHttpServerFileReceiver::Stop_receiving()
{
    if (m_connection)
        m_connection.Stop_receiving();
}

void CHttpServerFileReceiver::Start_receiving()
{
    if (m_connection)
        m_connection.Start_receiving();
}

void CHttpServerFileReceiver::Connection_closed(CHttpServerConnection connection)
{
    if (connection != m_connection)
        return;
    // The close is not judged here. The flag lets Result turn a 0 into CRT_ECONNRESET when no
    // total is known.
    if (!m_request_over)
        m_cut_short = true;
    Data_over();
}

void CHttpServerFileReceiver::Request_body(CHttpServerConnection connection, const char* data, unsigned int length)
{
    // Blocks that still arrive after the transfer has ended must not reach the file.
    if (connection == m_connection && !Is_over())
        Write_file(data, length);
}

void CHttpServerFileReceiver::Request_over(CHttpServerConnection connection)
{
    if (connection != m_connection)
        return;
    // Set before Data_over so that a close that follows does not mark the body as cut short,
    // although it calls Data_over again.
    m_request_over = true;
    Data_over();
}
