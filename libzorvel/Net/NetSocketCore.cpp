/*
 * Runs one TCP connection as overlapped operations whose completions come back through
 * Io_completed on the socket's thread. m_read_count covers the connect or receive in flight and
 * m_write_count the send or disconnect; Close_after_error reports a close only once both are zero.
 * Received bytes go from receive_completed to DataReceived, which hands them to the callback or,
 * while receiving is stopped or older bytes wait, into m_read_buffer for a later looper tick.
 * Outgoing bytes leave the queue through do_send, and send_completed starts the next send, begins
 * the lingering phase, closes or reports Data_sent.
 */
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "libzorvel/Net/NetBuffer.h"
#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Net/NetUtil.h"
#include "libzorvel/Utilities/ErrorUtil.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "platform/base/CrtErrno.h"

namespace
{
constexpr const char* log_source = "Net\\TcpSocketCoreWindows";

int mapped(DWORD code)
{
    return CErrorUtil::Error_code_to_error_number(code);
}

// Writes out only on success; on an error code the caller's structure is left as it was. Only IPv4
// addresses are read.
int read_address(SOCKET socket, bool peer, SSocketAddress* out)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int fd = Socket_descriptor(socket);
    int status = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (fd < 0)
        return WSAENOTSOCK;
    if (status != 0)
        return static_cast<int>(Win32_error_from_errno(errno));
    out->host = CNetUtil::Instance().Ip_to_string(address.sin_addr.s_addr);
    // The port arrives in network byte order: the bytes 1F 90 become 8080 on every host.
    out->port = ntohs(address.sin_port);
    return 0;
}
}

CNetSocketCore::CNetSocketCore(INetSocketCallback* callback)
    : CNetSocketCoreBase(callback),
      m_linger_timer(Make_function_object(this, &CNetSocketCore::Linger_over, static_cast<void*>(nullptr)), 0)
{
    // Winsock counts its startups, so this one is paired with the WSACleanup in the destructor.
    WSAStartup(0x0202);
    create_socket();
}

CNetSocketCore::~CNetSocketCore()
{
    // The looper's slot refers to this object, so it is given up before the object goes; a later
    // tick would otherwise call Update on freed memory.
    unregister_delivery();
    LOG_PRINTF(254, log_source, "CNetSocketCore::~CNetSocketCore", "destructing, do_close()");
    do_close();
    WSACleanup();
}

bool CNetSocketCore::create_socket()
{
    m_socket = WSASocketTcp();
    if (m_socket == INVALID_SOCKET)
        return false;
    Update_accept_context();
    return true;
}

