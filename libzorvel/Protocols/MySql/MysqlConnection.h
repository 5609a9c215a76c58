// The client side of the MySQL 4.1 connection handshake: frames the server's packets,
// reads its greeting, switches the stream to TLS when the server offers it, answers with
// the authentication packet (native password token) and reports the server's answer to
// the login. Queries are not part of this connection: after the login's outcome every
// packet is framed and dropped.
//
// All operations and events run on the thread that called Connect. The caller keeps a
// handle for as long as the connection is to live.
#pragma once

#include <string>

#include "libzorvel/Net/AbstractSocket.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/Timer.h"
#include "platform/base/OwningThread.h"

class CMysqlConnection;

class IMysqlCallback
{
public:
    virtual ~IMysqlCallback() = default;
    // Only a connect that failed is reported (138 time-out, 11001 no address, 107 refused...).
    virtual void Connection_result(CMysqlConnection connection, int error) = 0;
    // The server or the network closed the connection (not after a refused login).
    virtual void Connection_closed(CMysqlConnection connection) = 0;
    // The login's deadline passed (the server went silent); Login_result with 138 follows.
    virtual void Receive_timeout(CMysqlConnection connection) = 0;
    // The login's outcome, once: 0 accepted; the server's error number (1045 access
    // denied, ...) with its message; or a local refusal, after which the connection
    // closes: 134 a malformed or over-long packet or a second authentication switch, 135
    // an authentication method other than the native password (pre-4.1 hashing
    // included), 129 TLS required but not offered, 138 the login's deadline passed, the
    // TLS handshake's error, or the stream's refusal of a send.
    virtual void Login_result(CMysqlConnection connection, int result, const char* message) = 0;
};

// The whole login, from Connect to its outcome, has one deadline: the connect time-out's
// value. The stream's own connect time-out covers the TCP connect; the connection's timer
// the rest (greeting, TLS handshake, answers), on plain and TLS streams alike.
class CMysqlConnectionCore : public CRefCore, public IAbstractSocketCallback, public ITimerCallback
{
public:
    // Packets before the login's outcome are small; a larger one is refused.
    static constexpr unsigned int max_handshake_packet = 64 * 1024;
    static constexpr long long default_connect_timeout_ms = 30000;

    enum EState : int
    {
        EMS_Initialized = 0,         // the greeting is awaited
        EMS_AuthenticationSent = 1,  // the login's answer is awaited
        EMS_TlsHandshake = 2,        // the stream is switching to TLS
        EMS_Done = 3,                // the outcome was reported; packets are dropped
    };

    explicit CMysqlConnectionCore(IMysqlCallback* callback);
    ~CMysqlConnectionCore() override;

    int Connect(const char* host, const char* user, const char* password, const char* database,
                unsigned short port, long long timeout_ms);
    void Set_tls_required(bool required) { m_tls_required = required; }
    EState Get_state() const { return m_state; }
    void Disconnect(bool force)
    {
        if (m_socket)
            m_socket.Disconnect(force);
    }

    void Data_received(CAbstractSocket stream, const char* data, unsigned int length) override;
    void Connection_closed(CAbstractSocket stream) override;
    void Connection_result(CAbstractSocket stream, int result) override;
    void Time_out(CSimpleTimer* timer) override;

    // The native password token: SHA1(password) XOR SHA1(scramble + SHA1(SHA1(password))),
    // from the first stage (SHA1 of the password) that the connection keeps in its place.
    static void Native_token(const char* stage1, const char* scramble, unsigned int scramble_length, char* token);

private:
    void packet(const char* payload, unsigned int length);
    void read_greeting(const char* payload, unsigned int length);
    void read_answer(const char* payload, unsigned int length);
    // False when the stream refused it; the login has then ended.
    bool send_packet(const std::string& payload);
    void send_authentication();
    void start_tls();
    void finish(int result, const char* message, bool close);
    void forget_secret();
    unsigned int capabilities() const;
    CMysqlConnection handle();

    CAbstractSocket m_socket;
    std::string m_user;
    std::string m_database;
    // SHA1 of the password: all the login needs; wiped once the outcome is known.
    CDynamicBufferBase<char> m_stage1;
    bool m_has_password = false;
    IMysqlCallback* m_callback;  // not owned: the handle's owner
    EState m_state = EMS_Initialized;
    CDynamicBufferBase<char> m_header;
    CDynamicBufferBase<char> m_payload;
    unsigned int m_remaining = 0;
    unsigned char m_next_sequence = 0;
    std::string m_scramble;
    unsigned char m_charset = 0;
    unsigned int m_server_capabilities = 0;
    bool m_tls_required = false;
    bool m_tls = false;
    bool m_dropping = false;  // the packet being framed is too long and is skipped
    bool m_switched = false;  // the server asked for an authentication switch
    bool m_closed_here = false;  // closed with a refused login: no Connection_closed follows
    CSimpleTimer m_deadline_timer;
    unsigned long long m_deadline = 0;  // tick count at which the login ends
    // The thread that called Connect.
    COwningThread m_owner;
};

class CMysqlConnection : public CRefShell<CMysqlConnectionCore>
{
public:
    CMysqlConnection() = default;
    explicit CMysqlConnection(IMysqlCallback* callback) : CRefShell(new CMysqlConnectionCore(callback)) {}
    CMysqlConnection(CMysqlConnectionCore* core) : CRefShell(core) {}

    // Null arguments keep the stored values; a time-out of 0 takes the default (30 s). The
    // time-out bounds the whole login, not the TCP connect alone. 0 when started,
    // otherwise the socket's error (16 busy, 113 already connected).
    int Connect(const char* host, const char* user, const char* password, const char* database,
                unsigned short port, long long timeout_ms)
    {
        return m_core->Connect(host, user, password, database, port, timeout_ms);
    }
    // Refuse the login (129) when the server offers no TLS. Set before Connect.
    void Set_tls_required(bool required) { m_core->Set_tls_required(required); }
    CMysqlConnectionCore::EState Get_state() const { return m_core->Get_state(); }
    void Disconnect(bool force) { m_core->Disconnect(force); }
};
