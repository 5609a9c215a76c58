/*
 * Gives network tests loopback peers, event recorders, child server programs and raw clients.
 * Helpers with a thread of their own follow one pattern: the socket is shut down or a flag is set,
 * the thread is joined, and only then is a descriptor closed. Server programs go through one path:
 * a free port is drawn, the child is started with it, and the port is accepted once the child
 * itself listens there. Waits come in two kinds: Loop_until runs the caller's looper, while
 * Eventually merely sleeps between checks, so it suits conditions that need nothing from that
 * looper.
 */
#include "libzorvel/tests/net/NetTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "platform/base/Clock.h"

void Loop_for(DWORD ms)
{
    // The condition never holds, so only the deadline ends the loop.
    Loop_until([] { return false; }, ms);
}

int Bind_loopback(int type, unsigned short port, unsigned short* bound)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a listener take a port that still has old connections in TIME_WAIT. Datagram sockets go
    // without it: on Linux two that both set it can share a port, and a taken port would not be
    // reported.
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    // With port 0 the kernel has picked the number during bind; asking the socket for its address
    // is how the caller learns it.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *bound = ntohs(address.sin_port);
    return fd;
}

CPeer::CPeer(std::function<void(int fd)> handler) : m_handler(std::move(handler))
{
    // Bound to an explicit port, the listener keeps it through a Stop (one bound to
    // port 0 would get a new port when it listens again).
    for (;;)
    {
        unsigned short port = 0;
        // This socket only finds a free number. It is closed at once so that the next call can
        // bind the same number explicitly.
        close(Bind_loopback(SOCK_STREAM, 0, &port));
        m_listener = Bind_loopback(SOCK_STREAM, port, &m_port);
        if (m_listener >= 0)
            break;  // else taken meanwhile: another port
    }
    Start();
}

CPeer::~CPeer()
{
    Stop();
    close(m_listener);
}

void CPeer::Start()
{
    // Stop leaves the descriptor bound, so the same socket can listen again here.
    listen(m_listener, 64);
    m_acceptor = std::thread([this] {
        for (;;)
        {
            int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Stop's shutdown of the listener makes accept4 fail, which is how this thread ends.
            if (fd < 0)
                return;
            // Held while both vectors grow, so a descriptor and its worker are added together as
            // far as Stop can see.
            std::lock_guard<std::mutex> guard(m_lock);
            m_fds.push_back(fd);
            // Counted before the handler starts: a test may see the handler's work done
            // (a whole exchange relayed) before this thread runs again.
            ++m_accepted;
            m_workers.emplace_back([this, fd] {
                m_handler(fd);
                ++m_ended;
            });
        }
    });
}

// Does nothing on a peer already stopped, so the destructor may follow an explicit Stop. The
// accepted and ended counts are not reset: they run on over a later Start.
void CPeer::Stop()
{
    if (!m_acceptor.joinable())
        return;
    shutdown(m_listener, SHUT_RD);  // stops listening; the port stays bound
    // Once the acceptor is gone no connection can be added, so the swap below takes them all and
    // leaves the vectors empty for the next Start.
    m_acceptor.join();
    std::vector<int> fds;
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        fds.swap(m_fds);
        workers.swap(m_workers);
    }
    // Wakes handlers blocked in recv or send; without it the joins could wait forever. Closing
    // comes after the joins: a number closed earlier could be given to another socket while a
    // handler still uses it. For the same reason a handler must not close its descriptor itself.
    for (int fd : fds)
        shutdown(fd, SHUT_RDWR);
    for (std::thread& worker : workers)
        worker.join();
    for (int fd : fds)
        close(fd);
}

void CPeer::Echo(int fd)
{
    char buffer[65536];
    // Ends when recv gives 0 (the other side closed) or an error. MSG_NOSIGNAL turns a send to a
    // closed connection into an error return instead of a SIGPIPE that would end the test process.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        if (send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) < 0)
            return;
}

std::function<void(int)> CPeer::Sink(std::string* received, std::atomic<bool>* ended)
{
    // The closure holds bare pointers, so the string and the flag must outlive the connection. The
    // string is appended without a lock: read it after ended has turned true.
    return [received, ended](int fd) {
        char buffer[65536];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            received->append(buffer, static_cast<size_t>(n));
        *ended = true;
    };
}

