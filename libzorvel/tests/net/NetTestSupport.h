// Peers and recorders for the network tests. Peers are plain blocking sockets on threads
// of the test, on 127.0.0.1 and a port the system chooses; waits run the calling
// thread's looper until a condition holds or the deadline passes (no sleeps). Built once
// (NetTestSupport.cpp) and linked by the network test programs and benchmarks.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/tests/LooperTestSupport.h"
#include "libzorvel/tests/TestSupport.h"
#include "libzorvel/tests/SanitizerBuild.h"

// Runs the looper for ms (a quiet period in which nothing may happen).
void Loop_for(DWORD ms);

// A socket of the type bound to 127.0.0.1 and the port (0: one the system chooses, written
// to *bound); -1 when the port is taken. Listeners reuse the address.
int Bind_loopback(int type, unsigned short port, unsigned short* bound);

// A TCP peer on 127.0.0.1: accepts connections and runs the handler on each, one thread
// per connection. It can go away (Stop: every connection closed, new ones refused) and
// come back on the same port (Start): its listener keeps the port bound meanwhile.
class CPeer
{
public:
    explicit CPeer(std::function<void(int fd)> handler);
    ~CPeer();

    void Start();
    // Refuses new connections and closes every open one.
    void Stop();

    unsigned short Port() const { return m_port; }
    SSocketAddress Address() const { return SSocketAddress("127.0.0.1", m_port); }
    int Accepted() const { return m_accepted; }
    // Connections whose handler has returned.
    int Ended() const { return m_ended; }

    // Handlers.
    static void Echo(int fd);
    // Reads and keeps everything until the connection ends.
    static std::function<void(int)> Sink(std::string* received, std::atomic<bool>* ended);

private:
    std::function<void(int)> m_handler;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<int> m_fds;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_ended{0};
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, so nobody else
// can listen there while it lives.
class CRefusingPort
{
public:
    CRefusingPort();
    ~CRefusingPort();
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;

    unsigned short Port() const { return m_port; }
    SSocketAddress Address() const { return SSocketAddress("127.0.0.1", m_port); }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// A blocking client of the test's own, for servers under test.
int Connect_client(unsigned short port, const char* from = "127.0.0.1");
// The same with a small receive buffer, for a client that reads late or never: the
// server's answers stay with the server. It takes segments of an Ethernet's size: with
// the loopback's own (64 KiB) the server's send buffer grows past a megabyte before its
// answers stall, and a test of many such clients, or of a sanitizer's slow allocations,
// spends its time filling it.
int Connect_small_reader(unsigned short port);

// A CPeer handler that relays each connection to a server on 127.0.0.1: the first
// connection to the first port, the second to the second, and so on; later ones to the
// last. Several exchangers of one port on 127.0.0.1, each a server of its own.
std::function<void(int)> Relay_in_turn(std::vector<unsigned short> ports);

// Every socket event as text, in order, with the thread it came on.
class CSocketRecorder : public INetSocketCallback
{
public:
    // Socket threads call these at once (one per connection of a server): every member they
    // change is changed under the lock.
    void NewConnection(CNetSocket socket) override;
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override;
    void ConnectionClosed(CNetSocket) override;
    void ConnectionResult(CNetSocket, int result) override;
    void Data_sent(CNetSocket) override;
    void Receive_timeout(CNetSocket) override;

    int Count(const std::string& event) const;
    std::vector<std::string> Events() const;
    std::string Received() const;
    // Events with repeated "data" folded into one, for order checks.
    std::string Order() const;

    std::vector<std::string> events;
    std::vector<CThread*> threads;
    std::string received;
    std::vector<std::string> pieces;
    bool terminated = true;
    bool keep_new = true;
    std::vector<CNetSocket> kept;
    std::function<void(CNetSocket)> on_new;
    std::function<void(CNetSocket, const std::string&)> on_data;

private:
    void add(const std::string& event);
    mutable std::mutex m_lock;
};

// A DNS server on 127.0.0.1 that holds the first query until Release, then answers it
// with one A record (the address given), for answers that come late.
class CHeldDnsServer
{
public:
    explicit CHeldDnsServer(const char* answer);
    ~CHeldDnsServer();
    unsigned short Port() const { return m_port; }
    bool Has_query() const { return m_queried; }
    void Release() { m_released.Set(); }

private:
    void serve();

