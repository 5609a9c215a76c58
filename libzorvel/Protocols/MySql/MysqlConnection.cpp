/*
 * Logs in to a MySQL server with the native password method and reports the outcome through the
 * callback. Data_received cuts the stream into packets, and m_state decides which reader gets
 * them: the greeting first, then the answer to the login. Between the two, the connection switches
 * to TLS if the server offers it, and Connection_result then sends the login. One deadline, set in
 * Connect, covers the whole exchange. Login outcomes go through finish, which acts once per
 * Connect and wipes the password digest.
 */
#include "libzorvel/Protocols/MySql/MysqlConnection.h"

#include <cstring>

#include "libzorvel/Utilities/Sha1.h"
#include "platform/base/Clock.h"
#include "platform/base/CrtErrno.h"

namespace
{
// Client capability flags.
constexpr unsigned int connect_with_db = 0x8;
constexpr unsigned int local_files = 0x80;
constexpr unsigned int protocol_41 = 0x200;
constexpr unsigned int client_ssl = 0x800;
constexpr unsigned int secure_connection = 0x8000;
// Long password, found rows, long flag, connect with database, no schema, ODBC, local
// files, ignore space, protocol 4.1, interactive, ignore SIGPIPE, transactions, the
// reserved bit, secure connection, multiple statements and results, remember options.
constexpr unsigned int base_capabilities = 0x8007F7DF;
constexpr unsigned int max_packet_size = 0x00FFFFFF;
constexpr unsigned int scramble_length = 20;
const char native_method[] = "mysql_native_password";

// Least significant byte first whatever the host's order: 0x00FFFFFF goes out as FF FF FF 00.
void put_le32(std::string& out, unsigned int value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

unsigned int le16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

// The error packet's number and message (an optional "#" and five-character state first).
void read_error(const char* payload, unsigned int length, int* code, std::string* message)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(payload);
    if (length < 3)
    {
        *code = CRT_EPROTO;
        *message = "malformed error packet";
        return;
    }
    *code = static_cast<int>(le16(p + 1));
    // The number takes bytes 1 and 2: 15 04 gives 0x0415, or 1045. With a state, the text starts
    // at 1 + 2 + 1 + 5 = 9, so a packet of exactly 9 bytes gives an empty message.
    unsigned int offset = 3;
    if (length >= 9 && payload[3] == '#')
        offset = 9;
    message->assign(payload + offset, length - offset);
}
}

CMysqlConnectionCore::CMysqlConnectionCore(IMysqlCallback* callback)
    : m_socket(CAbstractSocket::Make_tcp(this)), m_callback(callback), m_deadline_timer(this)
{
    m_stage1.Set_sensitive();
}

CMysqlConnectionCore::~CMysqlConnectionCore()
{
    m_deadline_timer.Stop();
    forget_secret();
    if (m_socket)
    {
        // Detached before the disconnect, so that no close is reported to a core already being
        // destroyed.
        m_socket.GetCore()->Set_callback(nullptr);
        m_socket.Disconnect(true);
    }
}

int CMysqlConnectionCore::Connect(const char* host, const char* user, const char* password, const char* database,
                                  unsigned short port, long long timeout_ms)
{
    m_owner.Take();
    if (user)
        m_user = user;
    if (password)
    {
        forget_secret();
        m_has_password = *password != 0;
        if (m_has_password)
        {
            // Only SHA1(password) is kept, as Native_token needs nothing more. An empty password
            // stores no digest, and the login then carries a zero length in place of a token.
            m_stage1.Reserve(CSha1::hash_size);
            CSha1 sha;
            sha.Result(password, static_cast<unsigned int>(strlen(password)), m_stage1.Get_data());
            m_stage1.Set_length(CSha1::hash_size);
        }
    }
    if (database)
        m_database = database;
    // Parsing starts afresh: header bytes left from an earlier connection would otherwise be taken
    // for the start of the new greeting.
    m_state = EMS_Initialized;
    m_remaining = 0;
    m_header.Clear();
    m_payload.Clear();
    m_dropping = false;
    m_switched = false;
    m_closed_here = false;
    m_deadline_timer.Stop();
    long long timeout = timeout_ms > 0 ? timeout_ms : default_connect_timeout_ms;
    // An absolute time, so that connecting and logging in share one allowance: of 10000 ms, a
    // connect that takes 3000 leaves 7000 for the timer that Connection_result starts.
    m_deadline = GetTickCount64() + static_cast<unsigned long long>(timeout);
    return m_socket.Connect(host, port, true, timeout);
}

