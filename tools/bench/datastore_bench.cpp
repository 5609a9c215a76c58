// Data stores on 127.0.0.1: memcached set/get operations per second through the framework's
// client against memaslap (libmemcached-tools) on the same server, binary protocol, 1 and 4
// threads, 100 B and 10 KB values; the same through the couchbase client (vbucket map from a
// scripted REST port, memcached as data server); MySQL handshakes per second on MariaDB
// against pymysql. See README.md, "Data stores".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "libzorvel/CouchbaseClient/CouchbaseClientSync.h"
#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Protocols/Memcached/MemcachedClient.h"
#include "libzorvel/Protocols/MySql/MysqlConnection.h"
#include "libzorvel/Protocols/Memcached/MemcachedManager.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/CouchbaseTestSupport.h"
#include "libzorvel/tests/net/DataStoreTestSupport.h"
#include "libzorvel/tests/net/MemcachedTestSupport.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double run_seconds = 2.0;
constexpr unsigned key_count = 10000;  // keys each thread cycles through
constexpr size_t key_length = 32;      // memaslap's keys are given the same length

// Points at a local of main, which sets it and the two ports before the benchmarks run. The
// benchmark functions can use them only while main is in that call.
CTempFolder* g_folder = nullptr;
unsigned short g_port = 0;
unsigned short g_mariadb_port = 0;
// Operations per second of every repetition, by "tool threads size".
std::map<std::string, std::vector<double>> g_rates;

// The one place that builds the keys of g_rates, so what Measure stores is what Print_ratios looks
// up: "framework", 4 and 10240 give "framework 4 10240".
std::string Case_name(const char* tool, int threads, int size)
{
    return std::string(tool) + " " + std::to_string(threads) + " " + std::to_string(size);
}

// One operation in flight: a set, then a get of the same key (checked), the next sent from
// the previous one's result, until the deadline passes.
template <class Operator, class Client>
class CLoadOperator : public Operator
{
public:
    CLoadOperator(unsigned thread, size_t value_size) : m_thread(thread), m_value(value_size, 'v') {}

    // The deadline is first looked at when a result arrives, so even one that has already passed
    // lets one operation through. The flag is cleared before send, because send sets it again when
    // the request is refused.
    void Start(Clock::time_point deadline)
    {
        m_deadline = deadline;
        m_finished = false;
        send();
    }
    bool Finished() const { return m_finished; }
    unsigned long long Operations() const { return m_operations; }
    unsigned long long Errors() const { return m_errors; }

    void Set_result(const char*, unsigned short, int status) override { done(status == 0); }
    // A get counts as good when its status is 0 and its length equals that of the value set, 100
    // or 10240 bytes here. The bytes themselves are not compared.
    void Get_result(const char*, unsigned short, int status, const char*, unsigned int value_length,
                    unsigned int) override
    {
        done(status == 0 && value_length == m_value.size());
    }
    // The interface demands these, but send issues nothing except Set and Get, so they have
    // nothing to count.
    void Add_result(const char*, unsigned short, int) override {}
    void Replace_result(const char*, unsigned short, int) override {}
    void Delete_result(const char*, unsigned short, int) override {}
    void Increase_result(const char*, unsigned short, int, unsigned long long) override {}
    void Decrease_result(const char*, unsigned short, int, unsigned long long) override {}
    void Append_result(const char*, unsigned short, int) override {}
    void Prepend_result(const char*, unsigned short, int) override {}

private:
    // Counts the operation before sending the next one, since send picks set or get from the
    // parity of the counter. A failed operation adds to both counters and does not break the
    // chain.
    void done(bool ok)
    {
        ++m_operations;
        if (!ok)
            ++m_errors;
        // The operation in flight at the deadline is still counted, so a run overshoots by at most
        // that one operation.
        if (Clock::now() >= m_deadline)
            m_finished = true;
        else
            send();
    }
    // Even counts set and odd counts get, and halving the counter gives both the same key:
    // operations 0 and 1 use key 0, 2 and 3 use key 1, and operation 20000 wraps round to key 0.
    void send()
    {
        char key[key_length + 1];
        // Fills exactly key_length characters: 16 for the prefix, 3 for the thread, 1 dash and 12
        // for the key number. Changing the format means changing key_length too, since that is the
        // length handed to the client. The thread number keeps the threads' keys apart.
        snprintf(key, sizeof key, "datastore-bench-%03u-%012llu", m_thread, (m_operations / 2) % key_count);
        Client& client = Client::Instance();
        int result = m_operations % 2 == 0
                         ? client.Set(this, key, key_length, m_value.data(), static_cast<unsigned>(m_value.size()), 0, 0)
                         : client.Get(this, key, key_length);
        // A request refused here ends the load at once instead of waiting for a result. It adds an
        // error but no operation.
        if (result != 0)
        {
            ++m_errors;
            m_finished = true;
        }
    }

