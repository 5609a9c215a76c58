// A pool of plain TCP sockets.
#pragma once

#include "libzorvel/Net/ConnectionPool/ConnectionPool.h"
#include "libzorvel/Net/NetSocket.h"

// The pool is the callback of the sockets it makes: connect results and closes go on to the base
// class, while data, sent and timeout events are dropped here.
class CNetSocketPool : public CTcpConnectionPool<CNetSocket>, public INetSocketCallback
{
public:
    using CTcpConnectionPool::CTcpConnectionPool;

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket, const char*, unsigned int) override {}
    void ConnectionClosed(CNetSocket socket) override { Connection_closed(socket); }
    void ConnectionResult(CNetSocket socket, int result) override { Connection_result(socket, result); }
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

protected:
    CNetSocket New_socket() override { return CNetSocket(static_cast<INetSocketCallback*>(this)); }
    // A socket whose callback was changed while in use reports to the pool again from here on.
    void Connection_recycled(CNetSocket socket) override { socket.Set_callback(this); }
};
