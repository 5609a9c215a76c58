/*
 * Runs a chain of asynchronous accepts on one listening socket. Do_listen binds and posts the
 * first accept; Io_completed deals with each result and posts the next, directly or through the
 * retry timer. Every accept gets a pre-made CNetSocketCore, whose pointer rides in the I/O record
 * until the completion either passes the socket to the dispatcher or deletes it. m_accepts counts
 * the posted accepts and makes the core report itself busy while a completion is still due.
 */
#include "libzorvel/Net/TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "libzorvel/Net/IpLimiterManager.h"
#include "libzorvel/Net/NetUtil.h"
#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Utilities/ErrorUtil.h"
#include "libzorvel/Utilities/LogManager.h"
#include "platform/base/CrtErrno.h"

namespace
{
constexpr const char* log_source = "Net\\TcpServer";
constexpr unsigned char accept_operation = 0;
// Enough for the log, a name lookup or a file while the connections hold the rest.
constexpr size_t reserved_descriptors = 4;
constexpr long long first_retry_delay_ms = 10;
constexpr long long longest_retry_delay_ms = 1000;

bool out_of_descriptors(int error_number)
{
    return error_number == CRT_EMFILE || error_number == CRT_ENFILE;
}
}

int CTcpServerCoreBase::Listen(unsigned short port, const char* ip)
{
    if (m_listening)
        return 100;
    // Set ahead of the attempt and taken back on failure, so that a failed Listen can be repeated
    // instead of answering 100.
    m_listening = true;
    int result = Do_listen(port, ip);
    if (result != 0)
        m_listening = false;
    return result;
}

int CTcpServerCoreBase::Stop_listening()
{
    if (!m_listening)
        return 9;
    m_listening = false;
    Close_listener();
    return 0;
}

CTcpServerCore::CTcpServerCore(INetSocketCallback* callback)
    : CTcpServerCoreBase(callback),
      m_accept_retry(Make_function_object(this, &CTcpServerCore::Retry_accept, static_cast<void*>(nullptr)), 0)
{
    WSAStartup(0x0202);
    // A failure is not reported here: m_listener stays INVALID_SOCKET, and Do_listen tries again
    // and returns the error.
    create_listener();
}

CTcpServerCore::~CTcpServerCore()
{
    Close_listener();
    WSACleanup();
}

