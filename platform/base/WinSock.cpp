/*
 * Gives sockets and DNS lookups a Winsock shape over POSIX descriptors and the system resolver. A
 * socket is a CFileObject behind a handle; the overlapped calls look up that object and its
 * completion port and pass the operation to the port, so the socket an operation is started on
 * must have joined a port first. Starting an operation never returns success: the caller tells a
 * started one from a failed one by ERROR_IO_PENDING. DnsQuery_A builds a linked list of heap
 * records, from getaddrinfo or from a parsed resolver answer, which DnsRecordListFree must
 * release.
 */
#include "platform/base/WinSock.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <resolv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/IoPort.h"

namespace
{
CFileObject* socket_object(SOCKET socket)
{
    return CFileObject::From_handle(socket);
}

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Starts an operation on a socket bound to a port: FALSE with ERROR_IO_PENDING when it
// started, FALSE with the error otherwise (Winsock's shape).
BOOL started(bool ok, DWORD error)
{
    return fail(ok ? ERROR_IO_PENDING : error);
}

// Null for a handle without a file object as well as for one without a port, so callers test file
// again to pick WSAENOTSOCK or WSAEINVAL.
CIoPort* port_of(CFileObject* file)
{
    return file ? file->Get_port().get() : nullptr;
}
}

int WSAStartup(WORD)
{
    return 0;
}

int WSACleanup()
{
    return 0;
}

DWORD WSAGetLastError()
{
    return GetLastError();
}

SOCKET WSASocketTcp()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
    {
        SetLastError(Win32_error_from_errno(errno));
        return INVALID_SOCKET;
    }
    // Held as CKernelObject* before it becomes a void* handle, because closesocket casts the
    // handle back to that type.
    CKernelObject* object = new CFileObject(fd, 0xC0000000u, false);  // read and write; owned by the handle
    return object;
}

int Socket_descriptor(SOCKET socket)
{
    CFileObject* file = socket_object(socket);
    return file ? file->Get_fd() : -1;
}