CMysqlConnection CMysqlConnectionCore::handle()
{
    return CMysqlConnection(this);
}

void CMysqlConnectionCore::forget_secret()
{
    // The digest is enough to log in with, since a token needs only it and the scramble, so its
    // bytes are overwritten before the buffer is cleared.
    if (m_stage1.Get_length())
        memset(m_stage1.Get_data(), 0, m_stage1.Get_length());
    m_stage1.Clear();
}

void CMysqlConnectionCore::Connection_result(CAbstractSocket, int result)
{
    CMysqlConnection self(this);
    // The socket reports here twice when TLS is used, first for the connect and then for the
    // handshake; the state tells them apart.
    if (m_state == EMS_TlsHandshake)
    {
        if (result != 0)
        {
            finish(result, "TLS handshake failed", true);
            return;
        }
        m_tls = true;
        send_authentication();
        return;
    }
    // A failed connect is told through the callback's Connection_result. On success nothing is
    // told or sent yet, because the server speaks first.
    if (result != 0)
    {
        if (m_callback)
            m_callback->Connection_result(handle(), result);
        return;
    }
    // Connected: what is left of the login's time runs on the connection's own timer.
    unsigned long long now = GetTickCount64();
    // With the deadline already past, the unsigned subtraction would wrap to a huge delay; 1 ms
    // lets Time_out end the login instead.
    m_deadline_timer.Start(m_deadline > now ? static_cast<long>(m_deadline - now) : 1, false);
}

void CMysqlConnectionCore::Time_out(CSimpleTimer*)
{
    if (m_state == EMS_Done)
        return;
    CMysqlConnection self(this);
    // A timeout makes two calls: Receive_timeout here, then Login_result with CRT_ETIMEDOUT from
    // finish.
    if (m_callback)
        m_callback->Receive_timeout(handle());
    finish(CRT_ETIMEDOUT, "the server did not answer the login in time", true);
}

void CMysqlConnectionCore::Connection_closed(CAbstractSocket)
{
    CMysqlConnection self(this);
    m_deadline_timer.Stop();
    forget_secret();
    if (m_callback && !m_closed_here)
        m_callback->Connection_closed(handle());
}

