/*
 * Checks the MySQL login handshake from the connect to its single reported outcome, against a real
 * server for true account results and against scripted peers for exact bytes and broken input. The
 * test's thread runs the loop that drives the connection and fills a recorder, while a peer's
 * handler blocks on its own end of the socket. What a handler stores may be read only after the
 * test has seen a later sign of it, such as a packet count or the login event. Scripts and buffers
 * are therefore declared before the peer that uses them. The TLS cases find their authority
 * through an environment variable, which has to be set before the connect.
 */
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <cstring>

#include <poll.h>

#include "libzorvel/Protocols/MySql/MysqlConnection.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/DataStoreTestSupport.h"
#include "libzorvel/tests/net/TlsTestSupport.h"

namespace
{
// Events are kept in order of arrival, so that a test can compare the whole list and notice an
// extra or missing one.
class CMysqlRecorder : public IMysqlCallback
{
public:
    void Connection_result(CMysqlConnection, int error) override { events.push_back("connect:" + std::to_string(error)); }
    void Connection_closed(CMysqlConnection) override { events.push_back("closed"); }
    void Receive_timeout(CMysqlConnection) override { events.push_back("timeout"); }
    void Login_result(CMysqlConnection, int result, const char* text) override
    {
        events.push_back("login:" + std::to_string(result));
        // The text is kept out of the events: tests compare those exactly, but look for only a
        // part of the server's wording. It must not be null, as a std::string is assigned from it.
        message = text;
    }

