// The message engine under the HTTP client and server connections: owns one TCP socket,
// cuts what it receives into a start line, header lines and a body (by content length,
// chunked coding, or up to the peer's close), hands each piece to the derived class, and
// writes header blocks and body bytes.
//
// Received messages are bounded: a start line and header section beyond
// max_header_bytes, or a chunk-size line beyond max_chunk_line_bytes, end the connection
// as a parse error, as do a malformed Content-Length, a Content-Length together with
// Transfer-Encoding, two different Content-Lengths, and Transfer-Encoding on two lines
// (a message whose length two readers could see differently).
//
// Anything that another reader of the same bytes could frame differently is a parse
// error too: a NUL or a CR inside a line, a bare LF in a message whose start line ended
// with CR LF (or CR LF in one whose start line ended with a bare LF, the only case where
// a bare LF ends lines; chunk lines follow the same rule), a folded header line, white
// space or a control byte in a header name, and a chunk-size line with anything but
// hexadecimal digits before its optional ";" extensions. The trailer section counts
// against the header's bound. A header value is the text between the blanks (spaces and
// tabs) around it, and may be empty.
#pragma once

#include <memory>
#include <string>

#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Protocols/Http/HttpHeader.h"
#include "platform/base/OwningThread.h"

namespace libzorvel
{
class CHttpConnection;
}

enum EParseState : int
{
    EPS_Start_line = 0,
    EPS_Header = 1,
    EPS_Body = 2,
};

class CHttpTransferCoding
{
public:
    explicit CHttpTransferCoding(libzorvel::CHttpConnection* connection) : m_connection(connection) {}
    virtual ~CHttpTransferCoding() = default;
    // Hands body bytes to the connection; how many were consumed. May complete the
    // message; -1 (as unsigned) means the body is malformed.
    virtual unsigned int Process_body(const char* data, unsigned int length) = 0;
    virtual void Process_close();

    static constexpr unsigned int malformed = ~0u;

protected:
    libzorvel::CHttpConnection* m_connection;  // not owned: the connection owns its coding
};

class CTransferCodingNone final : public CHttpTransferCoding
{
public:
    using CHttpTransferCoding::CHttpTransferCoding;
    unsigned int Process_body(const char* data, unsigned int length) override;
    void Process_close() override;
};

class CTransferCodingContentLength final : public CHttpTransferCoding
{
public:
    using CHttpTransferCoding::CHttpTransferCoding;
    unsigned int Process_body(const char* data, unsigned int length) override;

private:
    unsigned long long m_received = 0;
};

class CTransferCodingChunked final : public CHttpTransferCoding
{
public:
    using CHttpTransferCoding::CHttpTransferCoding;
    unsigned int Process_body(const char* data, unsigned int length) override;

private:
    unsigned long long m_left = 0;
    int m_state = 0;  // 0 size line, 1 data, 2 line end after data, 3 line end after the last chunk
};

namespace libzorvel
{
class CHttpConnection : public INetSocketCallback, public CRefCore
{
    friend class ::CHttpTransferCoding;
    friend class ::CTransferCodingNone;
    friend class ::CTransferCodingContentLength;
    friend class ::CTransferCodingChunked;

public:
    static constexpr unsigned int max_header_bytes = 64u << 10;
    static constexpr unsigned int max_chunk_line_bytes = 4096;

