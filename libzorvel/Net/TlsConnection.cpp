/*
 * Drives an OpenSSL client session over a CNetSocket through a custom BIO. Incoming socket data is
 * appended to m_receive_buffer and then pushes on handshake_step, or read_application_data once
 * the handshake is done; both make the library pull its records through Transport_read. Send goes
 * the other way: SSL_write encrypts, and Transport_write passes the records to the socket. The
 * socket event handlers hold the core busy around the owner's callbacks, because a callback may
 * drop the last handle, and finish with Test_delete.
 */
#include "libzorvel/Net/TlsConnection.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "libzorvel/Net/NetBuffer.h"
#include "libzorvel/Net/TlsTrustedRoots.h"
#include "platform/base/CrtErrno.h"

namespace
{
constexpr unsigned int read_piece = 1024;
constexpr int would_block = 140;

CTlsConnectionCore* core_of(BIO* bio)
{
    return static_cast<CTlsConnectionCore*>(BIO_get_data(bio));
}

int transport_write(BIO* bio, const char* data, int length)
{
    return core_of(bio)->Transport_write(data, length);
}

int transport_read(BIO* bio, char* data, int length)
{
    return core_of(bio)->Transport_read(data, length);
}

long transport_ctrl(BIO* bio, int command, long number, void*)
{
    return core_of(bio)->Transport_ctrl(command, number);
}

int transport_destroy(BIO*)
{
    return 1;  // the core is not the transport's to free
}

// The custom transport's method record, made once.
BIO_METHOD* transport_method()
{
    // Built on first use, with concurrent first callers made to wait by the language. It is kept
    // for the life of the process because the transports of all connections refer to it.
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(0x505, "Tls Connection");
        BIO_meth_set_write(made, transport_write);
        BIO_meth_set_read(made, transport_read);
        BIO_meth_set_ctrl(made, transport_ctrl);
        BIO_meth_set_destroy(made, transport_destroy);
        return made;
    }();
    return method;
}
}

CTlsConnectionCore::CTlsConnectionCore(ITlsCallback* callback) : m_socket(this), m_callback(callback)
{
    OPENSSL_init_ssl(0, nullptr);
}

CTlsConnectionCore::CTlsConnectionCore(ITlsCallback* callback, CNetSocket socket)
    : m_socket(socket), m_callback(callback)
{
    OPENSSL_init_ssl(0, nullptr);
    // Only the events are taken over here; unlike Attach, this leaves the call of Start_handshake
    // to the owner.
    m_socket.Set_callback(this);
}

CTlsConnectionCore::~CTlsConnectionCore()
{
    // The socket may live on through other handles, so it must stop reporting to this object
    // before the object is gone.
    free_tls();
    if (m_socket)
        m_socket.Set_callback(nullptr);
}

CTlsConnection CTlsConnectionCore::handle()
{
    return CTlsConnection(this);
}

void STlsFree::operator()(SSL_CTX* context) const
{
    SSL_CTX_free(context);
}

void STlsFree::operator()(SSL* ssl) const
{
    SSL_free(ssl);  // frees the transport with it
}

// Returns to the state before a handshake. The transport went with the session, so its pointer is
// only cleared. The receive buffer is left alone: bytes that arrived before Start_handshake are
// still there for the new session.
void CTlsConnectionCore::free_tls()
{
    m_ssl.reset();
    m_context.reset();
    m_transport = nullptr;
    m_handshake_done = false;
    m_roots_attached = false;
}

int CTlsConnectionCore::Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
{
    return m_socket.Connect(host, port, async, timeout_ms);
}

bool CTlsConnectionCore::Is_connected() const
{
    return m_socket && m_socket.Is_connected();
}

void CTlsConnectionCore::Disconnect(bool force)
{
    m_socket.Disconnect(force);
}

void CTlsConnectionCore::Start_handshake()
{
    free_tls();
    m_context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, nullptr);
    m_ssl.reset(SSL_new(m_context.get()));

    const std::string& host = m_server_name.empty() ? m_socket.GetCore()->Get_host() : m_server_name;
    in_addr address{};
    // A dotted IPv4 host is matched against the certificate's IP address entries and sent without
    // a server name, because that extension carries DNS names only.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
    {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), host.c_str());
    }
    else
    {
        SSL_set_tlsext_host_name(m_ssl.get(), host.c_str());
        SSL_set1_host(m_ssl.get(), host.c_str());
        // Names count only in the subjectAltName, as browsers and curl check them: a
        // subject CN that looks like the host proves nothing.
        SSL_set_hostflags(m_ssl.get(), X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    }

    m_transport = BIO_new(transport_method());
    // The library's calls come with the BIO alone; core_of finds the way back to this object
    // through this pointer.
    BIO_set_data(m_transport, this);
    // The library refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(m_transport, 1);
    // With the same BIO for both directions the session takes over a single reference, so freeing
    // the session frees the transport once.
    SSL_set_bio(m_ssl.get(), m_transport, m_transport);

    Set_core_busy(true);
    handshake_step();
    Set_core_busy(false);
    Test_delete();  // the owner may have let go during a failure's event; nothing follows
}

