// The framework's TLS client over one CNetSocket: it connects its own socket and then
// shakes hands, or takes over a connected socket (a protocol switching to TLS). The
// library's records travel through a transport of our own: what it writes goes to the
// socket's write cache, what it reads comes from a buffer that the socket's data events
// fill. The server's chain is verified against the system's trusted roots (the standard
// SSL_CERT_FILE and SSL_CERT_DIR variables apply; read once for all connections, see
// TlsTrustedRoots.h, and not before the server's first bytes) and its certificate against
// the host name, which is also sent as the server name (SNI). Everything runs on the
// socket's thread.
#pragma once

#include <memory>

#include "libzorvel/Net/NetSocket.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

// The library's free functions, so that its objects can sit in std::unique_ptr.
struct STlsFree
{
    void operator()(SSL_CTX* context) const;
    void operator()(SSL* ssl) const;
};

class CTlsConnection;

class ITlsCallback
{
public:
    virtual ~ITlsCallback() = default;
    // The TCP connect failed (its result), or the handshake ended: 0 done, 1 or the
    // library's negative result when it failed (the socket is then disconnected).
    virtual void Connection_result(CTlsConnection connection, int result) = 0;
    virtual void Data_sent(CTlsConnection connection) = 0;
    // The TLS stream or the socket ended (both come when the server closes the stream).
    virtual void Connection_closed(CTlsConnection connection) = 0;
    // Decrypted bytes, at most 1024 per call, NUL-terminated behind the length.
    virtual void Data_received(CTlsConnection connection, const char* data, unsigned int length) = 0;
    // The socket's receive timer ran out.
    virtual void Receive_timeout(CTlsConnection connection);
};

class ITlsConnectionCore : public CRefCore
{
public:
    virtual int Connect(const char* host, unsigned short port, bool async, long long timeout_ms) = 0;
    virtual int Send(const char* text) = 0;
    virtual int Send(const char* data, unsigned int length) = 0;
    virtual void Disconnect(bool force) = 0;
    virtual bool Is_connected() const = 0;
    virtual void Start_handshake() = 0;
    virtual void Set_callback(ITlsCallback* callback) = 0;
    virtual CNetSocket Detach() = 0;
    virtual void Attach(CNetSocket socket) = 0;
    // The name the server's certificate must carry (and the one sent as SNI) when it is
    // not the host the socket connected to: a protocol whose service name differs from
    // the host, such as an XMPP domain. Empty: the host.
    virtual void Set_server_name(const char* name) = 0;
};

class CTlsConnectionCore final : public ITlsConnectionCore, public INetSocketCallback
{
public:
    // Encrypted bytes waiting for the library are bounded too: a peer that floods a
    // connection before or during the handshake gets it closed.
    static constexpr unsigned int max_receive_buffer = 16u << 20;

    explicit CTlsConnectionCore(ITlsCallback* callback);
    CTlsConnectionCore(ITlsCallback* callback, CNetSocket socket);
    ~CTlsConnectionCore() override;

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms) override;
    int Send(const char* text) override;
    // 0 taken; 1; 140 when the library first needs to read; the socket's error when it
    // refused the bytes, 126 once the connection has ended; else the library's negative
    // result. Before the handshake started: 140.
    int Send(const char* data, unsigned int length) override;
    void Disconnect(bool force) override;
    bool Is_connected() const override;
    void Start_handshake() override;
    void Set_callback(ITlsCallback* callback) override { m_callback = callback; }
    CNetSocket Detach() override;
    void Attach(CNetSocket socket) override;
    void Set_server_name(const char* name) override { m_server_name = name ? name : ""; }

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket socket, int result) override;
    void Data_sent(CNetSocket socket) override;
    void Receive_timeout(CNetSocket socket) override;

    // The transport, called by the library.
    int Transport_write(const char* data, int length);
    int Transport_read(char* data, int length);
    long Transport_ctrl(int command, long number);

private:
    void free_tls();
    bool handshake_step();
    // The shared trusted roots become the context's store.
    void attach_roots();
    void read_application_data();
    void close_socket();
    CTlsConnection handle();

    CNetSocket m_socket;
    BIO* m_transport = nullptr;  // owned by m_ssl, which frees it
    ITlsCallback* m_callback;    // not owned: the handle's owner
    // Declared before the session, which holds its own reference to it.
    std::unique_ptr<SSL_CTX, STlsFree> m_context;
    std::unique_ptr<SSL, STlsFree> m_ssl;
    bool m_handshake_done = false;
    bool m_roots_attached = false;
    // Why the socket refused the last record the library wrote, 0 when it took it.
    int m_transport_error = 0;
    std::string m_server_name;
    CDynamicBufferBase<char> m_receive_buffer;
};

class CTlsConnection : public CRefShell<ITlsConnectionCore>
{
public:
    CTlsConnection() = default;
    explicit CTlsConnection(ITlsCallback* callback) : CRefShell(new CTlsConnectionCore(callback)) {}
    CTlsConnection(ITlsCallback* callback, CNetSocket socket) : CRefShell(new CTlsConnectionCore(callback, socket)) {}
    CTlsConnection(ITlsConnectionCore* core) : CRefShell(core) {}

    virtual int Connect(const char* host, unsigned short port, bool async, long long timeout_ms = 0)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    virtual int Send(const char* text) { return m_core->Send(text); }
    virtual int Send(const char* data, unsigned int length) { return m_core->Send(data, length); }
    virtual void Disconnect(bool force) { m_core->Disconnect(force); }
    virtual bool Is_connected() const { return m_core->Is_connected(); }
    void Start_handshake() { m_core->Start_handshake(); }
    void Set_callback(ITlsCallback* callback) { m_core->Set_callback(callback); }
    CNetSocket Detach() { return m_core->Detach(); }
    void Attach(CNetSocket socket) { m_core->Attach(socket); }
    void Set_server_name(const char* name) { m_core->Set_server_name(name); }
};

inline void ITlsCallback::Receive_timeout(CTlsConnection) {}
