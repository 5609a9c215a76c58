// One TCP connection speaking the memcached binary protocol. Requests are pipelined:
// each is written at once, with an opaque number of its own, and recorded at the back of
// a queue of outstanding requests; the server answers in order, so every reply answers
// the head of that queue (its key is taken from the record). A reply that cannot be its
// answer (wrong magic, opcode or opaque, a key other than the request's, lengths that do
// not add up or pass the bound, no request outstanding, a get or counter reply missing
// its extras or value) closes the connection: every outstanding request then fails
// with 134.
//
// Everything runs on the thread that connected the socket; nothing takes a lock.
#pragma once

#include <deque>
#include <string>

#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"
#include "platform/base/OwningThread.h"

enum EMemcachedOpcode : int
{
    EMO_Get = 0x00,
    EMO_Set = 0x01,
    EMO_Add = 0x02,
    EMO_Replace = 0x03,
    EMO_Delete = 0x04,
    EMO_Increment = 0x05,
    EMO_Decrement = 0x06,
    EMO_Flush = 0x08,
    EMO_Append = 0x0E,
    EMO_Prepend = 0x0F,
};

class CMemcachedConnection;

// Statuses are the reply's 16-bit status (0 success, 1 not found, 7 vbucket of another
// server, ...), or a local failure: 108 the connection closed, was disconnected or timed
// out before the reply; 134 the connection was closed on a malformed reply.
class IMemcachedCallback
{
public:
    virtual ~IMemcachedCallback() = default;
    virtual void Connecting_result(CMemcachedConnection connection, int result) = 0;
    virtual void Connection_closed(CMemcachedConnection connection) = 0;
    virtual void Set_result(CMemcachedConnection connection, const char* key, unsigned short key_length, int status) = 0;
    virtual void Add_result(CMemcachedConnection connection, const char* key, unsigned short key_length, int status) = 0;
    virtual void Replace_result(CMemcachedConnection connection, const char* key, unsigned short key_length,
                                int status) = 0;
    // The value is valid during the call only.
    virtual void Get_result(CMemcachedConnection connection, const char* key, unsigned short key_length, int status,
                            const char* value, unsigned int value_length, unsigned int flags) = 0;
    virtual void Delete_result(CMemcachedConnection connection, const char* key, unsigned short key_length,
                               int status) = 0;
    virtual void Increase_result(CMemcachedConnection connection, const char* key, unsigned short key_length,
                                 int status, unsigned long long value) = 0;
    virtual void Decrease_result(CMemcachedConnection connection, const char* key, unsigned short key_length,
                                 int status, unsigned long long value) = 0;
    virtual void Flush_result(CMemcachedConnection connection, int status) = 0;
    virtual void Append_result(CMemcachedConnection connection, const char* key, unsigned short key_length,
                               int status) = 0;
    virtual void Prepend_result(CMemcachedConnection connection, const char* key, unsigned short key_length,
                                int status) = 0;
};

class CMemcachedConnectionCore : public CRefCore, public INetSocketCallback
{
public:
    static constexpr unsigned int header_length = 24;
    // Longest reply body accepted (the server's largest item is far below it).
    static constexpr unsigned int max_body_length = 64u << 20;
    static constexpr long long default_receive_timeout_ms = 5000;
    // Used for a connect asked without a time-out, so that queued work never waits for ever.
    static constexpr long long default_connect_timeout_ms = 5000;
    static constexpr int error_closed = 108;
    static constexpr int error_protocol = 134;

    struct SOpInfo
    {
        EMemcachedOpcode opcode;
        std::string key;
        unsigned int opaque;  // sent with the request, echoed by its reply
    };

    explicit CMemcachedConnectionCore(IMemcachedCallback* callback);
    ~CMemcachedConnectionCore() override;

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms);
    void Disconnect(bool force);
    bool Is_connected() const { return m_socket.Is_connected(); }
    bool Is_connecting() const { return m_socket.Is_connecting(); }
    void Set_callback(IMemcachedCallback* callback) { m_callback = callback; }
    void Set_receive_timeout(long long ms) { m_socket.Set_receive_timeout(ms); }
    size_t Get_outstanding_count() const { return m_outstanding.size(); }

    // 0 sent; 126 not connected; 22 a body too long to describe; 119 the write cache is full.
    int Request(EMemcachedOpcode opcode, const char* extras, unsigned int extras_length, const char* key,
                unsigned short key_length, const char* value, unsigned int value_length, unsigned short vbucket);

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket socket, int result) override;
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket socket) override;

protected:
    void No_reference() override { m_callback = nullptr; }

