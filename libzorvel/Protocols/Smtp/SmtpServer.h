// A small SMTP server: listens through the framework's TCP server and turns every
// accepted socket into a connection that answers the client (greeting, EHLO/HELO, MAIL,
// RCPT, DATA, AUTH LOGIN and PLAIN, RSET, NOOP, QUIT) and reports the dialogue to an
// ISmtpServerCallback on the socket's thread: the addresses, the mail text (unstuffed,
// in pieces), and the login, whose password the application checks.
//
// Commands must come in order (EHLO or HELO, MAIL, RCPT, DATA); others get 503. A
// client that has not logged in may name recipients only when the server allows it
// (accept_without_login). The application answers each sender and recipient before the
// reply goes out (250, or 550 when it refuses), as it answers the password: a server
// that accepts mail without a login must not relay to anyone. Bounds: command lines of
// max_line bytes, mail texts of the maximal size (announced with SIZE; a longer text is
// dropped with 552), and an idle time-out after which the connection closes with 421.
// A client that sends commands without reading their replies holds little: while more
// than reply_high_water bytes of replies wait unsent the connection reads nothing more,
// and replies that make no progress for the send time-out close it. A reply the socket
// will not take closes the connection too.
#pragma once

#include <string>

#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"
#include "platform/base/OwningThread.h"

class CSmtpServerConnection;

class ISmtpServerCallback
{
public:
    ISmtpServerCallback() = default;
    ISmtpServerCallback(const ISmtpServerCallback&) = default;
    ISmtpServerCallback& operator=(const ISmtpServerCallback&) = default;
    virtual ~ISmtpServerCallback() = default;
    virtual void New_connection(CSmtpServerConnection connection) = 0;
    virtual void Connection_closed(CSmtpServerConnection connection) = 0;
    // A command word the server does not act on (HELO, EHLO, NOOP among them), upper case.
    virtual void Unrecognized_command(CSmtpServerConnection connection, const std::string& command) = 0;
    // The application's verdict on the sender and on each recipient: true accepts it.
    virtual bool Mail(CSmtpServerConnection connection, const char* address) = 0;
    virtual bool Rcpt(CSmtpServerConnection connection, const char* address) = 0;
    // DATA was accepted: the mail text follows.
    virtual void Data(CSmtpServerConnection connection) = 0;
    virtual void Data_body(CSmtpServerConnection connection, const char* data, unsigned int length) = 0;
    virtual void Data_over(CSmtpServerConnection connection) = 0;
    virtual void Auth(CSmtpServerConnection connection) = 0;
    virtual void Username(CSmtpServerConnection connection, const char* user) = 0;
    // The application's verdict on the user name last reported and this password.
    virtual bool Password(CSmtpServerConnection connection, const char* password) = 0;
    // RSET, or a transaction dropped (a mail text over the size limit).
    virtual void Rset(CSmtpServerConnection connection) = 0;
    virtual void Quit(CSmtpServerConnection connection) = 0;
};

struct SSmtpServerSettings
{
    // The name in the greeting and the EHLO reply.
    std::string name = "localhost";
    // RFC 5321 allows 512 bytes for a command line; AUTH responses may be longer.
    unsigned int max_line = 4096;
    unsigned long long max_message_size = 32ull << 20;
    long long idle_timeout_ms = 300000;
    // How long unsent replies may make no progress before the connection closes; 0 for
    // no limit.
    long long send_timeout_ms = 60000;
    bool accept_without_login = false;
};

class CSmtpServerConnectionCore : public CRefCore, public INetSocketCallback
{
public:
    // Replies waiting unsent past which the connection stops reading commands: a few
    // hundred replies, enough for any pipelining client that reads them.
    static constexpr unsigned int reply_high_water = 16u << 10;

    CSmtpServerConnectionCore(CNetSocket socket, ISmtpServerCallback* callback, const SSmtpServerSettings& settings);
    ~CSmtpServerConnectionCore() override;

    void Start();
    bool Is_authenticated() const { return m_authenticated; }

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket, int) override {}
    // Reading goes on once the replies have gone.
    void Data_sent(CNetSocket socket) override;
    void Receive_timeout(CNetSocket socket) override;

protected:
    void No_reference() override;

private:
    enum EMode : int
    {
        command_mode,
        data_mode,
        login_mode,  // AUTH LOGIN: user name, then password
        plain_mode,  // AUTH PLAIN without an initial response
    };

    CSmtpServerConnection handle();
    // Works through the buffer while it holds complete input, and stops reading while
    // replies pile up unsent.
    void parse();
    // Each returns false when it needs more bytes or the connection ended.
    // The next line without its LF; false when it has not come whole yet, or when it
    // is over the line limit (the connection then closes).
    bool take_line(std::string& line);
    bool parse_command();
    bool parse_data();
    bool parse_login_line();
    void end_of_data();
    // Hands the command to its handler in the command table; NOOP and words not in it
    // are answered by other_command.
    void command(const std::string& word, const std::string& argument);
    // The table's handlers, each given the upper-case word and the rest of the line.
    void hello_command(const std::string& word, const std::string& argument);
    void mail_command(const std::string& word, const std::string& argument);
    void rcpt_command(const std::string& word, const std::string& argument);
    void data_command(const std::string& word, const std::string& argument);
    void auth_command(const std::string& word, const std::string& argument);
    void rset_command(const std::string& word, const std::string& argument);
    void quit_command(const std::string& word, const std::string& argument);
    void other_command(const std::string& word);
    void plain_response(const char* text);
    void login_user(const std::string& user);
    // Asks the application, answers 235 or 535; the copy is wiped.
    void login_password(std::string password);
    void reset_transaction();
    void reply(unsigned int code, const char* text, bool more = false);
    // Replies, closes the connection and reports it closed.
    void close_with(unsigned int code, const char* text);
    void closed();

    ISmtpServerCallback* m_callback;  // not owned: the handle's owner
    CNetSocket m_socket;
    SSmtpServerSettings m_settings;
    CDynamicBufferBase<char> m_receive_buffer;
    EMode m_mode = command_mode;
    bool m_greeted = false;
    bool m_in_transaction = false;
    unsigned int m_recipients = 0;
    bool m_authenticated = false;
    bool m_login_user_read = false;
    bool m_at_line_start = true;
    unsigned long long m_message_size = 0;
    bool m_closing = false;
    bool m_closed_reported = false;
    // Reading stopped until the replies waiting have gone out.
    bool m_paused = false;
    // The socket's thread, which accepted the connection and made this core.
    COwningThread m_owner;
};

class CSmtpServerConnection : public CRefShell<CSmtpServerConnectionCore>
{
public:
    CSmtpServerConnection() = default;
    CSmtpServerConnection(CSmtpServerConnectionCore* core) : CRefShell(core) {}

    bool Is_authenticated() const { return m_core->Is_authenticated(); }
};

class CSmtpServer : public CTcpListeningServer<ISmtpServerCallback>
{
public:
    // callback must not be null.
    using CTcpListeningServer::CTcpListeningServer;
    CSmtpServer(const CSmtpServer& other) = default;
    CSmtpServer& operator=(const CSmtpServer& other) = default;

    // For connections accepted from now on.
    void Set_settings(const SSmtpServerSettings& settings) { m_settings = settings; }
    const SSmtpServerSettings& Get_settings() const { return m_settings; }

    void NewConnection(CNetSocket socket) override;

private:
    SSmtpServerSettings m_settings;
};