void CNetSocketCore::Update_accept_context()
{
    int fd = Socket_descriptor(m_socket);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int CNetSocketCore::Get_remote_address(SSocketAddress* out) const
{
    return read_address(m_socket, true, out);
}

int CNetSocketCore::Get_local_address(SSocketAddress* out) const
{
    return read_address(m_socket, false, out);
}

bool CNetSocketCore::Associate_port()
{
    // Ownership moves to the calling thread before the port is registered, because completions are
    // heard there and the Check calls compare against this owner. It must therefore run on the
    // thread that is to serve the socket.
    m_owner.Take();
    return CCompletionPortManager::Instance().Register_completion_port(m_socket, this);
}

CNetSocket CNetSocketCore::Get_handle()
{
    return CNetSocket(this);
}

bool CNetSocketCore::Is_core_busy() const
{
    // An operation in flight comes back to this object through Io_completed, so the core has to
    // outlive both counts. Queued bytes count only while connected, since nothing could send them
    // otherwise.
    return m_read_count != 0 || m_write_count != 0 || (m_state == ETS_Connected && Has_pending_data());
}

bool CNetSocketCore::Is_busy_writing() const
{
    return m_state == ETS_Connected && (m_write_count != 0 || Has_pending_data());
}

void CNetSocketCore::No_reference()
{
    // The base class clears m_callback first, so the close below cannot call an owner that has let
    // go. On an idle connection do_close ends the outstanding receive as cancelled; m_read_count
    // keeps the core busy until that completion has been heard.
    CNetSocketCoreBase::No_reference();
    if (m_state == ETS_Connected && m_write_count == 0 && !m_lingering)
    {
        LOG_PRINTF(254, log_source, "CNetSocketCore::No_reference", "[%lX]no reference, do_close()",
                   reinterpret_cast<unsigned long>(this));
        do_close();
    }
}

int CNetSocketCore::do_connect(const char* address, unsigned short port, bool async)
{
    // A closed or failed connection leaves INVALID_SOCKET behind, so a reconnect makes its new
    // socket here. Registration with the port follows each time, because it belongs to the socket
    // and not to the core.
    if (m_socket == INVALID_SOCKET && !create_socket())
        return static_cast<int>(GetLastError());
    if (!Associate_port())
        return static_cast<int>(GetLastError());
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address, &peer.sin_addr);
    int fd = Socket_descriptor(m_socket);

    if (async)
    {
        // The connect chooses the local port, not this bind: a port chosen without knowing the
        // peer cannot be shared with closed connections still waiting out their time, so once a
        // client has made thousands of connections every bind searched the whole port range.
        int defer_port = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &defer_port, sizeof defer_port);
        // ConnectEx accepts only a bound socket, so a bind to the wildcard address with port 0
        // comes first.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);  // a second bind fails harmlessly
        SPerIoData* record = CCompletionPortManager::Instance().AllocPerIoData();
        record->operation = IO_OPERATION_CONNECT;
        ConnectEx(m_socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer, &record->overlapped);
        // Only ERROR_IO_PENDING means that a completion will come. With any other code the record
        // has no completion to return it, so it is recycled here and the result is passed on at
        // once.
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
        {
            CCompletionPortManager::Instance().RecyclePerIoData(record);
            Connecting_result(static_cast<int>(error));
            return static_cast<int>(error);
        }
        // The connect is counted as a read: until Io_completed takes it off, Is_core_busy holds
        // and BeginReceive posts nothing.
        ++m_read_count;
        Set_connecting();
        return 0;
    }

    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
    {
        DWORD error = Win32_error_from_errno(errno);
        // A socket that is already connected counts as success and goes on to Connected below.
        if (error == WSAEISCONN)
        {
        }
        else if (error == WSAEINVAL || error == WSAEWOULDBLOCK || error == WSAEALREADY || error == WSAEINPROGRESS)
        {
            // The connect is still in progress, so this blocks the thread, without a time limit,
            // until the socket becomes writable. Writable does not mean connected: SO_ERROR
            // afterwards tells a refused connect (nonzero) from an established one (0).
            pollfd wait_for{fd, POLLOUT, 0};
            while (poll(&wait_for, 1, -1) < 0 && errno == EINTR)
            {
            }
            int socket_error = 0;
            socklen_t length = sizeof socket_error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &socket_error, &length);
            if (socket_error != 0)
            {
                // A refused socket cannot connect again on this system: the next attempt
                // makes a new one.
                close_handle();
                return mapped(Win32_error_from_errno(socket_error));
            }
        }
        else
        {
            close_handle();
            return mapped(error);
        }
    }
    Connected();
    return 0;
}

void CNetSocketCore::Connected()
{
    // The base class goes first, because BeginReceive posts nothing unless the state is
    // ETS_Connected.
    CNetSocketCoreBase::Connected();
    Start_receiving();
}

void CNetSocketCore::Start_receiving()
{
    m_owner.Check("CNetSocketCore::Start_receiving");
    if (m_receiving)
        return;
    CNetSocketCoreBase::Start_receiving();
    // Bytes held back while receiving was stopped go out on the next looper tick, not inside this
    // call. Until then DataReceived appends newer bytes behind them, so the order is kept.
    if (m_read_buffer.Get_length() != 0)
        register_delivery();
    // Stopping does not take back a receive already posted, so m_read_count may still be 1 here; a
    // second receive beside it could deliver bytes out of order.
    if (m_read_count == 0 && m_state == ETS_Connected && BeginReceive())
        ++m_read_count;
}

