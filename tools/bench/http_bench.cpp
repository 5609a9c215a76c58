// The HTTP server answering a small GET under wrk, against nginx with as many worker
// processes as the server has socket threads: nginx answering the same bytes from memory, as
// the server does (the like-for-like comparison), and nginx serving them from a file; and the
// HTTP client downloading a large file from nginx, against curl. The sides take turns within
// each round, the order changing every round; every figure is printed, then the medians and
// their ratios (the framework's figure over the other's: above 1 means the framework did
// better).
//
// Churn (--only=churn, not part of the default run): the framework's server under
// connections that each open, ask once and close, without pause, with the process's memory
// trim and without it, the two taking turns in the same way; the request latency's median
// and 99.9th percentile of each.
//
// Stalled (--only=stalled, not part of the default run): clients that never read their
// answers, closed by the server's send time-out.
//
// http_bench [--only=get|download|churn|stalled] [--rounds=6] [--threads=2] [--connections=64]
//            [--seconds=5] [--mib=1024]
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Protocols/Http/HttpClientConnection.h"
#include "libzorvel/Protocols/Http/HttpServer.h"
#include "libzorvel/tests/net/HttpServerTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "platform/base/IoCompletionPort.h"
#include "tools/bench/ServerThread.h"

namespace
{
struct SOptions
{
    std::string only;
    int rounds = 6;
    int threads = 2;
    int connections = 64;
    int seconds = 5;
    long long mib = 1024;
};

// The body of the small GET: 128 bytes of text.
const std::string small_body = std::string(127, 'x') + "\n";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string run_and_read(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// The Date header's text for now, made once a second on each thread, as nginx makes its own.
const char* http_date()
{
    thread_local time_t made = 0;
    thread_local char text[40] = "";
    const time_t now = time(nullptr);
    if (now != made)
    {
        tm parts{};
        gmtime_r(&now, &parts);
        strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        made = now;
    }
    return text;
}

// The framework's server: the listener on a looper thread of its own, the connections on
// the socket threads, each request answered with the small body and the header lines nginx
// answers with (Server, Date, Content-Type, Content-Length, Connection), so that both send
// the same bytes. The thread's TCP server hands its sockets to an HTTP server, as the HTTP
// server's own listener would.
class CSmallGetServer : public IHttpServerCallback
{
public:
    explicit CSmallGetServer(int threads) : m_http(this), m_thread(&m_http, [] {})
    {
        // Connections go to the socket threads as they are accepted: none is before wrk runs.
        CSocketThreadDispatcher::Instance().Increase_thread_count(static_cast<unsigned short>(threads));
    }
    unsigned short Port() const { return m_thread.Port(); }
    // The Server header's text; set before any request comes.
    void Set_server_name(const std::string& name) { m_server_name = name; }

    void New_connection(CHttpServerConnection connection) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connections.insert(connection);
    }
    void Connection_closed(CHttpServerConnection connection) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connections.erase(connection);
    }
    void Request(CHttpServerConnection, EHttpRequestMethod, const char*) override {}
    void Request_body(CHttpServerConnection, const char*, unsigned int) override {}
    void Request_over(CHttpServerConnection connection) override
    {
        CHttpResponse response(200);
        response.Set_header("Server", m_server_name.c_str());
        response.Set_header("Date", http_date());
        response.Set_content_type("text/plain");
        response.Set_content_length(small_body.size());
        connection.Send_response(response);
        connection.Send_body(small_body.data(), static_cast<unsigned int>(small_body.size()));
    }
    void Data_sent(CHttpServerConnection) override {}

private:
    std::string m_server_name;
    std::mutex m_lock;
    std::set<CHttpServerConnection> m_connections;
    CHttpServer m_http;
    CServerThread m_thread;  // last: its thread stops before the connections go
};

struct SWrkResult
{
    double rate = 0;      // requests per second
    double requests = 0;  // requests answered
};

