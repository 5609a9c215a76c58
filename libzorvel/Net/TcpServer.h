// A listening TCP socket whose accepts complete on the port of the thread that created
// it. Each accepted peer is checked against the acceptable ranges and the per-IP limits,
// then started by the socket thread dispatcher; from then on it is an ordinary CNetSocket
// whose events go to the server's callback (NewConnection first). A refused peer is
// closed without any event.
//
// When the process runs out of descriptors the server stops accepting, gives back a few
// descriptors it holds in reserve (so that the connections it serves and the rest of the
// process can go on working) and tries again later, waiting longer each time; peers wait
// in the listen queue meanwhile.
#pragma once

#include <vector>

#include "libzorvel/Net/IpRanges.h"
#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Utilities/Timer.h"

class CTcpServerCoreBase : public CRefCore
{
public:
    explicit CTcpServerCoreBase(INetSocketCallback* callback) : m_callback(callback) {}

    // 100 when already listening; otherwise Do_listen's result.
    int Listen(unsigned short port, const char* ip);
    // 9 when not listening.
    int Stop_listening();
    bool Is_listening() const { return m_listening; }
    void Set_acceptable_ip_ranges(const char* ranges) { m_ranges.Set_ranges(ranges); }

    virtual int Do_listen(unsigned short port, const char* ip) = 0;
    virtual int Close_listener() = 0;

protected:
    void No_reference() override { m_callback = nullptr; }

    INetSocketCallback* m_callback;  // not owned: the handle's owner
    bool m_listening = false;
    CIpRanges m_ranges;
};

class CTcpServerCore final : public CTcpServerCoreBase, public IOverlappedIoCallback
{
public:
    explicit CTcpServerCore(INetSocketCallback* callback);
    ~CTcpServerCore() override;

    int Do_listen(unsigned short port, const char* ip) override;
    int Close_listener() override;
    int Get_local_address(SSocketAddress* out) const;
    void Io_completed(SPerIoData* data, unsigned long error) override;

protected:
    bool Is_core_busy() const override { return m_accepts != 0; }
    void No_reference() override;

private:
    bool create_listener();
    int Post_accept();
    bool Test_accept(CNetSocketCore* socket);
    // Takes the reserve back and posts the next accept; out of descriptors, tries again
    // later. Other failures end accepting, as they always have.
    void accept_next();
    // Gives the reserve back and posts the next accept after a delay that doubles, up to
    // a second, until an accept succeeds.
    void Retry_accept_later();
    void Retry_accept(void*);
    // 0, or the error number of the descriptor that could not be opened.
    int take_reserve();
    void release_reserve();

    SOCKET m_listener = INVALID_SOCKET;
    unsigned char m_accepts = 0;
    std::vector<int> m_reserve;  // descriptors of /dev/null, owned by the server
    CTimer m_accept_retry;
    long long m_retry_delay_ms = 0;
};

class CTcpServer : public CRefShell<CTcpServerCore>
{
public:
    explicit CTcpServer(INetSocketCallback* callback) : CRefShell(new CTcpServerCore(callback)) {}

    // 0 listening; 100 already; the system's code when bind or listen fail (10048 in use).
    // ip null or "0.0.0.0" binds every address.
    int Listen(unsigned short port, const char* ip = nullptr) { return m_core->Listen(port, ip); }
    void Stop_listening() { m_core->Stop_listening(); }
    bool Is_listening() const { return m_core->Is_listening(); }
    // Null or empty text accepts every peer.
    void Set_acceptable_ip_ranges(const char* ranges) { m_core->Set_acceptable_ip_ranges(ranges); }
    int Get_local_address(SSocketAddress* out) const { return m_core->Get_local_address(out); }
};

// A protocol's server: it owns the listener reporting to it and hears of accepted peers
// only (each accepted connection takes its own callback in NewConnection), so the other
// socket events are ignored here. TCallback receives the protocol's connections.
template <class TCallback>
class CTcpListeningServer : public INetSocketCallback
{
public:
    explicit CTcpListeningServer(TCallback* callback) : m_server(this), m_callback(callback) {}

    // 100 when already listening; otherwise the listener's result (0 listening).
    int Listen(unsigned short port, const char* ip = nullptr) { return m_server.Listen(port, ip); }
    void Stop_listening() { m_server.Stop_listening(); }
    bool Is_listening() const { return m_server.Is_listening(); }
    int Get_local_address(SSocketAddress* out) const { return m_server.Get_local_address(out); }
    // "a.b.c.d" or "a.b.c.d-e.f.g.h" entries separated by ';'; null or empty accepts all.
    void Set_acceptable_ip_ranges(const char* list) { m_server.Set_acceptable_ip_ranges(list); }

    void DataReceived(CNetSocket, const char*, unsigned int) override {}
    void ConnectionClosed(CNetSocket) override {}
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

protected:
    CTcpServer m_server;
    TCallback* m_callback;  // not owned
};
