// Uploads a file as the body of a POST on an HTTP client connection that its user has
// connected and attached. The request announces the length from the start position to
// the end of the file; the body follows as the file is read. An answer other than 200
// that arrives before the upload has ended ends it with that status; a close, with 32.
#pragma once

#include "libzorvel/Integration/FileTransfer/FileSender.h"
#include "libzorvel/Protocols/Http/HttpClientConnection.h"

class CHttpClientFileSender : public CFileSender, public IHttpClientCallback
{
public:
    CHttpClientFileSender(IFileSenderCallback* callback, const char* path);
    ~CHttpClientFileSender() override;

    int Attach(CHttpClientConnection connection);
    // Opens the file, posts the first read and sends the request head: 0, or the file's
    // error (132 with nothing to send), in which case nothing goes out.
    int Start() override;

    // A connection that is gone by the end has not taken everything (its cache was dropped).
    void Result(int error) override;
    bool Is_connection_busy_writing() const override { return m_connection.Is_busy_writing(); }
    int Send_data(const char* data, unsigned int length) override;
    void Send_data_over() override { m_connection.Send_body_over(); }
    unsigned int Get_socket_cache_length() const override { return m_connection.Get_write_cache_length(); }
    void Disconnect() override { m_connection.Disconnect(); }
    void Set_max_speed(unsigned int bytes_per_second) override { m_connection.Set_max_send_speed(bytes_per_second); }
    unsigned int Get_speed() const override { return m_connection.Get_send_speed(); }

    void Connection_result(CHttpClientConnection, int) override {}
    void Connection_closed(CHttpClientConnection connection) override;
    void Response(CHttpClientConnection connection, unsigned short status) override;
    void Response_body(CHttpClientConnection, const char*, unsigned int) override {}
    void Response_over(CHttpClientConnection) override {}
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection connection) override;
    void Ready_to_send_form_file(const char*) override {}
    void Receive_timeout(CHttpClientConnection) override {}

private:
    CHttpClientConnection m_connection;
};