// What wrk measured, or nothing with its output on stderr when any request failed or none
// was made.
SWrkResult wrk(const SOptions& options, unsigned short port)
{
    const std::string output =
        run_and_read("wrk -t" + std::to_string(options.threads) + " -c" + std::to_string(options.connections) + " -d" +
                     std::to_string(options.seconds) + "s http://127.0.0.1:" + std::to_string(port) + "/small.txt 2>&1");
    const size_t at = output.find("Requests/sec:");
    const size_t count = output.find(" requests in ");
    if (at == std::string::npos || count == std::string::npos || output.find("Non-2xx") != std::string::npos ||
        output.find("Socket errors") != std::string::npos)
    {
        fprintf(stderr, "%s", output.c_str());
        return {};
    }
    const size_t line = output.rfind('\n', count);
    return {std::atof(output.c_str() + at + strlen("Requests/sec:")),
            std::atof(output.c_str() + (line == std::string::npos ? 0 : line + 1))};
}

// CPU seconds (user and system) a process has used, and its parent's number.
double cpu_seconds(const std::string& pid, long* parent = nullptr)
{
    FILE* file = fopen(("/proc/" + pid + "/stat").c_str(), "r");
    if (!file)
        return 0;
    char text[1024] = {};
    const size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    // Fields after the command's closing parenthesis: state, ppid, ... utime is the 14th field.
    const char* rest = strrchr(text, ')');
    if (!rest || n == 0)
        return 0;
    char state = 0;
    long ppid = 0;
    unsigned long fields[11] = {};
    unsigned long long utime = 0, stime = 0;
    if (sscanf(rest + 2, "%c %ld %lu %lu %lu %lu %lu %lu %lu %lu %lu %llu %llu", &state, &ppid, &fields[0], &fields[1],
               &fields[2], &fields[3], &fields[4], &fields[5], &fields[6], &fields[7], &fields[8], &utime, &stime) != 13)
        return 0;
    if (parent)
        *parent = ppid;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU seconds of nginx: its master (named in the pid file) and the master's workers.
double nginx_cpu_seconds(const std::string& folder)
{
    long master = 0;
    if (FILE* file = fopen((folder + "/nginx.pid").c_str(), "r"))
    {
        if (fscanf(file, "%ld", &master) != 1)
            master = 0;
        fclose(file);
    }
    if (master <= 0)
        return 0;
    double total = cpu_seconds(std::to_string(master));
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        long parent = 0;
        const double seconds = cpu_seconds(name, &parent);
        if (parent == master)
            total += seconds;
    }
    return total;
}

// An answer to a GET as wrk sends it, read whole (its header and Content-Length bytes), on
// the connected socket; empty when the connection failed or ended first.
std::string raw_get(int fd, unsigned short port)
{
    const std::string request = "GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return "";
    std::string answer;
    for (size_t end = std::string::npos, length = 0;;)
    {
        if (end == std::string::npos && (end = answer.find("\r\n\r\n")) != std::string::npos)
        {
            std::string head = answer.substr(0, end);
            std::transform(head.begin(), head.end(), head.begin(), ::tolower);
            const size_t at = head.find("\r\ncontent-length:");
            length = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 17, nullptr, 10);
            end += 4;
        }
        if (end != std::string::npos && answer.size() >= end + length)
            return answer;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return "";
        answer.append(buffer, static_cast<size_t>(n));
    }
}

struct SAnswer
{
    std::string bytes;                        // the first answer, whole
    std::string status, body;                 // its status line and body
    std::vector<std::string> names, lines;    // its header names in lower case, sorted; its header lines
    std::string server;                       // its Server text
    bool kept_alive = false;                  // a second request on the connection was answered too
};

// Two GETs on one connection, as wrk makes them: the first answer taken apart.
SAnswer answer_of(unsigned short port)
{
    SAnswer answer;
    const int fd = Connect_client(port);
    if (fd < 0)
        return answer;
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    answer.bytes = raw_get(fd, port);
    answer.kept_alive = !answer.bytes.empty() && !raw_get(fd, port).empty();
    close(fd);
    const size_t end = answer.bytes.find("\r\n\r\n");
    if (end == std::string::npos)
        return answer;
    answer.body = answer.bytes.substr(end + 4);
    size_t at = answer.bytes.find("\r\n");
    answer.status = answer.bytes.substr(0, at);
    while (at < end)
    {
        const size_t next = answer.bytes.find("\r\n", at + 2);
        const std::string line = answer.bytes.substr(at + 2, next - at - 2);
        std::string name = line.substr(0, line.find(':'));
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name == "server")
            answer.server = line.substr(std::min(line.size(), line.find(':') + 2));
        answer.names.push_back(name);
        answer.lines.push_back(line);
        at = next;
    }
    std::sort(answer.names.begin(), answer.names.end());
    return answer;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : " | ") + line;
    return text;
}

