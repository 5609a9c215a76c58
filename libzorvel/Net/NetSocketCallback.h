// What a TCP socket reports to its owner. Every event of one socket arrives on the
// socket's thread, from that thread's looper tick, never from inside a call the owner
// makes on the socket (except a receive the system refuses at once, whose
// ConnectionClosed comes inside Start_receiving or a synchronous Connect).
//
// Order: NewConnection (accepted sockets only, after the socket is connected and
// receiving); ConnectionResult once per asynchronous connect (0, 138 time-out, 11001 no
// address, 105 cancelled, or the connect's error); DataReceived pieces in arrival order,
// NUL-terminated behind the length and valid during the call; Data_sent each time the
// write cache empties; Receive_timeout each interval without bytes while requested;
// ConnectionClosed once, after every operation of the socket has ended and the socket is
// back to ETS_Initialized. The handle passed is new for the call; keep a copy to keep the
// connection.
#pragma once

class CNetSocket;

class INetSocketCallback
{
public:
    virtual ~INetSocketCallback() = default;
    virtual void NewConnection(CNetSocket socket) = 0;
    virtual void DataReceived(CNetSocket socket, const char* data, unsigned int length) = 0;
    virtual void ConnectionClosed(CNetSocket socket) = 0;
    virtual void ConnectionResult(CNetSocket socket, int result) = 0;
    virtual void Data_sent(CNetSocket socket) = 0;
    virtual void Receive_timeout(CNetSocket socket) = 0;
};
