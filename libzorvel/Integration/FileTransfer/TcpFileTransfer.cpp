/*
 * Sends or receives one file as the bare byte stream of a socket. The sender's blocks go straight
 * to the socket, and Data_sent events drive CFileSender onwards. With no end mark in the stream,
 * the receiver takes the close as the normal end of the file, while the sender takes it as an
 * error. The receiver opens its file only once it has a connection.
 */
#include "libzorvel/Integration/FileTransfer/TcpFileTransfer.h"

#include "platform/base/CrtErrno.h"

CTcpFileSender::CTcpFileSender(IFileSenderCallback* callback, const char* path)
    : CFileSender(callback, path), m_socket(this)
{
}

CTcpFileSender::~CTcpFileSender()
{
    m_socket.Set_callback(nullptr);
}

int CTcpFileSender::Attach(CNetSocket socket)
{
    if (socket != m_socket)
        m_socket.Set_callback(nullptr);
    m_socket = socket;
    m_socket.Set_callback(this);
    return 0;
}

void CTcpFileSender::Do_suspend()
{
    m_socket.Suspend_sending();
    m_socket.Suspend_speed();
}

void CTcpFileSender::Do_resume()
{
    // The base class resumes first, then the two socket steps of Do_suspend are undone in reverse
    // order.
    CFileSender::Do_resume();
    m_socket.Resume_speed();
    m_socket.Resume_sending();
}

void CTcpFileSender::Result(int error)
{
    // An error passed in is kept; only a 0 on a socket that is no longer connected becomes
    // CRT_EPIPE.
    CFileSender::Result(error == 0 && !m_socket.Is_connected() ? CRT_EPIPE : error);
}

void CTcpFileSender::ConnectionClosed(CNetSocket socket)
{
    if (socket == m_socket)
        Result(CRT_EPIPE);
}

void CTcpFileSender::Data_sent(CNetSocket socket)
{
    if (socket == m_socket)
        CFileSender::Data_sent();
}

CTcpFileReceiver::CTcpFileReceiver(IFileReceiverCallback* callback, bool append, const char* path)
    : CFileReceiver(callback, append, path), m_socket(this)
{
}

CTcpFileReceiver::~CTcpFileReceiver()
{
    m_socket.Set_callback(nullptr);
}

int CTcpFileReceiver::Attach(CNetSocket socket)
{
    if (socket != m_socket)
        m_socket.Set_callback(nullptr);
    socket.Set_callback(this);
    m_socket = socket;
    // If the file cannot be opened, the socket stays attached and connected, unlike in Connect;
    // closing it is left to the caller.
    return Prepare_file();
}

int CTcpFileReceiver::Connect(const char* host, unsigned short port, bool async)
{
    int result = m_socket.Connect(host, port, async, 0);
    // A connection made at once raises no ConnectionResult: the file opens here.
    if (result != 0 || async || !m_socket.Is_connected())
        return result;
    if (int error = Prepare_file())
    {
        m_socket.Disconnect(false);
        return error;
    }
    return 0;
}

void CTcpFileReceiver::DataReceived(CNetSocket socket, const char* data, unsigned int length)
{
    if (socket == m_socket && !Is_over())
        Write_file(data, length);
}

void CTcpFileReceiver::ConnectionClosed(CNetSocket socket)
{
    if (socket == m_socket)
        Data_over();
}

void CTcpFileReceiver::ConnectionResult(CNetSocket socket, int result)
{
    if (socket != m_socket)
        return;
    Connection_result(result);
    // A connection that failed brings no data: no file is made for it.
    if (result != 0)
        return;
    // No caller is waiting for a return value here, so a file error goes to Result, after
    // Connection_result has already reported the successful connect.
    if (int error = Prepare_file())
    {
        m_socket.Disconnect(false);
        Result(error);
    }
}
