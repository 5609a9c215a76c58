#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "libzorvel/Net/AbstractSocket.h"
#include "libzorvel/Net/TlsConnection.h"
#include "libzorvel/Net/TlsTrustedRoots.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/TlsTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
class CTlsRecorder : public ITlsCallback
{
public:
    void Connection_result(CTlsConnection, int result) override { add("result:" + std::to_string(result)); }
    void Data_sent(CTlsConnection) override {}
    void Connection_closed(CTlsConnection) override { add("closed"); }
    void Data_received(CTlsConnection connection, const char* data, unsigned int length) override
    {
        received.append(data, length);
        largest_piece = std::max(largest_piece, length);
        terminated = terminated && data[length] == 0;
        add("data");
        if (on_data)
            on_data(connection);
    }
    int Count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
    bool Has_result() const
    {
        for (const std::string& e : events)
            if (e.rfind("result:", 0) == 0)
                return true;
        return false;
    }

    std::vector<std::string> events;
    std::string received;
    unsigned int largest_piece = 0;
    bool terminated = true;
    std::function<void(CTlsConnection)> on_data;

private:
    void add(const std::string& event) { events.push_back(event); }
};

// A test folder with the authority and its certificates; the process trusts only that
// authority meanwhile.
class TlsConnectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tlstest-XXXXXX";
        m_folder = mkdtemp(pattern);
        m_pki = std::make_unique<CTestPki>(m_folder);
        m_pki->Server("good", "localhost", -3600, 86400);
        m_pki->Server("other", "other.test", -3600, 86400);
        m_pki->Server("expired", "localhost", -7200, -3600);
        m_pki->Server("self", "localhost", -3600, 86400, true);
        m_pki->Server("cn-only", "localhost", -3600, 86400, false, true);
        std::filesystem::create_directory(m_folder + "/no-roots");
        setenv("SSL_CERT_FILE", m_pki->Path("ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", (m_folder + "/no-roots").c_str(), 1);
    }
    void TearDown() override
    {
        m_servers.clear();
        CTlsTrustedRoots::Set_reading_hook_for_tests(nullptr);
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        m_pki.reset();
        std::filesystem::remove_all(m_folder);
    }

    // `openssl s_server` echoing lines reversed with that certificate; extra arguments
    // follow. Returns its port once it accepts.
    unsigned short S_server(const std::string& certificate, std::vector<std::string> extra = {})
    {
        unsigned short port = 0;
        std::unique_ptr<CChildProcess> server;
        bool started = Start_on_free_port(
            [&](unsigned short candidate) {
                std::vector<std::string> arguments{"/usr/bin/openssl", "s_server", "-accept",
                                                   "127.0.0.1:" + std::to_string(candidate), "-cert",
                                                   m_pki->Path(certificate + ".pem"), "-key",
                                                   m_pki->Path(certificate + ".key"), "-rev", "-quiet"};
                arguments.insert(arguments.end(), extra.begin(), extra.end());
                return arguments;
            },
            m_folder + "/s_server.log", &server, &port);
        EXPECT_TRUE(started) << "s_server did not start";
        m_servers.push_back(std::move(server));
        return port;
    }

    // The first event of a connection to localhost on that port: its handshake's result.
    std::string First_event(unsigned short port)
    {
        CTlsRecorder recorder;
        CTlsConnection connection(&recorder);
        EXPECT_EQ(connection.Connect("localhost", port, true, 5000), 0);
        EXPECT_TRUE(Loop_until([&] { return recorder.Has_result(); }));
        return recorder.events.empty() ? "none" : recorder.events.front();
    }

    std::string m_folder;
    std::unique_ptr<CTestPki> m_pki;
    std::vector<std::unique_ptr<CChildProcess>> m_servers;
};
}