private:
    // True when the header describes a reply to the head request.
    bool header_valid();
    void deliver();
    void report(const SOpInfo& info, int status, bool replied);
    void fail_outstanding(int status);
    void reset_reply();
    void closed();
    void protocol_error();
    CMemcachedConnection handle();

    unsigned char m_header[header_length] = {};
    CNetSocket m_socket;
    CDynamicBufferBase<char> m_extras;
    CDynamicBufferBase<char> m_key;
    CDynamicBufferBase<char> m_value;
    IMemcachedCallback* m_callback;  // not owned: the handle's owner
    // The thread that connected: nothing here takes a lock.
    COwningThread m_owner;
    unsigned int m_header_received = 0;
    std::deque<SOpInfo> m_outstanding;
    unsigned int m_receive_state = 0;  // 0 header, 1 extras, 2 key, 3 value
    unsigned int m_extras_length = 0;
    unsigned int m_key_length = 0;
    unsigned int m_value_length = 0;
    int m_status = 0;
    unsigned int m_next_opaque = 1;
    // The close was reported when the connection closed itself (time-out, bad reply): the
    // socket's own report of that close is not passed on a second time.
    bool m_close_reported = false;
};

class CMemcachedConnection : public CRefShell<CMemcachedConnectionCore>
{
public:
    CMemcachedConnection() = default;
    explicit CMemcachedConnection(IMemcachedCallback* callback) : CRefShell(new CMemcachedConnectionCore(callback)) {}
    CMemcachedConnection(CMemcachedConnectionCore* core) : CRefShell(core) {}

    // The socket's connect; asynchronous outcomes arrive as Connecting_result. A time-out
    // of 0 takes the default (5 s).
    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    // Stops receiving and closes (after pending sends unless forced); every outstanding
    // request fails with 108. No Connection_closed follows.
    void Disconnect(bool force) { m_core->Disconnect(force); }
    bool Is_connected() const { return m_core->Is_connected(); }
    bool Is_connecting() const { return m_core->Is_connecting(); }
    void Set_callback(IMemcachedCallback* callback) { m_core->Set_callback(callback); }

    int Set(const char* key, unsigned short key_length, const char* value, unsigned int value_length,
            unsigned int expiration, unsigned int flags, unsigned short vbucket)
    {
        return store(EMO_Set, key, key_length, value, value_length, expiration, flags, vbucket);
    }
    int Add(const char* key, unsigned short key_length, const char* value, unsigned int value_length,
            unsigned int expiration, unsigned int flags, unsigned short vbucket)
    {
        return store(EMO_Add, key, key_length, value, value_length, expiration, flags, vbucket);
    }
    int Replace(const char* key, unsigned short key_length, const char* value, unsigned int value_length,
                unsigned int expiration, unsigned int flags, unsigned short vbucket)
    {
        return store(EMO_Replace, key, key_length, value, value_length, expiration, flags, vbucket);
    }
    int Get(const char* key, unsigned short key_length, unsigned short vbucket)
    {
        return m_core->Request(EMO_Get, nullptr, 0, key, key_length, nullptr, 0, vbucket);
    }
    int Delete(const char* key, unsigned short key_length, unsigned short vbucket)
    {
        return m_core->Request(EMO_Delete, nullptr, 0, key, key_length, nullptr, 0, vbucket);
    }
    int Increase(const char* key, unsigned short key_length, unsigned long long delta, unsigned int expiration,
                 unsigned short vbucket)
    {
        return counter(EMO_Increment, key, key_length, delta, delta, expiration, vbucket);
    }
    int Decrease(const char* key, unsigned short key_length, unsigned long long delta, unsigned int expiration,
                 unsigned short vbucket)
    {
        return counter(EMO_Decrement, key, key_length, delta, 0, expiration, vbucket);
    }
    int Flush(unsigned int expiration, unsigned short vbucket);
    int Append(const char* key, unsigned short key_length, const char* value, unsigned int value_length,
               unsigned short vbucket)
    {
        return m_core->Request(EMO_Append, nullptr, 0, key, key_length, value, value_length, vbucket);
    }
    int Prepend(const char* key, unsigned short key_length, const char* value, unsigned int value_length,
                unsigned short vbucket)
    {
        return m_core->Request(EMO_Prepend, nullptr, 0, key, key_length, value, value_length, vbucket);
    }

private:
    int store(EMemcachedOpcode opcode, const char* key, unsigned short key_length, const char* value,
              unsigned int value_length, unsigned int expiration, unsigned int flags, unsigned short vbucket);
    int counter(EMemcachedOpcode opcode, const char* key, unsigned short key_length, unsigned long long delta,
                unsigned long long initial, unsigned int expiration, unsigned short vbucket);
};