CRefusingPort::CRefusingPort()
{
    m_fd = Bind_loopback(SOCK_STREAM, 0, &m_port);
}

CRefusingPort::~CRefusingPort()
{
    close(m_fd);
}

namespace
{
constexpr int small_receive_buffer = 16384;
// An Ethernet packet of 1500 bytes less 20 for the IP header and 20 for the TCP header.
constexpr int ethernet_segment = 1460;

// segment: the largest segment the peer may send (0: the loopback's own, 64 KiB).
int connect_loopback(unsigned short port, const char* from, int receive_buffer, int segment = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Both options come before connect because the handshake announces the segment size and
    // settles the window scaling.
    if (receive_buffer)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (segment)
        setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}
}

int Connect_client(unsigned short port, const char* from)
{
    return connect_loopback(port, from, 0);
}

int Connect_small_reader(unsigned short port)
{
    return connect_loopback(port, "127.0.0.1", small_receive_buffer, ethernet_segment);
}

std::function<void(int)> Relay_in_turn(std::vector<unsigned short> ports)
{
    // Shared, because copies of the returned handler must count in one sequence; atomic, because
    // CPeer runs the handler on a thread per connection.
    auto turns = std::make_shared<std::atomic<size_t>>(0);
    return [ports, turns](int fd) {
        // With two ports, connections 0, 1, 2 and 3 take indexes 0, 1, 1 and 1. The list must hold
        // at least one port, or size() - 1 wraps around.
        int server = Connect_client(ports[std::min(turns->fetch_add(1), ports.size() - 1)]);
        pollfd ends[2] = {{fd, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[65536];
        // A server that cannot be reached gives -1: the loop is skipped and the client is just
        // shut down.
        for (bool open = server >= 0; open && poll(ends, 2, -1) > 0;)
            for (int i = 0; i < 2 && open; ++i)
                if (ends[i].revents)
                {
                    // Hang-ups and errors come here too, not only data: recv then returns 0 or -1
                    // and the relay ends. Either side closing ends both directions.
                    ssize_t n = recv(ends[i].fd, buffer, sizeof buffer, 0);
                    open = n > 0 && send(ends[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
                }
        if (server >= 0)
            close(server);
        // Shut down, not closed: the descriptor belongs to CPeer, which closes it in Stop.
        shutdown(fd, SHUT_RDWR);  // the client sees the server's close
    };
}

void CSocketRecorder::NewConnection(CNetSocket socket)
{
    {
        // The lock is let go before add, which takes the same non-recursive mutex. on_new runs
        // outside it as well, so it may call Count or Events without a deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        if (keep_new)
            kept.push_back(socket);
    }
    add("new");
    if (on_new)
        on_new(socket);
}

void CSocketRecorder::DataReceived(CNetSocket socket, const char* data, unsigned int length)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        received.append(data, length);
        pieces.push_back(std::string(data, length));
        // Looks at the byte just past the data, which the caller must make readable. One piece
        // without a zero there leaves terminated false from then on.
        terminated = terminated && data[length] == 0;
    }
    add("data");
    if (on_data)
        on_data(socket, std::string(data, length));
}

void CSocketRecorder::ConnectionClosed(CNetSocket)
{
    add("closed");
}

void CSocketRecorder::ConnectionResult(CNetSocket, int result)
{
    // A result of 0 is recorded as "result:0", the text to pass to Count.
    add("result:" + std::to_string(result));
}

void CSocketRecorder::Data_sent(CNetSocket)
{
    add("sent");
}

void CSocketRecorder::Receive_timeout(CNetSocket)
{
    add("timeout");
}

int CSocketRecorder::Count(const std::string& event) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const std::string& e : events)
        n += e == event;
    return n;
}

std::vector<std::string> CSocketRecorder::Events() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return events;
}

std::string CSocketRecorder::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return received;
}

std::string CSocketRecorder::Order() const
{
    // Works on the copy that Events returns, so the lock is not held while the text is built.
    std::string order;
    for (const std::string& e : Events())
        if (order.empty() || e != "data" || order.substr(order.size() - 4) != "data")
            order += (order.empty() ? "" : " ") + e;
    return order;
}

void CSocketRecorder::add(const std::string& event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Both vectors grow under one lock, so threads[i] is the thread that events[i] came on.
    events.push_back(event);
    threads.push_back(This_thread());
}

