// File transfers over 127.0.0.1: a 1 GiB download from nginx through CHttpClientFileReceiver
// against `curl -o`, and a 1 GiB CTcpFileSender -> CTcpFileReceiver transfer against a
// plain copy (sendfile into the socket, read and write out of it). Files live in
// FILE_BENCH_DIR (default: the system's temporary folder); each copy is removed after
// its iteration.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "libzorvel/Integration/FileTransfer/HttpClientFileReceiver.h"
#include "libzorvel/Integration/FileTransfer/TcpFileTransfer.h"
#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "tools/bench/ServerThread.h"

namespace
{
constexpr unsigned long long file_size = 1ull << 30;

// The benchmark's folder with the 1 GiB source (sparse: reading it costs no disk) and
// nginx serving it.
class CSetup
{
public:
    // The source must exist in www before nginx is asked for it. FILE_BENCH_DIR lets the copies be
    // written to a chosen disk.
    CSetup()
    {
        const char* base = getenv("FILE_BENCH_DIR");
        std::string pattern = (base ? std::string(base) : std::filesystem::temp_directory_path().string()) +
                              "/file-bench-XXXXXX";
        folder = mkdtemp(pattern.data());
        mkdir((folder + "/www").c_str(), 0755);
        source = folder + "/www/big";
        FILE* file = fopen(source.c_str(), "w");
        // Only sets the length: the file reads as 1 GiB of zeros without any data being written.
        if (ftruncate(fileno(file), static_cast<off_t>(file_size)) != 0)
            perror("ftruncate");
        fclose(file);
        nginx = std::make_unique<CNginx>(folder, "sendfile on; tcp_nopush on;");
        url = "http://127.0.0.1:" + std::to_string(nginx->Port()) + "/big";
    }
    // nginx is stopped before its folder disappears. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~CSetup()
    {
        nginx.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::string source;
    std::string url;
    std::unique_ptr<CNginx> nginx;
};

// Created by the first benchmark that asks, shared by the later ones and destroyed at normal
// process exit.
CSetup& Setup()
{
    static CSetup setup;
    return setup;
}

// A missing file counts as 0 bytes, so the callers' comparison with file_size fails for it as
// well.
unsigned long long Size_of(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<unsigned long long>(status.st_size) : 0;
}

// Ends the looper's run when a transfer reports its result, as receiver or as sender, and keeps
// the error code for the benchmark to check.
class CStopOnResult : public IFileReceiverCallback, public IFileSenderCallback
{
public:
    void Connection_result(CFileReceiver*, int) override {}
    void Result(CFileReceiver*, int result, unsigned long long) override
    {
        error = result;
        CLooper::Instance().Stop();
    }
    void Data_received(CFileReceiver*, const char*, unsigned int) override {}
    void Receive_timeout(CFileReceiver*) override {}
    void Connection_result(CFileSender*, int) override {}
    void Result(CFileSender* sender, int result, unsigned long long) override
    {
        error = result;
        sender->Stop();  // the end of the file is the end of the connection
        CLooper::Instance().Stop();
    }

