// Sockets in the shape of the Winsock calls the framework makes. A SOCKET is a handle
// like a file's: it joins a completion port with CreateIoCompletionPort, and its
// overlapped operations (ConnectEx, AcceptEx, WSASend, WSARecv, DisconnectEx) end through
// that port. Everything else (bind, listen, names, options, recv of what is waiting) is
// done with the ordinary socket calls on its descriptor, Socket_descriptor.
//
// Failing calls leave the Windows-style code (WSAE..., 10035 would block) in
// GetLastError; an overlapped call that started returns FALSE or SOCKET_ERROR with
// ERROR_IO_PENDING, as Winsock does.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/base/IoCompletionPort.h"
#include "platform/base/WinError.h"

typedef HANDLE SOCKET;
inline const SOCKET INVALID_SOCKET = nullptr;
constexpr int SOCKET_ERROR = -1;

// The socket library is always there; these count nothing and return 0.
int WSAStartup(WORD version);
int WSACleanup();
DWORD WSAGetLastError();

// A non-blocking IPv4 TCP socket for overlapped use; INVALID_SOCKET on failure.
SOCKET WSASocketTcp();
// The descriptor behind the socket, or -1.
int Socket_descriptor(SOCKET socket);
// Closes the socket: its operations not yet performed end as cancelled (995).
int closesocket(SOCKET socket);

// Overlapped connect of a bound socket (bind first, as ConnectEx requires).
BOOL ConnectEx(SOCKET socket, const sockaddr* address, int length, OVERLAPPED* overlapped);
// Overlapped accept on a listening socket: the new connection takes over accept_socket,
// whose earlier descriptor is replaced.
BOOL AcceptEx(SOCKET listen_socket, SOCKET accept_socket, OVERLAPPED* overlapped);
int WSASend(SOCKET socket, const char* data, DWORD length, OVERLAPPED* overlapped);
int WSARecv(SOCKET socket, char* buffer, DWORD length, OVERLAPPED* overlapped);
// Ends the connection's sending side; the completion is queued at once.
BOOL DisconnectEx(SOCKET socket, OVERLAPPED* overlapped);

// Name resolution of the layer: the DNS client's query of one record type. Records come
// from the servers of the system's resolver configuration, or from the one server set
// with DnsSetServer (tests point it at a local server). A records are answered from the
// hosts file first when no server is set.
constexpr unsigned short DNS_TYPE_A = 1;
constexpr unsigned short DNS_TYPE_MX = 15;
constexpr unsigned short DNS_TYPE_TXT = 16;
constexpr long DNS_ERROR_RCODE_NAME_ERROR = 9003;
constexpr long DNS_INFO_NO_RECORDS = 9501;

// One record of a list that DnsQuery_A made: the list and every text in it are freed
// together by DnsRecordListFree.
struct DNS_RECORD
{
    DNS_RECORD* pNext;
    char* pName;
    unsigned short wType;
    struct
    {
        struct
        {
            unsigned int IpAddress;  // network byte order
        } A;
        struct
        {
            char* pNameExchange;
            unsigned short wPreference;
        } MX;
        struct
        {
            unsigned int dwStringCount;
            char** pStringArray;
        } TXT;
    } Data;
};

// 0 with the records in answer order (freed with DnsRecordListFree), or an error
// (DNS_ERROR_RCODE_NAME_ERROR, DNS_INFO_NO_RECORDS, a resolver failure) and null.
long DnsQuery_A(const char* name, unsigned short type, DNS_RECORD** results);
void DnsRecordListFree(DNS_RECORD* records);
// The one DNS server every later query of the process asks (dotted IPv4, port); a null
// address goes back to the system's configuration.
void DnsSetServer(const char* address, unsigned short port);