bool CNetSocketCore::Deliver_buffered()
{
    // The scope opens before unregister_delivery, which gives up the looper's hold on the core;
    // without it the core could be deleted while the callback runs.
    CBusyScope busy(this);
    unregister_delivery();
    if (m_read_buffer.Get_length() != 0 && m_callback)
    {
        // The buffer may be refilled by the callback: deliver from a copy's handle.
        CDynamicBufferBase<char> bytes = m_read_buffer;
        m_read_buffer = CDynamicBufferBase<char>();
        m_callback->DataReceived(Get_handle(), bytes.Get_data(), bytes.Get_length());
    }
    return true;
}

void CNetSocketCore::register_delivery()
{
    m_owner.Check("CNetSocketCore::register_delivery");
    // The busy mark is set only when Add returns true and cleared only when Remove does, so
    // repeated calls leave the two balanced.
    if (m_delivery.Add(this))
        Set_core_busy(true);
}

void CNetSocketCore::unregister_delivery()
{
    if (m_delivery.Remove(this))
        Set_core_busy(false);
}

void CNetSocketCore::Set_receive_size(unsigned int bytes)
{
    m_receive_size = bytes == 0 || bytes > max_transfer ? max_transfer : bytes;
}

void CNetSocketCore::Continue_receiving()
{
    if (m_receiving && m_read_count == 0 && BeginReceive())
        ++m_read_count;
}

// Posts one receive and returns true, or returns false with nothing posted. The callers add to
// m_read_count on true, so the count is still 0 if the post fails. In that case Close_after_error
// runs in here, and the owner may hear ConnectionClosed before this returns.
bool CNetSocketCore::BeginReceive()
{
    if (!m_receiving || m_state != ETS_Connected || m_read_count != 0)
        return false;
    unsigned int budget = Receive_budget();
    if (budget == 0)
        return false;  // the speed tick posts it
    SPerIoData* record = CCompletionPortManager::Instance().AllocPerIoData(m_receive_size);
    record->operation = IO_OPERATION_READ;
    // The speed budget can shorten the request: with a budget of 3000 and a receive size of 65536
    // it asks for 3000. DataReceived compares against this length, not the buffer's size, to tell
    // whether the socket was emptied.
    m_receive_length = budget < m_receive_size ? budget : m_receive_size;
    WSARecv(m_socket, record->buffer, m_receive_length, &record->overlapped);
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING)
    {
        LOG_PRINTF(254, log_source, "CNetSocketCore::BeginReceive", "receive error with code:%d", static_cast<int>(error));
        CCompletionPortManager::Instance().RecyclePerIoData(record);
        Close_after_error();
        return false;
    }
    m_receive_record = record;
    return true;
}

