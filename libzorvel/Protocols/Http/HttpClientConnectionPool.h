// A pool of HTTP client connections.
#pragma once

#include "libzorvel/Net/ConnectionPool/ConnectionPool.h"
#include "libzorvel/Protocols/Http/HttpClientConnection.h"

// Lets a pool own HTTP connections: each new one reports to the pool, which passes on connect
// results and closes and ignores everything that concerns a response.
class CHttpClientConnectionPool : public CTcpConnectionPool<CHttpClientConnection>, public IHttpClientCallback
{
public:
    using CTcpConnectionPool::CTcpConnectionPool;

    void Connection_result(CHttpClientConnection connection, int result) override
    {
        // The qualified name reaches the base pool's handler; a plain call would come back to this
        // override.
        CTcpConnectionPool::Connection_result(connection, result);
    }
    void Connection_closed(CHttpClientConnection connection) override
    {
        CTcpConnectionPool::Connection_closed(connection);
    }
    void Response(CHttpClientConnection, unsigned short) override {}
    void Response_body(CHttpClientConnection, const char*, unsigned int) override {}
    void Response_over(CHttpClientConnection) override {}
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char*) override {}
    void Receive_timeout(CHttpClientConnection) override {}

protected:
    CHttpClientConnection New_socket() override
    {
        return CHttpClientConnection(static_cast<IHttpClientCallback*>(this));
    }
    // Set_callback may have pointed the connection at another callback; without this its later
    // close would bypass the pool.
    void Connection_recycled(CHttpClientConnection connection) override { connection.Set_callback(this); }
};