int closesocket(SOCKET socket)
{
    if (!socket_object(socket))
    {
        SetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    delete static_cast<CKernelObject*>(socket);
    return 0;
}

BOOL ConnectEx(SOCKET socket, const sockaddr* address, int length, OVERLAPPED* overlapped)
{
    CFileObject* file = socket_object(socket);
    CIoPort* port = port_of(file);
    if (!port || !address || length <= 0 || !overlapped)
        return fail(file ? WSAEINVAL : WSAENOTSOCK);
    DWORD error = 0;
    return started(port->Start_connect(file, address, static_cast<socklen_t>(length), overlapped, &error), error);
}

BOOL AcceptEx(SOCKET listen_socket, SOCKET accept_socket, OVERLAPPED* overlapped)
{
    CFileObject* file = socket_object(listen_socket);
    CFileObject* target = socket_object(accept_socket);
    CIoPort* port = port_of(file);
    if (!port || !target || !overlapped)
        return fail(file && target ? WSAEINVAL : WSAENOTSOCK);
    DWORD error = 0;
    return started(port->Start_accept(file, target, overlapped, &error), error);
}

namespace
{
// Returns SOCKET_ERROR on every path; the last error alone shows whether the operation started.
int start_transfer(SOCKET socket, EIoKind kind, char* buffer, DWORD length, OVERLAPPED* overlapped)
{
    CFileObject* file = socket_object(socket);
    CIoPort* port = port_of(file);
    if (!port || !overlapped)
    {
        SetLastError(file ? WSAEINVAL : WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    DWORD error = 0;
    SetLastError(port->Start(file, kind, buffer, length, overlapped, &error) ? ERROR_IO_PENDING : error);
    return SOCKET_ERROR;
}
}

int WSASend(SOCKET socket, const char* data, DWORD length, OVERLAPPED* overlapped)
{
    return start_transfer(socket, EIoKind::send, const_cast<char*>(data), length, overlapped);
}

int WSARecv(SOCKET socket, char* buffer, DWORD length, OVERLAPPED* overlapped)
{
    return start_transfer(socket, EIoKind::recv, buffer, length, overlapped);
}

BOOL DisconnectEx(SOCKET socket, OVERLAPPED* overlapped)
{
    // start_transfer never returns 0, so this is FALSE even when the disconnect started.
    return start_transfer(socket, EIoKind::disconnect, nullptr, 0, overlapped) == 0;
}

// Name resolution.

namespace
{
// Guards the server and port together, so that a query never pairs an old address with a new port.
std::mutex g_dns_lock;
std::string g_dns_server;
unsigned short g_dns_port = 0;

// Copies of everything a record holds, in one allocation per record.
struct SRecordStore : DNS_RECORD
{
    // Zeroes the base part, so a new record ends its list with a null pNext.
    SRecordStore() : DNS_RECORD{} {}
    std::string name;
    std::string exchange;
    std::vector<std::string> strings;
    std::vector<char*> string_pointers;
};

// pName points into the store's own string, so a record must stay where it was allocated and not
// be copied.
DNS_RECORD* new_record(const char* name, unsigned short type)
{
    auto* store = new SRecordStore;  // freed by DnsRecordListFree
    store->name = name;
    store->pName = store->name.data();
    store->wType = type;
    return store;
}

SRecordStore* store_of(DNS_RECORD* record)
{
    return static_cast<SRecordStore*>(record);
}

long query_hosts(const char* name, DNS_RECORD** results)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, or getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = getaddrinfo(name, nullptr, &hints, &found);
    if (status != 0)
        return status == EAI_NONAME || status == EAI_NODATA ? DNS_ERROR_RCODE_NAME_ERROR : static_cast<long>(WSATRY_AGAIN);
    // tail is the slot for the next record, which keeps answer order; *results is null on entry,
    // as DnsQuery_A has set it.
    DNS_RECORD** tail = results;
    for (addrinfo* entry = found; entry; entry = entry->ai_next)
    {
        DNS_RECORD* record = new_record(name, DNS_TYPE_A);
        record->Data.A.IpAddress = reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        *tail = record;
        tail = &record->pNext;
    }
    freeaddrinfo(found);
    return *results ? 0 : DNS_INFO_NO_RECORDS;
}
}

void DnsSetServer(const char* address, unsigned short port)
{
    std::lock_guard<std::mutex> guard(g_dns_lock);
    g_dns_server = address ? address : "";
    g_dns_port = port;
}

long DnsQuery_A(const char* name, unsigned short type, DNS_RECORD** results)
{
    *results = nullptr;
    if (!name || !*name)
        return DNS_ERROR_RCODE_NAME_ERROR;
    std::string server;
    unsigned short server_port;
    {
        // Copied under the lock, so that the slow lookup runs without holding it.
        std::lock_guard<std::mutex> guard(g_dns_lock);
        server = g_dns_server;
        server_port = g_dns_port;
    }
    if (type == DNS_TYPE_A && server.empty())
        return query_hosts(name, results);

    // A resolver state of its own lets threads query at once without sharing servers or error
    // codes.
    struct __res_state state;
    memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0)
        return WSATRY_AGAIN;
    if (!server.empty())
    {
        state.nscount = 1;
        state.nsaddr_list[0].sin_family = AF_INET;
        state.nsaddr_list[0].sin_port = htons(server_port);
        inet_pton(AF_INET, server.c_str(), &state.nsaddr_list[0].sin_addr);
    }
    // Large enough for the longest DNS message, 65535 bytes.
    std::vector<unsigned char> answer(65536);
    int length = res_nquery(&state, name, ns_c_in, type, answer.data(), static_cast<int>(answer.size()));
    // Saved before res_nclose, as the mapping below needs it after the state is closed.
    int herror = state.res_h_errno;
    res_nclose(&state);
    if (length < 0)
        return herror == HOST_NOT_FOUND ? DNS_ERROR_RCODE_NAME_ERROR
               : herror == NO_DATA      ? DNS_INFO_NO_RECORDS
                                        : static_cast<long>(WSATRY_AGAIN);

    ns_msg message;
    if (ns_initparse(answer.data(), length, &message) != 0)
        return WSATRY_AGAIN;
    DNS_RECORD** tail = results;
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i)
    {
        ns_rr rr;
        // A malformed record ends the parsing, and those already linked are still returned.
        if (ns_parserr(&message, ns_s_an, i, &rr) != 0)
            break;
        const unsigned char* data = ns_rr_rdata(rr);
        unsigned data_length = ns_rr_rdlen(rr);
        DNS_RECORD* record = nullptr;
        switch (ns_rr_type(rr))
        {
        case ns_t_a:
            if (data_length != 4)
                continue;
            record = new_record(ns_rr_name(rr), DNS_TYPE_A);
            memcpy(&record->Data.A.IpAddress, data, 4);
            break;
        case ns_t_mx:
        {
            char exchange[NS_MAXDNAME];
            // Two bytes of preference, high byte first, come before a name that may be compressed
            // and so needs the whole message to expand. Bytes 1 and 44 give 300.
            if (data_length < 3 ||
                dn_expand(ns_msg_base(message), ns_msg_end(message), data + 2, exchange, sizeof exchange) < 0)
                continue;
            record = new_record(ns_rr_name(rr), DNS_TYPE_MX);
            SRecordStore* store = store_of(record);
            store->exchange = exchange;
            record->Data.MX.pNameExchange = store->exchange.data();
            record->Data.MX.wPreference = static_cast<unsigned short>(data[0] << 8 | data[1]);
            break;
        }
        case ns_t_txt:
        {
            record = new_record(ns_rr_name(rr), DNS_TYPE_TXT);
            SRecordStore* store = store_of(record);
            // Each string follows its length byte. Data of 5, hello, 2, ok is 9 bytes: at goes 0,
            // 6, 9. A length that runs past the end stops the loop and keeps the strings before
            // it.
            for (unsigned at = 0; at < data_length;)
            {
                unsigned size = data[at];
                if (at + 1 + size > data_length)
                    break;
                store->strings.emplace_back(reinterpret_cast<const char*>(data + at + 1), size);
                at += 1 + size;
            }
            // Taken only once strings is complete, since growing the vector moves the strings and
            // can change their text's address.
            for (std::string& text : store->strings)
                store->string_pointers.push_back(text.data());
            record->Data.TXT.dwStringCount = static_cast<unsigned>(store->strings.size());
            record->Data.TXT.pStringArray = store->string_pointers.data();
            break;
        }
        default:
            // Other types, such as a CNAME ahead of the address, keep only name and type, so
            // callers must check wType before reading Data.
            record = new_record(ns_rr_name(rr), static_cast<unsigned short>(ns_rr_type(rr)));
            break;
        }
        *tail = record;
        tail = &record->pNext;
    }
    return *results ? 0 : DNS_INFO_NO_RECORDS;
}

void DnsRecordListFree(DNS_RECORD* records)
{
    while (records)
    {
        DNS_RECORD* next = records->pNext;
        // Deleted as SRecordStore, its allocated type, so the strings are freed too; DNS_RECORD
        // has no virtual destructor.
        delete store_of(records);
        records = next;
    }
}
