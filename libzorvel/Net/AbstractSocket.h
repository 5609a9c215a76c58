// A byte stream whose owner need not know whether it runs over plain TCP or TLS. A live
// plain stream switches to TLS in place (after the peer agreed, between two events on
// the socket's thread): Switch_to_tls detaches the socket from the plain core, builds a
// TLS connection over it and a TLS core with the owner's callback, puts that core into
// the owner's handle and starts the handshake; the first Connection_result that follows
// reports the handshake.
#pragma once

#include "libzorvel/Net/TlsConnection.h"

class CAbstractSocket;

class IAbstractSocketCallback
{
public:
    virtual ~IAbstractSocketCallback() = default;
    virtual void Data_received(CAbstractSocket stream, const char* data, unsigned int length) = 0;
    virtual void Connection_closed(CAbstractSocket stream) = 0;
    // A connect's result (plain), or a connect's or handshake's (TLS: 0 handshake done).
    virtual void Connection_result(CAbstractSocket stream, int result) = 0;
};

class CAbstractSocketCore : public CRefCore
{
public:
    virtual int Connect(const char* host, unsigned short port, bool async, long long timeout_ms) = 0;
    virtual int Send(const char* text) = 0;
    virtual int Send(const char* data, unsigned int length) = 0;
    virtual void Disconnect(bool force) = 0;
    virtual bool Is_connected() const = 0;
    virtual CNetSocket Detach() = 0;
    virtual void Attach(CNetSocket socket) = 0;

    void Set_callback(IAbstractSocketCallback* callback) { m_callback = callback; }

protected:
    // Runs an event for the owner, keeping the core alive through it.
    template <class F>
    void raise(F event)
    {
        if (!m_callback)
            return;
        Set_core_busy(true);
        event(m_callback);
        Set_core_busy(false);
        Test_delete();
    }
    CAbstractSocket handle();

    IAbstractSocketCallback* m_callback = nullptr;  // not owned: the handle's owner
};

class CAbstractSocketCoreTcp final : public CAbstractSocketCore, public INetSocketCallback
{
public:
    explicit CAbstractSocketCoreTcp(CNetSocket socket);
    ~CAbstractSocketCoreTcp() override;

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms) override
    {
        return m_socket.Connect(host, port, async, timeout_ms);
    }
    int Send(const char* text) override;
    int Send(const char* data, unsigned int length) override;
    void Disconnect(bool force) override { m_socket.Disconnect(force); }
    bool Is_connected() const override { return m_socket && m_socket.Is_connected(); }
    CNetSocket Detach() override;
    void Attach(CNetSocket socket) override;

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket socket, int result) override;
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

private:
    CNetSocket m_socket;
};

class CAbstractSocketCoreTls final : public CAbstractSocketCore, public ITlsCallback
{
public:
    CAbstractSocketCoreTls(IAbstractSocketCallback* callback, CTlsConnection connection);
    ~CAbstractSocketCoreTls() override;

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms) override
    {
        return m_connection.Connect(host, port, async, timeout_ms);
    }
    int Send(const char* text) override { return m_connection.Send(text); }
    int Send(const char* data, unsigned int length) override { return m_connection.Send(data, length); }
    void Disconnect(bool force) override { m_connection.Disconnect(force); }
    bool Is_connected() const override { return m_connection.Is_connected(); }
    CNetSocket Detach() override { return m_connection.Detach(); }
    void Attach(CNetSocket socket) override { m_connection.Attach(socket); }
    CTlsConnection& Get_connection() { return m_connection; }

    void Connection_result(CTlsConnection connection, int result) override;
    void Data_sent(CTlsConnection) override {}
    void Connection_closed(CTlsConnection connection) override;
    void Data_received(CTlsConnection connection, const char* data, unsigned int length) override;

private:
    CTlsConnection m_connection;
};

class CAbstractSocket : public CRefShell<CAbstractSocketCore>
{
public:
    CAbstractSocket() = default;
    CAbstractSocket(CAbstractSocketCore* core) : CRefShell(core) {}

    // A plain stream over a new socket, reporting to callback.
    static CAbstractSocket Make_tcp(IAbstractSocketCallback* callback);

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms = 0)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    int Send(const char* text) { return m_core->Send(text); }
    int Send(const char* data, unsigned int length) { return m_core->Send(data, length); }
    void Disconnect(bool force) { m_core->Disconnect(force); }
    bool Is_connected() const { return m_core->Is_connected(); }

    // The switch of a live plain stream to TLS, with the owner's callback; server_name,
    // when given, is the name the certificate is checked against instead of the host.
    void Switch_to_tls(IAbstractSocketCallback* callback, const char* server_name = nullptr);
};