    bool Has(const std::string& prefix) const
    {
        for (const std::string& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    // Gives the number of the first login event, so "login:1045" becomes 1045. Without one it
    // gives -1, a value no case here expects.
    int Login() const
    {
        for (const std::string& e : events)
            if (e.compare(0, 6, "login:") == 0)
                return std::stoi(e.substr(6));
        return -1;
    }

    std::vector<std::string> events;
    std::string message;
};

// A 4.1 greeting with the scramble "abcdefgh" + "ijklmnopqrst", sequence 0.
std::string Greeting(unsigned int capabilities = 0xF7FE, bool with_plugin = true)
{
    // The fields follow the protocol 10 layout, in which the scramble and the capability flags are
    // each split in two. Tests cut this payload at fixed offsets, so a change to a field's length
    // moves their cuts.
    std::string payload;
    payload.push_back(10);
    payload += "5.5.5-test";
    payload.push_back('\0');
    payload.append("\x05\x00\x00\x00", 4);
    payload += "abcdefgh";
    payload.push_back('\0');
    // The low 16 bits go here and the high 16 bits after the status. The default 0xF7FE leaves out
    // 0x800, the offer of TLS; a test that wants TLS passes 0xFFFE.
    payload.push_back(static_cast<char>(capabilities & 0xFF));
    payload.push_back(static_cast<char>((capabilities >> 8) & 0xFF));
    payload.push_back(8);  // character set
    payload.append("\x02\x00", 2);
    payload.push_back(static_cast<char>((capabilities >> 16) & 0xFF));
    payload.push_back(static_cast<char>((capabilities >> 24) & 0xFF));
    // The length of the whole scramble with its closing zero: 8 + 12 + 1.
    payload.push_back(21);
    payload.append(10, '\0');
    payload += "ijklmnopqrst";
    payload.push_back('\0');
    if (with_plugin)
    {
        payload += "mysql_native_password";
        payload.push_back('\0');
    }
    return payload;
}

std::string Packet(const std::string& payload, unsigned char sequence)
{
    // The header holds the payload's length in three bytes, lowest first, and then the sequence
    // number. A payload of 57 bytes with sequence 1 starts 39 00 00 01 in hex. Lengths from 16 MiB
    // up do not fit.
    std::string packet;
    packet.push_back(static_cast<char>(payload.size() & 0xFF));
    packet.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
    packet.push_back(static_cast<char>((payload.size() >> 16) & 0xFF));
    packet.push_back(static_cast<char>(sequence));
    return packet + payload;
}

// Reads one packet (header and payload) from a blocking socket; empty at the end.
std::string Read_packet(int fd)
{
    unsigned char header[4];
    if (!Receive_exactly(fd, header, 4))
        return "";
    // The length leaves out the four header bytes, hence the 4 added below. The bytes 2C 01 00
    // mean 300.
    size_t length = header[0] | (header[1] << 8) | (header[2] << 16);
    std::string packet(reinterpret_cast<char*>(header), 4);
    packet.resize(4 + length);
    return Receive_exactly(fd, packet.data() + 4, length) ? packet : "";
}

void Send_all(int fd, const std::string& data)
{
    // The flag matters when the client has already closed: a plain send could then raise SIGPIPE
    // and end the test program.
    send(fd, data.data(), data.size(), MSG_NOSIGNAL);
}

// A scripted server: sends the pieces of its greeting (one send each, the peer waiting
// for the client's reading between them is not needed on loopback), records the first
// packet the client answers with, then sends the answer and keeps the line open.
struct SScript
{
    std::vector<std::string> greeting_pieces;
    // Sent as it stands, so it may hold several packets, or the start of one that never completes.
    // When empty, the server stays silent after the client's packet.
    std::string answer;
    std::string received;  // the client's first packet
    // Raised on the peer's thread after received is stored, so a test that has seen it at 1 may
    // read received.
    std::atomic<int> packets{0};
};

// The returned handler keeps only the pointer, so the script must outlive the peer that runs it.
std::function<void(int)> Scripted(SScript* script)
{
    return [script](int fd) {
        for (const std::string& piece : script->greeting_pieces)
        {
            Send_all(fd, piece);
            // A zero time-out returns at once, so TCP may still join pieces into one read. The
            // expected results are the same either way.
            poll(nullptr, 0, 0);
        }
        std::string packet = Read_packet(fd);
        // A client that gives up on the greeting closes without a packet. The count then stays at
        // 0, which is how the tests tell that no authentication was sent.
        if (packet.empty())
            return;
        script->received = packet;
        ++script->packets;
        if (!script->answer.empty())
            Send_all(fd, script->answer);
        // Reading on keeps the connection open until the client closes it, and counts what else it
        // sends, such as the answer to an authentication switch.
        while (!Read_packet(fd).empty())
            ++script->packets;
    };
}

// Works out the native password token apart from the client: SHA1(password) XOR SHA1(scramble +
// SHA1(SHA1(password))). The scramble is the 20 bytes alone, without the zero that ends it on the
// wire.
std::string Expected_token(const std::string& password, const std::string& scramble)
{
    unsigned char stage1[20], stage2[20], stage3[20];
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), stage1);
    SHA1(stage1, 20, stage2);
    std::string input = scramble + std::string(reinterpret_cast<char*>(stage2), 20);
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), stage3);
    std::string token(20, '\0');
    for (int i = 0; i < 20; ++i)
        token[i] = static_cast<char>(stage1[i] ^ stage3[i]);
    return token;
}

unsigned int Le32(const std::string& s, size_t offset)
{
    // The caller makes sure that four bytes exist at the offset. The bytes 57 F7 07 80 give
    // 0x8007F757; the top one is widened first because its shift can reach an int's sign bit.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data() + offset);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24);
}
}