// A server under wrk: its port, the CPU seconds it has used so far, and its rounds' figures.
struct SSide
{
    const char* name;
    unsigned short port;
    std::function<double()> cpu;
    std::vector<double> rates, cpu_per_request;
};

void bench_get(const SOptions& options, const std::string& folder)
{
    CSmallGetServer framework(options.threads);
    // nginx's 512 connections a worker by default would refuse some of a thousand.
    auto start_nginx = [&](const std::string& f, const std::string& location) {
        std::filesystem::create_directories(f + "/www");
        return std::make_unique<CNginx>(f, "keepalive_requests 100000000;\n" + location, "",
                                        "master_process on; worker_processes " + std::to_string(options.threads) + ";",
                                        "worker_connections " + std::to_string(options.connections + 64) + ";");
    };
    // The same bytes from memory, as the framework's server answers them: nginx's return
    // takes the body in the configuration, with the default type text/plain.
    std::string quoted_body;
    for (char c : small_body)
        quoted_body += c == '\n' ? std::string("\\n") : std::string(1, c);
    const std::string memory_folder = folder + "/memory", file_folder = folder + "/file";
    const auto memory = start_nginx(memory_folder, "location = /small.txt { default_type text/plain; return 200 '" +
                                                       quoted_body + "'; }");
    // The same bytes from a file, as nginx serves static files by default (no open_file_cache).
    const auto file = start_nginx(file_folder, "");
    if (FILE* out = fopen((file_folder + "/www/small.txt").c_str(), "w"))
    {
        fwrite(small_body.data(), 1, small_body.size(), out);
        fclose(out);
    }
    if (!memory->Started() || !file->Started())
    {
        fprintf(stderr, "http_bench: nginx did not start\n");
        return;
    }
    printf("Small GET (%zu bytes), %d threads each, wrk -t%d -c%d -d%ds\n", small_body.size(), options.threads,
           options.threads, options.connections, options.seconds);

    // Like with like: the framework's answer and nginx's from memory carry the same header
    // lines (names in another case and order, the Date's time aside) and the same body, and
    // both keep the connection alive; nginx's from a file the same body, kept alive.
    const SAnswer nginx_memory = answer_of(memory->Port());
    framework.Set_server_name(nginx_memory.server);
    const SAnswer ours = answer_of(framework.Port()), nginx_file = answer_of(file->Port());
    bool alike = true;
    for (const auto& [name, answer] : {std::pair<const char*, const SAnswer*>{"framework", &ours},
                                       {"nginx from memory", &nginx_memory},
                                       {"nginx from a file", &nginx_file}})
    {
        printf("  answer, %s (%zu bytes%s): %s | %s\n", name, answer->bytes.size(),
               answer->kept_alive ? ", kept alive" : ", NOT KEPT ALIVE", answer->status.c_str(),
               joined(answer->lines).c_str());
        alike = alike && answer->status == "HTTP/1.1 200 OK" && answer->body == small_body && answer->kept_alive;
    }
    alike = alike && ours.names == nginx_memory.names && ours.bytes.size() == nginx_memory.bytes.size();
    if (!alike)
    {
        fflush(stdout);
        fprintf(stderr, "http_bench: the answers are not alike (above): no figures\n");
        return;
    }
    printf("  the framework's answer and nginx's from memory: the same header lines, the same %zu bytes\n",
           ours.bytes.size());

    // The server's CPU time per request, besides the rate: on a loaded machine the rate
    // follows the CPU the server gets, the CPU time per request much less.
    std::vector<SSide> sides = {{"framework", framework.Port(), [] { return cpu_seconds("self"); }, {}, {}},
                                {"nginx-mem", memory->Port(), [&] { return nginx_cpu_seconds(memory_folder); }, {}, {}},
                                {"nginx-file", file->Port(), [&] { return nginx_cpu_seconds(file_folder); }, {}, {}}};
    // Round r takes the sides in the r-th of their six orders (turned on by one each round,
    // backwards every other round): in six rounds each side goes first, second and last twice
    // and before each other side three times.
    const size_t count = sides.size();
    for (int round = 0; round < options.rounds; ++round)
    {
        const size_t start = static_cast<size_t>(round) % count;
        for (size_t turn = 0; turn < count; ++turn)
        {
            SSide& side = sides[round % 2 ? (start + count - turn) % count : (start + turn) % count];
            const double before = side.cpu();
            const SWrkResult result = wrk(options, side.port);
            const double per_request = result.requests > 0 ? (side.cpu() - before) / result.requests * 1e6 : 0;
            side.rates.push_back(result.rate);
            side.cpu_per_request.push_back(per_request);
            printf("  round %d %-10s %10.0f requests/s %7.1f us CPU/request\n", round + 1, side.name, result.rate,
                   per_request);
        }
    }
    const SSide& us = sides[0];
    printf("  median: framework %.0f, nginx from memory %.0f, nginx from a file %.0f requests/s; CPU/request %.1f, "
           "%.1f and %.1f us\n",
           median(us.rates), median(sides[1].rates), median(sides[2].rates), median(us.cpu_per_request),
           median(sides[1].cpu_per_request), median(sides[2].cpu_per_request));
    for (size_t i = 1; i < sides.size(); ++i)
        printf("  framework / nginx %s: ratio %.2f, CPU/request ratio %.2f%s\n",
               i == 1 ? "from memory" : "from a file", median(us.rates) / median(sides[i].rates),
               median(sides[i].cpu_per_request) / median(us.cpu_per_request),
               i == 1 ? " (like for like: the headline)" : "");
}

