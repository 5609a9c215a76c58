/*
 * Runs a POP3 client connection against a Dovecot server and against scripted peers on the
 * loopback address, and compares the client's callbacks, joined into one string, with an expected
 * sequence. The recorder stores an event and then hands it to on_event, from which most tests
 * queue their commands once "welcome:1" arrives. That event comes after the greeting and, unless
 * TLS is switched off, after the CAPA and STLS exchange. A scripted peer is a lambda holding its
 * end of the socket; what it captured may be read once it has ended, so tests first wait for the
 * peer to finish.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <filesystem>

#include "libzorvel/Protocols/Pop3/Pop3ClientConnection.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/Pop3TestSupport.h"
#include "libzorvel/tests/net/TlsTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Every client event as text, in order; message lines gathered apart.
class CPop3Recorder : public IPop3ClientCallback
{
public:
    // The number stays in the text, so a test can tell "connected:0" from a failed connect without
    // fixing which error the failure gives.
    void Connecting_result(CPop3ClientConnection c, int result) override
    {
        add(c, "connected:" + std::to_string(result));
    }
    void Connection_closed(CPop3ClientConnection c) override { add(c, "closed"); }
    void Receive_timeout(CPop3ClientConnection c) override { add(c, "timeout"); }
    void Error(CPop3ClientConnection c, const char* text) override { add(c, "error:" + std::string(text)); }
    void Welcome(CPop3ClientConnection c, bool ok) override { add(c, ok ? "welcome:1" : "welcome:0"); }
    void Quit_result(CPop3ClientConnection c, bool ok) override { add(c, ok ? "quit:1" : "quit:0"); }
    void User_result(CPop3ClientConnection c, bool ok) override { add(c, ok ? "user:1" : "user:0"); }
    void Pass_result(CPop3ClientConnection c, bool ok) override { add(c, ok ? "pass:1" : "pass:0"); }
    // The map is sorted by message number, so the text does not depend on the order in which the
    // server listed them. An empty list leaves the bare "uidl:1" or "uidl:0".
    void Uidl_result(CPop3ClientConnection c, bool ok, std::map<unsigned, std::string>& list) override
    {
        std::string text = ok ? "uidl:1" : "uidl:0";
        for (auto& [number, id] : list)
            text.append(" ").append(std::to_string(number)).append("=").append(id);
        add(c, text);
    }
    void Retr_result(CPop3ClientConnection c, bool ok) override { add(c, ok ? "retr:1" : "retr:0"); }
    // Adds no event: the number of lines would otherwise show up in Joined(). The length is used
    // because the data is kept as bytes, with its line ends, both as one message and line by line.
    void Retr_data(CPop3ClientConnection, const char* line, unsigned length) override
    {
        message.append(line, length);
        lines.push_back(std::string(line, length));
    }
    void Retr_data_over(CPop3ClientConnection c) override { add(c, "over"); }
    void Dele_result(CPop3ClientConnection c, bool ok) override { add(c, ok ? "dele:1" : "dele:0"); }

    // Compares whole events, so "uidl:1" does not match "uidl:1 1=a".
    bool Has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    // The separator goes in front of an event once there is text before it: "closed" alone stays
    // "closed", two events give "user:1 | pass:1".
    std::string Joined() const
    {
        std::string text;
        for (const std::string& e : events)
            text += (text.empty() ? "" : " | ") + e;
        return text;
    }

    std::vector<std::string> events;
    std::string message;
    std::vector<std::string> lines;
    // May stay empty. It is set before Connect, so that the greeting cannot arrive ahead of it.
    std::function<void(CPop3ClientConnection, const std::string&)> on_event;

private:
    void add(CPop3ClientConnection c, const std::string& event)
    {
        // Stored before the hook runs, so whatever the hook causes is recorded behind the event
        // that caused it.
        events.push_back(event);
        if (on_event)
            on_event(c, event);
    }
};

// Holds the lines that dot stuffing is about. The lone "." would end a RETR answer if sent as it
// is; the server sends it as ".." and the client has to hand back ".".
const char* const message_one =
    "From: alice@example.test\r\nSubject: dots\r\n\r\n"
    "First line\r\n.starts with a dot\r\n..two dots\r\n.\r\nlast line\r\n";
const char* const message_two = "Subject: two\r\n\r\nbody\r\n";

// A scripted server's greeting, and "-ERR" to the client's CAPA that follows.
void Greet_without_capa(CScript& script)
{
    script.Send("+OK ready\r\n");
    // Takes the client's CAPA off the socket, so the caller's next Line() gives the first command
    // the test itself queued.
    script.Line();
    // With CAPA refused, no STLS is known to be on offer, and a client in the default mode goes on
    // in clear to "welcome:1".
    script.Send("-ERR\r\n");
}

class Pop3ClientConnectionTest : public testing::Test
{
protected:
    // Logs in with the queued commands given once the greeting came.
    void Login_then(CPop3ClientConnection& connection, std::function<void(CPop3ClientConnection)> commands)
    {
        // The commands are captured by value because the hook runs long after this method has
        // returned. USER and PASS are queued together without waiting for "user:1"; the connection
        // sends the next one when the previous one is answered.
        recorder.on_event = [commands](CPop3ClientConnection c, const std::string& event) {
            if (event == "welcome:1")
            {
                c.User("alice");
                c.Pass("secret");
                commands(c);
            }
        };
    }

    CTempFolder folder;
    // Being a fixture member, it outlives the connections that test bodies create with a pointer
    // to it.
    CPop3Recorder recorder;
};

TEST_F(Pop3ClientConnectionTest, DownloadsListsAndDeletesMailFromDovecot)
{
    CDovecot dovecot(folder.Path(), "alice", "secret");
    ASSERT_TRUE(dovecot.Started());
    // The first argument comes back as the unique id, and the order of adding gives the numbers:
    // "1=one 2=two" below.
    dovecot.Add_message("one", message_one);
    dovecot.Add_message("two", message_two);

    CPop3ClientConnection connection(&recorder);
    Login_then(connection, [](CPop3ClientConnection c) {
        // Number 0 asks for the whole listing, any other number for that message alone, hence two
        // entries and then one.
        c.Uidl(0);
        c.Uidl(2);
        c.Retr(1);
        c.Dele(1);
        // POP3 removes messages marked by DELE when the session ends with QUIT; without it both
        // messages would still be there for the count below.
        c.Quit();
    });
    ASSERT_EQ(connection.Connect("127.0.0.1", dovecot.Port(), true), 0);
    // The events so far are printed on failure, which shows at which step the exchange stopped.
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();

    // No STLS on offer: the login went in clear, as the default allows.
    EXPECT_EQ(recorder.Joined(),
              "connected:0 | welcome:1 | user:1 | pass:1 | uidl:1 1=one 2=two | uidl:1 2=two | retr:1 | over | "
              "dele:1 | quit:1 | closed");
    // The stuffed dots are gone: the lines are the message as it was stored.
    EXPECT_EQ(recorder.message, message_one);
    EXPECT_EQ(dovecot.Message_count(), 1u);
    EXPECT_FALSE(connection.Is_tls());
}

TEST_F(Pop3ClientConnectionTest, FailedLoginAndMissingMessageAreReportedAsFailures)
{
    CDovecot dovecot(folder.Path(), "alice", "secret");
    ASSERT_TRUE(dovecot.Started());
    CPop3ClientConnection connection(&recorder);
    // Each stage is started by the result of the one before. The second login is queued from
    // inside the "pass:0" callback, which shows that a refused password leaves the connection
    // usable.
    recorder.on_event = [](CPop3ClientConnection c, const std::string& event) {
        if (event == "welcome:1")
        {
            c.User("alice");
            c.Pass("wrong");
        }
        if (event == "pass:0")
        {
            c.User("alice");
            c.Pass("secret");
        }
        if (event == "pass:1")
        {
            // The mailbox is empty, so 7 does not exist. A failed RETR gives "retr:0" with no
            // "over" after it, and the queue moves on to DELE and QUIT.
            c.Retr(7);
            c.Dele(7);
            c.Quit();
        }
    };
    ASSERT_EQ(connection.Connect("127.0.0.1", dovecot.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    EXPECT_EQ(recorder.Joined(),
              "connected:0 | welcome:1 | user:1 | pass:0 | user:1 | pass:1 | retr:0 | dele:0 | quit:1 | closed");
}

// The login goes over TLS when the server offers STLS; the certificate must name the host.
class Pop3ClientTlsTest : public Pop3ClientConnectionTest
{
protected:
    // Both certificates come from the same test authority and differ in the host they name, so a
    // refusal of "other" is down to the name and not to an unknown issuer.
    void SetUp() override
    {
        m_pki = std::make_unique<CTestPki>(folder.Path());
        m_pki->Server("good", "localhost", -3600, 86400);
        m_pki->Server("other", "other.test", -3600, 86400);
        // An empty directory for SSL_CERT_DIR keeps the machine's own root certificates out; the
        // test authority is then the one root OpenSSL finds through these variables.
        std::filesystem::create_directory(folder / "no-roots");
        setenv("SSL_CERT_FILE", m_pki->Path("ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", (folder / "no-roots").c_str(), 1);
    }
    // The environment belongs to the whole process, so the variables are removed before another
    // test in the same run can pick up paths into a deleted folder.
    void TearDown() override
    {
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }

    // Created in SetUp because it needs the folder's path. The folder is a member of the base
    // class and is therefore destroyed after it.
    std::unique_ptr<CTestPki> m_pki;
};

TEST_F(Pop3ClientTlsTest, LogsInOverStlsWhenOfferedAndWhenRequired)
{
    CDovecot dovecot(folder.Path(), "alice", "secret", "good");
    ASSERT_TRUE(dovecot.Started());
    dovecot.Add_message("one", message_one);

    // One server serves both modes in turn. The session retrieves the message without deleting it,
    // so the second round finds it again.
    for (EPop3Tls mode : {EPT_If_offered, EPT_Required})
    {
        // A recorder for each mode, since events from the first round would spoil the second
        // comparison. It is declared before the connection that points to it, so it is destroyed
        // later.
        CPop3Recorder tls_recorder;
        CPop3ClientConnection connection(&tls_recorder);
        connection.Set_tls(mode);
        bool tls_at_welcome = false;
        tls_recorder.on_event = [&](CPop3ClientConnection c, const std::string& event) {
            if (event == "welcome:1")
            {
                // Sampled at the welcome, before USER is queued: a look after the session would
                // not show that the login itself was covered.
                tls_at_welcome = c.Is_tls();
                c.User("alice");
                c.Pass("secret");
                c.Retr(1);
                c.Quit();
            }
        };
        // The host is given by name, because "localhost" is what the certificate is checked
        // against.
        ASSERT_EQ(connection.Connect("localhost", dovecot.Port(), true), 0);
        ASSERT_TRUE(Loop_until([&] { return tls_recorder.Has("closed"); })) << tls_recorder.Joined();
        EXPECT_EQ(tls_recorder.Joined(), "connected:0 | welcome:1 | user:1 | pass:1 | retr:1 | over | quit:1 | closed");
        EXPECT_TRUE(tls_at_welcome);
        EXPECT_EQ(tls_recorder.message, message_one);
    }
}

TEST_F(Pop3ClientTlsTest, ACertificateForAnotherHostStopsTheLogin)
{
    CDovecot dovecot(folder.Path(), "alice", "secret", "other");
    ASSERT_TRUE(dovecot.Started());
    CPop3ClientConnection connection(&recorder);
    Login_then(connection, [](CPop3ClientConnection) {});
    // The certificate names other.test while the client asks for localhost. The TCP connect still
    // succeeds, so "connected:0" comes first; without a welcome the login hook does nothing.
    ASSERT_EQ(connection.Connect("localhost", dovecot.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    EXPECT_EQ(recorder.Joined(), "connected:0 | error:TLS handshake failed | closed");
}

TEST_F(Pop3ClientTlsTest, AServerSilentOverTlsTimesOutAndIsClosed)
{
    std::string over_tls;
    CPeer peer([&](int fd) {
        CScript script(fd);
        // The exchange in clear up to the handshake: greeting, CAPA answered by a list with STLS
        // in it, then STLS answered by the go-ahead.
        script.Send("+OK ready\r\n");
        script.Line();
        script.Send("+OK\r\nSTLS\r\n.\r\n");
        script.Line();
        script.Send("+OK begin TLS\r\n");
        // Takes over the same socket as the server's side of the handshake, so it has to be
        // created right after the go-ahead, when the client's next bytes are TLS.
        CTlsPeerEnd tls(fd, m_pki->Path("good.pem"), m_pki->Path("good.key"));
        over_tls = tls.Drain();  // never answers
    });
    CPop3ClientConnection connection(&recorder);
    // The handshake has the usual time-out, which no loaded machine reaches; the short
    // one runs from USER going out over TLS, which the peer never answers.
    recorder.on_event = [](CPop3ClientConnection c, const std::string& event) {
        if (event != "welcome:1")
            return;
        c.Set_timeout(300);
        c.User("alice");
        c.Pass("secret");
    };
    ASSERT_EQ(connection.Connect("localhost", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    EXPECT_EQ(recorder.Joined(), "connected:0 | welcome:1 | timeout | closed");
    // The state is still reported after the close, which proves the time-out struck on the
    // encrypted connection.
    EXPECT_TRUE(connection.Is_tls());
    ASSERT_TRUE(Loop_until([&] { return peer.Ended() > 0; }));  // the peer has written over_tls
    // PASS was queued too but is missing here: a command is held back until the one before it has
    // been answered.
    EXPECT_EQ(over_tls, "USER alice\r\n");
}

// What someone on the path would do to an offered STLS: refuse it, hoping the login then
// goes in clear.
TEST_F(Pop3ClientConnectionTest, ARefusedStlsThatWasOfferedEndsTheLogin)
{
    for (EPop3Tls mode : {EPT_If_offered, EPT_Required})
    {
        // Declared before the peer, whose lambda writes to it by reference, so it lives longer
        // than the peer.
        std::string received;
        CPeer peer([&](int fd) {
            CScript script(fd);
            script.Send("+OK ready\r\n");
            script.Line();
            script.Send("+OK\r\nUSER\r\nSTLS\r\n.\r\n");
            script.Line();
            // The two "+OK" lines behind the refusal would pass for the answers to USER and PASS,
            // so a client that went on in clear would report a successful login and fail the
            // comparison.
            script.Send("-ERR not now\r\n+OK\r\n+OK\r\n");
            script.Drain();
            received = script.received;
        });
        CPop3Recorder refused;
        CPop3ClientConnection connection(&refused);
        connection.Set_tls(mode);
        refused.on_event = [](CPop3ClientConnection c, const std::string& event) {
            if (event == "welcome:1")
            {
                c.User("alice");
                c.Pass("secret");
            }
        };
        ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
        ASSERT_TRUE(Loop_until([&] { return refused.Has("closed"); })) << refused.Joined();
        // Both modes give the same sequence: once STLS was offered, "if offered" does not fall
        // back to clear text. There is no welcome, so the hook queues nothing.
        EXPECT_EQ(refused.Joined(), "connected:0 | error:the server refused STLS | closed");
        ASSERT_TRUE(Loop_until([&] { return peer.Ended() > 0; }));  // the peer has written received
        EXPECT_EQ(received, "CAPA\r\nSTLS\r\n");
    }
}

TEST_F(Pop3ClientConnectionTest, RequiredTlsSendsNoLoginToAServerWithoutStls)
{
    std::string received;
    CPeer peer([&](int fd) {
        CScript script(fd);
        script.Send("+OK ready\r\n");
        // A capability list without STLS, as opposed to a refused CAPA. It is sent if CAPA is what
        // the client asked first; otherwise the peer stays silent and the expected events do not
        // come.
        if (script.Line() == "CAPA")
            script.Send("+OK\r\nUSER\r\nUIDL\r\n.\r\n");
        script.Drain();
        received = script.received;
    });
    CPop3ClientConnection connection(&recorder);
    connection.Set_tls(EPT_Required);
    Login_then(connection, [](CPop3ClientConnection) {});
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    EXPECT_EQ(recorder.Joined(), "connected:0 | error:the server offers no STLS | closed");
    EXPECT_TRUE(Loop_until([&] { return peer.Ended() > 0; }));  // the peer has written received
    // CAPA is the whole of what went out, so neither name nor password reached the server.
    EXPECT_EQ(received, "CAPA\r\n");
}

TEST_F(Pop3ClientConnectionTest, BytesBehindTheStlsAnswerAreNeverRead)
{
    CPeer peer([&](int fd) {
        CScript script(fd);
        script.Send("+OK ready\r\n");
        script.Line();
        script.Send("+OK\r\nSTLS\r\n.\r\n");
        script.Line();
        // Answers of its own for the login, in clear, in the same piece as the go-ahead.
        script.Send("+OK begin TLS\r\n+OK injected\r\n+OK injected\r\n");
        // Closes both directions, so the client's handshake cannot complete and the connection has
        // to end.
        shutdown(fd, SHUT_RDWR);
    });
    CPop3ClientConnection connection(&recorder);
    Login_then(connection, [](CPop3ClientConnection) {});
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    // The TLS layer never began (the peer closed); no login step was answered.
    EXPECT_EQ(recorder.Joined().find("user"), std::string::npos) << recorder.Joined();
    // Fragments are looked for instead of comparing the full sequence, which leaves open how the
    // broken handshake is reported.
    EXPECT_EQ(recorder.Joined().find("injected"), std::string::npos) << recorder.Joined();
}

// What a real server will not do: answers split at every byte, several in one piece,
// stuffed and odd lines, a negative greeting, a status line nobody asked for.
TEST_F(Pop3ClientConnectionTest, ScriptedAnswersSplitAndJoinedAreReadLineByLine)
{
    std::string received;
    CPeer peer([&](int fd) {
        CScript script(fd);
        // One send per byte, so the client has to keep a partial line until its end arrives.
        for (char c : std::string("+OK split greeting\r\n"))
            script.Send(std::string(1, c));
        script.Line();  // CAPA
        script.Send("-ERR no CAPA here\r\n");
        script.Line();  // USER
        script.Send("+OK\r\n+OK\r\n");  // USER's answer and, ahead of time, PASS's
        script.Line();  // PASS
        script.Line();  // UIDL 3
        // For a single message the entry stands on the status line itself, and no closing "."
        // follows.
        script.Send("+OK 3 id-three\r\n");
        script.Line();  // UIDL
        // "noblank" has no id and is skipped, the blanks around "b" are dropped, and the second
        // line for 1 replaces the first. The result is "1=c 2=b".
        script.Send("+OK\r\n1 a\r\nnoblank\r\n2   b  \r\n1 c\r\n.\r\n");
        script.Line();  // RETR 1
        // A leading dot is taken off each line: ".." gives ".", "...x" gives "..x". A dot followed
        // by a bare line feed does not end the message but becomes an empty line; the end is the
        // dot with "\r\n".
        script.Send("+OK 20 octets\r\n..\r\n.\n...x\r\nplain\n.\r\n");
        script.Line();  // QUIT
        // The second line arrives with no command waiting. It is reported as an error with its
        // text after "-ERR ", line end included, and does not close the connection.
        script.Send("+OK bye\r\n-ERR unasked\r\n");
        script.Drain();
        received = script.received;
    });
    CPop3ClientConnection connection(&recorder);
    recorder.on_event = [](CPop3ClientConnection c, const std::string& event) {
        if (event != "welcome:1")
            return;
        // A blank inside the name is accepted and sent unchanged, as the received text at the end
        // shows.
        EXPECT_EQ(c.User("alice smith"), 0);
        EXPECT_EQ(c.Pass("secret"), 0);
        // Number 0 gives no result event either: the expected sequence goes from "pass:1" straight
        // to the listings.
        EXPECT_EQ(c.Retr(0), 0);  // never sent
        EXPECT_EQ(c.Dele(0), 0);
        c.Uidl(3);
        c.Uidl(0);
        c.Retr(1);
        c.Quit();
    };
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("error:unasked\r\n"); })) << recorder.Joined();
    EXPECT_EQ(recorder.Joined(),
              "connected:0 | welcome:1 | user:1 | pass:1 | uidl:1 3=id-three | uidl:1 1=c 2=b | retr:1 | over | "
              "quit:1 | error:unasked\r\n");
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{".\r\n", "\n", "..x\r\n", "plain\n"}));
    // The peer sits in Drain() until the client goes, so the disconnect has to come before the
    // wait for its end.
    connection.Disconnect();
    ASSERT_TRUE(Loop_until([&] { return peer.Ended() > 0; }));  // the peer has written received
    EXPECT_EQ(received, "CAPA\r\nUSER alice smith\r\nPASS secret\r\nUIDL 3\r\nUIDL\r\nRETR 1\r\nQUIT\r\n");
}

// RFC 1939 lets a server put text after "+OK" of a listing; the answer has more lines
// because the command asked for the whole list, not because the text is missing.
TEST_F(Pop3ClientConnectionTest, AUidlListingWithTextAfterOkIsReadAsAListing)
{
    CPeer peer([&](int fd) {
        CScript script(fd);
        Greet_without_capa(script);
        script.Line();  // UIDL
        // Compare with the answer to UIDL 2 below: both have text after "+OK", but here lines up
        // to "." follow, while there the text is the entry.
        script.Send("+OK unique-id listing follows\r\n1 a\r\n2 b\r\n.\r\n");
        script.Line();  // UIDL 2
        script.Send("+OK 2 b\r\n");
        script.Line();  // UIDL 3
        // A refused UIDL gives "uidl:0" with an empty list, so the entries of the earlier answers
        // are not carried over.
        script.Send("-ERR no such message\r\n");
        script.Line();  // QUIT
        script.Send("+OK bye\r\n");
        script.Drain();
    });
    CPop3ClientConnection connection(&recorder);
    recorder.on_event = [](CPop3ClientConnection c, const std::string& event) {
        if (event != "welcome:1")
            return;
        c.Uidl(0);
        c.Uidl(2);
        c.Uidl(3);
        c.Quit();
    };
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("quit:1"); })) << recorder.Joined();
    EXPECT_EQ(recorder.Joined(), "connected:0 | welcome:1 | uidl:1 1=a 2=b | uidl:1 2=b | uidl:0 | quit:1");
    connection.Disconnect();
    EXPECT_TRUE(Loop_until([&] { return recorder.Has("closed"); }));
}

TEST_F(Pop3ClientConnectionTest, AListingThatNeverEndsIsCutOffAtItsBound)
{
    // Set by the peer and polled by the test, hence atomic; declared before the peer so that it
    // outlives it.
    std::atomic<bool> done{false};
    CPeer peer([&](int fd) {
        CScript script(fd);
        Greet_without_capa(script);
        script.Line();  // UIDL
        script.Send("+OK\r\n");
        // One block of 1000 lines, sent again and again. The loop below includes the bound, so the
        // total always exceeds it: a bound of 5000 would mean six blocks, 6000 lines. The raw send
        // with MSG_NOSIGNAL turns a client that has gone into an error that ends the loop instead
        // of a signal.
        std::string lines;
        for (unsigned n = 1; n <= 1000; ++n)
            lines += std::to_string(n) + " id\r\n";
        // Numbers repeat, so the map stays small: the lines are what is counted.
        for (unsigned sent = 0; sent <= CPop3ClientConnectionCore::max_listing_lines; sent += 1000)
            if (send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) < 0)
                break;
        script.Drain();
        done = true;
    });
    CPop3ClientConnection connection(&recorder);
    recorder.on_event = [](CPop3ClientConnection c, const std::string& event) {
        if (event == "welcome:1")
            c.Uidl(0);
    };
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    // The listing is dropped whole: no "uidl" event comes before the error.
    EXPECT_EQ(recorder.Joined(), "connected:0 | welcome:1 | error:listing too long | closed");
    EXPECT_TRUE(Loop_until([&] { return done.load(); }));
}

// A server that keeps a listing going with a line now and then holds the caller as long
// as it likes unless the time-out covers the whole answer.
TEST_F(Pop3ClientConnectionTest, AListingTrickledLineByLineTimesOut)
{
    CPeer peer([&](int fd) {
        CScript script(fd);
        Greet_without_capa(script);
        script.Line();  // UIDL
        script.Send("+OK\r\n");
        // One line every 50 ms until the client goes (the send then fails).
        for (unsigned n = 1; n < 10000; ++n)
        {
            std::string line = std::to_string(n) + " id\r\n";
            if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0)
                break;
            // Serves as the pause and as the check for the client's end. The client has nothing
            // more to send, so a readable socket within the 50 ms means it closed.
            pollfd gone{fd, POLLIN, 0};
            if (poll(&gone, 1, 50) > 0)
                break;  // the client closed
        }
    });
    CPop3ClientConnection connection(&recorder);
    // At one line every 50 ms about six lines arrive within 300 ms. A time-out restarted by each
    // line would not run out while the peer keeps sending.
    connection.Set_timeout(300);
    recorder.on_event = [](CPop3ClientConnection c, const std::string& event) {
        if (event == "welcome:1")
            c.Uidl(0);
    };
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); }, 5000)) << recorder.Joined();
    EXPECT_EQ(recorder.Joined(), "connected:0 | welcome:1 | timeout | closed");
}

// A command the socket will not take (its write cache is bounded) must not be awaited as
// if it had gone out.
TEST_F(Pop3ClientConnectionTest, ACommandTheSocketRefusesEndsTheConnection)
{
    CPeer peer([&](int fd) {
        CScript script(fd);
        Greet_without_capa(script);
        script.Drain();
    });
    CPop3ClientConnection connection(&recorder);
    recorder.on_event = [](CPop3ClientConnection c, const std::string& event) {
        // The name alone is one byte over the write cache's bound, even before "USER " and the
        // line end are added, so the command cannot fit into an empty cache.
        if (event == "welcome:1")
            c.User(std::string(CNetSocketCoreBase::max_write_cache + 1, 'a').c_str());
    };
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    // No "user:0" appears: the refusal is an error of the connection, not an answer from the
    // server.
    EXPECT_EQ(recorder.Joined(), "connected:0 | welcome:1 | error:send refused | closed");
}

TEST_F(Pop3ClientConnectionTest, ANegativeGreetingLeavesTheConnectionOpen)
{
    std::atomic<bool> done{false};
    CPeer peer([&](int fd) {
        CScript script(fd);
        // Nothing is sent after this greeting, so "welcome:0" has to come from the greeting alone,
        // without a further exchange.
        script.Send("-ERR busy\r\n");
        script.Drain();
        done = true;
    });
    CPop3ClientConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("welcome:0"); })) << recorder.Joined();
    EXPECT_TRUE(connection.Is_connected());
    connection.Disconnect();
    EXPECT_TRUE(Loop_until([&] { return recorder.Has("closed") && done; }));
}

TEST_F(Pop3ClientConnectionTest, WordsWithLineBreaksAreRefusedAndNeverSent)
{
    CPop3ClientConnection connection(&recorder);
    // Sent as it stands, this would reach the server as two commands, the second a DELE. Such
    // words are refused at once with 22, for "\r\n" as well as for a bare "\n", and are not
    // queued.
    EXPECT_EQ(connection.User("alice\r\nDELE 1"), 22);
    EXPECT_EQ(connection.Pass("secret\nDELE 1"), 22);
    EXPECT_EQ(connection.User("alice"), 0);

    std::string received;
    CPeer peer([&](int fd) {
        CScript script(fd);
        script.Send("+OK\r\n");
        script.Line();
        script.Send("+OK\r\n");
        script.Drain();
        received = script.received;
    });
    // With TLS off no CAPA is sent, so the peer's first line is USER and the received text holds
    // nothing else.
    connection.Set_tls(EPT_Never);
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("user:1"); })) << recorder.Joined();
    connection.Disconnect();
    ASSERT_TRUE(Loop_until([&] { return peer.Ended() > 0; }));  // the peer has written received
    // Queued before the greeting, sent after it.
    EXPECT_EQ(received, "USER alice\r\n");
}

TEST_F(Pop3ClientConnectionTest, AnEndlessLineEndsTheConnection)
{
    CPeer peer([&](int fd) {
        CScript script(fd);
        std::string flood(1 << 20, 'x');
        // Sends whole blocks of 1 MiB without a line end. The loop includes the quotient, so the
        // total exceeds the bound: a bound of 3 MiB would give four blocks.
        for (unsigned i = 0; i <= CPop3ClientConnectionCore::max_line_length / flood.size(); ++i)
            script.Send(flood);
        script.Drain();
    });
    CPop3ClientConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    // The greeting itself is the endless line, so there is no welcome.
    EXPECT_EQ(recorder.Joined(), "connected:0 | error:line too long | closed");
}

TEST_F(Pop3ClientConnectionTest, AServerThatStopsAnsweringTimesOutAndIsClosed)
{
    CPeer peer([&](int fd) {
        CScript script(fd);
        script.Send("+OK\r\n");
        script.Drain();  // never answers CAPA
    });
    CPop3ClientConnection connection(&recorder);
    // The time-out already covers the client's own CAPA. The welcome is held back until that is
    // answered, so it is missing from the events.
    connection.Set_timeout(200);
    ASSERT_EQ(connection.Connect("127.0.0.1", peer.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << recorder.Joined();
    EXPECT_EQ(recorder.Joined(), "connected:0 | timeout | closed");
}

TEST_F(Pop3ClientConnectionTest, ConnectFailuresAreReported)
{
    unsigned short closed_port = Free_port();
    CPop3ClientConnection connection(&recorder);
    // A return of 0 means that the attempt was started; its failure arrives later through
    // Connecting_result.
    ASSERT_EQ(connection.Connect("127.0.0.1", closed_port, true), 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    EXPECT_NE(recorder.events[0], "connected:0");
    EXPECT_FALSE(connection.Is_connected());
}
}  // namespace