// The real server, shared by the cases of the program: one data folder, one start.
class MysqlServerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the certificates are written into the folder, and the server is given
        // the paths of its certificate and key when it is made.
        s_folder = new CTempFolder;
        s_pki = new CTestPki(s_folder->Path());
        s_pki->Server("db", "localhost", -3600, 86400);
        s_server = new CMariadb(s_folder->Path(), s_pki->Path("db.pem"), s_pki->Path("db.key"));
    }
    static void TearDownTestSuite()
    {
        // The reverse of the setup, so the server goes before the files it was started with.
        delete s_server;
        delete s_pki;
        delete s_folder;
    }
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test's body, so a server that did not
        // start is reported as such and not as failed logins.
        ASSERT_TRUE(s_server->Started());
        // OpenSSL reads its default authorities from the file this variable names. It is set again
        // for each test because one of them points it at another authority.
        setenv("SSL_CERT_FILE", s_pki->Path("ca.pem").c_str(), 1);
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    // Logs in and returns the recorder once the outcome is known.
    static int Login(CMysqlRecorder& recorder, const char* user, const char* password, const char* database,
                     bool require_tls = false)
    {
        CMysqlConnection connection(&recorder);
        connection.Set_tls_required(require_tls);
        // Zero means only that the attempt has started; the outcome comes through the recorder
        // while the loop runs. The host name is the one the server's certificate was made for.
        EXPECT_EQ(connection.Connect("localhost", user, password, database, s_server->Port(), 5000), 0);
        // The wait is far longer than the 5 seconds given to Connect, so a login that times out is
        // still returned with its own number. If nothing comes at all, the result is -1.
        EXPECT_TRUE(Loop_until([&] { return recorder.Has("login:"); }, 30000));
        return recorder.Login();
    }

    static inline CTempFolder* s_folder = nullptr;
    static inline CTestPki* s_pki = nullptr;
    static inline CMariadb* s_server = nullptr;
};

TEST_F(MysqlServerTest, LoginOutcomesAreReadBackFromTheServer)
{
    struct SCase
    {
        const char* user;
        const char* password;
        const char* database;
        int result;
        const char* message;
    } cases[] = {
        {"withpw", "se;cret", "", 0, ""},
        {"withpw", "se;cret", "shop", 0, ""},
        {"nopw", "", "", 0, ""},
        {"withpw", "wrong", "", 1045, "Access denied for user 'withpw'"},
        {"nopw", "something", "", 1045, "Access denied for user 'nopw'"},
        {"nopw", "", "shop", 1044, "Access denied for user 'nopw'"},
        {"withpw", "se;cret", "nosuchdb", 1044, "to database 'nosuchdb'"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + "/" + c.database);
        CMysqlRecorder recorder;
        // TLS is required in all these cases, so the refusals too are read through the encrypted
        // stream.
        EXPECT_EQ(Login(recorder, c.user, c.password, c.database, true), c.result);
        EXPECT_NE(recorder.message.find(c.message), std::string::npos) << recorder.message;
    }
}

// The server keeps its certificate while the client is told to trust an unrelated authority. The
// failure must arrive as one login event, with no connect or closed event beside it.
TEST_F(MysqlServerTest, AnUntrustedServerCertificateFailsTheLogin)
{
    CTempFolder other_folder;
    CTestPki other(other_folder.Path());
    setenv("SSL_CERT_FILE", other.Path("ca.pem").c_str(), 1);
    CMysqlRecorder recorder;
    EXPECT_NE(Login(recorder, "withpw", "se;cret", ""), 0);
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.message, "TLS handshake failed");
}

TEST(MysqlConnection, ARefusedConnectIsReportedAndASuccessfulOneIsNot)
{
    CRefusingPort refusing;
    CMysqlRecorder recorder;
    CMysqlConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", "u", "", "", refusing.Port(), 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    // The exact match also shows that no login event follows a failed connect.
    EXPECT_EQ(Joined(recorder.events), "connect:107");

    SScript script;
    CPeer peer(Scripted(&script));
    CMysqlRecorder silent;
    CMysqlConnection second(&silent);
    ASSERT_EQ(second.Connect("127.0.0.1", "u", "", "", peer.Port(), 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return peer.Accepted() == 1; }));
    // Waiting for a condition cannot show that nothing happens, so the loop runs on for a while
    // after the accept. This server sends no greeting, which leaves the client nothing to report.
    Loop_for(100);
    EXPECT_TRUE(silent.events.empty());
}

