// The framework's SMTP client: one TCP connection to a mail server over which the caller
// sends the commands of an SMTP dialogue one at a time. Every reply line comes back with
// the command it answers (the last one sent: no pipelining) and whether its code is the
// one that command expects. The connection has no dialogue logic of its own.
//
// Bounds: the connect has a time-out, and while a reply is awaited (after a command, the
// greeting after the connect, the answer to the end of the mail text) a reply time-out
// runs; when it passes the connection reports Reply_timeout and closes, on a plain or a
// TLS stream alike. Texts that would leave their command line (CR, LF) are refused with
// 22 and nothing is sent. Bytes the stream refuses to take (its write cache is full)
// would leave a hole in the dialogue, a mail text cut short: the connection closes and
// reports Connection_closed at once, and nothing more is sent. STARTTLS switches the
// live connection to TLS in place.
#pragma once

#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Net/TlsConnection.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/Timer.h"
#include "platform/base/OwningThread.h"

class CSmtpClientConnection;

// The numbers travel through the callback and are part of the interface.
enum ESmtpCommand : int
{
    ESC_Greeting = 0,
    ESC_Mail = 1,
    ESC_Rcpt = 2,
    ESC_Data = 3,
    ESC_Auth_login = 4,
    ESC_Rset = 5,
    ESC_Quit = 6,
    ESC_Username = 7,
    ESC_Password = 8,
    ESC_Data_body = 9,
    ESC_Ehlo = 10,
    ESC_Noop = 11,
    ESC_Command = 12,
    ESC_Starttls = 13,
};

class ISmtpClientCallback
{
public:
    virtual ~ISmtpClientCallback() = default;
    // 0 when the TCP connection stands, else the socket's error number (138 time-out,
    // 11001 no address). After Start_tls it reports the handshake: 0 done, 13 failed.
    virtual void Connection_result(CSmtpClientConnection connection, int result) = 0;
    virtual void Connection_closed(CSmtpClientConnection connection) = 0;
    // One reply line: code, text after the code and its separator, whether more lines of
    // the same reply follow, the command it answers and whether the code is the expected one.
    virtual void Response(CSmtpClientConnection connection, unsigned short code, const char* text, bool more,
                          ESmtpCommand command, bool expected) = 0;
    // Everything handed over by a data-body send has gone out.
    virtual void Data_body_sent(CSmtpClientConnection connection) = 0;
    // No reply came in time; the connection closes after this call.
    virtual void Reply_timeout(CSmtpClientConnection connection);
};

class CSmtpClientConnectionCore : public CRefCore, public INetSocketCallback, public ITlsCallback, public ITimerCallback
{
public:
    static constexpr long long default_connect_timeout_ms = 30000;
    // RFC 5321 asks clients to wait at least five minutes for most replies.
    static constexpr long long default_reply_timeout_ms = 300000;
    // A reply line longer than this without its line end is not SMTP: the connection
    // closes as for a line without a code.
    static constexpr unsigned int max_reply_line = 16384;

    explicit CSmtpClientConnectionCore(ISmtpClientCallback* callback);
    ~CSmtpClientConnectionCore() override;

    int Connect(const char* host, unsigned short port);
    void Disconnect(bool force);
    bool Is_connected() const;
    bool Is_connecting() const { return m_socket.Is_connecting(); }
    bool Is_tls() const { return static_cast<bool>(m_tls); }
    void Set_callback(ISmtpClientCallback* callback) { m_callback = callback; }
    // 0 means none.
    void Set_timeouts(long long connect_ms, long long reply_ms);
    ESmtpCommand Get_command() const { return m_command; }

    int Send_ehlo(const char* domain);
    void Send_auth_login();
    void Send_username(const char* user);
    void Send_password(const char* password);
    int Send_mail(const char* address);
    int Send_rcpt(const char* address);
    void Send_data();
    void Send_data_body(const char* data, unsigned int length);
    void Send_data_body_over();
    void Send_rset();
    void Send_noop();
    void Send_quit();
    int Send_command(const char* command, const char* argument);
    void Send_starttls();
    // After the server's 220 to STARTTLS: the connection continues over TLS; the
    // handshake's outcome arrives as Connection_result. 126 when not connected. The
    // server's certificate must name host (null: the host given to Connect).
    int Start_tls(const char* host = nullptr);

    // Socket events.
    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket socket, int result) override;
    void Data_sent(CNetSocket socket) override;
    // Replies are timed by the connection itself, on either stream.
    void Receive_timeout(CNetSocket) override {}

    // TLS events, once switched.
    void Connection_result(CTlsConnection connection, int result) override;
    void Data_sent(CTlsConnection connection) override;
    void Connection_closed(CTlsConnection connection) override;
    void Data_received(CTlsConnection connection, const char* data, unsigned int length) override;
    void Receive_timeout(CTlsConnection) override {}

    void Time_out(CSimpleTimer* timer) override;