// Downloads the URL with the framework's client on this thread, discarding the body; the
// seconds it took, or 0 when it did not get the whole file.
class CDownload : public IHttpClientCallback
{
public:
    double Run(const std::string& url, unsigned long long size)
    {
        m_received = 0;
        m_over = false;
        m_failed = false;
        const auto start = std::chrono::steady_clock::now();
        CHttpClientConnection client(this);
        if (client.Get(CHttpRequest(url.c_str()), 10000) != 0)
            return 0;
        Loop_until([this] { return m_over || m_failed; }, 600000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        client.Disconnect();
        return m_over && m_received == size ? seconds : 0;
    }

    void Connection_result(CHttpClientConnection, int result) override { m_failed |= result != 0; }
    void Connection_closed(CHttpClientConnection) override { m_failed |= !m_over; }
    void Response(CHttpClientConnection, unsigned short status) override { m_failed |= status != 200; }
    void Response_body(CHttpClientConnection, const char*, unsigned int length) override { m_received += length; }
    void Response_over(CHttpClientConnection) override { m_over = true; }
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char*) override {}
    void Receive_timeout(CHttpClientConnection) override { m_failed = true; }

private:
    unsigned long long m_received = 0;
    bool m_over = false;
    bool m_failed = false;
};

// curl writing to /dev/null: the wall time of the whole run, or 0 when it failed.
double curl(const std::string& url, unsigned long long size)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string output = run_and_read("curl -sS -o /dev/null -w '%{http_code} %{size_download}' " + url);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return output == "200 " + std::to_string(size) ? seconds : 0;
}

void bench_download(const SOptions& options, const std::string& folder)
{
    const unsigned long long size = static_cast<unsigned long long>(options.mib) << 20;
    // A sparse file: nginx reads zeros without touching the disk.
    const std::string path = folder + "/www/big.bin";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool made = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (fd >= 0)
        close(fd);
    if (!made)
    {
        fprintf(stderr, "http_bench: could not make %s\n", path.c_str());
        return;
    }
    CNginx nginx(folder, "sendfile on;");
    if (!nginx.Started())
    {
        fprintf(stderr, "http_bench: nginx did not start\n");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/big.bin";
    printf("Download of %lld MiB from nginx (sendfile on)\n", options.mib);
    // The first read of the file fills the page cache (1 GiB of zeroed pages), which would
    // land on whichever client goes first: one untimed download does it.
    if (curl(url, size) == 0)
    {
        fprintf(stderr, "http_bench: curl could not download %s\n", url.c_str());
        return;
    }
    CDownload download;
    std::vector<double> ours, theirs;
    for (int round = 0; round < options.rounds; ++round)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool framework_turn = (turn == 0) == (round % 2 == 0);
            const double seconds = framework_turn ? download.Run(url, size) : curl(url, size);
            (framework_turn ? ours : theirs).push_back(seconds);
            printf("  round %d %-9s %8.3f s  %8.0f MiB/s\n", round + 1, framework_turn ? "framework" : "curl", seconds,
                   seconds > 0 ? static_cast<double>(options.mib) / seconds : 0.0);
        }
    }
    const double a = median(ours), b = median(theirs);
    printf("  median: framework %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s), ratio %.2f\n", a,
           a > 0 ? static_cast<double>(options.mib) / a : 0.0, b, b > 0 ? static_cast<double>(options.mib) / b : 0.0,
           a > 0 ? b / a : 0.0);
}

