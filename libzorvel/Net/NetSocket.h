// The framework's TCP connection: a value handle over a core served by the completion
// port of its thread. It connects out (a dotted address, or a name through its resolver;
// synchronously or not, with a connect time-out) or comes from a TCP server; it sends
// the bytes it copied into its write cache, and buffers given whole without a copy, by
// one overlapped send at a time, receives with one overlapped receive followed, when that
// one filled its buffer, by reads of what is waiting, can hold received bytes back while
// receiving is stopped, limits and measures its speed per second, and reports to an
// INetSocketCallback on its thread (see NetSocketCallback.h for the contract).
//
// All operations are called on the socket's thread; only handles may be copied and
// released anywhere.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

#include "libzorvel/Net/DomainTranslator.h"
#include "libzorvel/Net/NetSocketCallback.h"
#include "libzorvel/Net/SendQueue.h"
#include "libzorvel/Net/SocketAddress.h"
#include "libzorvel/Net/SpeedCalculator.h"
#include "libzorvel/Utilities/CompletionPortManager.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/Looper/LooperSlot.h"
#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/Utilities/Updatee.h"
#include "platform/base/OwningThread.h"
#include "platform/base/WinSock.h"

class CNetSocket;

enum ETcpState : int
{
    ETS_Initialized = 0,
    ETS_Connecting = 1,
    ETS_Connected = 2,
};

class CNetSocketCoreBase : public ITimerCallback, public IDomainCallback, public CRefCore
{
public:
    // A peer that never reads cannot make the write cache grow past this: Send refuses
    // more with 119 (no buffer space). Held-back received bytes have the same kind of
    // bound; past it the connection is closed.
    static constexpr unsigned int max_write_cache = 64u << 20;
    static constexpr unsigned int max_read_buffer = 16u << 20;

    explicit CNetSocketCoreBase(INetSocketCallback* callback);
    ~CNetSocketCoreBase() override;

    void Time_out(CSimpleTimer* timer) override;  // the speed tick
    virtual int Get_remote_address(SSocketAddress* out) const = 0;
    virtual void Stop_receiving();
    virtual void Start_receiving();
    virtual void Connected();
    // Binds the socket to the calling thread's port; false, with the system's error, when
    // the thread has none and cannot make one (the process is out of descriptors).
    virtual bool Associate_port() = 0;
    virtual CNetSocket Get_handle() = 0;
    virtual int do_connect(const char* address, unsigned short port, bool async) = 0;
    // Starts a send of at most the first length bytes waiting to go and takes them off
    // the queue; how many it took, 0 when it started nothing.
    virtual unsigned int do_send(unsigned int length) = 0;
    // Whether the send do_send started is still under way in the system, asked without
    // delivering anything: it may have gone through with its completion not yet heard.
    virtual bool Is_send_under_way() = 0;
    // Whether the receive under way has ended, its bytes or its error not yet heard: asked
    // the same way.
    virtual bool Has_unheard_receive() = 0;
    virtual void Continue_receiving() = 0;
    virtual int Cancel_io() = 0;
    virtual void No_pending_data() {}
    // Ends the connection as after an error: its operations are cancelled, and the close
    // is reported once they have ended.
    virtual void Close_after_error() = 0;

    void Domain_translation_result(std::list<std::string> answers) override;

