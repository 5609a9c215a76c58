// A pool of XML-over-HTTP client connections.
#pragma once

#include "libzorvel/Integration/XmlHttp/XmlHttpClientConnection.h"
#include "libzorvel/Net/ConnectionPool/ConnectionPool.h"

class CXmlHttpConnectionPool : public CTcpConnectionPool<CXmlHttpClientConnection>, public IXmlHttpClientCallback
{
public:
    using CTcpConnectionPool::CTcpConnectionPool;

    void Connect_result(CXmlHttpClientConnection connection, int result) override;
    // The qualified call reaches the base's handler; unqualified, it would find this override
    // again and recurse without end.
    void Connection_closed(CXmlHttpClientConnection connection) override
    {
        CTcpConnectionPool::Connection_closed(connection);
    }
    // Answers that arrive while the pool is the callback are dropped, so a user of Alloc(bool)
    // must set its own callback before sending a request.
    void New_xml(CXmlHttpClientConnection, libzorvel::CXmlNode) override {}
    void Receive_timeout(CXmlHttpClientConnection) override {}
    void Response_no_xml(CXmlHttpClientConnection) override {}

protected:
    CXmlHttpClientConnection New_socket() override
    {
        return CXmlHttpClientConnection(static_cast<IXmlHttpClientCallback*>(this));
    }
    // The user's callback may still be set; replacing it lets a close during idleness reach the
    // pool.
    void Connection_recycled(CXmlHttpClientConnection connection) override { connection.Set_callback(this); }
};