int CNetSocketCore::DataReceived(const char* data, unsigned int length)
{
    Received(length);
    if (m_lingering)
        return 0;  // dropped: the next receive reads on
    // Bytes that arrive while older ones still wait must queue behind them even if receiving is on
    // again, or the owner would get them out of order. Passing max_read_buffer gives CRT_ENOBUFS,
    // on which receive_completed closes the connection.
    if (!m_receiving || m_read_buffer.Get_length() != 0)
    {
        return Append_bounded(m_read_buffer, data, length, max_read_buffer) ? 0 : CRT_ENOBUFS;
    }
    if (m_callback)
        m_callback->DataReceived(Get_handle(), data, length);
    // A receive that filled less than it asked for has taken all the socket held; what
    // comes later goes to the next receive, which starts at once.
    if (length < m_receive_length)
        return 0;

    CDynamicBufferBase<char> waiting;
    unsigned int capacity = waiting.Get_capacity() >= m_receive_size ? waiting.Get_capacity() : m_receive_size;
    waiting.Reserve(capacity);
    // The callback may have stopped receiving, disconnected or dropped the last handle, so the
    // state and m_callback are looked at again for each piece. The core itself stays alive through
    // the scope opened in Io_completed.
    while (m_receiving && m_state == ETS_Connected)
    {
        unsigned int budget = Receive_budget();
        if (budget == 0)
            return 0;
        // The capacity stays in the minimum because a callback may raise m_receive_size during the
        // loop: with a capacity of 4096 and a size raised to 65536, a read still asks for at most
        // 4096 and stays within the buffer.
        unsigned int asked = std::min({budget, capacity, m_receive_size});
        ssize_t n = recv(Socket_descriptor(m_socket), waiting.Get_data(), asked, MSG_DONTWAIT);
        if (n > 0)
        {
            Received(static_cast<unsigned int>(n));
            waiting.Set_length(static_cast<unsigned int>(n));
            if (m_callback)
                m_callback->DataReceived(Get_handle(), waiting.Get_data(), static_cast<unsigned int>(n));
            waiting.Clear();
            // A short read means the socket is empty: asked for 65536 and given 20000, the loop
            // ends without another call, and receive_completed posts the next receive.
            if (static_cast<unsigned int>(n) < asked)
                return 0;
            continue;
        }
        if (n == 0)
        {
            LOG_PRINTF(255, log_source, "CNetSocketCore::DataReceived", "recv() returned 0");
            // The peer closed in order, but the caller needs a nonzero result to end the
            // connection, so the close is returned as a reset.
            return CRT_ECONNRESET;
        }
        DWORD error = Win32_error_from_errno(errno);
        if (error == WSAEWOULDBLOCK)
            return 0;
        LOG_PRINTF(254, log_source, "CNetSocketCore::DataReceived", "recv() failed %d", static_cast<int>(error));
        return mapped(error);
    }
    return 0;
}

unsigned int CNetSocketCore::do_send(unsigned int length)
{
    m_owner.Check("CNetSocketCore::do_send");
    // One send at a time: m_sending has room for a single piece, and the kernel reads from it
    // until the completion. A disconnect under way also counts in m_write_count and blocks new
    // sends.
    if (length == 0 || m_state != ETS_Connected || m_write_count != 0)
        return 0;
    // The bytes go out of the buffer that holds them in the queue, so the record needs none.
    if (!m_send_queue.Take_front(length < max_transfer ? length : max_transfer, m_sending))
        return 0;
    SPerIoData* record = CCompletionPortManager::Instance().AllocPerIoData(false);
    record->operation = IO_OPERATION_WRITE;
    WSASend(m_socket, m_sending.Get_data(), m_sending.length, &record->overlapped);
    if (GetLastError() != ERROR_IO_PENDING)
    {
        CCompletionPortManager::Instance().RecyclePerIoData(record);
        // The piece goes back to the queue, so a refused send loses no bytes and the result 0
        // stays true.
        m_send_queue.Put_back(m_sending);
        return 0;
    }
    ++m_write_count;
    m_send_record = record;
    // The piece can be shorter than the length asked for, so callers must go by this result.
    return m_sending.length;
}

bool CNetSocketCore::Is_send_under_way()
{
    return m_send_record && !has_ended(m_send_record);
}

bool CNetSocketCore::Has_unheard_receive()
{
    return m_receive_record && has_ended(m_receive_record);
}

bool CNetSocketCore::has_ended(SPerIoData* record)
{
    DWORD bytes = 0;
    // Ended means finished with success or with any error except ERROR_IO_INCOMPLETE. FALSE keeps
    // the call from waiting, and the completion is still delivered later.
    return GetOverlappedResult(m_socket, &record->overlapped, &bytes, FALSE) || GetLastError() != ERROR_IO_INCOMPLETE;
}

int CNetSocketCore::Cancel_io()
{
    // Closing the socket has already cancelled its operations, so a missing socket counts as
    // success.
    if (m_socket == INVALID_SOCKET || CancelIoEx(m_socket, nullptr))
        return 0;
    return mapped(GetLastError());
}