    explicit CHttpConnection(CNetSocket socket);
    ~CHttpConnection() override;

    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket socket) override;
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}
    virtual void Body(const char* data, unsigned int length) = 0;
    virtual void Send_body_over() {}
    virtual bool Is_busy_writing() const;
    virtual void Notify_connection_close() = 0;
    virtual bool Parse_start_line(const char* line) = 0;
    virtual void Header_parsed() = 0;
    virtual void Body_over() = 0;
    // False when the header makes the message unreadable (a parse error follows).
    virtual bool Set_receive_header(const char* name, const char* value);
    // Called once the header has ended, before Header_parsed: false refuses the message
    // (a parse error follows).
    virtual bool Accept_header() { return true; }

    void Messaege_parse_over();
    // 126 when not connected; 119 when the write cache is full; else 0.
    int Send_body(const char* text);
    int Send_body(const char* data, unsigned int length);
    void Disconnect();

    bool Is_connected() const { return m_socket && m_socket.Is_connected(); }
    unsigned int Get_write_cache_length() const { return m_socket.Get_write_cache_length(); }
    unsigned long long Get_content_length() const { return m_content_length; }
    void Set_receive_timeout(long long ms) { m_socket.Set_receive_timeout(ms); }
    void Start_receive_timer() { m_socket.Start_receive_timer(); }
    void Stop_receive_timer() { m_socket.Stop_receive_timer(); }
    void Stop_receiving() { m_socket.Stop_receiving(); }
    void Start_receiving() { m_socket.Start_receiving(); }
    void Set_max_send_speed(unsigned int speed) { m_socket.Set_max_send_speed(speed); }
    void Set_max_receive_speed(unsigned int speed) { m_socket.Set_max_receive_speed(speed); }
    unsigned int Get_send_speed() const { return m_socket.Get_send_speed(); }
    unsigned int Get_receive_speed() const { return m_socket.Get_receive_speed(); }
    void Assign_parameters(const CHttpConnection* other);

protected:
    bool Is_core_busy() const override { return m_in_data != 0; }

    void Set_socket(CNetSocket socket);
    // Where header and body bytes go out: the socket, or a stream over it.
    virtual int Write(const char* data, unsigned int length) { return m_socket.Send(data, length); }
    CNetSocket Get_socket() { return m_socket; }
    void Set_receive_content_length(unsigned long long length);
    // Ends the connection: the refusal is answered (Answer_refusal), then a graceful
    // disconnect and the close handling at once.
    void Parse_error();
    // For Parse_start_line, Set_receive_header and Accept_header: the status that answers
    // the refusal (400 unless said otherwise); returns false.
    bool Refuse(unsigned short status)
    {
        m_refusal = status;
        return false;
    }
    // A peer that reads requests answers a refused one here; the connection closes after.
    virtual void Answer_refusal(unsigned short) {}
    // How a connection that closes itself ends: its write cache goes out, or is dropped;
    // or it goes out and the close lingers (the socket's Disconnect_lingering), so that
    // a peer still sending reads the answer to a refused message before it hears the close.
    enum EClose : int
    {
        EC_Graceful,
        EC_Abort,
        EC_Lingering,
    };
    static constexpr long long linger_ms = 3000;
    // Closes as said and reports the close at once; the socket's own close event, if one
    // follows, is not reported again. The message being received is left as it is (this
    // may run inside its callbacks).
    void Close_and_report(EClose how = EC_Graceful);
    // Asked after each message received: true stops reading (the socket's receiving and
    // the parsing of what is buffered) until Resume_reading.
    virtual bool Answers_pile_up() const { return false; }
    void Resume_reading();
    bool Is_reading_paused() const { return m_paused; }
    // Waiting between messages with nothing of the next one received.
    bool Is_between_messages() const { return m_state == EPS_Start_line && m_buffer.empty() && !m_paused; }
    // Part of a start line or header has come, and is being read.
    bool Is_parsing_header() const
    {
        return !m_paused && (m_state == EPS_Header || (m_state == EPS_Start_line && !m_buffer.empty()));
    }
    bool Is_receiving_body() const { return m_state == EPS_Body; }
    bool Is_closed() const { return m_close_reported; }
    // A new connection of the same socket: parsing starts afresh.
    void Connection_started();
    // Nothing more of what arrives is parsed until the connection closes.
    void Stop_parsing() { m_stopped = true; }
    // Writes the start line and the header block. 22, writing nothing, when the line or a
    // name or value holds CR or LF (it would add lines of its own); else the socket's Send.
    int Send_header(const std::string& start_line, const CHttpHeader& header);
    // Raises the in-data count around an event; deletes the core at the end when its
    // last handle went meanwhile. Nothing may touch the core after it ends.
    class CEventScope
    {
    public:
        explicit CEventScope(CHttpConnection* connection) : m_connection(connection) { ++m_connection->m_in_data; }
        ~CEventScope()
        {
            --m_connection->m_in_data;
            m_connection->Test_delete();
        }

    private:
        CHttpConnection* m_connection;  // not owned: the scope lives inside one of its calls
    };