TEST_F(TlsConnectionTest, OnlyATrustedCertificateForTheHostConnects)
{
    struct SCase
    {
        const char* certificate;
        bool connects;
    } cases[] = {{"good", true}, {"other", false}, {"expired", false}, {"self", false}, {"cn-only", false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.certificate);
        unsigned short port = S_server(c.certificate);
        CTlsRecorder recorder;
        CTlsConnection connection(&recorder);
        ASSERT_EQ(connection.Connect("localhost", port, true, 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Has_result(); }));
        if (c.connects)
        {
            EXPECT_EQ(recorder.events.front(), "result:0");
            EXPECT_EQ(connection.Send("hello\n"), 0);
            ASSERT_TRUE(Loop_until([&] { return recorder.received == "olleh\n"; }));
            EXPECT_TRUE(recorder.terminated);
            EXPECT_TRUE(connection.Is_connected());
        }
        else
        {
            EXPECT_NE(recorder.events.front(), "result:0");
            // The library's alert leaves first, then the socket closes (without an event:
            // the disconnect came from inside the socket's own data event).
            ASSERT_TRUE(Loop_until([&] { return !connection.Is_connected(); }));
        }
    }
}

TEST_F(TlsConnectionTest, SendsTheServerNameSoASharedAddressPresentsTheRightCertificate)
{
    // The server presents the certificate for localhost only to clients that name it.
    unsigned short port = S_server("other", {"-servername", "localhost", "-cert2", m_pki->Path("good.pem"), "-key2",
                                             m_pki->Path("good.key")});
    CTlsRecorder recorder;
    CTlsConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("localhost", port, true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_result(); }));
    EXPECT_EQ(recorder.events.front(), "result:0");
}

TEST_F(TlsConnectionTest, TcpFailureComesAsTheSocketsResult)
{
    CTlsRecorder recorder;
    CTlsConnection connection(&recorder);
    unsigned short port = Free_port();
    ASSERT_EQ(connection.Connect("127.0.0.1", port, true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_result(); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"result:107"}));
    EXPECT_EQ(CTlsConnection(&recorder).Send("x"), 140);  // no handshake started
}

TEST_F(TlsConnectionTest, RealHandshakeWithNginx)
{
    std::string f = m_folder;
    CNginx nginx(f, "ssl_certificate " + f + "/good.pem; ssl_certificate_key " + f + "/good.key;", "ssl");
    ASSERT_TRUE(nginx.Started()) << "nginx did not start";
    std::ofstream(m_folder + "/www/index.html") << "hello from nginx\n";
    unsigned short port = nginx.Port();

    CTlsRecorder recorder;
    CTlsConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("localhost", port, true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_result(); }));
    ASSERT_EQ(recorder.events.front(), "result:0");
    connection.Send("GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1 && !connection.Is_connected(); }));
    EXPECT_EQ(recorder.received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << recorder.received;
    EXPECT_NE(recorder.received.find("\r\n\r\nhello from nginx\n"), std::string::npos);
    EXPECT_FALSE(connection.Is_connected());
}

TEST_F(TlsConnectionTest, AttachFreesTheOldStateAndShakesHandsAfresh)
{
    unsigned short first = S_server("good");
    unsigned short second = S_server("good");
    CTlsRecorder recorder;
    CTlsConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("localhost", first, true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));

    CNetSocket socket(static_cast<INetSocketCallback*>(nullptr));
    ASSERT_EQ(socket.Connect("localhost", second, false, 0), 0);
    connection.Attach(socket);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 2; }));
    connection.Send("abc\n");
    ASSERT_TRUE(Loop_until([&] { return recorder.received == "cba\n"; }));
    CNetSocket taken = connection.Detach();
    EXPECT_TRUE(taken.Is_connected());
    EXPECT_EQ(connection.Send("x"), 140);
}