void CNetSocketCore::Disconnect(bool force)
{
    m_owner.Check("CNetSocketCore::Disconnect");
    if (m_state != ETS_Connected)
        return;
    // Held sends start as they would have without the hold: a forced close then ends
    // them as it ends any send under way.
    Release_sends();
    Stop_receiving();
    // Checked after Release_sends, which may just have started a send. In that case the close is
    // left to send_completed, once no further send starts.
    if (m_write_count != 0 && !force)
    {
        Set_should_disconnect(true);
        return;
    }
    // The disconnect counts as a write until its completion. That completion closes the socket,
    // which cancels a receive still outstanding; the receive's own completion then leads to
    // ConnectionClosed.
    if (do_disconnect())
        ++m_write_count;
}

void CNetSocketCore::Disconnect_lingering(long long ms)
{
    m_owner.Check("CNetSocketCore::Disconnect_lingering");
    if (m_state != ETS_Connected || m_lingering)
        return;
    Release_sends();
    m_lingering = true;
    m_linger_timer.Set_interval(ms > 0 ? ms : 1);
    m_read_buffer.Clear();
    unregister_delivery();
    // The base version turns receiving on without scheduling a delivery of held-back bytes.
    // Reading has to go on, because the peer's close is noticed as a receive of 0 bytes.
    CNetSocketCoreBase::Start_receiving();
    Continue_receiving();
    // With nothing left to send the send side closes now; otherwise send_completed calls linger
    // after the last send.
    if (m_write_count == 0 && !Has_pending_data())
        linger();
}

void CNetSocketCore::linger()
{
    shutdown(Socket_descriptor(m_socket), SHUT_WR);
    m_linger_timer.Start(false);
}

void CNetSocketCore::Linger_over(void*)
{
    // The connection may have ended before the timer was heard, and then there is nothing left to
    // close.
    if (m_state != ETS_Connected)
        return;
    CBusyScope busy(this);
    Close_after_error();
}

bool CNetSocketCore::do_disconnect()
{
    Disconnected();
    SPerIoData* record = CCompletionPortManager::Instance().AllocPerIoData();
    record->operation = IO_OPERATION_DISCONNECT;
    DisconnectEx(m_socket, &record->overlapped);
    DWORD error = GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_IO_PENDING)
    {
        CCompletionPortManager::Instance().RecyclePerIoData(record);
        return false;
    }
    return true;
}

void CNetSocketCore::close_handle()
{
    m_lingering = false;
    m_linger_timer.Stop();
    if (m_socket == INVALID_SOCKET)
        return;
    closesocket(m_socket);  // operations still outstanding end as cancelled
    // do_close and do_connect go by this value: the first does nothing on a closed socket, the
    // second makes a new one.
    m_socket = INVALID_SOCKET;
}

void CNetSocketCore::do_close()
{
    if (m_socket == INVALID_SOCKET)
        return;
    Disconnected();
    close_handle();
    m_should_disconnect = false;
}

void CNetSocketCore::raise_closed()
{
    if (m_callback)
        m_callback->ConnectionClosed(Get_handle());
}

// Ends the connection in one or more passes. If a receive fails while a send is in flight, the
// counts are 0 and 1: m_closing is set and the send cancelled. The send's completion comes back
// here with both counts at 0, and that pass closes the socket and raises the event. A completion
// heard while m_closing is set must therefore lower its count before calling this.
void CNetSocketCore::Close_after_error()
{
    Stop_receiving();
    if (m_read_count == 0 && m_write_count == 0)
    {
        m_closing = false;
        Disconnected();
        // A released core has nobody to tell; its destructor closes the socket.
        if (!If_should_delete())
        {
            LOG_PRINTF(254, log_source, "CNetSocketCore::ConnectionClosed", "ConnectionClosed(), do_close()");
            // The socket is closed before the owner hears of it, so a Connect made inside
            // ConnectionClosed starts with a new socket.
            do_close();
            raise_closed();
        }
        return;
    }
    m_closing = true;
    Disconnected();
    Cancel_io();
}

