// A POP3 client connection (USER, PASS, UIDL, RETR, DELE, QUIT) over one TCP socket. It
// connects, reads the greeting, sends the queued commands one at a time and reports each
// answer to an IPop3ClientCallback on the socket's thread.
//
// Before the first command goes out the client asks for the server's capabilities and,
// when STLS is offered, switches the connection to TLS, so that USER and PASS do not
// travel in clear (the server's certificate is verified against the system's roots and
// the host name). Welcome comes once that is settled. The caller may require TLS, or
// switch the negotiation off for a server it trusts in clear.
//
// Once STLS was offered the login never goes in clear: a refused STLS ends the
// connection with Error, whatever the mode.
//
// Whether an answer has more lines follows from the command sent (UIDL without a number
// is a listing, whatever text comes after "+OK"). Lines of a multi-line answer lose the
// leading dot of a stuffed line, so message lines reach the caller as they were written.
// Words holding CR or LF are refused. An awaited answer must be complete within the
// time-out (60 s unless changed), counted from the command going out; only a message's
// text, which reaches the caller line by line, restarts it with every line. A late answer
// is reported as Receive_timeout and the connection is closed. A line longer than
// max_line_length, a listing past max_listing_lines or max_listing_bytes, or a command
// the socket refuses to take (its write cache is full) ends the connection with Error.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Net/TlsConnection.h"
#include "libzorvel/Protocols/Pop3/Pop3Command.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/Timer.h"
#include "platform/base/OwningThread.h"

class CPop3ClientConnection;
class CPop3ClientConnectionCore;

class IPop3ClientCallback
{
public:
    virtual ~IPop3ClientCallback() = default;
    virtual void Connecting_result(CPop3ClientConnection connection, int result) = 0;
    virtual void Connection_closed(CPop3ClientConnection connection) = 0;
    virtual void Receive_timeout(CPop3ClientConnection connection) = 0;
    virtual void Error(CPop3ClientConnection connection, const char* text) = 0;
    virtual void Welcome(CPop3ClientConnection connection, bool ok) = 0;
    virtual void Quit_result(CPop3ClientConnection connection, bool ok) = 0;
    virtual void User_result(CPop3ClientConnection connection, bool ok) = 0;
    virtual void Pass_result(CPop3ClientConnection connection, bool ok) = 0;
    virtual void Uidl_result(CPop3ClientConnection connection, bool ok, std::map<unsigned, std::string>& ids) = 0;
    virtual void Retr_result(CPop3ClientConnection connection, bool ok) = 0;
    virtual void Retr_data(CPop3ClientConnection connection, const char* line, unsigned length) = 0;
    virtual void Retr_data_over(CPop3ClientConnection connection) = 0;
    virtual void Dele_result(CPop3ClientConnection connection, bool ok) = 0;
};

// When the client protects the login with STLS.
enum EPop3Tls : int
{
    EPT_Never = 0,      // USER and PASS in clear, no capability query
    EPT_If_offered = 1, // TLS when the server offers STLS, clear otherwise
    EPT_Required = 2,   // no login unless TLS was set up: Error and close otherwise
};

// One command awaiting its answer.
class CPop3ClientCommand
{
public:
    explicit CPop3ClientCommand(CPop3ClientConnectionCore* core) : m_core(core) {}
    virtual ~CPop3ClientCommand() = default;
    // The status line of the answer; true when the command is finished.
    virtual bool Handle_status(bool ok, const char* text) = 0;
    virtual void Handle_data(const char*, unsigned) {}
    virtual void Handle_data_over() {}
    // Its multi-line answer goes to the caller line by line (message text), so each line
    // is progress that restarts the time-out.
    virtual bool Streams_to_caller() const { return false; }

    // The command for a record; null for the types the client never queues.
    static std::unique_ptr<CPop3ClientCommand> Make(const SPop3Command& record, CPop3ClientConnectionCore* core);

protected:
    CPop3ClientConnection connection();
    IPop3ClientCallback* callback();

    CPop3ClientConnectionCore* m_core;  // not owned: the core owns its commands
};

class CPop3ClientConnectionCore final : public CRefCore,
                                        public INetSocketCallback,
                                        public ITlsCallback,
                                        public ITimerCallback
{
public:
    // Longer than any line an honest server sends (RFC 5322 lines stop at 998 bytes).
    static constexpr unsigned max_line_length = 4u << 20;
    // A listing is kept whole until its end: far beyond any real maildrop, short of
    // what a hostile server could make the client hold.
    static constexpr unsigned max_listing_lines = 250000;
    static constexpr unsigned max_listing_bytes = 32u << 20;
    static constexpr long long default_timeout_ms = 60000;

    explicit CPop3ClientConnectionCore(IPop3ClientCallback* callback);
    ~CPop3ClientConnectionCore() override;

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms);
    // 0 queued; 22 when a word holds CR or LF (nothing queued).
    int Queue(SPop3Command record);
    void Disconnect();
    void Stop_receiving() { m_socket.Stop_receiving(); }
    void Start_receiving() { m_socket.Start_receiving(); }
    bool Is_connected() const { return m_socket.Is_connected(); }
    bool Is_connecting() const { return m_socket.Is_connecting(); }
    void Set_max_receive_speed(unsigned bytes_per_second) { m_socket.Set_max_receive_speed(bytes_per_second); }
    unsigned Get_receive_speed() const { return m_socket.Get_receive_speed(); }
    void Set_callback(IPop3ClientCallback* callback) { m_callback = callback; }
    IPop3ClientCallback* Get_callback() const { return m_callback; }
    void Set_tls(EPop3Tls mode) { m_tls_mode = mode; }
    bool Is_tls() const { return static_cast<bool>(m_tls); }
    // 0 waits for ever.
    void Set_timeout(long long ms) { m_timeout_ms = ms > 0 ? ms : 0; }

    // Steps of the greeting and the TLS negotiation, told by the commands.
    void Greeting(bool ok);
    void Capabilities(bool stls);
    void Stls_answer(bool ok);
    // The answer cannot be followed further: Error with the text, and the connection ends.
    void Abandon(const char* text);

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket socket, int result) override;
    void Data_sent(CNetSocket) override {}
    // The client times its answers itself, on either stream.
    void Receive_timeout(CNetSocket) override {}

    void Connection_result(CTlsConnection connection, int result) override;
    void Data_sent(CTlsConnection) override {}
    void Receive_timeout(CTlsConnection) override {}
    void Connection_closed(CTlsConnection connection) override;
    void Data_received(CTlsConnection connection, const char* data, unsigned int length) override;

    void Time_out(CSimpleTimer* timer) override;

