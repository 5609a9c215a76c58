/*
 * Gives plain sockets and TLS connections one event interface. Each core is the callback of its
 * transport and passes events on through raise, with a handle to itself, so the owner may drop or
 * switch the stream while handling one. The destructors clear the transport's callback, because
 * the transport may live on under another owner.
 */
#include "libzorvel/Net/AbstractSocket.h"

CAbstractSocket CAbstractSocketCore::handle()
{
    return CAbstractSocket(this);
}

CAbstractSocketCoreTcp::CAbstractSocketCoreTcp(CNetSocket socket) : m_socket(socket)
{
    m_socket.Set_callback(this);
}

CAbstractSocketCoreTcp::~CAbstractSocketCoreTcp()
{
    if (m_socket)
        m_socket.Set_callback(nullptr);
}

int CAbstractSocketCoreTcp::Send(const char* text)
{
    if (!text)
        return 0;
    return Send(text, static_cast<unsigned int>(strlen(text)));
}

int CAbstractSocketCoreTcp::Send(const char* data, unsigned int length)
{
    if (length == 0)
        return 0;
    return m_socket.Send(data, length);
}

CNetSocket CAbstractSocketCoreTcp::Detach()
{
    CNetSocket socket = m_socket;
    if (socket)
        socket.Set_callback(nullptr);
    // Emptied so that this core's destructor does not clear the callback that the socket's next
    // owner has set by then.
    m_socket = CNetSocket();
    return socket;
}

void CAbstractSocketCoreTcp::Attach(CNetSocket socket)
{
    // The socket being replaced must not go on reporting to this core.
    if (m_socket)
        m_socket.Set_callback(nullptr);
    m_socket = socket;
    m_socket.Set_callback(this);
}

void CAbstractSocketCoreTcp::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    raise([&](IAbstractSocketCallback* callback) { callback->Data_received(handle(), data, length); });
}

void CAbstractSocketCoreTcp::ConnectionClosed(CNetSocket)
{
    raise([&](IAbstractSocketCallback* callback) { callback->Connection_closed(handle()); });
}

void CAbstractSocketCoreTcp::ConnectionResult(CNetSocket, int result)
{
    raise([&](IAbstractSocketCallback* callback) { callback->Connection_result(handle(), result); });
}

CAbstractSocketCoreTls::CAbstractSocketCoreTls(IAbstractSocketCallback* callback, CTlsConnection connection)
    : m_connection(connection)
{
    m_callback = callback;
    // From here the connection reports to this core; the owner's callback is already set, so no
    // event is lost.
    m_connection.Set_callback(this);
}

CAbstractSocketCoreTls::~CAbstractSocketCoreTls()
{
    if (m_connection)
        m_connection.Set_callback(nullptr);
}

void CAbstractSocketCoreTls::Connection_result(CTlsConnection, int result)
{
    raise([&](IAbstractSocketCallback* callback) { callback->Connection_result(handle(), result); });
}

void CAbstractSocketCoreTls::Connection_closed(CTlsConnection)
{
    raise([&](IAbstractSocketCallback* callback) { callback->Connection_closed(handle()); });
}

void CAbstractSocketCoreTls::Data_received(CTlsConnection, const char* data, unsigned int length)
{
    raise([&](IAbstractSocketCallback* callback) { callback->Data_received(handle(), data, length); });
}

CAbstractSocket CAbstractSocket::Make_tcp(IAbstractSocketCallback* callback)
{
    // The typed null selects the callback constructor; the core then sets itself as the socket's
    // callback.
    auto* core = new CAbstractSocketCoreTcp(CNetSocket(static_cast<INetSocketCallback*>(nullptr)));
    core->Set_callback(callback);
    return CAbstractSocket(core);
}

void CAbstractSocket::Switch_to_tls(IAbstractSocketCallback* callback, const char* server_name)
{
    CNetSocket socket = m_core->Detach();
    // Made without a callback, as the TLS core below installs itself.
    CTlsConnection connection(nullptr, socket);
    connection.Set_server_name(server_name);
    auto* core = new CAbstractSocketCoreTls(callback, connection);
    // The handle moves to the TLS core before the handshake starts, so a result reported during
    // the start already finds it there. A plain core still inside raise is deleted only after its
    // event returns.
    Set_core(core);
    connection.Start_handshake();
}