CHeldDnsServer::CHeldDnsServer(const char* answer) : m_answer(answer)
{
    m_fd = Bind_loopback(SOCK_DGRAM, 0, &m_port);
    // Started last, since serve uses the socket at once.
    m_thread = std::thread([this] { serve(); });
}

CHeldDnsServer::~CHeldDnsServer()
{
    // The thread may be waiting in either of two places: Release frees it from holding a query,
    // the shutdown from a recvfrom that no query has reached. Both are needed before the join.
    Release();
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
}

void CHeldDnsServer::serve()
{
    unsigned char query[512];
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ssize_t n = recvfrom(m_fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    // Shorter than a DNS header; also the way out when the destructor's shutdown ends recvfrom. No
    // reply is sent then.
    if (n < 12)
        return;
    // Set before the wait, so a test can see that the query is being held and choose when to
    // release it.
    m_queried = true;
    // The result of the wait is not looked at: the reply goes out after the deadline too.
    m_released.Wait_plain(test_deadline_ms);
    size_t end = 12;
    // Steps over the name label by label, each a length byte and that many characters. For
    // example.com: 12 + 8 + 4 = 24, the zero byte that ends the name; the 5 added below give 29,
    // the end of the question.
    while (end < static_cast<size_t>(n) && query[end] != 0)
        end += query[end] + 1;
    end += 5;  // the root label, type and class
    // The reply starts as a copy of the header and question, which keeps the query's id so the
    // resolver can match them. Whatever followed the question is cut off, hence the section counts
    // reset below.
    std::string reply(reinterpret_cast<char*>(query), end);
    reply[2] = static_cast<char>(0x81);
    reply[3] = static_cast<char>(0x80);
    reply[6] = 0, reply[7] = 1;                       // one answer
    reply[8] = reply[9] = reply[10] = reply[11] = 0;  // no other sections
    const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
    reply.append(reinterpret_cast<const char*>(record), sizeof record);
    in_addr address{};
    inet_pton(AF_INET, m_answer.c_str(), &address);
    // inet_pton has already stored the address in network byte order, so its bytes go in as they
    // are.
    reply.append(reinterpret_cast<const char*>(&address), 4);
    sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
}

bool Eventually(const std::function<bool()>& condition, DWORD ms)
{
    // The condition is tested before the clock, so it is tried at least once even with ms at 0.
    unsigned long long end = GetTickCount64() + ms;
    while (!condition())
    {
        if (GetTickCount64() > end)
            return false;
        poll(nullptr, 0, 10);
    }
    return true;
}

CChildProcess::CChildProcess(std::vector<std::string> arguments, const std::string& output)
{
    // Built before the fork: in the child of a program with threads only async-signal-safe calls
    // are allowed, which rules out allocating. The pointers lead into the by-value arguments,
    // which live until the constructor returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0)
    {
        // Appending keeps the output of earlier runs that used the same file, and lets stdout and
        // stderr share it without overwriting each other.
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        // No search of PATH: the first argument must be the path of the program. execv returns
        // only on failure.
        execv(argv[0], argv.data());
        // Leaves without running the test process's exit handlers or flushing its copied buffers;
        // Wait_exit reports such a child as failed.
        _exit(127);
    }
}

void CChildProcess::Stop()
{
    // Also covers a failed fork. It matters because kill with -1 would signal every process it may
    // reach.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    // Anything but 0 ends the wait: the child was reaped, or there is none left to wait for.
    if (!Eventually([this] { return waitpid(m_pid, nullptr, WNOHANG) != 0; }, 5000))
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

bool CChildProcess::Running()
{
    // The exit status is dropped here, so a Wait_exit after Running has seen the end returns
    // false.
    if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) != 0)
        m_pid = -1;
    return m_pid > 0;
}