void CMysqlConnectionCore::Data_received(CAbstractSocket, const char* data, unsigned int length)
{
    // Keeps the core through a callback that lets the last handle go.
    CMysqlConnection self(this);
    while (length > 0)
    {
        if (m_remaining == 0 && !m_dropping && m_payload.Get_length() == 0)
        {
            // The four header bytes may arrive split: with 3 already in m_header only 1 more is
            // taken, and the loop goes on to the payload.
            unsigned int take = 4 - m_header.Get_length();
            if (take > length)
                take = length;
            m_header.Append(data, take);
            data += take;
            length -= take;
            if (m_header.Get_length() < 4)
                return;
            const unsigned char* h = reinterpret_cast<const unsigned char*>(m_header.Get_data());
            // Three length bytes, lowest first, then the sequence number: 4A 00 00 00 is a payload
            // of 74 bytes with sequence 0, so the reply carries 1. The cast wraps 255 round to 0.
            m_remaining = h[0] | (h[1] << 8) | (h[2] << 16);
            m_next_sequence = static_cast<unsigned char>(h[3] + 1);
            m_header.Clear();
            // Before the outcome every packet is read whole; a longer one is not a
            // handshake packet. Afterwards packets are skipped, not kept.
            m_dropping = m_state == EMS_Done || m_state == EMS_TlsHandshake;
            if (!m_dropping && m_remaining > max_handshake_packet)
            {
                finish(CRT_EPROTO, "handshake packet too long", true);
                // The rest of this chunk still runs through the loop after finish, so its bytes
                // must be skipped and not gathered in m_payload.
                m_dropping = true;
            }
            // An empty packet is complete with its header. Both readers refuse a length of 0.
            if (m_remaining == 0)
            {
                if (!m_dropping)
                    packet("", 0);
                m_dropping = false;
                continue;
            }
        }
        unsigned int take = m_remaining < length ? m_remaining : length;
        if (!m_dropping)
            m_payload.Append(data, take);
        data += take;
        length -= take;
        m_remaining -= take;
        // The packet goes on in a later call: of 74 bytes with 50 here, m_remaining keeps 24 and
        // m_payload holds the first 50.
        if (m_remaining != 0)
            return;
        if (m_dropping)
        {
            m_dropping = false;
            continue;
        }
        // Copied out and cleared before packet runs, as that can reach the callback, and an empty
        // m_payload is part of how the loop knows that a new header comes next.
        std::string payload(m_payload.Get_data(), m_payload.Get_length());
        m_payload.Clear();
        packet(payload.data(), static_cast<unsigned int>(payload.size()));
    }
}

void CMysqlConnectionCore::packet(const char* payload, unsigned int length)
{
    switch (m_state)
    {
    case EMS_Initialized:
        read_greeting(payload, length);
        break;
    case EMS_AuthenticationSent:
        read_answer(payload, length);
        break;
    default:
        break;  // dropped
    }
}

void CMysqlConnectionCore::read_greeting(const char* payload, unsigned int length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(payload);
    if (length > 0 && p[0] == 0xFF)
    {
        int code;
        std::string message;
        read_error(payload, length, &code, &message);
        finish(code, message.c_str(), true);
        return;
    }
    if (length == 0 || p[0] != 10)
    {
        finish(CRT_EPROTONOSUPPORT, "unsupported protocol version", true);
        return;
    }
    const void* end_of_version = memchr(payload + 1, 0, length - 1);
    if (!end_of_version)
    {
        finish(CRT_EPROTO, "malformed greeting", true);
        return;
    }
    // Fixed fields are counted from k, the index of the version's closing zero. A six-character
    // version puts k at 7, the first scramble part at 12 to 19, the lower capabilities at 21 and
    // the second scramble part at 39.
    unsigned int k = static_cast<unsigned int>(static_cast<const char*>(end_of_version) - payload);
    // Thread id, first scramble part, filler, lower capabilities: the least a greeting holds.
    if (length < k + 16)
    {
        finish(CRT_EPROTO, "malformed greeting", true);
        return;
    }
    m_scramble.assign(payload + k + 5, 8);
    m_server_capabilities = le16(p + k + 14);
    m_charset = 0;
    if (length >= k + 21)
    {
        m_charset = p[k + 16];
        m_server_capabilities |= le16(p + k + 19) << 16;
    }
    // The length test also keeps the subtraction below from wrapping, as the second scramble part
    // starts at k + 32.
    if (!(m_server_capabilities & protocol_41) || !(m_server_capabilities & secure_connection) ||
        length < k + 32)
    {
        finish(CRT_EPROTONOSUPPORT, "server without 4.1 authentication", true);
        return;
    }
    unsigned int rest = length - (k + 32);
    const void* zero = memchr(payload + k + 32, 0, rest);
    // The second part ends at its zero, or at the packet's end if there is none, and is cut to 12
    // bytes. Together with the first 8 it must make 20; a shorter one is refused.
    unsigned int second = zero ? static_cast<unsigned int>(static_cast<const char*>(zero) - (payload + k + 32)) : rest;
    if (second > scramble_length - 8)
        second = scramble_length - 8;
    m_scramble.append(payload + k + 32, second);
    if (m_scramble.size() != scramble_length)
    {
        finish(CRT_EPROTO, "malformed greeting", true);
        return;
    }
    // TLS is used whenever it is offered. m_tls_required matters only when it is not.
    if (m_server_capabilities & client_ssl)
    {
        start_tls();
        return;
    }
    if (m_tls_required)
    {
        finish(CRT_ENOTSUP, "the server offers no TLS", true);
        return;
    }
    send_authentication();
}