// True when the handshake completed in this step.
bool CTlsConnectionCore::handshake_step()
{
    // The roots are first needed once the server answers: a peer that goes away before
    // never costs their reading.
    if (!m_roots_attached && m_receive_buffer.Get_length() != 0)
        attach_roots();
    // SSL_get_error also looks at the thread's error queue, where an entry left by another
    // connection would make a mere wait look like a failure.
    ERR_clear_error();
    int result = SSL_connect(m_ssl.get());
    if (result > 0)
    {
        // Set before the event, in which the owner may already send, or detach, which resets it
        // through free_tls.
        m_handshake_done = true;
        if (m_callback)
            m_callback->Connection_result(handle(), 0);
        return true;
    }
    int error = SSL_get_error(m_ssl.get(), result);
    // Not a failure: the server's answer is still missing, and the next DataReceived takes another
    // step.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return false;
    close_socket();
    // SSL_connect can fail with 0, which would tell the owner of success, so it is passed on as 1;
    // a result of -1 goes through unchanged.
    if (m_callback)
        m_callback->Connection_result(handle(), result == 0 ? 1 : result);
    return false;
}

void CTlsConnectionCore::attach_roots()
{
    // Set even if no roots are found, so they are asked for once per session.
    m_roots_attached = true;
    // Without them the context keeps its empty store, and verification fails.
    if (X509_STORE* roots = CTlsTrustedRoots::Instance().Get())
    {
        // The context takes a reference of its own, so the one from Get is released right after.
        // Attaching after SSL_new is early enough, as the session looks up its context's store
        // when it verifies the chain.
        SSL_CTX_set1_cert_store(m_context.get(), roots);
        X509_STORE_free(roots);
    }
}

void CTlsConnectionCore::close_socket()
{
    if (m_socket && m_socket.Is_connected())
    {
        // Receiving stops first, so that no more bytes are fed to a stream that is over.
        m_socket.Stop_receiving();
        m_socket.Disconnect(false);
    }
}

int CTlsConnectionCore::Send(const char* text)
{
    if (!text)
        return 0;
    return Send(text, static_cast<unsigned int>(strlen(text)));
}

int CTlsConnectionCore::Send(const char* data, unsigned int length)
{
    if (length == 0)
        return 0;
    // Whatever state the library is left in, nothing goes out over an ended connection.
    if (m_socket && m_socket.Has_ended())
        return CRT_ENOTCONN;
    if (!m_ssl)
        return would_block;
    ERR_clear_error();
    // Cleared so that a value found after SSL_write comes from this call and not from an earlier
    // one.
    m_transport_error = 0;
    int result = SSL_write(m_ssl.get(), data, static_cast<int>(length));
    if (result > 0)
        return 0;
    // Checked ahead of the library's result, which would only say that the transport failed.
    if (m_transport_error != 0)
        return m_transport_error;
    if (result == 0)
        return 1;
    int error = SSL_get_error(m_ssl.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return would_block;
    return result;
}

CNetSocket CTlsConnectionCore::Detach()
{
    // The session is freed without a TLS closing message, and the socket stays open for its new
    // holder. A read_application_data loop still running further up the stack sees the null m_ssl
    // and stops.
    free_tls();
    CNetSocket socket = m_socket;
    if (socket)
        socket.Set_callback(nullptr);
    m_socket = CNetSocket();
    return socket;
}

void CTlsConnectionCore::Attach(CNetSocket socket)
{
    free_tls();
    // Bytes left from the former socket would corrupt the new session's handshake.
    m_receive_buffer.Clear();
    if (m_socket)
        m_socket.Set_callback(nullptr);
    m_socket = socket;
    m_socket.Set_callback(this);
    Start_handshake();
}

void CTlsConnectionCore::ConnectionResult(CNetSocket, int result)
{
    Set_core_busy(true);
    if (result == 0)
        Start_handshake();
    else if (m_callback)
        m_callback->Connection_result(handle(), result);
    Set_core_busy(false);
    Test_delete();
}

void CTlsConnectionCore::ConnectionClosed(CNetSocket)
{
    Set_core_busy(true);
    if (m_callback)
        m_callback->Connection_closed(handle());
    Set_core_busy(false);
    Test_delete();
}

void CTlsConnectionCore::Data_sent(CNetSocket)
{
    Set_core_busy(true);
    if (m_callback)
        m_callback->Data_sent(handle());
    Set_core_busy(false);
    Test_delete();
}

void CTlsConnectionCore::Receive_timeout(CNetSocket)
{
    Set_core_busy(true);
    if (m_callback)
        m_callback->Receive_timeout(handle());
    Set_core_busy(false);
    Test_delete();
}

void CTlsConnectionCore::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    Set_core_busy(true);
    if (!Append_bounded(m_receive_buffer, data, length, max_receive_buffer))
    {
        m_receive_buffer.Clear();
        close_socket();
        if (m_callback)
            m_callback->Connection_closed(handle());
    }
    else
    {
        // The bytes that complete the handshake may already hold application data, which is read
        // at once because no further event need come for it. Without a session the bytes just wait
        // in the buffer.
        if (m_handshake_done)
            read_application_data();
        else if (m_ssl && handshake_step())
            read_application_data();
    }
    Set_core_busy(false);
    Test_delete();
}