// The trim's switch: this program's malloc_trim stands in front of the C library's, for
// every caller in the process, and does nothing while the trim is off. It counts what it
// was asked either way.
std::atomic<bool> trim_on{true};
std::atomic<int> trims_asked{0};

struct SChurnResult
{
    double rate = 0;   // requests per second
    double median = 0;  // request latency, microseconds
    double tail = 0;    // its 99.9th percentile
};

// wrk asking with "Connection: close": the server closes each connection after its answer
// and wrk connects again at once. wrk times a request from its write to the answer's end.
// Nothing, with wrk's output on stderr, when a request failed or none was made.
SChurnResult wrk_churn(const SOptions& options, unsigned short port, const std::string& script)
{
    const std::string output = run_and_read("wrk -t" + std::to_string(options.threads) + " -c" +
                                            std::to_string(options.connections) + " -d" +
                                            std::to_string(options.seconds) + "s -s " + script +
                                            " http://127.0.0.1:" + std::to_string(port) + "/small.txt 2>&1");
    SChurnResult result;
    const size_t at = output.find("latency-us ");
    if (at == std::string::npos || output.find("Non-2xx") != std::string::npos ||
        output.find("Socket errors") != std::string::npos ||
        sscanf(output.c_str() + at, "latency-us %lf %lf", &result.median, &result.tail) != 2)
    {
        fprintf(stderr, "%s", output.c_str());
        return {};
    }
    const size_t rate = output.find("Requests/sec:");
    if (rate != std::string::npos)
        result.rate = std::atof(output.c_str() + rate + strlen("Requests/sec:"));
    return result;
}

void bench_churn(const SOptions& options, const std::string& folder)
{
    CSmallGetServer framework(options.threads);
    const std::string script = folder + "/churn.lua";
    if (FILE* file = fopen(script.c_str(), "w"))
    {
        fputs("wrk.headers[\"Connection\"] = \"close\"\n"
              "done = function(summary, latency, requests)\n"
              "  io.write(string.format(\"latency-us %d %d\\n\", latency:percentile(50), latency:percentile(99.9)))\n"
              "end\n",
              file);
        fclose(file);
    }
    printf("Churn: %d connections that each open, ask once and close, %d socket threads, wrk -t%d -c%d -d%ds "
           "(Connection: close)\n",
           options.connections, options.threads, options.threads, options.connections, options.seconds);
    std::vector<double> on_median, on_tail, off_median, off_tail;
    for (int round = 0; round < options.rounds; ++round)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool on = (turn == 0) == (round % 2 == 0);
            trim_on = on;
            const int asked = trims_asked;
            const SChurnResult result = wrk_churn(options, framework.Port(), script);
            (on ? on_median : off_median).push_back(result.median);
            (on ? on_tail : off_tail).push_back(result.tail);
            printf("  round %d trim %-3s %9.0f requests/s  latency median %6.0f us  99.9th %7.0f us  trims asked %d\n",
                   round + 1, on ? "on" : "off", result.rate, result.median, result.tail, trims_asked - asked);
        }
    }
    trim_on = true;
    printf("  median of the rounds: trim on %.0f / %.0f us, trim off %.0f / %.0f us (median / 99.9th); "
           "ratio off/on %.2f / %.2f\n",
           median(on_median), median(on_tail), median(off_median), median(off_tail),
           median(off_median) / median(on_median), median(off_tail) / median(on_tail));
}