TEST(MysqlConnection, AGreetingInPiecesIsAnsweredOnceWithTheAuthenticationPacket)
{
    std::string greeting = Packet(Greeting(), 0);
    SScript script;
    // The cuts fall after the first header byte, at the end of the header, before the last letter
    // of the version, and before the high half of the capabilities. The client has to collect
    // bytes until the packet is whole.
    script.greeting_pieces = {greeting.substr(0, 1), greeting.substr(1, 3), greeting.substr(4, 10),
                              greeting.substr(14, 20), greeting.substr(34)};
    // The OK packet and a further packet in one piece: framed, reported once.
    script.answer = Packet(std::string("\x00\x00\x00\x02\x00\x00\x00", 7), 2) + Packet("extra", 3);
    CPeer peer(Scripted(&script));
    CMysqlRecorder recorder;
    CMysqlConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", "bob", "pw", "", peer.Port(), 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("login:"); }));
    Loop_for(50);
    EXPECT_EQ(Joined(recorder.events), "login:0");
    EXPECT_EQ(script.packets, 1);

    const std::string& p = script.received;
    // The 34 fixed bytes are 4 of flags, 4 of packet size, 1 of character set, 23 zeros, the zero
    // that ends the user name and the token's length. With "bob" and a 20-byte token the payload
    // is 57 bytes.
    ASSERT_EQ(p.size(), 4u + 3 + 34 + 20);
    EXPECT_EQ(static_cast<unsigned char>(p[0]), 3 + 34 + 20);
    EXPECT_EQ(p[3], 1);  // the greeting's sequence number plus one
    unsigned int flags = Le32(p, 4);
    // Clearing 0x80 and 0x8 from 0x8007F7DF leaves 0x8007F757.
    EXPECT_EQ(flags, 0x8007F7DFu & ~0x80u & ~0x8u);  // no local files, no database
    EXPECT_EQ(Le32(p, 8), 0x00FFFFFFu);
    EXPECT_EQ(p[12], 8);
    EXPECT_EQ(p.substr(13, 23), std::string(23, '\0'));
    EXPECT_EQ(p.substr(36, 4), std::string("bob\0", 4));
    EXPECT_EQ(p[40], 20);
    EXPECT_EQ(p.substr(41, 20), Expected_token("pw", "abcdefghijklmnopqrst"));
}

TEST(MysqlConnection, EmptyPasswordAndDatabaseShapeThePacket)
{
    SScript script;
    script.greeting_pieces = {Packet(Greeting(), 0)};
    CPeer peer(Scripted(&script));
    CMysqlRecorder recorder;
    CMysqlConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", "al", "", "db1", peer.Port(), 5000), 0);
    // The script has no answer, so no login event will come. The packet count is what tells that
    // received can be read.
    ASSERT_TRUE(Loop_until([&] { return script.packets == 1; }));
    const std::string& p = script.received;
    ASSERT_EQ(p.size(), 4u + 2 + 34 + 4);
    EXPECT_EQ(Le32(p, 4) & 0x8u, 0x8u);  // connect with database
    EXPECT_EQ(p.substr(36, 3), std::string("al\0", 3));
    // An empty password sends a token length of zero and no token bytes, so the database name
    // starts right after it, at 40.
    EXPECT_EQ(p[39], 0);  // no token
    EXPECT_EQ(p.substr(40), std::string("db1\0", 4));
}