    // 0 started or connected; 16 busy; 113 not idle; 11001 a name without address; the
    // error of a failed synchronous connect; the code of an asynchronous one refused at once.
    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms);
    int Send(const char* text);
    // 0, or, taking nothing: 119 when the write cache would pass its bound; 126 when the
    // connection has ended (until the next Connect), since nothing would send the bytes.
    int Send(const char* data, unsigned int length);
    // Sends the buffer's content without copying it: the socket holds the handle until
    // those bytes have gone or the connection has ended, and nothing may change the
    // buffer meanwhile (other handles may still read it, on any thread). Returns as above.
    int Send(const CDynamicBufferBase<char>& buffer);
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Vprintf(const char* format, va_list arguments);
    // Only when connected: stops receiving; with force false and a send outstanding the
    // socket closes once the write cache has gone, otherwise at once, dropping the cache.
    virtual void Disconnect(bool force) = 0;
    // 126 when not connecting; otherwise 0 or the cancel's error. A connect cancelled
    // during its name lookup reports 105 when the answer comes and connects nothing.
    int Cancel_connecting();
    void Unshift(const char* data, unsigned int length);
    void Limiter_control(const char* ip) { m_limiter_ip = ip ? ip : ""; }

    bool Is_receiving() const { return m_receiving; }
    bool Is_connecting() const { return m_state == ETS_Connecting; }
    bool Is_connected() const { return m_state == ETS_Connected; }
    // The connection has ended (closed by either side or after an error): sends are
    // refused with 126 until the next Connect.
    bool Has_ended() const { return m_ended; }

    void Set_receive_timeout(long long ms) { m_receive_timer.Set_interval(ms); }
    long long Get_receive_timeout() const { return m_receive_timer.Get_interval(); }
    void Start_receive_timer();
    void Stop_receive_timer();
    // A peer that stops reading: when a send outstanding makes no progress for ms (0, the
    // default: no limit), the connection is closed as after an error (ConnectionClosed).
    void Set_send_timeout(long long ms) { m_send_timer.Set_interval(ms); }
    long long Get_send_timeout() const { return m_send_timer.Get_interval(); }

    void Set_max_send_speed(unsigned int bytes_per_second);
    void Set_max_receive_speed(unsigned int bytes_per_second);
    unsigned int Get_send_speed();
    unsigned int Get_receive_speed();
    void Suspend_speed();
    void Resume_speed();

    // Bytes taken by Send, copied or not, and not yet handed to a send operation.
    unsigned int Get_write_cache_length() const { return m_send_queue.Get_length(); }
    void Suspend_sending() { m_sending_suspended = true; }
    void Resume_sending();
    // Sends taken from now on wait for Release_sends and then start together, so that a
    // handler answering in pieces within one event sends them as one. Disconnect and
    // Disconnect_lingering release them first.
    void Hold_sends() { m_sends_held = true; }
    void Release_sends();

    void Set_callback(INetSocketCallback* callback) { m_callback = callback; }
    INetSocketCallback* Get_callback() const { return m_callback; }
    ETcpState Get_state() const { return m_state; }
    // The host text of the last Connect (trimmed): the name a TLS layer over this socket
    // verifies the server's certificate against.
    const std::string& Get_host() const { return m_host; }
    // A protocol that connected to one of a name's addresses names the server it meant.
    void Set_host(const char* host) { m_host = host ? host : ""; }

protected:
    void No_reference() override { m_callback = nullptr; }

    CDynamicBufferBase<char>& Get_read_buffer() { return m_read_buffer; }
    void Clear_read_buffer() { m_read_buffer.Clear(); }
    void Set_should_disconnect(bool value) { m_should_disconnect = value; }
    bool If_should_disconnect() const { return m_should_disconnect; }
    bool Has_pending_data() const { return m_send_queue.Get_length() != 0; }
    void Set_state(ETcpState state) { m_state = state; }
    void Set_connecting();

    unsigned int try_send_data();
    void Connecting_result(int result);
    void Connecting_result_callback(int result);
    void Disconnected();
    // The receive time-out moves on: bytes arrived.
    void Received(unsigned int length);
    unsigned int Receive_budget() const;
    // Whether the owner may hear events: a callback is set and the core is not released.
    bool Can_raise() const { return m_callback && !If_should_delete(); }

    // Keeps the core alive while one of its entry points runs callbacks; deletes it at
    // the end when it was released meanwhile. Nothing may touch the core after that.
    class CBusyScope
    {
    public:
        explicit CBusyScope(CNetSocketCoreBase* core) : m_core(core) { m_core->Set_core_busy(true); }
        ~CBusyScope()
        {
            m_core->Set_core_busy(false);
            m_core->Test_delete();
        }

    private:
        CNetSocketCoreBase* m_core;  // not owned: the scope lives inside one of its calls
    };

    CSendQueue m_send_queue;
    INetSocketCallback* m_callback;  // not owned: the handle's owner, cleared when the last handle goes
    CSimpleTimer m_speed_timer;
    CDomainTranslator m_resolver;
    unsigned short m_port = 0;
    // Made by the first speed limit or speed query.
    std::unique_ptr<CSpeedCalculator> m_send_speed;
    std::unique_ptr<CSpeedCalculator> m_receive_speed;
    CTimer m_connect_timer;
    bool m_sending_suspended = false;
    bool m_sends_held = false;
    std::string m_limiter_ip;
    CDynamicBufferBase<char> m_read_buffer;
    bool m_should_disconnect = false;
    bool m_receiving = false;
    ETcpState m_state = ETS_Initialized;
    CTimer m_receive_timer;
    bool m_receive_timeouts_wanted = false;
    // A connect cancelled while its name was being resolved: the answer ends it.
    bool m_lookup_cancelled = false;
    std::string m_host;
    // Started or moved on by each send; expiring while a send is outstanding, it closes
    // the connection, otherwise it does nothing.
    CTimer m_send_timer;
    bool m_send_outstanding = false;
    // The connection has ended: sends are refused until the next Connect.
    bool m_ended = false;
    // A server's connection, from its accept.
    bool m_accepted = false;