protected:
    void No_reference() override { m_callback = nullptr; }

private:
    CSmtpClientConnection handle();
    // Hands bytes to the stream (TLS once switched): 0, or the stream's error, after
    // which the connection has ended and every later send fails with 126. A command
    // that went out awaits its reply.
    int send(const char* data, unsigned int length);
    int send_command(ESmtpCommand command, const char* data, unsigned int length);
    void send_data_body(const char* data, unsigned int length);
    // head, text and tail as one command line; 22 when text holds CR or LF.
    int send_text_command(ESmtpCommand command, const char* head, const char* text, const char* tail);
    void parse_replies(const char* data, unsigned int length);
    void closed();
    void sent();
    void await_reply(bool awaiting);
    void clear_buffer();
    // Runs work that may raise events, keeping the core alive through it; true when the
    // core was deleted at its end (its last handle went meanwhile): nothing may touch it then.
    template <class F>
    bool guarded(F work);
    // Runs one event for the owner, guarded.
    template <class F>
    bool raise(F event);

    ISmtpClientCallback* m_callback;  // not owned: the handle's owner
    CNetSocket m_socket;
    CDynamicBufferBase<char> m_receive_buffer;
    bool m_data_body_pending = false;
    ESmtpCommand m_command = ESC_Greeting;
    int m_line_state = 0;
    // The last two bytes of the mail text sent so far.
    unsigned int m_body_tail = 0;
    CTlsConnection m_tls;
    CSimpleTimer m_reply_timer;
    long long m_connect_timeout = default_connect_timeout_ms;
    long long m_reply_timeout = default_reply_timeout_ms;
    bool m_closed_reported = false;
    // A send was refused: the connection is ending and sends nothing more.
    bool m_send_failed = false;
    unsigned int m_buffer_generation = 0;
    // The thread that connected: its looper serves the socket, the TLS stream and the timer.
    COwningThread m_owner;
};

class CSmtpClientConnection : public CRefShell<CSmtpClientConnectionCore>
{
public:
    CSmtpClientConnection() = default;
    explicit CSmtpClientConnection(ISmtpClientCallback* callback) : CRefShell(new CSmtpClientConnectionCore(callback))
    {
    }
    CSmtpClientConnection(CSmtpClientConnectionCore* core) : CRefShell(core) {}

    // Starts an asynchronous connect with the connect time-out: 0 started, else the
    // socket's error (16 busy, 113 already connected). The third argument is not read.
    int Connect(const char* host, unsigned short port, bool = true) { return m_core->Connect(host, port); }
    void Disconnect(bool force) { m_core->Disconnect(force); }
    bool Is_connected() const { return m_core->Is_connected(); }
    bool Is_connecting() const { return m_core->Is_connecting(); }
    bool Is_tls() const { return m_core->Is_tls(); }
    void Set_callback(ISmtpClientCallback* callback) { m_core->Set_callback(callback); }
    void Set_timeouts(long long connect_ms, long long reply_ms) { m_core->Set_timeouts(connect_ms, reply_ms); }
    ESmtpCommand Get_command() const { return m_core->Get_command(); }

    // The sends that return a result give 0 when the command went out, 22, sending
    // nothing, when caller text holds CR or LF, or the stream's error (126 once the
    // connection has ended). A command that did not go out awaits no reply.
    int Send_ehlo(const char* domain) { return m_core->Send_ehlo(domain); }
    void Send_auth_login() { m_core->Send_auth_login(); }
    void Send_username(const char* user) { m_core->Send_username(user); }
    void Send_password(const char* password) { m_core->Send_password(password); }
    int Send_mail(const char* address) { return m_core->Send_mail(address); }
    int Send_rcpt(const char* address) { return m_core->Send_rcpt(address); }
    void Send_data() { m_core->Send_data(); }
    // Part of the mail text, dot-stuffed; a length of 0 means NUL-terminated data.
    void Send_data_body(const char* data, unsigned int length = 0) { m_core->Send_data_body(data, length); }
    void Send_data_body_over() { m_core->Send_data_body_over(); }
    void Send_rset() { m_core->Send_rset(); }
    void Send_noop() { m_core->Send_noop(); }
    void Send_quit() { m_core->Send_quit(); }
    int Send_command(const char* command, const char* argument) { return m_core->Send_command(command, argument); }
    void Send_starttls() { m_core->Send_starttls(); }
    int Start_tls(const char* host = nullptr) { return m_core->Start_tls(host); }
};

inline void ISmtpClientCallback::Reply_timeout(CSmtpClientConnection) {}
