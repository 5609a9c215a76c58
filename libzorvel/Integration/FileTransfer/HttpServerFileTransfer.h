// File transfers on a connection of the framework's HTTP server, handed over by the
// user's server code once it has read the request head (and created on the thread that
// owns the connection): CHttpServerFileSender answers with the file as the body of a 200
// response; CHttpServerFileReceiver writes the request's body into a file.
//
// Files named by a request belong under a folder: give it with Set_root_folder, and a
// path with "..", an absolute path or a symbolic link out of the folder is refused (13).
#pragma once

#include "libzorvel/Integration/FileTransfer/FileReceiver.h"
#include "libzorvel/Integration/FileTransfer/FileSender.h"
#include "libzorvel/Protocols/Http/HttpServer.h"

class CHttpServerFileSender : public CFileSender, public IHttpServerCallback
{
public:
    CHttpServerFileSender(IFileSenderCallback* callback, const char* path);
    ~CHttpServerFileSender() override;

    int Attach(CHttpServerConnection connection);
    // Opens the file, posts the first read and sends the 200 head with the length from
    // the start position: 0, 126 without a connection, or the file's error (132 with
    // nothing to send), in which case nothing goes out.
    int Start() override;

    // A connection that is gone by the end has not taken everything, unless the server
    // closed it itself after the whole answer.
    void Result(int error) override;
    bool Is_connection_busy_writing() const override
    {
        return m_connection && !m_closed_after_all && m_connection.Is_busy_writing();
    }
    int Send_data(const char* data, unsigned int length) override;
    void Send_data_over() override {}
    unsigned int Get_socket_cache_length() const override;
    void Disconnect() override;
    void Set_max_speed(unsigned int bytes_per_second) override;
    unsigned int Get_speed() const override { return m_connection ? m_connection.Get_send_speed() : 0; }

    void New_connection(CHttpServerConnection) override {}
    void Connection_closed(CHttpServerConnection connection) override;
    void Request(CHttpServerConnection, EHttpRequestMethod, const char*) override {}
    void Request_body(CHttpServerConnection, const char*, unsigned int) override {}
    void Request_over(CHttpServerConnection) override {}
    void Data_sent(CHttpServerConnection connection) override;

private:
    CHttpServerConnection m_connection;
    // The server closed the connection itself once the whole answer was queued (the
    // request asked to close): what waits in the socket still goes out.
    bool m_closed_after_all = false;
    uint64_t m_handed = 0;
};

class CHttpServerFileReceiver : public CFileReceiver, public IHttpServerCallback
{
public:
    CHttpServerFileReceiver(IFileReceiverCallback* callback, bool append, const char* path);
    ~CHttpServerFileReceiver() override;

    // Opens the file (its error is returned), then takes the connection.
    int Attach(CHttpServerConnection connection);

    void Result(int error) override;
    void Set_max_speed(unsigned int bytes_per_second) override;
    unsigned int Get_speed() const override { return m_connection ? m_connection.Get_receive_speed() : 0; }
    void Disconnect() override;
    void Write_error() override;
    void Stop_receiving() override;
    void Start_receiving() override;

    void New_connection(CHttpServerConnection) override {}
    void Connection_closed(CHttpServerConnection connection) override;
    void Request(CHttpServerConnection, EHttpRequestMethod, const char*) override {}
    void Request_body(CHttpServerConnection connection, const char* data, unsigned int length) override;
    void Request_over(CHttpServerConnection connection) override;
    void Data_sent(CHttpServerConnection) override {}

private:
    CHttpServerConnection m_connection;
    bool m_request_over = false;
    // The client closed before its request ended.
    bool m_cut_short = false;
};