private:
    void Set_state(EParseState state) { m_state = state; }
    std::unique_ptr<CHttpTransferCoding> build_transfer_coding(const char* name);
    // The coding may be the caller: one whose body completes the message is replaced
    // from inside Process_body, which touches nothing of itself afterwards.
    void Set_coding(std::unique_ptr<CHttpTransferCoding> coding);
    // Parses from data; how many bytes were consumed.
    unsigned int Parse(const char* data, unsigned int length);
    // Parses the buffered bytes together with data (null for none).
    void Parse_buffered(const char* data, unsigned int length);
    // One start or header line at data ending at its LF (line bytes before it): its text
    // without the line end in *text; false when the line is malformed.
    bool Take_line(const char* data, unsigned int line, std::string* text);
    // The line end of a line of line bytes before its LF: one rule for the whole message,
    // chunk lines included (the start line decides between CR LF and a bare LF). False
    // for the other kind; else *line loses the CR.
    bool Take_line_end(const char* data, unsigned int* line);
    // The header section and the trailer section share one bound.
    unsigned int Header_room() const { return max_header_bytes - m_header_bytes; }
    // False, counting nothing, when the bytes would pass the bound.
    bool Count_header_bytes(unsigned int bytes);

protected:
    // Back to waiting for a start line, dropping the message being received.
    void Reset_message();

    // The socket's thread: a server's connection is made on it, a client takes it when
    // it opens its connection.
    COwningThread m_owner;

private:
    CNetSocket m_socket;
    EParseState m_state = EPS_Start_line;
    std::string m_buffer;
    std::unique_ptr<CHttpTransferCoding> m_coding;
    unsigned long long m_content_length = 0;
    int m_in_data = 0;
    // Per message: what announced its length, and how much header it had.
    bool m_length_seen = false;
    bool m_encoding_seen = false;
    unsigned int m_header_bytes = 0;
    // The message's lines end with a bare LF (decided by its start line).
    bool m_bare_lf = false;
    unsigned short m_refusal = 400;
    // Reading stopped while answers pile up; the unparsed bytes wait in m_buffer.
    bool m_paused = false;
    // Set by a parse error or a disconnect: nothing more of the buffered bytes is parsed.
    // m_close_reported: the close has been reported for this connection.
    bool m_stopped = false;
    bool m_close_reported = false;
};
}  // namespace libzorvel

// What the client and server connection handles forward alike to their cores.
template <class Core>
class CHttpConnectionHandle : public CRefShell<Core>
{
public:
    using CRefShell<Core>::CRefShell;

    void Send_body(const char* text) { this->m_core->Send_body(text); }
    void Send_body(const char* data, unsigned int length) { this->m_core->Send_body(data, length); }
    void Disconnect() { this->m_core->Disconnect(); }
    bool Is_connected() const { return this->m_core->Is_connected(); }
    bool Is_busy_writing() const { return this->m_core->Is_busy_writing(); }
    unsigned int Get_write_cache_length() const { return this->m_core->Get_write_cache_length(); }
    void Stop_receiving() { this->m_core->Stop_receiving(); }
    void Start_receiving() { this->m_core->Start_receiving(); }
    void Set_max_send_speed(unsigned int speed) { this->m_core->Set_max_send_speed(speed); }
    void Set_max_receive_speed(unsigned int speed) { this->m_core->Set_max_receive_speed(speed); }
    unsigned int Get_send_speed() const { return this->m_core->Get_send_speed(); }
    unsigned int Get_receive_speed() const { return this->m_core->Get_receive_speed(); }
};
