/*
 * Encodes memcached binary requests and parses the stream of replies. Request builds a packet,
 * sends it and queues a record of it; DataReceived collects header, extras, key and value in turn,
 * however the stream is cut, and deliver pairs the finished reply with the front record. From
 * there report picks the callback by opcode. A close, a disconnect, a time-out and a malformed
 * reply all go through fail_outstanding, which uses the same callbacks with a local status.
 */
#include "libzorvel/Protocols/Memcached/MemcachedConnection.h"

#include <cstring>

#include "platform/base/CrtErrno.h"

namespace
{
constexpr unsigned char request_magic = 0x80;
constexpr unsigned char response_magic = 0x81;

void put16(char* p, unsigned int value)
{
    p[0] = static_cast<char>((value >> 8) & 0xFF);
    p[1] = static_cast<char>(value & 0xFF);
}

// Most significant byte first, as the protocol wants: 0x01020304 is written as 01 02 03 04.
void put32(char* p, unsigned int value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

void put64(char* p, unsigned long long value)
{
    put32(p, static_cast<unsigned int>(value >> 32));
    put32(p + 4, static_cast<unsigned int>(value & 0xFFFFFFFFu));
}

unsigned int get16(const unsigned char* p)
{
    return (p[0] << 8) | p[1];
}

unsigned int get32(const unsigned char* p)
{
    // The first byte is cast before its shift because a promoted int has no room for 0x80 << 24;
    // the smaller shifts fit.
    return (static_cast<unsigned int>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

unsigned long long get64(const unsigned char* p)
{
    return (static_cast<unsigned long long>(get32(p)) << 32) | get32(p + 4);
}

// Keeps a core alive through callbacks that may release its last handle.
class CCoreBusy
{
public:
    explicit CCoreBusy(CMemcachedConnectionCore* core) : m_handle(core) {}

private:
    CMemcachedConnection m_handle;
};
}

// Extras are the flags, then the expiration, 4 bytes each. Append and Prepend take no extras and
// call Request directly.
int CMemcachedConnection::store(EMemcachedOpcode opcode, const char* key, unsigned short key_length,
                                const char* value, unsigned int value_length, unsigned int expiration,
                                unsigned int flags, unsigned short vbucket)
{
    char extras[8];
    put32(extras, flags);
    put32(extras + 4, expiration);
    return m_core->Request(opcode, extras, sizeof extras, key, key_length, value, value_length, vbucket);
}

// Extras are delta at 0, initial at 8 and expiration at 16, 20 bytes in all. The server uses
// initial when it has to create the counter: Increase passes its delta there, so adding 5 to a
// missing counter yields 5, while Decrease starts it at 0.
int CMemcachedConnection::counter(EMemcachedOpcode opcode, const char* key, unsigned short key_length,
                                  unsigned long long delta, unsigned long long initial, unsigned int expiration,
                                  unsigned short vbucket)
{
    char extras[20];
    put64(extras, delta);
    put64(extras + 8, initial);
    put32(extras + 16, expiration);
    return m_core->Request(opcode, extras, sizeof extras, key, key_length, nullptr, 0, vbucket);
}

int CMemcachedConnection::Flush(unsigned int expiration, unsigned short vbucket)
{
    char extras[4];
    put32(extras, expiration);
    return m_core->Request(EMO_Flush, extras, sizeof extras, nullptr, 0, nullptr, 0, vbucket);
}

CMemcachedConnectionCore::CMemcachedConnectionCore(IMemcachedCallback* callback)
    : m_socket(static_cast<INetSocketCallback*>(this)), m_callback(callback)
{
    // Sets only the length of the wait: Request starts the timer, and it is stopped once no
    // request is outstanding.
    m_socket.Set_receive_timeout(default_receive_timeout_ms);
}

CMemcachedConnectionCore::~CMemcachedConnectionCore()
{
    // Outstanding requests are dropped without a report here. The socket's callback is cleared
    // before the disconnect so that no event reaches a core being destroyed.
    m_callback = nullptr;
    m_outstanding.clear();
    m_socket.Set_callback(nullptr);
    m_socket.Disconnect(false);
}

CMemcachedConnection CMemcachedConnectionCore::handle()
{
    return CMemcachedConnection(this);
}

int CMemcachedConnectionCore::Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
{
    m_owner.Take();
    // A reused connection must be able to report its next close.
    m_close_reported = false;
    return m_socket.Connect(host, port, async, timeout_ms > 0 ? timeout_ms : default_connect_timeout_ms);
}

void CMemcachedConnectionCore::Disconnect(bool force)
{
    m_owner.Check("CMemcachedConnectionCore::Disconnect");
    CCoreBusy busy(this);
    // The socket goes first, so the callbacks run by fail_outstanding meet a connection that is
    // already being closed.
    m_socket.Disconnect(force);
    fail_outstanding(error_closed);
    reset_reply();
}

int CMemcachedConnectionCore::Request(EMemcachedOpcode opcode, const char* extras, unsigned int extras_length,
                                      const char* key, unsigned short key_length, const char* value,
                                      unsigned int value_length, unsigned short vbucket)
{
    m_owner.Check("CMemcachedConnectionCore::Request");
    if (!m_socket.Is_connected())
        return CRT_ENOTCONN;
    // Summed in 64 bits: a value of 0xFFFFFFFF bytes with a 3-byte key makes 0x100000002 and is
    // refused, where a 32-bit sum would wrap to 2.
    unsigned long long body = 0ull + extras_length + key_length + value_length;
    if (body > 0xFFFFFFFFull)
        return CRT_EINVAL;
    // The zero fill also supplies the fields not set below: the data type at byte 5 and the CAS at
    // bytes 16 to 23, where zero asks for no version check.
    std::string request(header_length, '\0');
    request[0] = static_cast<char>(request_magic);
    request[1] = static_cast<char>(opcode);
    put16(&request[2], key_length);
    request[4] = static_cast<char>(extras_length);
    put16(&request[6], vbucket);
    put32(&request[8], static_cast<unsigned int>(body));
    unsigned int opaque = m_next_opaque;
    put32(&request[12], opaque);
    request.reserve(header_length + body);
    if (extras_length)
        request.append(extras, extras_length);
    if (key_length)
        request.append(key, key_length);
    if (value_length)
        request.append(value, value_length);
    // One write: a request is either queued whole or not at all.
    int error = m_socket.Send(request.data(), static_cast<unsigned int>(request.size()));
    if (error != 0)
        return error;
    // Number and record follow only a successful send, so a refused request leaves nothing in the
    // queue that would wait for a reply.
    ++m_next_opaque;
    // The key is copied because the caller's buffer may be gone when the reply comes; the copy is
    // what the callback receives.
    m_outstanding.push_back(SOpInfo{opcode, std::string(key ? key : "", key ? key_length : 0), opaque});
    m_socket.Start_receive_timer();
    return 0;
}

// Also computes m_value_length, so the key length, extras length and status must be decoded from
// the header beforehand.
bool CMemcachedConnectionCore::header_valid()
{
    if (m_header[0] != response_magic || m_outstanding.empty())
        return false;
    const SOpInfo& head = m_outstanding.front();
    if (m_header[1] != static_cast<unsigned char>(head.opcode) || get32(m_header + 12) != head.opaque)
        return false;
    // A reply carries a key only to name the request's own.
    if (m_key_length != 0 && m_key_length != head.key.size())
        return false;
    unsigned int body = get32(m_header + 8);
    // Checked before the subtraction, which would otherwise wrap: a body of 3 with 4 bytes of
    // extras must fail here, while a body of 12 with 4 of extras and no key leaves a value of 8.
    if (body > max_body_length || m_extras_length + m_key_length > body)
        return false;
    m_value_length = body - m_extras_length - m_key_length;
    if (m_status != 0)
        return true;  // an error reply: its body is the server's text
    if (head.opcode == EMO_Get && m_extras_length < 4)
        return false;
    if ((head.opcode == EMO_Increment || head.opcode == EMO_Decrement) && m_value_length < 8)
        return false;
    return true;
}

void CMemcachedConnectionCore::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    CCoreBusy busy(this);
    const char* end = data + length;
    for (;;)
    {
        if (m_receive_state == 0)
        {
            // Tested only while waiting for a header. The later states must run even with no data
            // left, since their parts may be empty: a 24-byte reply without a body passes through
            // all three and is delivered in the same call.
            if (data == end)
                return;
            // A header may arrive in pieces: after 10 bytes in one call, the next takes at most
            // 14.
            unsigned int take = header_length - m_header_received;
            if (take > static_cast<unsigned int>(end - data))
                take = static_cast<unsigned int>(end - data);
            memcpy(m_header + m_header_received, data, take);
            m_header_received += take;
            data += take;
            if (m_header_received < header_length)
                return;
            m_key_length = get16(m_header + 2);
            m_extras_length = m_header[4];
            m_status = static_cast<int>(get16(m_header + 6));
            m_header_received = 0;
            // Judged before any of the body is buffered, so an excessive length is never
            // collected.
            if (!header_valid())
            {
                protocol_error();
                return;
            }
            m_receive_state = 1;
        }
        CDynamicBufferBase<char>* buffer = m_receive_state == 1 ? &m_extras : m_receive_state == 2 ? &m_key : &m_value;
        unsigned int wanted = m_receive_state == 1 ? m_extras_length : m_receive_state == 2 ? m_key_length : m_value_length;
        unsigned int take = wanted - buffer->Get_length();
        if (take > static_cast<unsigned int>(end - data))
            take = static_cast<unsigned int>(end - data);
        buffer->Append(data, take);
        data += take;
        if (buffer->Get_length() < wanted)
            return;
        // The lengths were found equal in header_valid, so comparing m_key_length bytes stays
        // inside the recorded key.
        if (m_receive_state == 2 && m_key_length != 0 &&
            memcmp(m_key.Get_data(), m_outstanding.front().key.data(), m_key_length) != 0)
        {
            protocol_error();
            return;
        }
        if (m_receive_state < 3)
        {
            ++m_receive_state;
            continue;
        }
        m_receive_state = 0;
        deliver();
        // Only after deliver, because report reads the extras and value from these buffers.
        reset_reply();
        // The receiver disconnected from its callback: what follows answers nothing.
        if (!m_socket.Is_connected())
            return;
    }
}

void CMemcachedConnectionCore::deliver()
{
    // The record leaves the queue and the timer stops before the callback runs. A callback that
    // sends again then restarts the timer, and one that disconnects does not fail this request a
    // second time.
    SOpInfo info = std::move(m_outstanding.front());
    m_outstanding.pop_front();
    if (m_outstanding.empty())
        m_socket.Stop_receive_timer();
    report(info, m_status, true);
}

// With replied false the buffers do not belong to this request and are not read: a get then
// reports a null value and zero flags. The key points into info, so it is valid during the call
// only.
void CMemcachedConnectionCore::report(const SOpInfo& info, int status, bool replied)
{
    if (!m_callback)
        return;
    const char* key = info.key.data();
    unsigned short key_length = static_cast<unsigned short>(info.key.size());
    switch (info.opcode)
    {
    case EMO_Get:
    {
        unsigned int flags = 0;
        const char* value = nullptr;
        unsigned int value_length = 0;
        if (replied)
        {
            // An error reply may come without extras, as header_valid lets it pass before the
            // length checks; its value is then the server's text.
            if (m_extras.Get_length() >= 4)
                flags = get32(reinterpret_cast<const unsigned char*>(m_extras.Get_data()));
            value = m_value.Get_data();
            value_length = m_value.Get_length();
        }
        m_callback->Get_result(handle(), key, key_length, status, value, value_length, flags);
        break;
    }
    case EMO_Set: m_callback->Set_result(handle(), key, key_length, status); break;
    case EMO_Add: m_callback->Add_result(handle(), key, key_length, status); break;
    case EMO_Replace: m_callback->Replace_result(handle(), key, key_length, status); break;
    case EMO_Delete: m_callback->Delete_result(handle(), key, key_length, status); break;
    case EMO_Append: m_callback->Append_result(handle(), key, key_length, status); break;
    case EMO_Prepend: m_callback->Prepend_result(handle(), key, key_length, status); break;
    case EMO_Increment:
    case EMO_Decrement:
    {
        // Stays 0 on failure, because an error's body is text and not a number.
        unsigned long long value = 0;
        if (replied && status == 0 && m_value.Get_length() >= 8)
            value = get64(reinterpret_cast<const unsigned char*>(m_value.Get_data()));
        if (info.opcode == EMO_Increment)
            m_callback->Increase_result(handle(), key, key_length, status, value);
        else
            m_callback->Decrease_result(handle(), key, key_length, status, value);
        break;
    }
    case EMO_Flush: m_callback->Flush_result(handle(), status); break;
    }
}

void CMemcachedConnectionCore::fail_outstanding(int status)
{
    while (!m_outstanding.empty())
    {
        // Removed before its report, so a callback that disconnects, and so enters this loop
        // again, finds only the remaining records and each is reported once.
        SOpInfo info = std::move(m_outstanding.front());
        m_outstanding.pop_front();
        report(info, status, false);
    }
    m_socket.Stop_receive_timer();
}

// Also discards a half-received reply, so the next bytes are read as the start of a header.
void CMemcachedConnectionCore::reset_reply()
{
    memset(m_header, 0, sizeof m_header);
    m_extras.Clear();
    m_key.Clear();
    m_value.Clear();
    m_header_received = 0;
    m_receive_state = 0;
    m_extras_length = m_key_length = m_value_length = 0;
    m_status = 0;
}

void CMemcachedConnectionCore::closed()
{
    fail_outstanding(error_closed);
    reset_reply();
    if (m_close_reported)
        return;
    // Set before the callback: a Connect made from inside it clears the flag, and setting it
    // afterwards would hide the new connection's close.
    m_close_reported = true;
    if (m_callback)
        m_callback->Connection_closed(handle());
}

// Once a reply does not fit, the start of the next one is unknown, so the stream cannot be picked
// up again and the close is forced.
void CMemcachedConnectionCore::protocol_error()
{
    m_socket.Disconnect(true);
    reset_reply();
    fail_outstanding(error_protocol);
    m_close_reported = true;
    if (m_callback)
        m_callback->Connection_closed(handle());
}

void CMemcachedConnectionCore::ConnectionClosed(CNetSocket)
{
    CCoreBusy busy(this);
    closed();
}

// Failures are passed on unchanged too.
void CMemcachedConnectionCore::ConnectionResult(CNetSocket, int result)
{
    CCoreBusy busy(this);
    if (m_callback)
        m_callback->Connecting_result(handle(), result);
}

// One overdue reply ends the connection, and the other pipelined requests fail along with it. The
// close is reported from here without waiting for the socket's own event.
void CMemcachedConnectionCore::Receive_timeout(CNetSocket)
{
    CCoreBusy busy(this);
    m_socket.Disconnect(false);
    closed();
}