private:
    void Connecting_timeout(void*);
    void Receive_timeout(void*);
    void Send_timeout(void*);
};

class CNetSocketCore final : public CNetSocketCoreBase, public IOverlappedIoCallback, public IUpdatee
{
public:
    // The most one send or receive moves: one cache of the write queue.
    static constexpr unsigned int max_transfer = CSendQueue::chunk_bytes;

    explicit CNetSocketCore(INetSocketCallback* callback);
    ~CNetSocketCore() override;

    int Get_remote_address(SSocketAddress* out) const override;
    int Get_local_address(SSocketAddress* out) const;
    int Get_file_descriptor() const { return Socket_descriptor(m_socket); }
    // Connected, and a send is outstanding or the write cache holds bytes.
    bool Is_busy_writing() const;
    SOCKET Get_socket() const { return m_socket; }
    void Start_receiving() override;
    void Connected() override;
    bool Associate_port() override;
    CNetSocket Get_handle() override;
    int do_connect(const char* address, unsigned short port, bool async) override;
    unsigned int do_send(unsigned int length) override;
    bool Is_send_under_way() override;
    bool Has_unheard_receive() override;
    void Continue_receiving() override;
    int Cancel_io() override;
    virtual bool do_disconnect();

    void Io_completed(SPerIoData* data, unsigned long error) override;
    // The looper's tick after Start_receiving: hands over the bytes held back.
    bool Update() override { return Deliver_buffered(); }
    bool Deliver_buffered();

    // Keep-alive on, the Nagle delay off: for a new socket, and again for an accepted
    // connection, which comes without the options of the socket it replaced.
    void Update_accept_context();
    // The most one read takes (0: the usual 100 KB): a protocol that may have to hold what
    // it read unparsed, while its peer does not read the answers, holds less.
    void Set_receive_size(unsigned int bytes);
    // For the server: the accepted connection is served from now on by the calling
    // thread, and its owner hears NewConnection.
    void Start_accepted();

    void Disconnect(bool force) override;
    // Only when connected: a close that lets the peer read what it was sent before it
    // hears the close, when it may still be sending (a refused request's answer): nothing
    // more reaches the owner, the write cache goes out, then the send side closes and what
    // the peer still sends is read and dropped until it closes too, or for ms at most.
    void Disconnect_lingering(long long ms);

protected:
    bool Is_core_busy() const override;
    void No_reference() override;

private:
    bool create_socket();
    bool BeginReceive();
    // Delivers bytes and reads what is waiting: 0, or the error that ends the connection.
    int DataReceived(const char* data, unsigned int length);
    void do_close();
    void close_handle();
    void Close_after_error() override;
    void receive_completed(SPerIoData* data, unsigned long error);
    void send_completed(unsigned long error);
    // Whether the operation the record stands for has ended in the system, heard or not.
    bool has_ended(SPerIoData* record);
    void raise_closed();
    // Lingering, with the write cache gone: the send side closes and the time runs.
    void linger();
    void Linger_over(void*);
    // Held-back bytes wait for the next tick of the owning thread's looper, which keeps
    // the core alive meanwhile: the core leaves that looper on its thread, whichever
    // thread lets the last handle go.
    void register_delivery();
    void unregister_delivery();