unsigned int CMysqlConnectionCore::capabilities() const
{
    // Local files is cleared so that the server is not told it may ask for a client's file. The
    // database bit must match whether send_authentication appends a name. With neither database
    // nor TLS the result is 0x8007F757; TLS adds 0x800, giving 0x8007FF57.
    unsigned int flags = base_capabilities & ~local_files;
    if (m_database.empty())
        flags &= ~connect_with_db;
    if (m_state == EMS_TlsHandshake || m_tls)
        flags |= client_ssl;
    return flags;
}

bool CMysqlConnectionCore::send_packet(const std::string& payload)
{
    m_owner.Check("CMysqlConnectionCore::send_packet");
    std::string packet;
    unsigned int length = static_cast<unsigned int>(payload.size());
    // The length has three bytes, so a payload must stay below 16 MB.
    packet.push_back(static_cast<char>(length & 0xFF));
    packet.push_back(static_cast<char>((length >> 8) & 0xFF));
    packet.push_back(static_cast<char>((length >> 16) & 0xFF));
    packet.push_back(static_cast<char>(m_next_sequence));
    packet += payload;
    m_next_sequence = static_cast<unsigned char>(m_next_sequence + 1);
    int error = m_socket.Send(packet.data(), static_cast<unsigned int>(packet.size()));
    memset(packet.data(), 0, packet.size());
    // A failed send has already ended the login when false is returned, so callers have nothing
    // left to report.
    if (error != 0)
        finish(error, "the stream refused to send", true);
    return error == 0;
}

void CMysqlConnectionCore::start_tls()
{
    // Set before capabilities() is called, which adds the TLS flag in this state. The request and
    // the later login must both carry it.
    m_state = EMS_TlsHandshake;
    // The SSL request: the first 32 bytes of the authentication packet.
    std::string request;
    put_le32(request, capabilities());
    put_le32(request, max_packet_size);
    request.push_back(static_cast<char>(m_charset));
    request.append(23, '\0');
    // The request took one sequence number, so after a greeting numbered 0 it goes out as 1 and
    // the login inside TLS as 2.
    if (send_packet(request))
        m_socket.Switch_to_tls(this);
}

void CMysqlConnectionCore::Native_token(const char* stage1, const char* scramble, unsigned int scramble_length,
                                        char* token)
{
    // The token is SHA1(scramble + SHA1(stage1)) XOR stage1. A server that stores SHA1(stage1) can
    // undo the XOR, hash what comes out and compare, so the password's digest never travels as it
    // is. The caller's token buffer must hold 20 bytes.
    CSha1 sha;
    char stage2[CSha1::hash_size];
    sha.Result(stage1, CSha1::hash_size, stage2);
    char stage3[CSha1::hash_size];
    sha.Input(scramble, scramble_length);
    sha.Input(stage2, CSha1::hash_size);
    sha.Result(stage3);
    for (unsigned int i = 0; i < CSha1::hash_size; ++i)
        token[i] = static_cast<char>(stage3[i] ^ stage1[i]);
}

