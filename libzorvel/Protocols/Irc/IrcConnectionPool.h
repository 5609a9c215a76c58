// A pool of IRC client connections on the pool template: the pool makes, connects and
// keeps the connections, hears their connect results and closes, and ignores their
// messages, PINGs (answered by the connections) and private messages. The events of
// QUIT, KILL, SQUIT and the numeric replies stay for the application's own pool, which
// derives from this one.
#pragma once

#include "libzorvel/Net/ConnectionPool/ConnectionPool.h"
#include "libzorvel/Protocols/Irc/IrcConnection.h"

class CIrcConnectionPool : public CTcpConnectionPool<CIrcConnection>, public IIrcConnectionCallback
{
public:
    using CTcpConnectionPool::CTcpConnectionPool;

    void Connection_result(CIrcConnection connection, int result) override
    {
        CTcpConnectionPool::Connection_result(connection, result);
    }
    void Connection_closed(CIrcConnection connection) override { CTcpConnectionPool::Connection_closed(connection); }
    void Message(CIrcConnection, CIrcMessage) override {}
    void Ping(CIrcConnection, const char*, const char*) override {}
    void Privmsg(CIrcConnection, const char*, const char*, const char*) override {}

protected:
    CIrcConnection New_socket() override { return CIrcConnection(static_cast<IIrcConnectionCallback*>(this)); }
    void Connection_recycled(CIrcConnection connection) override { connection.Set_callback(this); }
};