TEST_F(TlsConnectionTest, APeerFloodingBeforeTheHandshakeIsCutOff)
{
    CPeer flood([](int fd) {
        std::string block(1 << 20, 0);
        for (int i = 0; i < 20; ++i)
            if (send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0)
                return;
    });
    CNetSocket socket(static_cast<INetSocketCallback*>(nullptr));
    ASSERT_EQ(socket.Connect("127.0.0.1", flood.Port(), false, 0), 0);
    CTlsRecorder recorder;
    CTlsConnection connection(&recorder, socket);  // the handshake never starts
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") >= 1; }));
    ASSERT_TRUE(Loop_until([&] { return !socket.Is_connected(); }));
}

namespace
{
// Counts the opens of the file of that name in a folder, also after it was replaced.
class COpenCounter
{
public:
    COpenCounter(const std::string& folder, std::string name)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name))
    {
        inotify_add_watch(m_fd, folder.c_str(), IN_OPEN);
    }
    ~COpenCounter() { close(m_fd); }
    COpenCounter(const COpenCounter&) = delete;
    COpenCounter& operator=(const COpenCounter&) = delete;

    // The opens since the last call: an open has queued its event before it returns.
    int Taken()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;)
            {
                auto* event = reinterpret_cast<inotify_event*>(at);
                count += event->len != 0 && m_name == event->name;
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    }

private:
    int m_fd;
    std::string m_name;
};
}

