// A POP3 server on the framework's TCP server. Each accepted connection splits client
// lines into words, checks the command against the protocol state (authorization,
// transaction, update) and its arguments, and hands every valid command to an
// IPop3ServerCallback; the application keeps the mailbox and answers through the
// connection's send operations. Commands a client sends ahead of the answers wait in a
// queue and are handed over one at a time, the next at the looper cycle after the
// previous one was finished.
//
// Message text goes through the mail-body writer, which stuffs a leading dot and stops
// after the TOP line limit. Bounds: a word of more than 40 bytes, a fourth word, or more
// than max_queued_commands commands waiting end the connection with "-ERR". A line
// holding a NUL byte is answered "-ERR" and the next line is read. A message number
// past 32 bits is refused, never wrapped. A connection from which nothing arrives for
// the idle time-out (10 minutes unless changed) while nothing is being sent is reported
// as Receive_timeout and closed.
//
// Answers go out in pieces as the client reads them: the socket is given at most
// send_high_water bytes ahead, the rest of an answer waits in the connection's own
// backlog, and the next command is handed over only once the backlog has gone, so a
// client that never reads holds one answer. Message text need not be held whole: the
// application may give it in pieces as the client drains them (Send_mail_body with
// taken, again after each Data_sent). Text given whole is kept once, stuffed, in the
// backlog and goes out as the client drains it, whatever its size; the backlog's memory
// goes back to the system as the client drains it and the rest when the connection ends
// (SendBacklog.h), so a reader that never reads costs nothing once it is closed. A send
// the socket refuses closes the connection and is reported as Connection_closed at the
// next looper cycle. A send that makes no progress for the send time-out (a minute unless
// changed) closes the connection too: that, not a byte bound, ends a client that stops
// reading.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "libzorvel/Net/SendBacklog.h"
#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Protocols/Pop3/Pop3Command.h"
#include "libzorvel/Utilities/Looper/LooperSlot.h"
#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Updatee.h"
#include "platform/base/OwningThread.h"

class CPop3ServerConnection;

class IPop3ServerCallback
{
public:
    virtual ~IPop3ServerCallback() = default;
    virtual void New_connection(CPop3ServerConnection connection) = 0;
    virtual void Connection_closed(CPop3ServerConnection connection) = 0;
    virtual void User(CPop3ServerConnection connection, const char* name) = 0;
    virtual void Pass(CPop3ServerConnection connection, const char* password) = 0;
    virtual void Quit(CPop3ServerConnection connection, bool update) = 0;
    virtual void Stat(CPop3ServerConnection connection) = 0;
    virtual void List(CPop3ServerConnection connection, unsigned index) = 0;
    virtual void Retr(CPop3ServerConnection connection, unsigned index) = 0;
    virtual void Dele(CPop3ServerConnection connection, unsigned index) = 0;
    virtual void Noop(CPop3ServerConnection connection) = 0;
    virtual void Rset(CPop3ServerConnection connection) = 0;
    virtual void Top(CPop3ServerConnection connection, unsigned index, unsigned lines) = 0;
    virtual void Uidl(CPop3ServerConnection connection, unsigned index) = 0;
    virtual void Receive_timeout(CPop3ServerConnection connection) = 0;
    virtual void Data_sent(CPop3ServerConnection connection) = 0;
};

// The command words each protocol state accepts.
class CPop3ServerManager : public CSingleton<CPop3ServerManager, 128>
{
    friend class CSingleton<CPop3ServerManager, 128>;

public:
    // EPC_None for a word the state does not know (logged).
    EPop3Command Get_command_type(const char* word, unsigned state);

private:
    CPop3ServerManager();

    std::map<std::string, EPop3Command> m_commands[3];
};

class CPop3ServerConnectionCore final : public CRefCore, public INetSocketCallback, public IUpdatee
{
public:
    static constexpr unsigned max_word_length = 40;
    // Far more than any pipelining client keeps in flight.
    static constexpr size_t max_queued_commands = 4096;
    static constexpr long long default_idle_timeout_ms = 10 * 60 * 1000;
    static constexpr unsigned send_high_water = 256u << 10;
    static constexpr long long default_send_timeout_ms = 60000;

    CPop3ServerConnectionCore(CNetSocket socket, IPop3ServerCallback* callback);
    ~CPop3ServerConnectionCore() override;

    virtual void Set_max_send_speed(unsigned bytes_per_second) { m_socket.Set_max_send_speed(bytes_per_second); }
    virtual unsigned Get_send_speed() const { return m_socket.Get_send_speed(); }