    unsigned m_thread;
    std::string m_value;
    Clock::time_point m_deadline;
    bool m_finished = true;
    unsigned long long m_operations = 0;
    unsigned long long m_errors = 0;
};

// Threads each with their own client (one connection), started together after a first
// set has connected them; wall time from the common start to the last thread's end. The
// operations per second, or -1 when any failed.
template <class Operator, class Client>
double Run_threads(int threads, size_t size)
{
    using CLoad = CLoadOperator<Operator, Client>;
    // ready and go form a start barrier: each worker reports in, then spins until the main thread
    // has taken the start time and raises go.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<unsigned long long> operations{0}, errors{0};
    // A plain variable shared without a lock. It is written before go is set and read by the
    // workers only after they have seen go, and that order makes the access well defined.
    Clock::time_point start;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            {
                // A couchbase client has its servers once it has applied the map.
                Loop_until([] { return Client::Instance().Get_server_count() > 0; }, 10000);
                CLoad load(static_cast<unsigned>(t), size);
                // The deadline is the present moment, so the chain stops after its first result.
                // This warm-up has its own counters, and its operation never reaches the total.
                load.Start(Clock::now());  // one set: connects the client
                bool connected = Loop_until([&] { return load.Finished(); }, 10000) && load.Errors() == 0;
                // Reported even when the connection failed. The main thread waits for all workers,
                // and one that stayed silent would leave it spinning forever.
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                if (connected)
                {
                    // A fresh object starts again at operation 0, so the first timed get follows a
                    // timed set of the same key.
                    CLoad timed(static_cast<unsigned>(t), size);
                    // The deadline derives from the common start, not from the moment this thread
                    // woke up, so all threads stop together. The cast is needed because a duration
                    // in double does not convert implicitly to the clock's own ticks.
                    timed.Start(start + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(run_seconds)));
                    // Allows 2000 ms for the window plus 10000 ms of grace. A load still
                    // unfinished after that adds one error below, which turns the whole run into
                    // -1.
                    Loop_until([&] { return timed.Finished(); }, static_cast<DWORD>(run_seconds * 1000) + 10000);
                    operations += timed.Operations();
                    errors += timed.Errors() + (timed.Finished() ? 0 : 1);
                }
                else
                    ++errors;
            }
            // Runs on the worker itself and after the inner block, so both loads are gone before
            // the thread's singletons are released.
            CSingletonManager::Release_thread_manager();
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    start = Clock::now();
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    // Taken after the joins, so it also covers the last operation of each thread and the release
    // of its singletons. The divisor is therefore a little more than run_seconds.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return errors.load() == 0 ? static_cast<double>(operations.load()) / seconds : -1;
}

