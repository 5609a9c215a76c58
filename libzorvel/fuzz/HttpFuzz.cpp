// The HTTP message engine under the server's and the client's connections: requests (or
// responses) fed in one piece and split at every byte, or in pieces of any size, must give
// the same messages, bodies and close.
//
// The client passes response bodies on only while its socket is connected, so its socket
// is connected for real, to a listener of this process on 127.0.0.1; the bytes themselves
// are fed straight to the engine, and the connection is closed after each run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libzorvel/Protocols/Http/HttpClientConnection.h"
#include "libzorvel/Protocols/Http/HttpServer.h"
#include "libzorvel/Utilities/CompletionPortManager.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
// What a connection reported, body bytes joined whatever pieces they came in.
class CRecorder
{
public:
    void Event(std::string event) { m_events.push_back(std::move(event)); }
    void Body(const char* data, unsigned length)
    {
        if (m_events.empty() || m_events.back().rfind("body ", 0) != 0)
            m_events.push_back("body ");
        m_events.back().append(data, length);
    }
    const std::vector<std::string>& Events() const { return m_events; }

private:
    std::vector<std::string> m_events;
};

class CServerRecorder : public IHttpServerCallback, public CRecorder
{
public:
    void New_connection(CHttpServerConnection) override {}
    void Connection_closed(CHttpServerConnection) override { Event("closed"); }
    void Request(CHttpServerConnection, EHttpRequestMethod method, const char* url) override
    {
        Event(std::to_string(method) + " " + url);
    }
    void Request_body(CHttpServerConnection, const char* data, unsigned length) override { Body(data, length); }
    void Request_over(CHttpServerConnection) override { Event("over"); }
    void Data_sent(CHttpServerConnection) override {}
};

class CClientRecorder : public IHttpClientCallback, public CRecorder
{
public:
    void Connection_result(CHttpClientConnection, int) override {}
    void Connection_closed(CHttpClientConnection) override { Event("closed"); }
    void Response(CHttpClientConnection, unsigned short status) override { Event(std::to_string(status)); }
    void Response_body(CHttpClientConnection, const char* data, unsigned length) override { Body(data, length); }
    void Response_over(CHttpClientConnection) override { Event("over"); }
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char*) override {}
    void Receive_timeout(CHttpClientConnection) override {}
};

// The far end of the clients' connections: connects are accepted by the system and closed
// here at once.
class CListener
{
public:
    CListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        fuzz::Check(bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_fd, 64) == 0 &&
                        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                    "the clients' listener stands");
        m_port = ntohs(address.sin_port);
    }
    unsigned short Port() const { return m_port; }
    void Close_accepted()
    {
        for (int fd; (fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            close(fd);
    }

private:
    int m_fd;
    unsigned short m_port;
};

// Completes the operations the released client socket left (its receive, a disconnect),
// so that it is freed before the next run. Records come from the pool, which holds enough
// of them before the run: it is whole again once they are back.
class CIoDrain
{
public:
    CIoDrain() : m_ports(CCompletionPortManager::Instance())
    {
        std::vector<SPerIoData*> records;
        for (int i = 0; i < 4; ++i)
            records.push_back(m_ports.AllocPerIoData());
        for (SPerIoData* record : records)
            m_ports.RecyclePerIoData(record);
        m_free = m_ports.Get_free_record_count();
    }
    ~CIoDrain()
    {
        for (int i = 0; i < 1000 && m_ports.Get_free_record_count() < m_free; ++i)
            m_ports.Update();
    }

private:
    CCompletionPortManager& m_ports;
    size_t m_free;
};

// Feeds the pieces to a fresh connection of the kind, then the peer's close.
std::vector<std::string> Run(bool server, std::string_view text, const std::vector<size_t>& cuts)
{
    static CListener listener;
    CIoDrain drain;
    CServerRecorder server_events;
    CClientRecorder client_events;
    CHttpServerConnection server_connection;
    CHttpClientConnection client_connection;
    libzorvel::CHttpConnection* engine;
    if (server)
    {
        server_connection = CHttpServerConnection(CNetSocket(), &server_events);
        engine = server_connection.GetCore();
    }
    else
    {
        client_connection = CHttpClientConnection(&client_events);
        fuzz::Check(client_connection.Connect("127.0.0.1", listener.Port(), false, 0) == 0 &&
                        client_connection.Is_connected(),
                    "the client connects to its listener");
        listener.Close_accepted();
        engine = client_connection.GetCore();
    }
    for (size_t i = 0; i < cuts.size(); ++i)
    {
        std::string_view piece = fuzz::Piece(text, cuts, i);
        engine->DataReceived(CNetSocket(), piece.data(), static_cast<unsigned>(piece.size()));
    }
    engine->ConnectionClosed(CNetSocket());
    return server ? server_events.Events() : client_events.Events();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = fuzz::Text(data, size);
    const uint8_t choice = fuzz::Take_byte(input);
    const bool server = choice & 1;
    const unsigned step = (choice >> 1) % 16;

    const std::vector<std::string> whole = Run(server, input, {0});
    const std::vector<std::string> split = Run(server, input, fuzz::Cuts(input.size(), step, static_cast<uint32_t>(size)));
    std::string shown;
    for (const std::string& event : whole)
        shown += event + "\n";
    shown += "-- split:\n";
    for (const std::string& event : split)
        shown += event + "\n";
    fuzz::Check(split == whole, "a message split in pieces is read as the whole", shown);
    return 0;
}