    // Answers. Each returns the socket's result (0 or an error number); a text holding CR
    // or LF is refused with 22 and nothing is sent.
    int Send_response(bool ok, const char* text, bool finish);
    int Send_stat_response(unsigned count, unsigned long long size);
    int Send_index_list_response(unsigned index, unsigned long long size);
    int Send_list_response_body(unsigned index, unsigned long long size);
    int Send_response_body(const char* data, unsigned length);
    int Send_response_body_over();
    int Send_index_uidl_response(unsigned index, const char* uid);
    int Send_uidl_response_body(unsigned index, const char* uid);
    // Message text, dot-stuffed, taken while the client keeps up: the writer stops once
    // the connection holds send_high_water bytes unsent. *taken is how much of data went
    // through. 0 when all of it did; 11 when it stopped at the high-water mark (give the
    // rest after Data_sent); 132 once the line limit is reached (nothing more is sent
    // until the writer is reset); else the send's error. A length of 0 means up to the
    // first NUL.
    int Send_mail_body(const char* data, unsigned length, unsigned* taken);
    // The same for text given whole, all of it taken at once and kept until the client
    // has read it: 0, 132, or the socket's error or 12 for no memory (the connection then
    // closes: nothing is left out of the middle of a message).
    int Send_mail_body(const char* data, unsigned length);
    // Ends the message and finishes the command: ".\r\n" after a complete last line,
    // "\r\n.\r\n" after an unended one or a withheld line end.
    int Send_mail_body_over();
    void Reset_writer();
    void Set_max_sending_lines(unsigned lines);
    bool If_limit_lines() const { return m_limit_on; }

    void Disconnect(bool now);
    void Stop_receiving() { m_socket.Stop_receiving(); }
    void Start_receiving() { m_socket.Start_receiving(); }
    void Start_receive_timer() { m_socket.Start_receive_timer(); }
    void Stop_receive_timer() { m_socket.Stop_receive_timer(); }
    void Set_receive_timeout(unsigned long long ms) { m_socket.Set_receive_timeout(static_cast<long long>(ms)); }
    void Set_send_timeout(long long ms) { m_socket.Set_send_timeout(ms); }
    bool Is_connected() const { return m_socket.Is_connected(); }
    // Counting what waits in the backlog.
    bool Is_busy_writing() const
    {
        return m_socket.Is_connected() && (!m_backlog.Is_empty() || m_socket.Is_busy_writing());
    }
    unsigned Get_write_cache_length() const;
    void Set_callback(IPop3ServerCallback* callback) { m_callback = callback; }
    IPop3ServerCallback* Get_callback() const { return m_callback; }
    void Rehandle_last_command();
    unsigned Get_state() const { return m_state; }
    // Finishes the front command (PASS with ok enters the transaction state); the next
    // one is handed over at the following looper cycle.
    void Finish_command(bool ok);
    // While held (a message is being sent from a file) no command is handed over; on
    // release a command that came meanwhile is handed over at the next looper cycle,
    // unless Rehandle_last_command did it first.
    void Hold_commands(bool hold);
    int Send_raw(const char* data, unsigned length) { return send(data, length); }

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket socket) override;
    void Receive_timeout(CNetSocket socket) override;

    bool Update() override;

protected:
    void No_reference() override { m_callback = nullptr; }

private:
    class CBusy
    {
    public:
        explicit CBusy(CPop3ServerConnectionCore* core) : m_core(core) { m_core->Set_core_busy(true); }
        ~CBusy()
        {
            m_core->Set_core_busy(false);
            m_core->Test_delete();
        }

    private:
        CPop3ServerConnectionCore* m_core;  // not owned: the scope lives inside one of its calls
    };

    CPop3ServerConnection handle();
    // Every byte the connection sends goes through here, in order: to the socket up to
    // the high water, to the backlog beyond it. 0, or the socket's error when it could
    // not be taken, 12 when the backlog found no memory (the connection is then closing,
    // and refuses every later send so).
    int send(const char* data, unsigned length);
    int send_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The mail-body writer over data; with taken, it stops at the high-water mark.
    int write_mail_body(const char* data, unsigned length, unsigned* taken);
    unsigned long long held() const { return m_socket.Get_write_cache_length() + m_backlog.Get_length(); }
    // Moves backlog to the socket while it is under the high water.
    void drain_backlog();
    void send_failed(int error);
    void end_word();
    // Ends the connection after a line the server will not read (the rest of the chunk
    // is dropped by the caller).
    void line_error(const char* message);
    void dispatch();
    void refuse(const char* message);
    // The next command goes out at the next tick of the owning thread's looper, which
    // keeps the core alive meanwhile: the core leaves that looper on its thread, whichever
    // thread lets the last handle go.
    void schedule();
    void unschedule();
    void report_closed();
    bool limit_reached() const { return m_limit_on && m_body_lines >= m_line_limit; }

    CNetSocket m_socket;
    IPop3ServerCallback* m_callback;  // not owned: the handle's owner
    std::string m_word;
    SPop3Command m_current;
    unsigned m_state = 0;
    // Mail-body writer: position 0 line start, 1 inside a line, 2 after a CR at a header
    // line start, 3 after a CR in the body.
    int m_position = 0;
    bool m_header_over = false;
    unsigned m_body_lines = 0;
    unsigned m_line_limit = 0;
    bool m_limit_on = false;
    // The limit stopped the writer before the line end of the last line sent.
    bool m_line_end_withheld = false;
    struct SQueued
    {
        SPop3Command record;
        // Set for a line the server refuses itself, whatever its words: the answer's text.
        const char* refusal = nullptr;  // a static text
    };
    std::deque<SQueued> m_queue;
    // The front command reached a callback (or was answered by the server itself).
    bool m_front_handed = false;
    bool m_held = false;
    COwningThread m_owner;
    CLooperSlot m_update;
    bool m_disconnecting = false;
    bool m_closed_reported = false;
    // The current line held a NUL byte: it is refused whole.
    bool m_line_has_nul = false;
    // What waits for the socket to take it.
    CSendBacklog m_backlog;
    // A graceful disconnect waits for the backlog.
    bool m_disconnect_after_backlog = false;
    // A send could not be taken (the socket's error): the connection is closing, nothing
    // more goes out.
    int m_send_error = 0;
};