// Runs one load per iteration and records its rate twice: in g_rates for the closing table and as
// a counter in the benchmark's own output. The iteration time also includes connecting and thread
// start, so ops_per_s is the figure to compare, not the time column.
template <class Operator, class Client>
void Measure(benchmark::State& state, const char* tool)
{
    const int threads = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    for (auto _ : state)
    {
        auto start = Clock::now();
        double rate = Run_threads<Operator, Client>(threads, size);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Leaves before anything is stored, so a failed repetition does not pull the median down.
        if (rate < 0)
        {
            state.SkipWithError("failed operations");
            return;
        }
        g_rates[Case_name(tool, threads, static_cast<int>(size))].push_back(rate);
        state.counters["ops_per_s"] = rate;
    }
}

void BM_MemcachedFramework(benchmark::State& state)
{
    // The operator interface is a template argument because CLoadOperator derives from it. The
    // same load code thus serves both clients.
    Measure<IMemcachedOperator, CMemcachedClient>(state, "framework");
}

// The same through the couchbase client: a map of 1024 vbuckets all on the same memcached,
// served by a scripted REST port; each key's vbucket looked up and sent with it.
void BM_CouchbaseRouted(benchmark::State& state)
{
    Measure<ICouchbaseOperator, CCouchbaseClient>(state, "couchbase");
}

// memaslap, binary protocol, a thread and one concurrent request per thread as above, the
// same key length and value size, half sets and half gets; its own TPS figure.
void BM_MemcachedMemaslap(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    std::string config = *g_folder / ("memaslap-" + std::to_string(size) + ".cfg");
    // For 100-byte values the file reads "key / 32 32 1 / value / 100 100 1 / cmd / 0 0.5 / 1
    // 0.5". Equal lower and upper lengths fix the size, and the last two lines give set and get
    // half of the load each.
    Write_file(config, "key\n" + std::to_string(key_length) + " " + std::to_string(key_length) +
                           " 1\nvalue\n" + std::to_string(size) + " " + std::to_string(size) +
                           " 1\ncmd\n0 0.5\n1 0.5\n");
    std::string output = *g_folder / "memaslap.out";
    for (auto _ : state)
    {
        // -c is the total concurrency, so setting it equal to -T leaves one request in flight per
        // thread, as in CLoadOperator. Standard error goes into the same file, where a failure can
        // be read afterwards.
        std::string command = "memcaslap -s 127.0.0.1:" + std::to_string(g_port) + " -B -T " +
                              std::to_string(threads) + " -c " + std::to_string(threads) + " -F " + config +
                              " -t " + std::to_string(static_cast<int>(run_seconds)) + "s > " + output + " 2>&1";
        auto start = Clock::now();
        int status = std::system(command.c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        std::ifstream file(output);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Searches from the end, so that the last figure in the output is used if several are
        // printed. The 5 added below is the length of "TPS: ", and atof stops at the first
        // character after the number.
        size_t at = text.rfind("TPS: ");
        if (status != 0 || at == std::string::npos)
        {
            state.SkipWithError("memaslap failed");
            return;
        }
        double rate = std::atof(text.c_str() + at + 5);
        g_rates[Case_name("memaslap", threads, size)].push_back(rate);
        state.counters["ops_per_s"] = rate;
    }
}

// MySQL: a login's outcome, counted.
class CLoginCounter : public IMysqlCallback
{
public:
    // Any Connection_result ends the wait as a failure, whatever its code. Success is taken from
    // Login_result alone.
    void Connection_result(CMysqlConnection, int) override { failed = done = true; }
    void Connection_closed(CMysqlConnection) override {}
    void Receive_timeout(CMysqlConnection) override {}
    void Login_result(CMysqlConnection, int result, const char*) override
    {
        failed = result != 0;
        done = true;
    }

    bool done = false;
    bool failed = false;
};

// One handshake after another against MariaDB (no TLS, native password): TCP connect, the
// greeting, the scrambled password, the server's OK; the connection is then dropped.
void BM_MysqlHandshakeFramework(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto start = Clock::now();
        unsigned count = 0;
        double seconds = 0;
        // The clock is read after each handshake, so the last one may end past two seconds, but
        // its time is in the divisor too. The loop ends only once seconds has reached run_seconds,
        // which keeps the division below away from zero.
        for (; seconds < run_seconds; seconds = std::chrono::duration<double>(Clock::now() - start).count(), ++count)
        {
            CLoginCounter login;
            // Declared after login, so it is destroyed first and the callback object outlives the
            // connection that points to it.
            CMysqlConnection connection(&login);
            // The checks run in this order: a refused Connect skips the wait, and login.failed is
            // read only once done is set.
            if (connection.Connect("127.0.0.1", "withpw", "se;cret", "", g_mariadb_port, 5000) != 0 ||
                !Loop_until([&] { return login.done; }, 10000) || login.failed)
            {
                state.SkipWithError("login failed");
                return;
            }
            connection.Disconnect(true);
        }
        state.SetIterationTime(seconds);
        g_rates["mysql framework"].push_back(count / seconds);
        state.counters["handshakes_per_s"] = count / seconds;
    }
}