private:
    // Keeps the core alive through an entry point that may run callbacks.
    class CBusy
    {
    public:
        explicit CBusy(CPop3ClientConnectionCore* core) : m_core(core) { m_core->Set_core_busy(true); }
        ~CBusy()
        {
            m_core->Set_core_busy(false);
            m_core->Test_delete();
        }

    private:
        CPop3ClientConnectionCore* m_core;  // not owned: the scope lives inside one of its calls
    };

    CPop3ClientConnection handle();
    void receive(const char* data, unsigned length);
    void handle_line(const char* line, unsigned length);
    void finish_outstanding();
    void send_next();
    // A line the stream refuses ends the connection.
    void send(const std::string& line);
    // The negotiation's next command, sent when the outstanding one is finished.
    void then_send(const char* line, std::unique_ptr<CPop3ClientCommand> command);
    void negotiated();
    void refuse_login(const char* text);
    void end_connection();
    void report_closed();
    void restart_timer();

    CNetSocket m_socket;
    CTlsConnection m_tls;
    IPop3ClientCallback* m_callback;  // not owned: the handle's owner
    std::unique_ptr<CPop3ClientCommand> m_outstanding;
    std::unique_ptr<CPop3ClientCommand> m_next;
    // The thread that connected: its looper serves the socket, the TLS stream and the timer.
    COwningThread m_owner;
    std::string m_next_line;
    std::deque<SPop3Command> m_queue;
    int m_reply_state = 0;
    CDynamicBufferBase<char> m_line;
    EPop3Tls m_tls_mode = EPT_If_offered;
    // From the greeting until TLS is settled no queued command goes out.
    bool m_negotiating = false;
    // Bytes behind the STLS answer came in clear before the handshake: never used.
    bool m_drop_rest = false;
    bool m_closed_reported = false;
    long long m_timeout_ms = default_timeout_ms;
    CSimpleTimer m_timer;
};

class CPop3ClientConnection : public CRefShell<CPop3ClientConnectionCore>
{
public:
    CPop3ClientConnection() = default;
    explicit CPop3ClientConnection(IPop3ClientCallback* callback)
        : CRefShell(new CPop3ClientConnectionCore(callback))
    {
    }
    CPop3ClientConnection(CPop3ClientConnectionCore* core) : CRefShell(core) {}

    // The socket's connect: 0, or its error (16 busy, 113 already connected, 11001 no
    // such host). A later outcome arrives as Connecting_result.
    int Connect(const char* host, unsigned short port, bool async = true, long long timeout_ms = 0)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    // Each queues its command: 0, or 22 when the text holds CR or LF (nothing queued).
    int User(const char* name) { return m_core->Queue(record(EPC_User, "USER", name)); }
    int Pass(const char* password) { return m_core->Queue(record(EPC_Pass, "PASS", password)); }
    // Index 0 asks for the whole list.
    int Uidl(unsigned index) { return m_core->Queue(record(EPC_Uidl, "UIDL", index ? number(index).c_str() : "")); }
    // Index 0 queues nothing.
    int Retr(unsigned index) { return index ? m_core->Queue(record(EPC_Retr, "RETR", number(index).c_str())) : 0; }
    int Dele(unsigned index) { return index ? m_core->Queue(record(EPC_Dele, "DELE", number(index).c_str())) : 0; }
    int Quit() { return m_core->Queue(record(EPC_Quit, "QUIT", "")); }

    // Stops receiving; closes at once, or after the sends still pending.
    void Disconnect() { m_core->Disconnect(); }
    void Stop_receiving() { m_core->Stop_receiving(); }
    void Start_receiving() { m_core->Start_receiving(); }
    void Set_callback(IPop3ClientCallback* callback) { m_core->Set_callback(callback); }
    IPop3ClientCallback* Get_callback() const { return m_core->Get_callback(); }
    bool Is_connected() const { return m_core->Is_connected(); }
    bool Is_connecting() const { return m_core->Is_connecting(); }
    void Set_max_receive_speed(unsigned bytes_per_second) { m_core->Set_max_receive_speed(bytes_per_second); }
    unsigned Get_receive_speed() const { return m_core->Get_receive_speed(); }
    // Takes effect at the next connect's greeting.
    void Set_tls(EPop3Tls mode) { m_core->Set_tls(mode); }
    bool Is_tls() const { return m_core->Is_tls(); }
    // How long an awaited answer may make no progress; 0 waits for ever.
    void Set_timeout(long long ms) { m_core->Set_timeout(ms); }

private:
    static SPop3Command record(EPop3Command type, const char* word, const char* argument);
    static std::string number(unsigned index) { return std::to_string(index); }
};