TEST(MysqlConnection, BadGreetingsAndAnswersEndTheLoginWithAnError)
{
    std::string greeting = Greeting();
    // The zero that ends the version is at index 11. Cutting at k + 10 leaves five of the first
    // eight scramble bytes, and cutting at k + 36 leaves four of the last twelve.
    size_t k = greeting.find('\0');
    struct SCase
    {
        const char* name;
        std::string greeting;
        // Its packets start at sequence 2, after the greeting's 0 and the client's 1. The
        // oversized one announces 1048575 bytes and sends 70000, so the client must fail on the
        // length alone and not wait for the rest.
        std::string answer;  // after the authentication packet
        bool require_tls;
        // For error packets this is the server's own number, read lowest byte first: 10 04 in hex
        // is 1040 and 15 04 is 1045.
        int result;
        const char* message;
        bool sends;  // an authentication packet goes out
    } cases[] = {
        {"error packet", Packet(std::string("\xFF\x10\x04Too many connections", 23), 0), "", false, 1040,
         "Too many connections", false},
        {"cut after the version", Packet(greeting.substr(0, k + 10), 0), "", false, 134, "", false},
        {"no end of the version", Packet(greeting.substr(0, k), 0), "", false, 134, "", false},
        {"protocol 9", Packet(std::string("\x09") + greeting.substr(1), 0), "", false, 135, "", false},
        {"pre-4.1 server", Packet(Greeting(0xF5FE & ~0x8000u), 0), "", false, 135, "", false},
        {"short scramble", Packet(greeting.substr(0, k + 36), 0), "", false, 134, "", false},
        {"TLS required, not offered", Packet(greeting, 0), "", true, 129, "", false},
        {"switch to clear text", Packet(greeting, 0), Packet(std::string("\xFEmysql_clear_password\0", 22), 2),
         false, 135, "mysql_clear_password", true},
        {"old switch", Packet(greeting, 0), Packet("\xFE", 2), false, 135, "pre-4.1", true},
        {"error answer", Packet(greeting, 0), Packet(std::string("\xFF\x15\x04#28000Access denied", 22), 2), false,
         1045, "Access denied", true},
        {"oversized answer", Packet(greeting, 0), std::string("\xFF\xFF\x0F\x02", 4) + std::string(70000, 'x'),
         false, 134, "", true},
        // The first switch is answered, the second ends the login: no answering without end.
        {"switched twice", Packet(greeting, 0),
         Packet(std::string("\xFEmysql_native_password\0", 23) + "ABCDEFGHIJKLMNOPQRST", 2) +
             Packet(std::string("\xFEmysql_native_password\0", 23) + "abcdefghijklmnopqrst", 4),
         false, 134, "a second authentication switch", true},
    };
    for (SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SScript script;
        script.greeting_pieces = {c.greeting};
        script.answer = c.answer;
        CPeer peer(Scripted(&script));
        CMysqlRecorder recorder;
        CMysqlConnection connection(&recorder);
        connection.Set_tls_required(c.require_tls);
        ASSERT_EQ(connection.Connect("127.0.0.1", "u", "pw", "", peer.Port(), 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Has("login:"); }));
        EXPECT_EQ(recorder.Login(), c.result);
        EXPECT_NE(recorder.message.find(c.message), std::string::npos) << recorder.message;
        // The connection closes: the peer's side ends.
        EXPECT_TRUE(Loop_until([&] { return peer.Ended() == 1; }));
        // Checked only after the peer has ended, when its count can no longer rise.
        EXPECT_EQ(script.packets > 0, c.sends);
        if (c.name == std::string("switched twice"))
        {
            EXPECT_EQ(script.packets, 2);  // the authentication packet and one switch answer
        }
        // Although the connection closes, the login's failure is the one event reported: no closed
        // event follows it.
        EXPECT_EQ(Joined(recorder.events), "login:" + std::to_string(c.result));
    }
}

TEST(MysqlConnection, ASwitchToTheNativeMethodIsAnsweredWithANewToken)
{
    SScript script;
    script.greeting_pieces = {Packet(Greeting(), 0)};
    // The new scramble ends with a zero, as servers send it. That zero must not be hashed into the
    // token.
    script.answer =
        Packet(std::string("\xFEmysql_native_password\0", 23) + "ABCDEFGHIJKLMNOPQRST" + std::string(1, '\0'), 2);
    std::string second;
    // Written out by hand because Scripted counts later packets without keeping their bytes, and
    // here the second one is compared.
    CPeer peer([&](int fd) {
        for (const std::string& piece : script.greeting_pieces)
            Send_all(fd, piece);
        Read_packet(fd);
        Send_all(fd, script.answer);
        second = Read_packet(fd);
        // The OK goes out only after second is stored, so once the login event has arrived the
        // test can read it.
        Send_all(fd, Packet(std::string("\x00\x00\x00\x02\x00\x00\x00", 7), 4));
        Read_packet(fd);
    });
    CMysqlRecorder recorder;
    CMysqlConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", "u", "pw", "", peer.Port(), 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("login:"); }));
    EXPECT_EQ(recorder.Login(), 0);
    // The answer to a switch is the bare 20-byte token, without a length before it, and continues
    // the numbering with 3.
    EXPECT_EQ(second, Packet(Expected_token("pw", "ABCDEFGHIJKLMNOPQRST"), 3));
}