void CNetSocketCore::Io_completed(SPerIoData* data, unsigned long error)
{
    CBusyScope busy(this);
    switch (data->operation)
    {
    case IO_OPERATION_CONNECT:
        // The count drops before the result is passed on, because BeginReceive refuses to post the
        // first receive while it is not zero.
        --m_read_count;
        if (error != 0)
            close_handle();  // a failed or abandoned connect leaves the socket unusable here
        Connecting_result(mapped(error));
        break;
    case IO_OPERATION_READ: receive_completed(data, error); break;
    case IO_OPERATION_WRITE: send_completed(error); break;
    case IO_OPERATION_DISCONNECT:
        --m_write_count;
        LOG_PRINTF(254, log_source, "CNetSocketCore::Io_completed", "disconnected, do_close()");
        do_close();
        if (m_closing)
            Close_after_error();  // the peer's close came first: it still gets its event
        break;
    default: break;
    }
}

void CNetSocketCore::receive_completed(SPerIoData* data, unsigned long error)
{
    --m_read_count;
    m_receive_record = nullptr;
    // Tested before the error, since a receive cancelled by a running close is no new failure,
    // only one operation fewer to wait for.
    if (m_closing)
    {
        Close_after_error();
        return;
    }
    // Zero bytes without an error is the peer's orderly close, and it ends the connection in the
    // same way as a failure.
    if (error != 0 || data->byte_count == 0)
    {
        LOG_PRINTF(254, log_source, "CNetSocketCore::Io_completed", "[%lX]receive failed %lu buf_len %lu",
                   reinterpret_cast<unsigned long>(this), error, static_cast<unsigned long>(data->byte_count));
        Close_after_error();
        return;
    }
    // A lingering close reads on with nobody left to hear it.
    if (m_state != ETS_Connected || (!m_lingering && (m_should_disconnect || If_should_delete())))
        return;
    int result = DataReceived(data->buffer, data->byte_count);
    if (result != 0)
    {
        LOG_PRINTF(254, log_source, "CNetSocketCore::Io_completed", "DataReceived() failed %d, disconnected", result);
        Close_after_error();
        return;
    }
    // A callback that stopped and started receiving has already posted the next receive;
    // BeginReceive then sees m_read_count at 1 and returns false, so it is not counted twice.
    if (m_state == ETS_Connected && m_receiving && BeginReceive())
        ++m_read_count;
}

void CNetSocketCore::send_completed(unsigned long error)
{
    --m_write_count;
    m_send_record = nullptr;
    m_send_outstanding = false;  // the timer may run on: the next send moves it
    // The kernel no longer reads these bytes, so the queue can let go of the buffer behind them.
    m_send_queue.Release(m_sending);
    // A send that failed (the peer reset the connection) ends the connection: what
    // waits cannot go out either, and nothing counts as sent.
    if (m_closing || error != 0)
    {
        Close_after_error();
        return;
    }
    if (Has_pending_data())
        try_send_data();
    // Another send is on its way, so its completion will decide about lingering, closing or
    // reporting.
    if (m_write_count != 0)
        return;
    if (m_lingering)
    {
        linger();
        return;
    }
    // The owner let go while bytes were going out (No_reference left the socket open for
    // them): nobody will close it now, and its outstanding receive would keep it forever.
    if (m_should_disconnect || If_should_delete())
    {
        LOG_PRINTF(254, log_source, "CNetSocketCore::Io_completed", "write_count==0, should_disconnect,do_close()");
        do_close();
        return;
    }
    if (Can_raise())
        m_callback->Data_sent(Get_handle());
}

void CNetSocketCore::Start_accepted()
{
    // The owner may drop its handle inside NewConnection, and Continue_receiving still uses the
    // core afterwards.
    CBusyScope busy(this);
    m_accepted = true;
    // Cannot fail: the accepting thread bound its listener to its port, and a socket
    // thread takes sockets only once it has made its own.
    Associate_port();
    // The first read starts once the owner has heard of the connection, which may set
    // how much one read takes.
    CNetSocketCoreBase::Connected();
    // The base version is called because this class's own Start_receiving would post the first
    // read before NewConnection. If the owner stops receiving or disconnects in that event,
    // Continue_receiving posts nothing.
    CNetSocketCoreBase::Start_receiving();
    if (m_callback)
        m_callback->NewConnection(Get_handle());
    Continue_receiving();
}