// pymysql (Debian's python3-pymysql, /usr/bin/python3) doing the same for 2 s, timed by the
// script; no query after the login (autocommit left as the server has it).
void BM_MysqlHandshakePymysql(benchmark::State& state)
{
    std::string script = *g_folder / "handshakes.py";
    // The script prints its own rate, measured after the import, so Python's start-up does not
    // count against pymysql. The iteration time taken around std::system does include it.
    Write_file(script, "import pymysql, sys, time\n"
                       "port, seconds = int(sys.argv[1]), float(sys.argv[2])\n"
                       "count, start = 0, time.perf_counter()\n"
                       "while time.perf_counter() - start < seconds:\n"
                       "    c = pymysql.connect(host='127.0.0.1', port=port, user='withpw', password='se;cret',\n"
                       "                        autocommit=None)\n"
                       "    c.close()\n"
                       "    count += 1\n"
                       "print(count / (time.perf_counter() - start))\n");
    std::string output = *g_folder / "handshakes.out";
    for (auto _ : state)
    {
        // std::to_string turns 2.0 into "2.000000", which the script reads back with float().
        std::string command = "/usr/bin/python3 " + script + " " + std::to_string(g_mariadb_port) + " " +
                              std::to_string(run_seconds) + " > " + output + " 2>&1";
        auto start = Clock::now();
        int status = std::system(command.c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        std::ifstream file(output);
        double rate = 0;
        // The output must begin with a number. Since standard error shares the file, a traceback
        // or warning ahead of the rate makes the extraction fail and the run is reported as
        // failed.
        if (status != 0 || !(file >> rate))
        {
            state.SkipWithError("pymysql failed");
            return;
        }
        g_rates["mysql pymysql"].push_back(rate);
        state.counters["handshakes_per_s"] = rate;
    }
}

// Takes a copy, so sorting leaves the recorded order alone. An even count averages the middle two:
// 9, 1, 5, 3 sorts to 1, 3, 5, 9 and gives 4. An empty list gives 0, which the callers' ratio
// checks rely on.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Looking up a case that was filtered out or failed adds an empty list to g_rates, so it prints as
// 0 with a ratio of 0.00 instead of stopping the table.
void Print_ratios()
{
    printf("\nmemcached set/get, medians of the repetitions (operations per second)\n");
    printf("%-8s %-8s %12s %12s %8s\n", "threads", "value", "framework", "memaslap", "ratio");
    // These threads and sizes must match the ArgsProduct lists at the registrations, or a measured
    // case is missing from the table.
    for (int threads : {1, 4})
        for (int size : {100, 10240})
        {
            double framework = Median(g_rates[Case_name("framework", threads, size)]);
            double memaslap = Median(g_rates[Case_name("memaslap", threads, size)]);
            printf("%-8d %-8d %12.0f %12.0f %8.2f\n", threads, size, framework, memaslap,
                   memaslap > 0 ? framework / memaslap : 0.0);
        }
    printf("\ncouchbase-routed against the memcached client direct, 100 B (operations per second)\n");
    printf("%-8s %12s %12s %8s\n", "threads", "couchbase", "direct", "ratio");
    for (int threads : {1, 4})
    {
        double routed = Median(g_rates[Case_name("couchbase", threads, 100)]);
        double direct = Median(g_rates[Case_name("framework", threads, 100)]);
        printf("%-8d %12.0f %12.0f %8.2f\n", threads, routed, direct, direct > 0 ? routed / direct : 0.0);
    }
    double framework = Median(g_rates["mysql framework"]), pymysql = Median(g_rates["mysql pymysql"]);
    printf("\nMySQL handshakes per second: framework %.0f, pymysql %.0f, ratio %.2f\n", framework, pymysql,
           pymysql > 0 ? framework / pymysql : 0.0);
}
}