// A server that stops answering (before its greeting, after the authentication packet on
// a plain stream, or after it over TLS) gets the login's one deadline: the time-out given
// to Connect, after which the connection closes.
TEST(MysqlConnection, TheWholeLoginHasOneDeadline)
{
    CTempFolder folder;
    CTestPki pki(folder.Path());
    pki.Server("db", "localhost", -3600, 86400);
    setenv("SSL_CERT_FILE", pki.Path("ca.pem").c_str(), 1);
    // Reads until the client closes.
    auto drain = [](int fd) {
        char buffer[256];
        while (recv(fd, buffer, sizeof buffer, 0) > 0)
        {
        }
    };
    // Set on the peer's thread to show that the client got as far as the phase under test.
    std::atomic<bool> authenticated{false};
    const struct
    {
        const char* name;
        std::function<void(int)> server;
        bool authenticates;
    } cases[] = {
        {"no greeting", drain, false},
        {"silent after the authentication packet",
         [&](int fd) {
             Send_all(fd, Packet(Greeting(), 0));
             authenticated = !Read_packet(fd).empty();
             drain(fd);
         },
         true},
        {"silent after the authentication packet over TLS",
         [&](int fd) {
             // 0xFFFE is the default set plus 0x800, the offer of TLS. The client takes it up
             // although this test does not require TLS.
             Send_all(fd, Packet(Greeting(0xFFFE), 0));
             // The client's request to switch comes in the clear. Reading exactly that packet
             // leaves the first handshake bytes in the socket for SSL_accept.
             if (Read_packet(fd).empty())
                 return;
             SSL_CTX* context = SSL_CTX_new(TLS_server_method());
             SSL_CTX_use_certificate_file(context, pki.Path("db.pem").c_str(), SSL_FILETYPE_PEM);
             SSL_CTX_use_PrivateKey_file(context, pki.Path("db.key").c_str(), SSL_FILETYPE_PEM);
             SSL* ssl = SSL_new(context);
             SSL_set_fd(ssl, fd);
             char buffer[256];
             // More than 4 bytes means a packet with something after its header, so the
             // authentication has come through the encrypted stream.
             if (SSL_accept(ssl) == 1 && SSL_read(ssl, buffer, sizeof buffer) > 4)
             {
                 authenticated = true;
                 while (SSL_read(ssl, buffer, sizeof buffer) > 0)
                 {
                 }
             }
             SSL_free(ssl);
             SSL_CTX_free(context);
         },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The deadline counts from Connect, so a machine too busy to reach the silent phase
        // within it (the handshake, the authentication packet) shows nothing of that phase:
        // the case then runs again with twice the time.
        bool reached = false;
        // At most four rounds, of 1, 2, 4 and 8 seconds.
        for (long long deadline_ms = 1000; !reached && deadline_ms <= 8000; deadline_ms *= 2)
        {
            // Cleared before the peer starts, so that a round is not judged by what an earlier one
            // reached.
            authenticated = false;
            CPeer peer(c.server);
            CMysqlRecorder recorder;
            CMysqlConnection connection(&recorder);
            ASSERT_EQ(connection.Connect("localhost", "u", "pw", "", peer.Port(), deadline_ms), 0);
            // The wait goes past the deadline by the usual margin, so the connection's own
            // time-out comes first.
            ASSERT_TRUE(Loop_until([&] { return recorder.Has("login:"); }, deadline_ms + test_deadline_ms));
            EXPECT_EQ(Joined(recorder.events), "timeout login:138");
            EXPECT_TRUE(Loop_until([&] { return peer.Ended() == 1; }));
            // The case without a greeting expects false and so passes in its first round. The
            // others repeat while the authentication has not been seen.
            reached = authenticated == c.authenticates;
        }
        EXPECT_TRUE(reached) << "the peer never saw the authentication before the deadline";
    }
    // The variable belongs to the whole process, so tests that run later would otherwise inherit a
    // path into a folder that is gone.
    unsetenv("SSL_CERT_FILE");
}
