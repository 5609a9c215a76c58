// The client side of IRC (the message grammar of RFC 1459) on a framework TCP socket:
// the server's byte stream is cut into lines, each parsed into a message (prefix,
// command word or three-digit numeric reply, parameters), and handed to an
// IIrcConnectionCallback, with events of their own for PING, PRIVMSG, QUIT, KILL, SQUIT
// and the replies 311, 364, 365 and 401. A parameter that a line lacks reaches the
// events as empty text.
//
// The connection answers the server's PING with PONG itself and sends what the
// application asks with Send_message; it registers nothing on its own. Bounds: a line
// longer than max_line closes the connection, and so does a server that stays silent
// for the receive time-out (servers ping their clients far more often) or one that reads
// nothing until a send, a PONG included, is refused.
#pragma once

#include <string>
#include <vector>

#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"
#include "platform/base/OwningThread.h"

class CIrcConnection;

class CIrcMessageCore : public CRefCore
{
public:
    std::string prefix;
    unsigned short code = 0;
    std::string command;
    std::vector<std::string> params;
};

class CIrcMessage : public CRefShell<CIrcMessageCore>
{
public:
    CIrcMessage() = default;
    CIrcMessage(CIrcMessageCore* core) : CRefShell(core) {}

    // One line without its line end; an empty handle when the line gives no message.
    static CIrcMessage Parse(const char* line);

    const std::string& Get_prefix() const { return m_core->prefix; }
    unsigned short Get_code() const { return m_core->code; }
    const std::string& Get_command() const { return m_core->command; }
    const std::vector<std::string>& Get_params() const { return m_core->params; }
    // The parameter at index (from 0), or null when the message has none there.
    const char* Get_param(unsigned int index) const
    {
        return index < m_core->params.size() ? m_core->params[index].c_str() : nullptr;
    }
};

// Text arguments point into the message and are valid during the call only.
class IIrcConnectionCallback
{
public:
    virtual ~IIrcConnectionCallback() = default;
    virtual void Connection_result(CIrcConnection connection, int result) = 0;
    virtual void Connection_closed(CIrcConnection connection) = 0;
    // Every message without an event of its own.
    virtual void Message(CIrcConnection connection, CIrcMessage message) = 0;
    // Answered with PONG before this call.
    virtual void Ping(CIrcConnection connection, const char* server1, const char* server2) = 0;
    virtual void Privmsg(CIrcConnection connection, const char* target, const char* text, const char* prefix) = 0;
    virtual void Quit_message(CIrcConnection connection, const char* prefix, const char* reason) = 0;
    virtual void Kill_message(CIrcConnection connection, const char* prefix, const char* nick,
                              const char* comment) = 0;
    virtual void Squit_message(CIrcConnection connection, const char* prefix, const char* server,
                               const char* comment) = 0;
    virtual void Links(CIrcConnection connection, const char* me, const char* mask, const char* server,
                       unsigned short hop_count, const char* server_info, const char* prefix) = 0;
    virtual void End_of_links(CIrcConnection connection, const char* me, const char* mask, const char* prefix) = 0;
    virtual void No_such_nick(CIrcConnection connection, const char* me, const char* nick, const char* prefix) = 0;
    virtual void Whois_user(CIrcConnection connection, const char* me, const char* nick, const char* user,
                            const char* host, const char* real_name, const char* prefix) = 0;
};

class CIrcConnectionCore : public CRefCore, public INetSocketCallback
{
public:
    // RFC 1459 allows 512 bytes with the line end; message tags of later servers add up
    // to 8191 more.
    static constexpr unsigned int max_line = 8192 + 512;
    static constexpr long long default_receive_timeout_ms = 600000;

    explicit CIrcConnectionCore(IIrcConnectionCallback* callback);
    ~CIrcConnectionCore() override;

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms);
    void Disconnect(bool force) { m_socket.Disconnect(force); }
    bool Is_connected() const { return m_socket.Is_connected(); }
    void Set_callback(IIrcConnectionCallback* callback) { m_callback = callback; }
    // 0 means none; applies from the next connect on.
    void Set_receive_timeout(long long ms) { m_receive_timeout = ms < 0 ? 0 : ms; }
    int Send_message(const char* command, const std::vector<std::string>& params);

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket socket, int result) override;
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket socket) override;

private:
    CIrcConnection handle();
    void close_now();
    void start_receive_timer();
    void dispatch(const CIrcMessage& message);

    CNetSocket m_socket;
    IIrcConnectionCallback* m_callback;  // not owned: the handle's owner
    // The thread that connected: its looper serves the socket.
    COwningThread m_owner;
    CDynamicBufferBase<char> m_receive_buffer;
    long long m_receive_timeout = default_receive_timeout_ms;
    bool m_closed_reported = false;
};

class CIrcConnection : public CRefShell<CIrcConnectionCore>
{
public:
    CIrcConnection() = default;
    explicit CIrcConnection(IIrcConnectionCallback* callback) : CRefShell(new CIrcConnectionCore(callback)) {}
    CIrcConnection(CIrcConnectionCore* core) : CRefShell(core) {}

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms = 0)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    void Disconnect(bool force) { m_core->Disconnect(force); }
    bool Is_connected() const { return m_core->Is_connected(); }
    void Set_callback(IIrcConnectionCallback* callback) { m_core->Set_callback(callback); }
    void Set_receive_timeout(long long ms) { m_core->Set_receive_timeout(ms); }
    // Sends "COMMAND p1 p2 :last" with CR LF: 0, or 22 (nothing sent) for a command that
    // is not letters or digits, a parameter holding CR, LF or NUL, a parameter other than
    // the last that is empty, holds a blank or starts with ':', or a line over 512 bytes;
    // or the socket's refusal (119: the server reads nothing and the write cache is full),
    // after which the connection is closed and Connection_closed reported from this call.
    int Send_message(const char* command, const std::vector<std::string>& params = {})
    {
        return m_core->Send_message(command, params);
    }
};
