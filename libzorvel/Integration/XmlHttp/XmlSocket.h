// XML elements over a plain TCP stream without framing: each element goes out as its
// serialised text (with its declaration); arriving bytes feed one incremental parser for
// the whole connection, and every complete top-level element is reported as soon as the
// block that completes it arrives. CXmlServerSocket listens and turns accepted
// connections into CXmlSockets.
#pragma once

#include "libzorvel/Net/AbstractSocket.h"
#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Protocols/Http/HttpClientConnection.h"
#include "libzorvel/Utilities/XmlParser.h"

class CXmlSocket;

class IXmlSocketCallback
{
public:
    virtual ~IXmlSocketCallback() = default;
    virtual void New_connection(CXmlSocket socket) = 0;
    virtual void Connection_closed(CXmlSocket socket) = 0;
    virtual void New_incoming_xml(CXmlSocket socket, libzorvel::CXmlNode node) = 0;
    virtual void Connection_result(CXmlSocket socket, int result) = 0;
};

class CXmlSocketCore : public CHttpReportingCore, public IAbstractSocketCallback
{
public:
    explicit CXmlSocketCore(IXmlSocketCallback* callback);
    // Around an accepted connection.
    CXmlSocketCore(IXmlSocketCallback* callback, CNetSocket socket);
    ~CXmlSocketCore() override;

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms = 0)
    {
        return m_stream.Connect(host, port, async, timeout_ms);
    }
    int Send(libzorvel::CXmlNode node);
    bool Is_connected() const { return m_stream && m_stream.Is_connected(); }
    void Set_callback(IXmlSocketCallback* callback) { m_callback = callback; }

    void Data_received(CAbstractSocket stream, const char* data, unsigned int length) override;
    void Connection_closed(CAbstractSocket stream) override;
    void Connection_result(CAbstractSocket stream, int result) override;

private:
    CXmlSocket handle();

    IXmlSocketCallback* m_callback;  // not owned: the handle's owner
    CAbstractSocket m_stream;
    CXmlParser m_parser;
};

class CXmlSocket : public CRefShell<CXmlSocketCore>
{
public:
    CXmlSocket() = default;
    explicit CXmlSocket(IXmlSocketCallback* callback) : CRefShell(new CXmlSocketCore(callback)) {}
    CXmlSocket(CXmlSocketCore* core) : CRefShell(core) {}

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms = 0)
    {
        return m_core->Connect(host, port, async, timeout_ms);
    }
    int Send(libzorvel::CXmlNode node) { return m_core->Send(node); }
    bool Is_connected() const { return m_core->Is_connected(); }
    void Set_callback(IXmlSocketCallback* callback) { m_core->Set_callback(callback); }
};

class CXmlServerSocketCore : public CTcpListeningServer<IXmlSocketCallback>, public CRefCore
{
public:
    using CTcpListeningServer::CTcpListeningServer;

    void NewConnection(CNetSocket socket) override;
};

class CXmlServerSocket : public CRefShell<CXmlServerSocketCore>
{
public:
    explicit CXmlServerSocket(IXmlSocketCallback* callback) : CRefShell(new CXmlServerSocketCore(callback)) {}

    // 100 when already listening; otherwise the TCP server's listen.
    int Listen(unsigned short port, const char* ip = nullptr) { return m_core->Listen(port, ip); }
    int Get_local_address(SSocketAddress* out) const { return m_core->Get_local_address(out); }
};