class CPop3ServerConnection : public CRefShell<CPop3ServerConnectionCore>
{
public:
    CPop3ServerConnection() = default;
    CPop3ServerConnection(CPop3ServerConnectionCore* core) : CRefShell(core) {}

    virtual void Set_max_send_speed(unsigned bytes_per_second) { m_core->Set_max_send_speed(bytes_per_second); }
    virtual unsigned Get_send_speed() const { return m_core->Get_send_speed(); }

    // "+OK text" or "-ERR text"; finish ends the command being answered.
    int Send_response(bool ok, const char* text, bool finish = true) { return m_core->Send_response(ok, text, finish); }
    int Send_stat_response(unsigned count, unsigned long long size) { return m_core->Send_stat_response(count, size); }
    int Send_index_list_response(unsigned index, unsigned long long size)
    {
        return m_core->Send_index_list_response(index, size);
    }
    int Send_list_response_body(unsigned index, unsigned long long size)
    {
        return m_core->Send_list_response_body(index, size);
    }
    int Send_response_body(const char* data, unsigned length) { return m_core->Send_response_body(data, length); }
    int Send_response_body_over() { return m_core->Send_response_body_over(); }
    int Send_index_uidl_response(unsigned index, const char* uid)
    {
        return m_core->Send_index_uidl_response(index, uid);
    }
    int Send_uidl_response_body(unsigned index, const char* uid) { return m_core->Send_uidl_response_body(index, uid); }
    int Send_mail_body(const char* data, unsigned length) { return m_core->Send_mail_body(data, length); }
    int Send_mail_body(const char* data, unsigned length, unsigned* taken)
    {
        return m_core->Send_mail_body(data, length, taken);
    }
    int Send_mail_body(const char* text) { return m_core->Send_mail_body(text, 0); }
    int Send_mail_body_over() { return m_core->Send_mail_body_over(); }

    void Set_max_sending_lines(unsigned lines) { m_core->Set_max_sending_lines(lines); }
    bool If_limit_lines() const { return m_core->If_limit_lines(); }
    // Stops receiving; closes after the pending sends unless now is true.
    void Disconnect(bool now) { m_core->Disconnect(now); }
    void Stop_receiving() { m_core->Stop_receiving(); }
    void Start_receiving() { m_core->Start_receiving(); }
    void Start_receive_timer() { m_core->Start_receive_timer(); }
    void Stop_receive_timer() { m_core->Stop_receive_timer(); }
    // The idle time-out; 0 switches it off.
    void Set_receive_timeout(unsigned long long ms) { m_core->Set_receive_timeout(ms); }
    // How long a send may make no progress before the connection closes; 0 for no limit.
    void Set_send_timeout(long long ms) { m_core->Set_send_timeout(ms); }
    bool Is_connected() const { return m_core->Is_connected(); }
    bool Is_busy_writing() const { return m_core->Is_busy_writing(); }
    unsigned Get_write_cache_length() const { return m_core->Get_write_cache_length(); }
    void Set_callback(IPop3ServerCallback* callback) { m_core->Set_callback(callback); }
    // Hands the command being answered to the callback again (after the callback changed).
    void Rehandle_last_command() { m_core->Rehandle_last_command(); }
};

class CPop3Server : public CTcpListeningServer<IPop3ServerCallback>
{
public:
    using CTcpListeningServer::CTcpListeningServer;

    // The send time-out of the connections accepted from now on (ms, 0 for none).
    void Set_send_timeout(long long ms) { m_send_timeout = ms; }

    void NewConnection(CNetSocket socket) override;

private:
    long long m_send_timeout = CPop3ServerConnectionCore::default_send_timeout_ms;
};