    // Stays -1 until a result arrives, so a run that ends without one is counted as failed.
    int error = -1;
};

void BM_DownloadFramework(benchmark::State& state)
{
    CSetup& setup = Setup();
    std::string target = setup.folder + "/framework";
    for (auto _ : state)
    {
        CStopOnResult done;
        CHttpClientFileReceiver receiver(&done, false);
        receiver.Set_file_path(target.c_str());
        receiver.Download(setup.url.c_str(), 0);
        CLooper::Instance().Run(10);
        // Closed before the size is checked, so that the check sees the finished file.
        receiver.Close_file();
        if (done.error != 0 || Size_of(target) != file_size)
            state.SkipWithError("download failed");
        // Removing the 1 GiB copy is left out of the time, and the next iteration starts without a
        // target file.
        state.PauseTiming();
        std::remove(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void BM_DownloadCurl(benchmark::State& state)
{
    CSetup& setup = Setup();
    std::string target = setup.folder + "/curl";
    for (auto _ : state)
    {
        pid_t pid = fork();
        if (pid == 0)
        {
            execl("/usr/bin/curl", "curl", "-s", "-o", target.c_str(), setup.url.c_str(), nullptr);
            // Reached only if execl fails. _exit skips the exit handlers, which in this forked
            // child would otherwise destroy the shared CSetup and delete the parent's folder.
            _exit(127);
        }
        int status = 0;
        // The measured time includes starting the curl process. Any status other than 0, such as
        // the 127 above, fails the iteration.
        waitpid(pid, &status, 0);
        if (status != 0 || Size_of(target) != file_size)
            state.SkipWithError("curl failed");
        state.PauseTiming();
        std::remove(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

// The receiving side of the framework's TCP transfer: a server on a thread of its own
// whose accepted connection goes to a CTcpFileReceiver writing target.
class CReceivingServer : public INetSocketCallback, public IFileReceiverCallback
{
public:
    // The closure handed to the server thread drops the receiver. m_thread is declared last, so
    // the members its callbacks use are constructed before the thread exists.
    explicit CReceivingServer(std::string target)
        : m_target(std::move(target)), m_thread(this, [this] { m_receiver.reset(); })
    {
    }
    unsigned short Port() const { return m_thread.Port(); }
    // Called from the benchmark's thread; blocks until Result signals, for at most 600000 ms. The
    // event is then reset by hand so that the next iteration waits for its own transfer.
    int Wait()
    {
        m_done.Wait_plain(600000);
        m_done.Reset();
        return m_error;
    }

    void NewConnection(CNetSocket socket) override
    {
        // Each connection gets a new receiver, which replaces the one from the previous iteration.
        m_receiver = std::make_unique<CTcpFileReceiver>(this, false, m_target.c_str());
        m_receiver->Attach(socket);
    }
    void DataReceived(CNetSocket, const char*, unsigned int) override {}
    void ConnectionClosed(CNetSocket) override {}
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

    void Connection_result(CFileReceiver*, int) override {}
    void Result(CFileReceiver* receiver, int error, unsigned long long) override
    {
        // The order matters: the file is closed and the error stored before the event is set,
        // because Wait returns the error and the benchmark then checks the file's size.
        receiver->Close_file();
        m_error = error;
        m_done.Set();
    }
    void Data_received(CFileReceiver*, const char*, unsigned int) override {}
    void Receive_timeout(CFileReceiver*) override {}

private:
    std::string m_target;
    libzorvel::CEvent m_done{false};
    std::unique_ptr<CTcpFileReceiver> m_receiver;
    int m_error = -1;
    CServerThread m_thread;  // last: its thread stops before the receiver goes
};

void BM_TcpTransferFramework(benchmark::State& state)
{
    CSetup& setup = Setup();
    std::string target = setup.folder + "/tcp-framework";
    CReceivingServer server(target);
    for (auto _ : state)
    {
        CStopOnResult done;
        CTcpFileSender sender(&done, setup.source.c_str());
        // The cast gives the null pointer a definite type for the constructor. The socket has no
        // callback of its own and is handed to the sender after connecting.
        CNetSocket socket(static_cast<INetSocketCallback*>(nullptr));
        socket.Connect("127.0.0.1", server.Port(), false);
        sender.Attach(socket);
        sender.Start();
        CLooper::Instance().Run(10);
        // Evaluated left to right: a failed send skips the long wait for the server, and the size
        // is read only after the receiver has closed the file.
        if (done.error != 0 || server.Wait() != 0 || Size_of(target) != file_size)
            state.SkipWithError("transfer failed");
        state.PauseTiming();
        std::remove(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

// The plain way: sendfile from the file into the socket; the other side reads the socket
// and writes the file until the sender closes.
void BM_TcpTransferPlainSendfile(benchmark::State& state)
{
    CSetup& setup = Setup();
    std::string target = setup.folder + "/tcp-plain";
    for (auto _ : state)
    {
        // Runs the receiving side for the accepted connection, reading up to 1 MiB at a time until
        // recv returns 0 or an error.
        CPeer receiver([&](int fd) {
            FILE* out = fopen(target.c_str(), "w");
            std::vector<char> buffer(1 << 20);
            for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
                fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
            // The file is closed before the shutdown, so when the sender sees the connection end,
            // all the data has been written out of the stdio buffer.
            fclose(out);
            shutdown(fd, SHUT_RDWR);
        });
        int socket_fd = Connect_client(receiver.Port());
        int file = open(setup.source.c_str(), O_RDONLY);
        off_t offset = 0;
        // sendfile may send less than asked and advances offset by what it sent, so the loop
        // carries on from there. An error or an early end leaves offset short, which is checked
        // after the sockets are closed.
        while (offset < static_cast<off_t>(file_size))
            if (sendfile(socket_fd, file, &offset, file_size - offset) <= 0)
                break;
        close(file);
        // Closes the sending direction only: the receiver's recv returns 0, while this side can
        // still wait for its answer.
        shutdown(socket_fd, SHUT_WR);
        char byte;
        recv(socket_fd, &byte, 1, 0);  // the receiver has read everything when it closes
        close(socket_fd);
        if (offset != static_cast<off_t>(file_size))
            state.SkipWithError("sendfile failed");
        state.PauseTiming();
        std::remove(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}
}  // namespace

// Wall time is used because much of the work happens in nginx, curl or another thread, which the
// benchmark thread's CPU time would not show. Three iterations keep the 1 GiB transfers bounded.
BENCHMARK(BM_DownloadFramework)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadCurl)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpTransferFramework)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpTransferPlainSendfile)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