    SOCKET m_socket = INVALID_SOCKET;
    bool m_closing = false;
    unsigned int m_read_count = 0;
    unsigned int m_write_count = 0;
    // The bytes of the send in flight, which the kernel reads until it ends.
    CSendQueue::SPiece m_sending;
    // Not owned: the record of the send in flight, the manager's until its completion.
    SPerIoData* m_send_record = nullptr;
    // Not owned: the record of the receive in flight, likewise.
    SPerIoData* m_receive_record = nullptr;
    // The length asked of the receive in flight: one that brings less has emptied the socket.
    unsigned int m_receive_length = 0;
    unsigned int m_receive_size = max_transfer;
    // The thread whose completion port serves the socket.
    COwningThread m_owner;
    CLooperSlot m_delivery;
    // A lingering close: reads are dropped; the timer runs once the send side has closed.
    bool m_lingering = false;
    CTimer m_linger_timer;
};

class CNetSocket : public CRefShell<CNetSocketCore>
{
public:
    CNetSocket() = default;
    explicit CNetSocket(INetSocketCallback* callback) : CRefShell(new CNetSocketCore(callback)) {}
    CNetSocket(CNetSocketCore* core) : CRefShell(core) {}

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms = 0)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    int Send(const char* text) { return m_core->Send(text); }
    int Send(const char* data, unsigned int length) { return m_core->Send(data, length); }
    int Send(const CDynamicBufferBase<char>& buffer) { return m_core->Send(buffer); }
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list arguments;
        va_start(arguments, format);
        int result = m_core->Vprintf(format, arguments);
        va_end(arguments);
        return result;
    }
    void Disconnect(bool force) { m_core->Disconnect(force); }
    void Disconnect_lingering(long long ms) { m_core->Disconnect_lingering(ms); }
    void Stop_receiving() { m_core->Stop_receiving(); }
    void Start_receiving() { m_core->Start_receiving(); }
    bool Is_receiving() const { return m_core->Is_receiving(); }
    void Set_receive_timeout(long long ms) { m_core->Set_receive_timeout(ms); }
    void Set_send_timeout(long long ms) { m_core->Set_send_timeout(ms); }
    void Set_receive_size(unsigned int bytes) { m_core->Set_receive_size(bytes); }
    void Start_receive_timer() { m_core->Start_receive_timer(); }
    void Stop_receive_timer() { m_core->Stop_receive_timer(); }
    bool Is_connecting() const { return m_core->Is_connecting(); }
    bool Is_connected() const { return m_core->Is_connected(); }
    bool Has_ended() const { return m_core->Has_ended(); }
    bool Is_busy_writing() const { return m_core->Is_busy_writing(); }
    void Hold_sends() { m_core->Hold_sends(); }
    void Release_sends() { m_core->Release_sends(); }
    int Get_local_address(SSocketAddress* out) const { return m_core->Get_local_address(out); }
    int Get_remote_address(SSocketAddress* out) const { return m_core->Get_remote_address(out); }
    int Get_file_descriptor() { return m_core->Get_file_descriptor(); }
    void Set_max_send_speed(unsigned int bytes_per_second) { m_core->Set_max_send_speed(bytes_per_second); }
    void Set_max_receive_speed(unsigned int bytes_per_second) { m_core->Set_max_receive_speed(bytes_per_second); }
    unsigned int Get_send_speed() const { return m_core->Get_send_speed(); }
    unsigned int Get_receive_speed() const { return m_core->Get_receive_speed(); }
    void Suspend_speed() { m_core->Suspend_speed(); }
    void Resume_speed() { m_core->Resume_speed(); }
    unsigned int Get_write_cache_length() const { return m_core->Get_write_cache_length(); }
    void Suspend_sending() { m_core->Suspend_sending(); }
    void Resume_sending() { m_core->Resume_sending(); }
    void Set_callback(INetSocketCallback* callback) { m_core->Set_callback(callback); }
    void Assign_parameters(CNetSocket other) { m_core->Set_receive_timeout(other.m_core->Get_receive_timeout()); }
    void Wait() {}
};