// Reading the system's roots costs a connection's thread tens of milliseconds (seconds
// under AddressSanitizer), which a peer closing at the start of the handshake would wait
// behind: they are read when a server first answers, once for every connection, and again
// once the bundle was replaced.
TEST_F(TlsConnectionTest, TrustedRootsAreReadOnceAServerAnswersAndAgainWhenReplaced)
{
    unsigned short good = S_server("good");
    CPeer gone([](int fd) {
        char hello[5];
        recv(fd, hello, sizeof hello, MSG_WAITALL);
        shutdown(fd, SHUT_RDWR);
    });
    COpenCounter opens(m_folder, "ca.pem");
    auto handshake = [&] { return First_event(good); };

    {
        CTlsRecorder recorder;
        CTlsConnection connection(&recorder);
        ASSERT_EQ(connection.Connect("127.0.0.1", gone.Port(), true, 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") >= 1; }));
        EXPECT_FALSE(recorder.Has_result());
    }
    EXPECT_EQ(opens.Taken(), 0);

    EXPECT_EQ(handshake(), "result:0");
    EXPECT_EQ(handshake(), "result:0");
    EXPECT_EQ(opens.Taken(), 1);

    // Another authority's bundle in its place: the server's authority is trusted no more.
    std::filesystem::create_directory(m_folder + "/other");
    CTestPki other(m_folder + "/other");
    std::filesystem::rename(other.Path("ca.pem"), m_pki->Path("ca.pem"));
    EXPECT_NE(handshake(), "result:0");
    EXPECT_EQ(opens.Taken(), 1);
}

namespace
{
std::string Read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Rewrites the file in place with that PEM text, padded in front to the old size (PEM allows
// text outside its blocks), and sets its times back, as copy and sync tools do: only its
// change time tells.
void Rewrite_keeping_size_and_times(const std::string& path, const std::string& pem)
{
    struct stat before{};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_LT(pem.size() + 1, static_cast<size_t>(before.st_size));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << std::string(static_cast<size_t>(before.st_size) - pem.size() - 1, '#') << '\n'
        << pem;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after{};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// The name OpenSSL looks an authority's certificate up by in a hashed folder.
std::string Hashed_name(const std::string& certificate_path)
{
    FILE* file = fopen(certificate_path.c_str(), "r");
    X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file)
        fclose(file);
    char name[16] = "";
    if (certificate)
        snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate));
    X509_free(certificate);
    return name;
}
}

// However the authority goes from what the roots are read from, the next handshake with its
// server fails; while nothing changes, the roots are read once.
TEST_F(TlsConnectionTest, ARootTakenOutIsTrustedNoMoreAtTheNextHandshake)
{
    unsigned short good = S_server("good");
    auto handshake = [&] { return First_event(good); };
    // The trusted copies start with a line of padding, so that the other authority (of the
    // same name, so of the same hashed name) fits in their size.
    const std::string trusted = std::string(64, '#') + "\n" + Read_file(m_pki->Path("ca.pem"));
    std::filesystem::create_directory(m_folder + "/other");
    CTestPki other(m_folder + "/other");
    const std::string untrusted = Read_file(other.Path("ca.pem"));
    const std::string hashed = Hashed_name(m_pki->Path("ca.pem"));
    ASSERT_FALSE(hashed.empty());
    std::ofstream(m_folder + "/empty.pem").flush();

    struct SCase
    {
        const char* how;
        const char* bundle;  // in the test folder
        std::string folders;  // SSL_CERT_DIR
        std::function<void()> take_out;
    } cases[] = {
        {"bundle rewritten at its size and time", "trusted.pem", m_folder + "/no-roots",
         [&] { Rewrite_keeping_size_and_times(m_folder + "/trusted.pem", untrusted); }},
        {"hashed file removed from the second of two folders", "empty.pem",
         m_folder + "/first:" + m_folder + "/second",
         [&] { std::filesystem::remove(m_folder + "/second/" + hashed); }},
        {"hashed file rewritten at its size and time", "empty.pem", m_folder + "/second",
         [&] { Rewrite_keeping_size_and_times(m_folder + "/second/" + hashed, untrusted); }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.how);
        for (const char* folder : {"first", "second"})
            std::filesystem::create_directory(m_folder + "/" + folder);
        std::ofstream(m_folder + "/trusted.pem", std::ios::binary) << trusted;
        std::ofstream(m_folder + "/second/" + hashed, std::ios::binary) << trusted;
        setenv("SSL_CERT_FILE", (m_folder + "/" + c.bundle).c_str(), 1);
        setenv("SSL_CERT_DIR", c.folders.c_str(), 1);
        COpenCounter opens(m_folder, c.bundle);

        EXPECT_EQ(handshake(), "result:0");
        EXPECT_EQ(handshake(), "result:0");
        EXPECT_EQ(opens.Taken(), 1);
        c.take_out();
        opens.Taken();  // the rewrite's own
        EXPECT_NE(handshake(), "result:0");
        EXPECT_EQ(opens.Taken(), 1);
    }
}

namespace
{
// Points the link at that file in one step, as tools that switch bundles do.
bool Point_link(const std::string& link, const std::string& target)
{
    std::error_code error;
    std::filesystem::remove(link + ".new", error);
    std::filesystem::create_symlink(target, link + ".new", error);
    if (!error)
        std::filesystem::rename(link + ".new", link, error);
    return !error;
}

// The link that the first reading of the roots finds pointed at the bundle with the root, and
// back at the one without once it is read; the readings seen, each counted before and after.
std::string flipped_link;
std::atomic<int> reading_calls{0};
std::atomic<bool> flipped{true};
void flip_around_the_first_reading()
{
    int call = ++reading_calls;
    if (call <= 2)
        flipped = Point_link(flipped_link, call == 1 ? "with.pem" : "without.pem") && flipped;
}
}

// A bundle reached through a link that pointed elsewhere while it was read, and back by the
// end, holds other roots than what the link leads to: they are read again, so that a root
// the link no longer leads to is trusted by no handshake after.
TEST_F(TlsConnectionTest, ARootOnlyReadThroughALinkFlippedMeanwhileIsNotTrusted)
{
    unsigned short good = S_server("good");
    auto handshake = [&] { return First_event(good); };
    std::filesystem::copy_file(m_pki->Path("ca.pem"), m_folder + "/with.pem");
    std::filesystem::create_directory(m_folder + "/other");
    CTestPki other(m_folder + "/other");
    std::filesystem::copy_file(other.Path("ca.pem"), m_folder + "/without.pem");
    flipped_link = m_folder + "/roots.pem";
    ASSERT_TRUE(Point_link(flipped_link, "with.pem"));
    setenv("SSL_CERT_FILE", flipped_link.c_str(), 1);
    EXPECT_EQ(handshake(), "result:0");

    ASSERT_TRUE(Point_link(flipped_link, "without.pem"));
    reading_calls = 0;
    flipped = true;
    CTlsTrustedRoots::Set_reading_hook_for_tests(flip_around_the_first_reading);
    EXPECT_NE(handshake(), "result:0");
    EXPECT_GE(reading_calls, 2) << "the roots were not read again";
    EXPECT_TRUE(flipped);
    EXPECT_EQ(std::filesystem::read_symlink(flipped_link), "without.pem");
    CTlsTrustedRoots::Set_reading_hook_for_tests(nullptr);
    EXPECT_NE(handshake(), "result:0");
}

namespace
{
// A peer that speaks a line of plain text, switches to TLS when asked and then echoes
// what it reads with a long answer, from its own TLS server.
std::function<void(int)> Starttls_peer(const std::string& certificate, const std::string& key)
{
    return [certificate, key](int fd) {
        std::string line;
        char byte;
        while (recv(fd, &byte, 1, 0) == 1 && byte != '\n')
            line += byte;
        if (line != "STARTTLS")
            return;
        send(fd, "GO\n", 3, 0);
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1)
        {
            char buffer[256];
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n > 0)
            {
                std::string answer(5000, 'z');
                answer.replace(0, static_cast<size_t>(n), buffer, static_cast<size_t>(n));
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
    };
}

class CStreamRecorder : public IAbstractSocketCallback
{
public:
    void Data_received(CAbstractSocket stream, const char* data, unsigned int length) override
    {
        pieces.push_back(std::string(data, length));
        if (on_data)
            on_data(stream);
    }
    void Connection_closed(CAbstractSocket) override { events.push_back("closed"); }
    void Connection_result(CAbstractSocket, int result) override { events.push_back("result:" + std::to_string(result)); }

    std::vector<std::string> events;
    std::vector<std::string> pieces;
    std::function<void(CAbstractSocket)> on_data;
};
}

TEST_F(TlsConnectionTest, PlainStreamSwitchesToTlsInPlace)
{
    CPeer peer(Starttls_peer(m_pki->Path("good.pem"), m_pki->Path("good.key")));
    CStreamRecorder recorder;
    CAbstractSocket stream = CAbstractSocket::Make_tcp(&recorder);
    CAbstractSocket owners_handle = stream;
    recorder.on_data = [&](CAbstractSocket) {
        if (recorder.pieces.size() == 1 && recorder.pieces[0] == "GO\n")
            stream.Switch_to_tls(&recorder);
    };
    ASSERT_EQ(stream.Connect("localhost", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 1; }));
    EXPECT_EQ(recorder.events[0], "result:0");
    stream.Send("STARTTLS\n");
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events[1], "result:0");  // the handshake
    EXPECT_TRUE(stream.Is_connected());
    EXPECT_NE(stream, owners_handle);  // the owner's handle now holds the TLS core
    owners_handle.Release();

    stream.Send("ping");
    std::string answer;
    ASSERT_TRUE(Loop_until([&] {
        answer.clear();
        for (size_t i = 1; i < recorder.pieces.size(); ++i)
            answer += recorder.pieces[i];
        return answer.size() == 5000;
    }));
    EXPECT_EQ(answer.substr(0, 5), "pingz");
    EXPECT_EQ(recorder.pieces[0], "GO\n");  // seen once, by the plain stream only
    for (size_t i = 1; i < recorder.pieces.size(); ++i)
        EXPECT_LE(recorder.pieces[i].size(), 1024u);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty() && recorder.events.back() == "closed"; }));
}

TEST_F(TlsConnectionTest, PlainStreamPassesAFailedConnectThrough)
{
    CStreamRecorder recorder;
    CAbstractSocket stream = CAbstractSocket::Make_tcp(&recorder);
    ASSERT_EQ(stream.Connect("127.0.0.1", Free_port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"result:107"}));
}