bool CTcpServerCore::create_listener()
{
    m_listener = WSASocketTcp();
    if (m_listener == INVALID_SOCKET)
        return false;
    int on = 1;
    // A restarted server takes its port back at once, not after its old connections have
    // waited out TIME_WAIT.
    setsockopt(Socket_descriptor(m_listener), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (CCompletionPortManager::Instance().Register_completion_port(m_listener, this))
        return true;
    // No port for its accepts: the next Listen makes the listener again.
    DWORD error = GetLastError();
    closesocket(m_listener);
    m_listener = INVALID_SOCKET;
    // closesocket may have changed the last error, which Do_listen returns to its caller.
    SetLastError(error);
    return false;
}

void CTcpServerCore::No_reference()
{
    CTcpServerCoreBase::No_reference();
    if (m_listening)
    {
        // Closing the listener ends the posted accept, whose completion brings m_accepts down and
        // then runs Test_delete.
        m_listening = false;
        Close_listener();
    }
}

int CTcpServerCore::Do_listen(unsigned short port, const char* ip)
{
    if (m_listener == INVALID_SOCKET && !create_listener())
        return static_cast<int>(GetLastError());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (ip && strcmp(ip, "0.0.0.0") != 0)
        inet_pton(AF_INET, ip, &address.sin_addr);
    int fd = Socket_descriptor(m_listener);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return static_cast<int>(Win32_error_from_errno(errno));
    if (listen(fd, SOMAXCONN) != 0)
        return static_cast<int>(Win32_error_from_errno(errno));
    // The reserve has to be held before an accept is posted, because Io_completed gives it back
    // when that accept fails for want of descriptors.
    int result = take_reserve();
    if (result == 0)
        result = Post_accept();
    if (result != 0)
    {
        Close_listener();
        return result;
    }
    ++m_accepts;
    return 0;
}

int CTcpServerCore::Post_accept()
{
    CNetSocketCore* socket = new CNetSocketCore(m_callback);  // owned by the record until accepted
    if (socket->Get_socket() == INVALID_SOCKET)
    {
        // Read before the delete, whose cleanup could change the last error.
        DWORD error = GetLastError();
        delete socket;
        return CErrorUtil::Error_code_to_error_number(error);
    }
    SPerIoData* record = CCompletionPortManager::Instance().AllocPerIoData();
    record->operation = accept_operation;
    // The record's buffer carries the pre-made socket to the completion.
    memcpy(record->buffer, &socket, sizeof socket);
    AcceptEx(m_listener, socket->Get_socket(), &record->overlapped);
    DWORD error = GetLastError();
    // Only ERROR_IO_PENDING counts as posted; from then on the record carries the socket to
    // Io_completed. On any other code both are released here, and the caller must not count an
    // accept.
    if (error != ERROR_IO_PENDING)
    {
        delete socket;
        CCompletionPortManager::Instance().RecyclePerIoData(record);
        return CErrorUtil::Error_code_to_error_number(error);
    }
    return 0;
}

void CTcpServerCore::Io_completed(SPerIoData* data, unsigned long error)
{
    // Held busy for the whole handler: Test_accept may start the socket on this very thread, and
    // an event of that socket may let go of the server.
    Set_core_busy(true);
    --m_accepts;
    // Out of descriptors, the process gets its reserve back before anything else runs.
    bool starved = out_of_descriptors(CErrorUtil::Error_code_to_error_number(error));
    if (starved)
        release_reserve();
    CNetSocketCore* socket;
    memcpy(&socket, data->buffer, sizeof socket);
    if (error == 0)
    {
        m_retry_delay_ms = 0;
        // Done before Test_accept, which asks the socket for its peer's address.
        socket->Update_accept_context();
    }
    // A failed accept skips Test_accept. Once that returns true the socket has been handed on,
    // possibly to another thread, and must not be touched here.
    if (error != 0 || !Test_accept(socket))
        delete socket;  // closes the connection: the peer hears nothing else
    if (!If_should_delete() && m_listener != INVALID_SOCKET)
    {
        // Without a descriptor for the next peer, the same accept would fail at once.
        if (starved)
            Retry_accept_later();
        else
            accept_next();
    }
    Set_core_busy(false);
    // May delete this object, so it has to stay the last statement.
    Test_delete();
}

void CTcpServerCore::accept_next()
{
    // If the reserve cannot be filled, no accept is posted; the retry path then closes the
    // descriptors that did open.
    int result = take_reserve();
    if (result == 0)
        result = Post_accept();
    if (result == 0)
    {
        ++m_accepts;
        return;
    }
    if (out_of_descriptors(result))
    {
        Retry_accept_later();
        return;
    }
    LOG_PRINTF(254, log_source, "CTcpServerCore::accept_next", "accepting ended, error %d", result);
}

void CTcpServerCore::Retry_accept_later()
{
    release_reserve();
    // Starting from 0, the delays are 10, 20, 40 and so on to 640 ms, then 1000, as 1280 is cut to
    // the limit. A successful accept sets the delay back to 0.
    m_retry_delay_ms = std::clamp(m_retry_delay_ms * 2, first_retry_delay_ms, longest_retry_delay_ms);
    LOG_PRINTF(254, log_source, "CTcpServerCore::Retry_accept_later", "out of descriptors, accepting again in %lld ms",
               m_retry_delay_ms);
    m_accept_retry.Set_interval(m_retry_delay_ms);
    m_accept_retry.Start(false);
}

void CTcpServerCore::Retry_accept(void*)
{
    // Things may have changed while the timer ran. A count other than 0 means an accept is already
    // posted, and its completion will carry the chain on.
    if (If_should_delete() || m_listener == INVALID_SOCKET || m_accepts != 0)
        return;
    accept_next();
}

int CTcpServerCore::take_reserve()
{
    // Only the shortfall is opened: a full reserve costs nothing, and with three held just one
    // more is opened.
    while (m_reserve.size() < reserved_descriptors)
    {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return CErrorUtil::Error_code_to_error_number(Win32_error_from_errno(errno));
        m_reserve.push_back(fd);
    }
    return 0;
}

void CTcpServerCore::release_reserve()
{
    for (int fd : m_reserve)
        close(fd);
    m_reserve.clear();
}

// True means the socket now belongs to the dispatcher's side; false leaves it to Io_completed to
// delete. The ranges are checked first, so a peer outside them never reaches the limiter.
bool CTcpServerCore::Test_accept(CNetSocketCore* socket)
{
    SSocketAddress peer;
    if (socket->Get_remote_address(&peer) != 0)
        return false;
    if (!m_ranges.Is_empty() && !m_ranges.If_contains(peer.host.c_str()))
        return false;
    CIpLimiterManager& limiter = CIpLimiterManager::Instance();
    if (limiter.If_should_limit())
    {
        if (!limiter.Connected(peer.host.c_str()))
            return false;
        socket->Limiter_control(peer.host.c_str());
    }
    // The callback must be in place before the dispatch, since a socket thread may start the
    // socket before Dispatch_socket returns.
    socket->Set_callback(m_callback);
    CSocketThreadDispatcher::Instance().Dispatch_socket(socket);
    return true;
}

int CTcpServerCore::Close_listener()
{
    // The timer stops first, so no retry is left waiting for a closed listener. Repeated calls do
    // no harm: the reserve is then empty and the listener already invalid.
    m_accept_retry.Stop();
    release_reserve();
    if (m_listener == INVALID_SOCKET)
        return 0;
    closesocket(m_listener);  // the outstanding accept ends cancelled and frees its socket
    m_listener = INVALID_SOCKET;
    return 0;
}

// After a Listen on port 0 this tells which port the system chose. On failure out is left as it
// was.
int CTcpServerCore::Get_local_address(SSocketAddress* out) const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(Socket_descriptor(m_listener), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return static_cast<int>(Win32_error_from_errno(errno));
    out->host = CNetUtil::Instance().Ip_to_string(address.sin_addr.s_addr);
    out->port = ntohs(address.sin_port);
    return 0;
}