    std::string m_answer;
    int m_fd = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_queried{false};
    libzorvel::CEvent m_released{false};
    std::thread m_thread;
};

// Polls a condition every 10 ms until it holds or the deadline passes.
bool Eventually(const std::function<bool()>& condition, DWORD ms = test_deadline_ms);

// An outside program run by a test (a DNS, TLS or web server), stopped at the end.
class CChildProcess
{
public:
    explicit CChildProcess(std::vector<std::string> arguments, const std::string& output = "/dev/null");
    ~CChildProcess() { Stop(); }
    // Asks the child to end; one still running after a few seconds (a server may take the
    // request late while it starts, or never) is killed.
    void Stop();
    // An ended child is reaped here: its number is never signalled afterwards.
    bool Running();
    pid_t Pid() const { return m_pid; }
    // Waits for the program to end by itself; true when it exited with 0.
    bool Wait_exit();

private:
    pid_t m_pid = -1;
};

// A port free for TCP and UDP on 127.0.0.1 at this moment. It is drawn outside the
// kernel's ephemeral range: a port from that range can be taken by the local end of any
// outgoing connection (tests make thousands) before the server meant for it binds.
unsigned short Free_port();

// Reads exactly length bytes from a blocking socket; false when it ends or fails first.
bool Receive_exactly(int fd, void* data, size_t length);

// A TCP port accepts connections.
bool Port_open(unsigned short port);

// The process holds a socket listening on the TCP port of 127.0.0.1 (or of every
// address): a port that answers for someone else's server is not one of ours.
bool Listens_on(pid_t pid, unsigned short port);

// Runs a server program (arguments for a port; its output into the file output) on a free
// port of 127.0.0.1 until the program itself listens there and ready, when given, says
// it has finished starting. A port found free can be taken by someone else before the
// program binds it: the program is then stopped and started on another port. False after
// a few tries.
bool Start_on_free_port(const std::function<std::vector<std::string>(unsigned short)>& arguments,
                        const std::string& output, std::unique_ptr<CChildProcess>* process, unsigned short* port,
                        const std::function<bool()>& ready = nullptr);

// A server program run by a test on 127.0.0.1 and a free port; stopped at the end.
class CServerProcess
{
public:
    unsigned short Port() const { return m_port; }
    SSocketAddress Address() const { return SSocketAddress("127.0.0.1", m_port); }
    bool Started() const { return m_started; }

protected:
    // Starts the program (arguments for a port, see Start_on_free_port).
    void Start(const std::function<std::vector<std::string>(unsigned short)>& arguments, const std::string& output,
               const std::function<bool()>& ready = nullptr);
    // Stops the program: its connections close, new ones are refused.
    void Stop_process() { m_process.reset(); }

private:
    std::unique_ptr<CChildProcess> m_process;
    unsigned short m_port = 0;
    bool m_started = false;
};

// dnsmasq on 127.0.0.1 and a free port answering only the records given (its options,
// such as "--mx-host=..."): no upstream servers, no hosts file. Its log goes into folder.
class CDnsmasq : public CServerProcess
{
public:
    CDnsmasq(const std::string& folder, const std::vector<std::string>& records);

    // Points the process's resolver here (the test sets it back with DnsSetServer(nullptr,
    // 0)); true once a query of name for type is answered.
    bool Serve(const char* name, unsigned short type);
};

// nginx serving folder/www on 127.0.0.1 and a free port, its files in folder; server
// holds more directives of the server block (TLS, locations), main those of the main
// context (one process by default), events those of the events block. Stopped at the end.
class CNginx : public CServerProcess
{
public:
    CNginx(const std::string& f, const std::string& server = "", const std::string& listen_options = "",
           const std::string& main = "master_process off;", const std::string& events = "");
};

// Recorded events as one line, for comparisons.
std::string Joined(const std::vector<std::string>& events);

// Starts a server listening on 127.0.0.1 and a port the system chooses; that port.
template <class Server>
unsigned short Listen_on_loopback(Server& server)
{
    EXPECT_EQ(server.Listen(0, "127.0.0.1"), 0);
    SSocketAddress local;
    EXPECT_EQ(server.Get_local_address(&local), 0);
    return local.port;
}

// A raw client of the test's own, on the looper's thread: sends, then collects until the
// server closes or what is awaited has come.
class CRawClient
{
public:
    explicit CRawClient(unsigned short port);
    ~CRawClient();
    void Send(const std::string& bytes);
    bool Poll();
    bool Wait_for(size_t length);
    // Until the bytes received hold text; false when they never do.
    bool Wait_for(const std::string& text);
    bool Wait_closed(DWORD ms = test_deadline_ms);

    std::string received;
    bool closed = false;

private:
    int m_fd;
};

// The process's resident memory (VmRSS), in KiB; 0 when it cannot be read.
long Resident_kib();

// What the process's allocator has handed out and not had back, in bytes.
size_t Allocated_bytes();

// A sanitizer's allocator keeps freed blocks back (AddressSanitizer's quarantine) and
// lays out memory its own way: the process's resident size (and what the allocator
// says it handed out) says nothing there.
constexpr bool resident_memory_tells = !sanitizer_build;

// Raises the process's descriptor limit to at least count for its life, then puts the
// old one back; Raised is false when the hard limit does not allow it.
class CDescriptorLimit
{
public:
    explicit CDescriptorLimit(rlim_t count);
    ~CDescriptorLimit();
    bool Raised() const { return m_raised; }

private:
    rlimit m_old{};
    bool m_changed = false;
    bool m_raised = false;
};

// Clients of the test's own that each send the same bytes over and over and never read,
// on a thread of their own, until the server closes them or they leave.
class CStalledClients
{
public:
    // Connects count small readers (Connect_small_reader); Connected says how many made it.
    CStalledClients(unsigned short port, int count, std::string bytes);
    // Leave.
    ~CStalledClients();
    int Connected() const { return m_connected; }
    // Clients that saw the server close their connection.
    int Closed() const { return m_closed; }
    // Every client closes its socket.
    void Leave();

private:
    void run();

    std::string m_bytes;
    std::vector<int> m_fds;
    std::atomic<int> m_connected{0};
    std::atomic<int> m_closed{0};
    std::atomic<bool> m_leave{false};
    std::thread m_thread;
};

// Runs an outside client to its end (ms at most) while the looper serves; its output
// (written to the file output) as text.
std::string Run_client(std::vector<std::string> arguments, const std::string& output, DWORD ms = test_deadline_ms);