void CMysqlConnectionCore::send_authentication()
{
    std::string payload;
    put_le32(payload, capabilities());
    put_le32(payload, max_packet_size);
    payload.push_back(static_cast<char>(m_charset));
    payload.append(23, '\0');
    payload += m_user;
    payload.push_back('\0');
    if (m_has_password && m_stage1.Get_length() == CSha1::hash_size)
    {
        char token[CSha1::hash_size];
        Native_token(m_stage1.Get_data(), m_scramble.data(), scramble_length, token);
        payload.push_back(static_cast<char>(CSha1::hash_size));
        payload.append(token, CSha1::hash_size);
        memset(token, 0, sizeof token);
    }
    else
        payload.push_back('\0');
    if (!m_database.empty())
    {
        payload += m_database;
        payload.push_back('\0');
    }
    // Set before sending: a failed send moves the state to EMS_Done, and setting it afterwards
    // would reopen a finished login.
    m_state = EMS_AuthenticationSent;
    send_packet(payload);
    memset(payload.data(), 0, payload.size());
}

void CMysqlConnectionCore::read_answer(const char* payload, unsigned int length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(payload);
    if (length == 0)
    {
        finish(CRT_EPROTO, "empty answer to the login", true);
        return;
    }
    if (p[0] == 0x00)
    {
        // Success is the one outcome that leaves the socket open for the caller.
        finish(0, "", false);
        return;
    }
    if (p[0] == 0xFF)
    {
        int code;
        std::string message;
        read_error(payload, length, &code, &message);
        finish(code, message.c_str(), true);
        return;
    }
    if (p[0] == 0xFE)
    {
        // An authentication switch: answered only when it asks for the same native
        // method with a new scramble; any other method is refused, and so is a second
        // switch, which would have the client answer without end.
        if (m_switched)
        {
            finish(CRT_EPROTO, "a second authentication switch", true);
            return;
        }
        m_switched = true;
        const void* zero = length > 1 ? memchr(payload + 1, 0, length - 1) : nullptr;
        std::string method = zero ? std::string(payload + 1, static_cast<const char*>(zero)) : std::string();
        if (zero && method == native_method)
        {
            const char* data = static_cast<const char*>(zero) + 1;
            // The new scramble is what follows the method's zero. One closing zero is dropped, so
            // 21 bytes become the 20 required.
            unsigned int data_length = static_cast<unsigned int>(payload + length - data);
            if (data_length > 0 && data[data_length - 1] == 0)
                --data_length;
            if (data_length != scramble_length)
            {
                finish(CRT_EPROTO, "malformed authentication switch", true);
                return;
            }
            // Unlike in the login packet, the token goes without a length byte, and having no
            // password means an empty packet. The state stays as it is, so the server's next
            // packet comes back to read_answer.
            std::string answer;
            if (m_has_password && m_stage1.Get_length() == CSha1::hash_size)
            {
                char token[CSha1::hash_size];
                Native_token(m_stage1.Get_data(), data, scramble_length, token);
                answer.assign(token, CSha1::hash_size);
                memset(token, 0, sizeof token);
            }
            send_packet(answer);
            if (!answer.empty())
                memset(answer.data(), 0, answer.size());
            return;
        }
        std::string message = "authentication method not supported: " + (method.empty() ? "pre-4.1" : method);
        finish(CRT_EPROTONOSUPPORT, message.c_str(), true);
        return;
    }
    finish(CRT_EPROTO, "unexpected answer to the login", true);
}

void CMysqlConnectionCore::finish(int result, const char* message, bool close)
{
    if (m_state == EMS_Done)
        return;
    // Marked done first, so that anything the steps below set off finds the login over and cannot
    // report a second outcome.
    m_state = EMS_Done;
    m_deadline_timer.Stop();
    forget_secret();
    m_scramble.assign(m_scramble.size(), '\0');
    if (close)
    {
        // The outcome says the connection ends; a close the socket may still report
        // (a receive that was pending, say) adds nothing.
        m_closed_here = true;
        m_socket.Disconnect(true);
    }
    // Told last, with the timer stopped and the secrets wiped, because the callback may let go of
    // the connection.
    if (m_callback)
        m_callback->Login_result(handle(), result, message);
}
