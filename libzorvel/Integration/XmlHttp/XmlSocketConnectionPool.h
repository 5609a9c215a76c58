// A pool of XML-over-TCP streams, each over a socket of its own.
#pragma once

#include "libzorvel/Integration/XmlHttp/XmlSocket.h"
#include "libzorvel/Net/ConnectionPool/ConnectionPool.h"

class CXmlSocketConnectionPool : public CTcpConnectionPool<CXmlSocket>, public IXmlSocketCallback
{
public:
    using CTcpConnectionPool::CTcpConnectionPool;

    // The pool only makes outgoing connections, so there is no accept to handle.
    void New_connection(CXmlSocket) override {}
    void Connection_closed(CXmlSocket socket) override { CTcpConnectionPool::Connection_closed(socket); }
    // An element that arrives while the pool is the callback has no user to go to and is dropped.
    void New_incoming_xml(CXmlSocket, libzorvel::CXmlNode) override {}
    void Connection_result(CXmlSocket socket, int result) override
    {
        CTcpConnectionPool::Connection_result(socket, result);
    }

protected:
    CXmlSocket New_socket() override { return CXmlSocket(static_cast<IXmlSocketCallback*>(this)); }
    // Puts the pool back in place of the user's callback, so that it learns when the idle
    // connection closes.
    void Connection_recycled(CXmlSocket socket) override { socket.Set_callback(this); }
};