void CTlsConnectionCore::read_application_data()
{
    char piece[read_piece + 1];
    // Reads until the library wants more input, since one record can fill several pieces: 3000
    // bytes arrive as 1024, 1024 and 952. Stopping sooner would leave the rest waiting for the
    // next socket event.
    for (;;)
    {
        if (!m_ssl)
            return;  // detached by a callback
        ERR_clear_error();
        int count = SSL_read(m_ssl.get(), piece, read_piece);
        if (count > 0)
        {
            piece[count] = 0;
            if (m_callback)
                m_callback->Data_received(handle(), piece, static_cast<unsigned int>(count));
            continue;
        }
        int error = SSL_get_error(m_ssl.get(), count);
        // Every other outcome ends the connection, including a count of 0 when the server closed
        // the stream.
        if (count < 0 && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE))
            return;
        close_socket();
        if (m_callback)
            m_callback->Connection_closed(handle());
        return;
    }
}

int CTlsConnectionCore::Transport_write(const char* data, int length)
{
    if (length <= 0)
        return 0;
    // The socket's Send takes all the bytes or reports an error, so there are no partial writes to
    // tell the library about.
    m_transport_error = m_socket.Send(data, static_cast<unsigned int>(length));
    if (m_transport_error != 0)
        return -1;  // the library reports the failure; Send gives the socket's reason
    return length;
}

int CTlsConnectionCore::Transport_read(char* data, int length)
{
    unsigned int buffered = m_receive_buffer.Get_length();
    if (buffered == 0)
    {
        // The retry mark turns the -1 into a wait for more data; without it an empty buffer would
        // end the session as an error.
        BIO_set_retry_read(m_transport);
        return -1;
    }
    BIO_clear_retry_flags(m_transport);
    // A short read is fine, as the library asks again: a request for 5 bytes with 100 buffered
    // takes 5 and leaves 95 in place.
    unsigned int count = static_cast<unsigned int>(length) < buffered ? static_cast<unsigned int>(length) : buffered;
    memcpy(data, m_receive_buffer.Get_data(), count);
    m_receive_buffer.Remove_front(count);
    return static_cast<int>(count);
}

// The library asks the transport what it is: a stream that writes straight through and
// reads from the receive buffer.
long CTlsConnectionCore::Transport_ctrl(int command, long number)
{
    (void)number;
    switch (command)
    {
    case BIO_CTRL_FLUSH: return 1;   // nothing is held back on the way out
    case BIO_CTRL_PENDING: return m_receive_buffer.Get_length();
    case BIO_CTRL_WPENDING: return 0;
    // The end is reported only after the buffer is drained, so bytes that came before the socket
    // closed can still be read.
    case BIO_CTRL_EOF: return m_receive_buffer.Get_length() == 0 && !(m_socket && m_socket.Is_connected());
    case BIO_CTRL_PUSH:
    case BIO_CTRL_POP: return 0;     // nothing to chain with
    case BIO_CTRL_DUP: return 1;
    default: return 0;               // unknown queries: not supported (no kernel TLS, no datagrams...)
    }
}
