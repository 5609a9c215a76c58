// Recorders and wire helpers for the memcached and couchbase tests.
#pragma once

#include <string>
#include <vector>

#include "libzorvel/Protocols/Memcached/MemcachedConnection.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Every connection event as text: "set:key:status", "get:key:status:value:flags",
// "incr:key:status:value", "flush:status", "result:n", "closed".
class CMemcachedRecorder : public IMemcachedCallback
{
public:
    void Connecting_result(CMemcachedConnection, int result) override { add("result:" + std::to_string(result)); }
    void Connection_closed(CMemcachedConnection) override { add("closed"); }
    // The key comes with its length and op builds its text from exactly that many bytes, so it
    // needs no terminating zero. The overrides that report a key share this form.
    void Set_result(CMemcachedConnection, const char* k, unsigned short n, int s) override { add(op("set", k, n, s)); }
    void Add_result(CMemcachedConnection, const char* k, unsigned short n, int s) override { add(op("add", k, n, s)); }
    void Replace_result(CMemcachedConnection, const char* k, unsigned short n, int s) override
    {
        add(op("replace", k, n, s));
    }
    void Get_result(CMemcachedConnection, const char* k, unsigned short n, int s, const char* value,
                    unsigned int length, unsigned int flags) override
    {
        // A null value is recorded as empty text, whatever length came with it. Key "k" with
        // status 0, value "abc" and flags 5 gives "get:k:0:abc:5"; a null value with status 1 and
        // flags 0 gives "get:k:1::0".
        add(op("get", k, n, s) + ":" + std::string(value ? value : "", value ? length : 0) + ":" +
            std::to_string(flags));
    }
    void Delete_result(CMemcachedConnection, const char* k, unsigned short n, int s) override
    {
        add(op("delete", k, n, s));
    }
    void Increase_result(CMemcachedConnection, const char* k, unsigned short n, int s, unsigned long long v) override
    {
        add(op("incr", k, n, s) + ":" + std::to_string(v));
    }
    void Decrease_result(CMemcachedConnection, const char* k, unsigned short n, int s, unsigned long long v) override
    {
        add(op("decr", k, n, s) + ":" + std::to_string(v));
    }
    void Flush_result(CMemcachedConnection, int s) override { add("flush:" + std::to_string(s)); }
    void Append_result(CMemcachedConnection, const char* k, unsigned short n, int s) override
    {
        add(op("append", k, n, s));
    }
    void Prepend_result(CMemcachedConnection, const char* k, unsigned short n, int s) override
    {
        add(op("prepend", k, n, s));
    }

    std::vector<std::string> events;

private:
    static std::string op(const char* name, const char* key, unsigned short length, int status)
    {
        return std::string(name) + ":" + std::string(key, length) + ":" + std::to_string(status);
    }
    void add(const std::string& event) { events.push_back(event); }
};

// The opaque number of a request or reply (header bytes 12 to 15), which a reply echoes.
inline unsigned int Memcached_opaque(const std::string& message)
{
    const unsigned char* h = reinterpret_cast<const unsigned char*>(message.data());
    // A message shorter than the 24-byte header gives 0, which looks the same as an opaque of 0.
    // The bytes are read as unsigned so that values from 0x80 up are not sign-extended, and the
    // first is widened before its shift of 24 would reach the sign bit of an int.
    return message.size() < 24 ? 0 : (static_cast<unsigned int>(h[12]) << 24) | (h[13] << 16) | (h[14] << 8) | h[15];
}

// A reply of the binary protocol.
inline std::string Memcached_reply(unsigned char opcode, unsigned short status, const std::string& extras,
                                   const std::string& key, const std::string& value, unsigned char magic = 0x81,
                                   unsigned int opaque = 0)
{
    // Bytes not set below stay zero: the data type at 5 and the CAS value at 16 to 23.
    std::string reply(24, '\0');
    for (int i = 0; i < 4; ++i)
        reply[12 + i] = static_cast<char>((opaque >> (24 - 8 * i)) & 0xFF);
    // The body length covers extras, key and value but not the header. With 4 bytes of extras, a
    // 3-byte key and a 5-byte value it is 12, written big-endian as 0, 0, 0, 12.
    unsigned int body = static_cast<unsigned int>(extras.size() + key.size() + value.size());
    reply[0] = static_cast<char>(magic);
    reply[1] = static_cast<char>(opcode);
    reply[2] = static_cast<char>(key.size() >> 8);
    reply[3] = static_cast<char>(key.size() & 0xFF);
    // The extras length has one byte in the header, so extras must stay below 256 bytes.
    reply[4] = static_cast<char>(extras.size());
    reply[6] = static_cast<char>(status >> 8);
    reply[7] = static_cast<char>(status & 0xFF);
    for (int i = 0; i < 4; ++i)
        reply[8 + i] = static_cast<char>((body >> (24 - 8 * i)) & 0xFF);
    // The three parts carry no separators. A reader splits them by the lengths in the header, so
    // this order must hold.
    return reply + extras + key + value;
}

// Reads one request (header and body) from a blocking socket; empty at the end.
inline std::string Read_memcached_request(int fd)
{
    std::string request(24, '\0');
    if (!Receive_exactly(fd, request.data(), 24))
        return "";
    const unsigned char* h = reinterpret_cast<const unsigned char*>(request.data());
    size_t body = (static_cast<size_t>(h[8]) << 24) | (h[9] << 16) | (h[10] << 8) | h[11];
    request.resize(24 + body);
    // A connection that ends inside the body gives an empty string too, so a caller never gets
    // half a request.
    return Receive_exactly(fd, request.data() + 24, body) ? request : "";
}

// Runs the body on a thread of its own, whose per-thread objects (clients, pools, looper)
// are released when it ends: each case starts from fresh clients.
inline void On_fresh_thread(const std::function<void()>& body)
{
    // The release must run on this thread, after the body, because the objects belong to the
    // thread. Capturing by reference works since join returns only once both are done. A failed
    // ASSERT in the body leaves just the body, and the release still runs, but an exception that
    // escapes it would end the program.
    std::thread([&] {
        body();
        CSingletonManager::Release_thread_manager();
    }).join();
}