bool CChildProcess::Wait_exit()
{
    int status = 0;
    if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
        return false;
    m_pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned short Free_port()
{
    static std::mutex lock;
    // The process id and a random value both go into the seed, so test programs running side by
    // side draw different sequences.
    static std::minstd_rand random(static_cast<unsigned>(getpid()) * 7919u ^
                                   static_cast<unsigned>(std::random_device{}()));
    static const std::pair<unsigned, unsigned> ephemeral = [] {
        unsigned low = 32768, high = 60999;
        if (FILE* file = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r"))
        {
            // A partial read may have changed low already, so both defaults are put back.
            if (fscanf(file, "%u %u", &low, &high) != 2)
                low = 32768, high = 60999;
            fclose(file);
        }
        return std::make_pair(low, high);
    }();
    // Ports 10000 up to the range, and above it; the whole space if the range leaves none.
    std::vector<std::pair<unsigned, unsigned>> spans;
    if (ephemeral.first > 10000)
        spans.emplace_back(10000, ephemeral.first - 1);
    if (ephemeral.second < 65535)
        spans.emplace_back(ephemeral.second + 1, 65535);
    if (spans.empty())
        spans.emplace_back(1024, 65535);
    // With a range of 32768 to 60999 the spans are 10000-32767 (22768 ports) and 61000-65535
    // (4536), 27304 in all. A pick of 23000 passes the first span, leaves 232 and gives port
    // 61232.
    unsigned total = 0;
    for (auto& span : spans)
        total += span.second - span.first + 1;
    for (;;)
    {
        unsigned pick;
        {
            // Guards the generator, which all callers in the process share.
            std::lock_guard<std::mutex> guard(lock);
            pick = random() % total;
        }
        unsigned port = 0;
        for (auto& span : spans)
        {
            unsigned size = span.second - span.first + 1;
            if (pick < size)
            {
                port = span.first + pick;
                break;
            }
            pick -= size;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        // SO_REUSEADDR is left off, so a port with connections still in TIME_WAIT counts as taken.
        // There is no limit on tries: another port is drawn until both binds succeed.
        int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool free_for_tcp = bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        bool free_for_udp = free_for_tcp && bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(udp);
        close(tcp);
        if (free_for_udp)
            return static_cast<unsigned short>(port);
    }
}

bool Receive_exactly(int fd, void* data, size_t length)
{
    // recv may deliver fewer bytes than asked, so the rest is asked for again. A length of 0 is
    // true at once, without touching the socket.
    for (size_t got = 0; got < length;)
    {
        ssize_t n = recv(fd, static_cast<char*>(data) + got, length - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool Port_open(unsigned short port)
{
    // This is a real connection: the server under test accepts it and sees it close.
    int fd = Connect_client(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool Listens_on(pid_t pid, unsigned short port)
{
    char local[2][16];
    snprintf(local[0], sizeof local[0], "0100007F:%04X", port);
    snprintf(local[1], sizeof local[1], "00000000:%04X", port);
    std::vector<std::string> sockets;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeouts, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
        // The inode ties the two tables together: a descriptor of the process that is this socket
        // is a link reading socket:[inode].
        if (state == "0A" && (address == local[0] || address == local[1]))
            sockets.push_back("socket:[" + inode + "]");
    }
    if (sockets.empty())
        return false;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    // With an error code the missing directory of an ended process gives an empty loop and false,
    // not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(fds, error))
    {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        for (const std::string& socket : sockets)
            if (target == socket)
                return true;
    }
    return false;
}

bool Start_on_free_port(const std::function<std::vector<std::string>(unsigned short)>& arguments,
                        const std::string& output, std::unique_ptr<CChildProcess>* process, unsigned short* port,
                        const std::function<bool()>& ready)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        *port = Free_port();
        *process = std::make_unique<CChildProcess>(arguments(*port), output);
        // Taken now because Running sets the child's number to -1 once it has ended.
        pid_t pid = (*process)->Pid();
        bool started = false;
        Eventually(
            [&] {
                // ready is asked only after the program itself listens, so it can connect without
                // reaching someone else's server.
                started = Listens_on(pid, *port) && (!ready || ready());
                // A child that has ended, for instance because its port was taken, stops the wait
                // early. Eventually is true in that case too, which is why started is what decides
                // below.
                return started || !(*process)->Running();
            },
            60000);
        if (started)
            return true;
        // Stops the child before the next port is tried; after the last try the caller is left
        // with a null process.
        process->reset();
    }
    return false;
}

void CServerProcess::Start(const std::function<std::vector<std::string>(unsigned short)>& arguments,
                           const std::string& output, const std::function<bool()>& ready)
{
    m_started = Start_on_free_port(arguments, output, &m_process, &m_port, ready);
}

CDnsmasq::CDnsmasq(const std::string& folder, const std::vector<std::string>& records)
{
    Start(
        [&](unsigned short port) {
            // Staying in the foreground keeps the server in the process that was forked, the one
            // Listens_on looks at and Stop signals. The empty configuration file keeps the
            // machine's own settings out.
            std::vector<std::string> arguments{
                "/usr/sbin/dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                "--no-hosts", "--port=" + std::to_string(port), "--listen-address=127.0.0.1",
                "--bind-interfaces", "--user=root", "--pid-file="};
            arguments.insert(arguments.end(), records.begin(), records.end());
            return arguments;
        },
        folder + "/dnsmasq.log");
}

bool CDnsmasq::Serve(const char* name, unsigned short type)
{
    DnsSetServer("127.0.0.1", Port());
    // Queries are repeated until one succeeds; each try has its own record list and frees it.
    return Eventually([&] {
        DNS_RECORD* records = nullptr;
        long status = DnsQuery_A(name, type, &records);
        DnsRecordListFree(records);
        return status == 0;
    });
}

CNginx::CNginx(const std::string& f, const std::string& server, const std::string& listen_options,
               const std::string& main, const std::string& events)
{
    mkdir((f + "/www").c_str(), 0755);
    Start(
        [&](unsigned short port) {
            // Runs once per port tried, so the file is written anew with the current port.
            FILE* conf = fopen((f + "/nginx.conf").c_str(), "w");
            // The caller's pieces go in as they stand, so each must be complete directives with
            // their semicolons, such as "master_process off;". The log, pid and listed temporary
            // paths are in the test's folder rather than nginx's system directories.
            fprintf(conf,
                    "daemon off; %s pid %s/nginx.pid;\n"
                    "error_log %s/error.log;\n"
                    "events { %s }\n"
                    "http { access_log off; client_body_temp_path %s/body;\n"
                    " proxy_temp_path %s/proxy; fastcgi_temp_path %s/fastcgi;\n"
                    " server { listen 127.0.0.1:%u %s; server_name localhost; root %s/www;\n%s\n } }\n",
                    main.c_str(), f.c_str(), f.c_str(), events.c_str(), f.c_str(), f.c_str(), f.c_str(), port,
                    listen_options.c_str(), f.c_str(), server.c_str());
            // Closing flushes the text; the child is started only after this function returns and
            // so reads a complete file.
            fclose(conf);
            return std::vector<std::string>{"/usr/sbin/nginx", "-p", f, "-c", f + "/nginx.conf"};
        },
        f + "/nginx.out");
}

std::string Joined(const std::vector<std::string>& events)
{
    std::string text;
    for (const std::string& e : events)
        text += (text.empty() ? "" : " ") + e;
    return text;
}

CRawClient::CRawClient(unsigned short port) : m_fd(Connect_client(port))
{
    int one = 1;
    // Sends small pieces at once instead of holding them for an acknowledgement, so a request sent
    // in parts travels in parts.
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

CRawClient::~CRawClient()
{
    close(m_fd);
}

void CRawClient::Send(const std::string& bytes)
{
    // The socket blocks: while a large send waits for buffer space, the looper of this thread does
    // not run.
    send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool CRawClient::Poll()
{
    char buffer[65536];
    ssize_t n;
    // Takes everything that has arrived without waiting, so the looper keeps running between
    // calls.
    while ((n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        received.append(buffer, static_cast<size_t>(n));
    // 0 is the server's orderly close; EAGAIN only means nothing more for now; other errors, such
    // as a reset, count as closed.
    if (n == 0 || (n < 0 && errno != EAGAIN))
        closed = true;
    return closed;
}

bool CRawClient::Wait_for(size_t length)
{
    // Also true when the connection closes before length bytes came, so the caller has to check
    // received.
    return Loop_until([&] { return Poll() || received.size() >= length; });
}

bool CRawClient::Wait_for(const std::string& text)
{
    Loop_until([&] { return Poll() || received.find(text) != std::string::npos; });
    // Searched again because the loop also stops on a close; text that arrived just before the
    // close still counts.
    return received.find(text) != std::string::npos;
}

bool CRawClient::Wait_closed(DWORD ms)
{
    return Loop_until([&] { return Poll(); }, ms);
}

std::string Run_client(std::vector<std::string> arguments, const std::string& output, DWORD ms)
{
    // CChildProcess appends to the file, so an earlier run's output would end up in the result.
    std::remove(output.c_str());
    CChildProcess client(std::move(arguments), output);
    // Running reaps the client as soon as it ends. One that overruns ms fails the test, and the
    // destructor stops it.
    EXPECT_TRUE(Loop_until([&] { return !client.Running(); }, ms)) << "client did not end";
    std::stringstream text;
    text << std::ifstream(output).rdbuf();
    return text.str();
}

long Resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return 0;
}

size_t Allocated_bytes()
{
    struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and are not part of uordblks; without hblkhd they would
    // be missed.
    return info.uordblks + info.hblkhd;
}

CDescriptorLimit::CDescriptorLimit(rlim_t count)
{
    if (getrlimit(RLIMIT_NOFILE, &m_old) != 0)
        return;
    // Enough already: Raised is true, but m_changed stays false so that the destructor leaves the
    // limit alone.
    if (m_old.rlim_cur >= count)
    {
        m_raised = true;
        return;
    }
    // Starts from the old values, so the hard limit changes only when it is below count. Without
    // the privilege for that, setrlimit fails and both flags stay false.
    rlimit raised = m_old;
    raised.rlim_cur = count;
    if (raised.rlim_max < count)
        raised.rlim_max = count;  // root may raise the hard limit too
    m_changed = m_raised = setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

CDescriptorLimit::~CDescriptorLimit()
{
    if (m_changed)
        setrlimit(RLIMIT_NOFILE, &m_old);
}

CStalledClients::CStalledClients(unsigned short port, int count, std::string bytes)
    : m_bytes(std::move(bytes)), m_fds(static_cast<size_t>(count), -1)
{
    // From here until Leave has joined it, this thread alone uses m_fds; other threads see just
    // the atomic counters.
    m_thread = std::thread([this, port] {
        for (int& fd : m_fds)
        {
            if (m_leave)
                break;
            fd = Connect_small_reader(port);
            // The entry stays -1, which run and Leave pass over.
            if (fd < 0)
                continue;
            // Set once connected: a client whose server has stopped reading must not block the
            // sends of the others.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            ++m_connected;
        }
        run();
    });
}

CStalledClients::~CStalledClients()
{
    Leave();
}

void CStalledClients::Leave()
{
    if (!m_thread.joinable())
        return;
    // The thread looks at the flag between connects and on every round of run. Descriptors are
    // closed after the join, as run may still be polling them.
    m_leave = true;
    m_thread.join();
    for (int fd : m_fds)
        if (fd >= 0)
            close(fd);
    m_fds.clear();
}

void CStalledClients::run()
{
    // Each client goes on where its last send stopped: the bytes form one stream.
    std::vector<pollfd> open;
    // Runs parallel to open: at[i] is the offset in m_bytes of the next byte for open[i], so both
    // must be changed together.
    std::vector<size_t> at;
    for (int fd : m_fds)
        if (fd >= 0)
        {
            open.push_back({fd, POLLOUT, 0});
            at.push_back(0);
        }
    while (!m_leave && !open.empty())
    {
        // The 50 ms limit bounds how long a Leave goes unnoticed when no client can send.
        if (poll(open.data(), open.size(), 50) <= 0)
            continue;
        for (size_t i = 0; i < open.size();)
        {
            bool ended = (open[i].revents & (POLLERR | POLLHUP)) != 0;
            if (!ended && (open[i].revents & POLLOUT))
            {
                ssize_t n = send(open[i].fd, m_bytes.data() + at[i], m_bytes.size() - at[i], MSG_NOSIGNAL);
                // A send never goes past the end of m_bytes, so the modulo only turns the end into
                // 0. With 10 bytes, 3 sent from offset 4 give 7, and 3 more give 0.
                if (n > 0)
                    at[i] = (at[i] + static_cast<size_t>(n)) % m_bytes.size();
                // A full send buffer is not an end: it is the stall these clients are meant to
                // reach, and poll reports when there is room again.
                ended = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            }
            if (ended)
            {
                ++m_closed;
                // The last entry fills the gap, and i stays put so that the moved client is looked
                // at in this round too. The ended descriptor remains in m_fds and is closed by
                // Leave.
                open[i] = open.back();
                open.pop_back();
                at[i] = at.back();
                at.pop_back();
                continue;
            }
            ++i;
        }
    }
}