// One iteration is already a full timed run, so the library must not choose a count of its own.
// More samples for the medians come from repetitions of the benchmark.
BENCHMARK(BM_MemcachedFramework)
    ->ArgsProduct({{1, 4}, {100, 10240}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Registered for 100 bytes only, which is why the couchbase table has no value column.
BENCHMARK(BM_CouchbaseRouted)
    ->ArgsProduct({{1, 4}, {100}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MysqlHandshakeFramework)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MysqlHandshakePymysql)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcachedMemaslap)
    ->ArgsProduct({{1, 4}, {100, 10240}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Declared first so that it is destroyed last, after the servers that write into it.
    CTempFolder folder;
    std::unique_ptr<CChildProcess> memcached;
    unsigned short port = 0;
    // Four worker threads, so that four clients are not queued on one.
    bool started = Start_on_free_port(
        [](unsigned short port) {
            // -U 0 turns UDP off, and -B binary restricts the server to the protocol that both
            // sides of the comparison use.
            return std::vector<std::string>{"/usr/bin/memcached", "-u", "root", "-l", "127.0.0.1", "-p",
                                            std::to_string(port), "-U", "0", "-B", "binary", "-m", "256",
                                            "-t", "4"};
        },
        folder / "memcached.out", &memcached, &port);
    if (!started)
    {
        fprintf(stderr, "memcached did not start (see %s)\n", folder.Path().c_str());
        return 1;
    }
    CMemcachedManager::Instance().Add_server("127.0.0.1", port);
    CRestPeer rest;
    // One data server and 1024 vbuckets, with the lambda giving index 0, the only entry in the
    // port list, for each of them.
    rest.Publish(Map_document({port}, 1024, [](size_t) { return 0; }));
    // The REST port has to be set and the map published before Init, which needs both to learn its
    // servers.
    CCouchbaseManager::Instance().Set_rest_port(rest.Port());
    std::list<std::string> hosts{"127.0.0.1"};
    if (CCouchbaseClientSync::Instance().Init(hosts, "bench", false) != 0)
    {
        fprintf(stderr, "the couchbase client did not get the map\n");
        return 1;
    }
    std::string mariadb_folder = folder / "mariadb";
    mkdir(mariadb_folder.c_str(), 0755);
    CMariadb mariadb(mariadb_folder);
    if (!mariadb.Started())
    {
        fprintf(stderr, "mariadb did not start (see %s)\n", mariadb_folder.c_str());
        return 1;
    }
    // Filled in only after every server is up, and before the benchmarks that read them.
    g_folder = &folder;
    g_port = port;
    g_mariadb_port = mariadb.Port();
    benchmark::RunSpecifiedBenchmarks();
    Print_ratios();
    // Done while the servers and the folder still exist, as these locals are destroyed only when
    // main returns.
    CSocketThreadDispatcher::Instance().Release();
    benchmark::Shutdown();
    return 0;
}
