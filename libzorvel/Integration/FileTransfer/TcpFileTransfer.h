// One file over a plain TCP connection, with no protocol of its own: the sender writes
// the file's bytes from its start position to the end and nothing else; the receiver
// writes whatever arrives until the sending side closes. The sender's user closes the
// connection after the sender's result (Stop or Disconnect; the socket's write cache
// still goes out). The size is not transmitted: a receiver whose user knows it sets it
// with Set_total to have it checked (115).
#pragma once

#include "libzorvel/Integration/FileTransfer/FileReceiver.h"
#include "libzorvel/Integration/FileTransfer/FileSender.h"
#include "libzorvel/Net/NetSocket.h"

class CTcpFileSender : public CFileSender, public INetSocketCallback
{
public:
    CTcpFileSender(IFileSenderCallback* callback, const char* path);
    ~CTcpFileSender() override;

    // Takes a connected socket; Start then opens the file and begins.
    int Attach(CNetSocket socket);

    bool Is_connection_busy_writing() const override { return m_socket.Is_busy_writing(); }
    int Send_data(const char* data, unsigned int length) override { return m_socket.Send(data, length); }
    void Send_data_over() override {}
    unsigned int Get_socket_cache_length() const override { return m_socket.Get_write_cache_length(); }
    void Disconnect() override { m_socket.Disconnect(false); }
    void Set_max_speed(unsigned int bytes_per_second) override { m_socket.Set_max_send_speed(bytes_per_second); }
    unsigned int Get_speed() const override { return m_socket.Get_send_speed(); }
    // A connection that is gone by the end has not taken everything (its cache was dropped).
    void Result(int error) override;
    // Suspending stops the socket's sending at once, not only the reading of the file.
    void Do_suspend() override;
    void Do_resume() override;

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket, const char*, unsigned int) override {}
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket socket) override;
    void Receive_timeout(CNetSocket) override {}

private:
    CNetSocket m_socket;
};

class CTcpFileReceiver : public CFileReceiver, public INetSocketCallback
{
public:
    CTcpFileReceiver(IFileReceiverCallback* callback, bool append, const char* path);
    ~CTcpFileReceiver() override;

    // Takes a connected socket (one a server accepted), then opens the file: its error.
    int Attach(CNetSocket socket);
    // Connects the receiver's own socket (no connect time-out); the file is opened once
    // the connection stands. A failed connect is reported by Connection_result only.
    virtual int Connect(const char* host, unsigned short port, bool async);

    void Set_max_speed(unsigned int bytes_per_second) override { m_socket.Set_max_receive_speed(bytes_per_second); }
    unsigned int Get_speed() const override { return m_socket.Get_receive_speed(); }
    void Disconnect() override { m_socket.Disconnect(false); }
    void Write_error() override { m_socket.Disconnect(false); }
    void Stop_receiving() override { m_socket.Stop_receiving(); }
    void Start_receiving() override { m_socket.Start_receiving(); }

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket socket, int result) override;
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

private:
    CNetSocket m_socket;
};