// Clients that pipeline requests and never read an answer, on one thread of the bench's
// own, against a server on the bench thread whose send time-out closes them: how long the
// server takes to accept them, to stop answering them once all are in, and to close them
// all, and the longest time from a connection's last answer to its close (the time-out,
// 1 s, and what closing it took).
void bench_stalled(const SOptions& options)
{
    constexpr long long send_ms = 1000;
    const int count = options.connections;
    CDescriptorLimit limit(static_cast<rlim_t>(2 * count + 256));
    if (!limit.Raised())
    {
        fprintf(stderr, "http_bench: the descriptor limit cannot be raised to %d\n", 2 * count + 256);
        return;
    }
    std::string requests;
    while (requests.size() < 16384)
        requests += "GET /p HTTP/1.1\r\nHost: h\r\n\r\n";
    printf("%d clients that never read, send time-out %lld ms, %s backend\n", count, send_ms,
           GetIoCompletionBackend());
    std::vector<double> accepted, stalled, closed, slowest;
    for (int round = 0; round < options.rounds; ++round)
    {
        CLeanServer answers;
        CHttpServer server(&answers);
        server.Set_send_timeout(send_ms);
        const unsigned short port = Listen_on_loopback(server);
        const unsigned long long start = GetTickCount64();
        CStalledClients clients(port, count, requests);
        if (!Loop_until([&] { return answers.connections == count; }, 600000))
        {
            fprintf(stderr, "http_bench: %d of %d clients accepted\n", answers.connections, count);
            return;
        }
        const unsigned long long all_in = GetTickCount64();
        if (!Loop_until([&] { return answers.closed == count; }, 600000))
        {
            fprintf(stderr, "http_bench: %d of %d clients closed\n", answers.closed, count);
            return;
        }
        const unsigned long long all_closed = GetTickCount64();
        clients.Leave();
        accepted.push_back(static_cast<double>(all_in - start) / 1000);
        stalled.push_back(static_cast<double>(std::max(answers.last_answer, all_in) - all_in) / 1000);
        closed.push_back(static_cast<double>(all_closed - all_in) / 1000);
        slowest.push_back(static_cast<double>(answers.slowest_close_ms) / 1000);
        printf("  round %d  accepted in %6.2f s, last answered %6.2f s and all closed %6.2f s after the last came, "
               "closed at most %5.2f s after its last answer\n",
               round + 1, accepted.back(), stalled.back(), closed.back(), slowest.back());
    }
    printf("  median: accepted in %.2f s, last answered %.2f s and all closed %.2f s after the last came, closed at "
           "most %.2f s after its last answer\n",
           median(accepted), median(stalled), median(closed), median(slowest));
}

bool option(const char* argument, const char* name, std::string& value)
{
    const size_t length = strlen(name);
    if (strncmp(argument, name, length) != 0 || argument[length] != '=')
        return false;
    value = argument + length + 1;
    return true;
}
}  // namespace

extern "C" int malloc_trim(size_t pad) noexcept
{
    ++trims_asked;
    if (!trim_on)
        return 0;
    static auto real = reinterpret_cast<int (*)(size_t)>(dlsym(RTLD_NEXT, "malloc_trim"));
    return real ? real(pad) : 0;
}

int main(int argc, char** argv)
{
    SOptions options;
    for (int i = 1; i < argc; ++i)
    {
        std::string value;
        if (option(argv[i], "--only", value))
            options.only = value;
        else if (option(argv[i], "--rounds", value))
            options.rounds = std::max(1, atoi(value.c_str()));
        else if (option(argv[i], "--threads", value))
            options.threads = std::max(1, atoi(value.c_str()));
        else if (option(argv[i], "--connections", value))
            options.connections = std::max(1, atoi(value.c_str()));
        else if (option(argv[i], "--seconds", value))
            options.seconds = std::max(1, atoi(value.c_str()));
        else if (option(argv[i], "--mib", value))
            options.mib = std::max(1LL, atoll(value.c_str()));
        else
        {
            fprintf(stderr,
                    "usage: http_bench [--only=get|download|churn|stalled] [--rounds=6] [--threads=2] [--connections=64] "
                    "[--seconds=5] [--mib=1024]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/httpbench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    // nginx's worker processes run as an unprivileged user: the files must be readable to it.
    chmod(folder.c_str(), 0755);
    std::filesystem::create_directory(folder + "/www");
    if (options.only.empty() || options.only == "get")
        bench_get(options, folder);
    if (options.only.empty() || options.only == "download")
        bench_download(options, folder);
    if (options.only == "churn")
        bench_churn(options, folder);
    if (options.only == "stalled")
        bench_stalled(options);
    std::filesystem::remove_all(folder);
    return 0;
}
