#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Protocols/Smtp/SmtpServer.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.
// Real clients (Python's smtplib, swaks, curl, postfix's smtp-source) send mail through
// the server; a raw client of the test's own sends what they will not.

namespace
{
// The process's peak resident size in bytes since it was last reset (VmHWM), -1 when it
// cannot be read.
long long Resident_peak()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

// Resets the peak to the present resident size (5 written to clear_refs) and returns it;
// -1 when the kernel does not allow it.
long long Reset_resident_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    if (!clear)
        return -1;
    return Resident_peak();
}

// Keeps the connections and every event as text; accepts alice/secret.
class CMailbox : public ISmtpServerCallback
{
public:
    void New_connection(CSmtpServerConnection connection) override
    {
        add("new");
        kept.push_back(connection);
    }
    void Connection_closed(CSmtpServerConnection) override { add("closed"); }
    void Unrecognized_command(CSmtpServerConnection, const std::string& command) override
    {
        if (count_commands_only)
            ++commands;
        else
            add("cmd:" + command);
    }
    bool Mail(CSmtpServerConnection, const char* address) override
    {
        add(std::string("mail:") + address);
        return !refused || !refused(address);
    }
    bool Rcpt(CSmtpServerConnection, const char* address) override
    {
        add(std::string("rcpt:") + address);
        return !refused || !refused(address);
    }
    void Data(CSmtpServerConnection) override
    {
        add("data");
        body.clear();
    }
    void Data_body(CSmtpServerConnection, const char* data, unsigned int length) override { body.append(data, length); }
    void Data_over(CSmtpServerConnection) override
    {
        add("over");
        bodies.push_back(body);
    }
    void Auth(CSmtpServerConnection) override { add("auth"); }
    void Username(CSmtpServerConnection, const char* user) override
    {
        add(std::string("user:") + user);
        m_user = user;
    }
    bool Password(CSmtpServerConnection, const char* password) override
    {
        add(std::string("password:") + password);
        return m_user == "alice" && std::string(password) == "secret";
    }
    void Rset(CSmtpServerConnection) override { add("rset"); }
    void Quit(CSmtpServerConnection) override { add("quit"); }

    int Count(const std::string& event) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    std::string Events() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return Joined(events);
    }

    std::vector<std::string> events;
    std::vector<std::string> bodies;
    std::string body;
    std::vector<CSmtpServerConnection> kept;
    // Senders and recipients the application refuses.
    std::function<bool(const std::string&)> refused;
    // Commands are counted, not kept as events (for clients that send without end).
    bool count_commands_only = false;
    std::atomic<long long> commands{0};

private:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        events.push_back(event);
    }
    mutable std::mutex m_lock;
    std::string m_user;
};

class SmtpServerTest : public testing::Test
{
protected:
    void SetUp() override { Listen(); }
    void TearDown() override { CSocketThreadDispatcher::Instance().Release(); }

    void Listen(const SSmtpServerSettings& settings = SSmtpServerSettings())
    {
        server = std::make_unique<CSmtpServer>(&mailbox);
        server->Set_settings(settings);
        port = Listen_on_loopback(*server);
    }

    std::string Run(std::vector<std::string> arguments)
    {
        return Run_client(std::move(arguments), folder / "client.out");
    }

    // A Python smtplib session; script runs with s connected.
    std::string Python(const std::string& script)
    {
        std::ofstream(folder / "client.py") << "import smtplib, sys\n"
                                               "s = smtplib.SMTP('127.0.0.1', "
                                            << port << ")\n"
                                            << "try:\n"
                                            << script << "except smtplib.SMTPException as e:\n"
                                            << "    print('error', e)\n";
        return Run({"/usr/bin/python3", folder / "client.py"});
    }

    CTempFolder folder;
    CMailbox mailbox;
    std::unique_ptr<CSmtpServer> server;
    unsigned short port = 0;
};

TEST_F(SmtpServerTest, SmtplibLogsInAndSendsMail)
{
    // PLAIN with an initial response, then LOGIN in two steps, then LOGIN with an
    // initial response: each on its own connection.
    const char* logins[] = {
        "    s.login('alice', 'secret')\n",
        "    s.ehlo(); s.user, s.password = 'alice', 'secret'\n"
        "    s.auth('LOGIN', s.auth_login, initial_response_ok=False)\n",
        "    s.ehlo(); s.user, s.password = 'alice', 'secret'\n"
        "    s.auth('LOGIN', s.auth_login, initial_response_ok=True)\n",
    };
    for (const char* login : logins)
    {
        EXPECT_EQ(Python(std::string(login) +
                         "    s.sendmail('me@client.test', ['a@x.test', 'b@x.test'],\n"
                         "               'Subject: hi\\r\\n\\r\\n.dotted\\r\\nplain\\r\\n')\n"
                         "    s.quit(); print('sent')\n"),
                  "sent\n");
    }
    ASSERT_TRUE(Loop_until([&] { return mailbox.Count("closed") == 3; }));
    ASSERT_EQ(mailbox.bodies.size(), 3u);
    EXPECT_EQ(mailbox.bodies[0], "Subject: hi\r\n\r\n.dotted\r\nplain\r\n");
    std::string session = "new cmd:EHLO auth user:alice password:secret mail:me@client.test rcpt:a@x.test "
                          "rcpt:b@x.test data over quit closed";
    EXPECT_EQ(mailbox.Events(), session + " " + session + " " + session);
}

TEST_F(SmtpServerTest, WrongPasswordAndNoLoginNameNoRecipient)
{
    EXPECT_EQ(Python("    s.login('alice', 'wrong')\n"), "error (535, b'5.7.8 Authentication credentials invalid')\n");
    EXPECT_EQ(Python("    s.sendmail('me@client.test', ['a@x.test'], 'text')\n"),
              "error {'a@x.test': (530, b'5.7.0 Authentication required')}\n");
    EXPECT_EQ(mailbox.Count("rcpt:a@x.test"), 0);
    EXPECT_EQ(mailbox.Count("data"), 0);
}

TEST_F(SmtpServerTest, SwaksAndCurlSendMail)
{
    std::ofstream(folder / "mail.txt") << "Subject: from curl\r\n\r\nline one\r\n.line two\r\n";
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-S", "smtp://127.0.0.1:" + std::to_string(port) + "/client.test",
                   "--mail-from", "me@client.test", "--mail-rcpt", "a@x.test", "--user", "alice:secret",
                   "--upload-file", folder / "mail.txt"}),
              "");
    std::string swaks = Run({"/usr/bin/swaks", "--server", "127.0.0.1:" + std::to_string(port), "--from",
                             "me@client.test", "--to", "b@x.test", "--auth", "LOGIN", "--auth-user", "alice",
                             "--auth-password", "secret", "--body", "from swaks", "--hide-all"});
    EXPECT_EQ(swaks, "");
    ASSERT_TRUE(Loop_until([&] { return mailbox.Count("closed") == 2; }));
    ASSERT_EQ(mailbox.bodies.size(), 2u);
    EXPECT_EQ(mailbox.bodies[0], "Subject: from curl\r\n\r\nline one\r\n.line two\r\n");
    EXPECT_NE(mailbox.bodies[1].find("\r\n\r\nfrom swaks\r\n"), std::string::npos) << mailbox.bodies[1];
}

TEST_F(SmtpServerTest, SmtpSourceSendsManyMailsWhenLoginIsNotRequired)
{
    SSmtpServerSettings settings;
    settings.accept_without_login = true;
    Listen(settings);
    Run({"/usr/sbin/smtp-source", "-c", "-s", "4", "-m", "20", "-f", "me@client.test", "-t", "a@x.test",
         "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(Loop_until([&] { return mailbox.Count("closed") >= 4; }));
    EXPECT_EQ(mailbox.Count("over"), 20);
}

// Bytes a real client would not send, and the replies they get.
TEST_F(SmtpServerTest, RawDialoguesGetTheirReplies)
{
    SSmtpServerSettings settings;
    settings.accept_without_login = true;
    settings.max_message_size = 64;
    Listen(settings);
    struct SCase
    {
        const char* name;
        std::string input;
        std::string last_reply;
        std::string events;
    } cases[] = {
        {"order", "MAIL FROM:<a@x>\r\nEHLO c\r\nDATA\r\nRCPT TO:<b@x>\r\n", "503 5.5.1 Need MAIL before RCPT\r\n",
         "new cmd:EHLO"},
        {"addresses",
         "ehlo c\r\nmail from:<a@x.test>\r\nRCPT TO: <b@x.test> NOTIFY=NEVER\r\nrcpt to:c@x.test\r\n\r\nNOOP\r\n",
         "250 2.0.0 OK\r\n", "new cmd:EHLO mail:a@x.test rcpt:b@x.test rcpt:c@x.test cmd:NOOP"},
        // The text comes in the same packet as DATA; a dot after a bare LF is text.
        {"data", "EHLO c\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\nDATA\r\na\n.\r\n..b\r\n.\r\nNOOP\r\n",
         "250 2.0.0 OK\r\n", "new cmd:EHLO mail:a@x rcpt:b@x data over cmd:NOOP"},
        {"too long", "EHLO c\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\nDATA\r\n" + std::string(100, 'x') +
                         "\r\n.\r\nRSET\r\n",
         "250 2.0.0 OK\r\n", "new cmd:EHLO mail:a@x rcpt:b@x data rset rset"},
        {"announced too long", "EHLO c\r\nMAIL FROM:<a@x> SIZE=100\r\n", "552 5.3.4 Message size exceeds fixed limit\r\n",
         "new cmd:EHLO"},
        {"unknown", "EHLO c\r\nVRFY x\r\nAUTH CRAM-MD5\r\n", "504 5.5.4 Unrecognized authentication type\r\n",
         "new cmd:EHLO cmd:VRFY"},
    };
    for (const SCase& c : cases)
    {
        mailbox.events.clear();
        mailbox.bodies.clear();
        auto client_owner = std::make_unique<CRawClient>(port);
        CRawClient& client = *client_owner;
        ASSERT_TRUE(client.Wait_for("220 localhost ESMTP ready\r\n")) << c.name;
        client.Send(c.input);
        ASSERT_TRUE(client.Wait_for(c.last_reply)) << c.name << ": " << client.received;
        EXPECT_EQ(client.received.substr(client.received.size() - c.last_reply.size()), c.last_reply) << c.name;
        EXPECT_EQ(mailbox.Events(), c.events) << c.name;
        if (std::string(c.name) == "data")
        {
            EXPECT_EQ(mailbox.bodies, std::vector<std::string>{"a\n.\r\n.b\r\n"});
        }
        client_owner.reset();
        ASSERT_TRUE(Loop_until([&] { return mailbox.Count("closed") == 1; })) << c.name;
    }
}

// Without a login the server must still not relay: the application answers for every
// sender and recipient before the client hears 250.
TEST_F(SmtpServerTest, TheApplicationRefusesSendersAndRecipientsBeforeTheReply)
{
    SSmtpServerSettings settings;
    settings.accept_without_login = true;
    Listen(settings);
    mailbox.refused = [](const std::string& address) {
        return address.find("@foreign.example") != std::string::npos || address.rfind("spam@", 0) == 0;
    };
    CRawClient client(port);
    client.Send("HELO c\r\nMAIL FROM:<spam@x.test>\r\nMAIL FROM:<a@x.test>\r\nRCPT TO:<anyone@foreign.example>\r\n"
                "DATA\r\nRCPT TO:<b@x.test>\r\nQUIT\r\n");
    ASSERT_TRUE(client.Wait_closed());
    EXPECT_EQ(client.received,
              "220 localhost ESMTP ready\r\n250 localhost\r\n550 5.7.1 Sender refused\r\n250 2.1.0 OK\r\n"
              "550 5.7.1 Recipient refused\r\n503 5.5.1 Need RCPT before DATA\r\n250 2.1.5 OK\r\n221 2.0.0 Bye\r\n");
    EXPECT_EQ(mailbox.Events(),
              "new cmd:HELO mail:spam@x.test mail:a@x.test rcpt:anyone@foreign.example rcpt:b@x.test quit closed");
}

// Replies the socket will not take (its write cache is bounded) must not be dropped
// silently: the client would read the next ones as answers to the wrong commands.
// Clients that pipeline commands and never read the replies: the server stops reading
// from each while its replies wait, so that they cost little, and closes each once its
// replies have made no progress for the send time-out.
TEST_F(SmtpServerTest, ClientsThatNeverReadTheirRepliesCostLittleAndAreClosedAtTheSendTimeOut)
{
    SSmtpServerSettings settings;
    settings.send_timeout_ms = 500;
    Listen(settings);
    mailbox.count_commands_only = true;
    const int clients = 10;
    // Each client stops after this much; its replies alone would pass the socket's bound
    // of 64 MiB if the server read it all.
    const size_t most_sent = 32u << 20;
    std::string noops;
    while (noops.size() < (64u << 10))
        noops += "NOOP\r\n";
    long long start_size = Reset_resident_peak();
    if (start_size < 0)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    std::vector<int> fds;
    std::vector<std::thread> writers;
    for (int i = 0; i < clients; ++i)
    {
        // No assertion may return while a writer runs: a connection that fails is
        // reported and the test goes on to close and join what it started.
        int fd = Connect_small_reader(port);
        EXPECT_GE(fd, 0);
        if (fd < 0)
            break;
        fds.push_back(fd);
        writers.emplace_back([&noops, fd] {
            for (size_t sent = 0; sent < most_sent;)
            {
                ssize_t n = send(fd, noops.data(), noops.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
        });
    }
    bool all_closed = Loop_until([&] { return mailbox.Count("closed") == clients; }, 60000);
    long long grown = Resident_peak() - start_size;
    for (int fd : fds)
        shutdown(fd, SHUT_RDWR);
    for (std::thread& writer : writers)
        writer.join();
    for (int fd : fds)
        close(fd);
    EXPECT_TRUE(all_closed) << mailbox.Count("closed") << " of " << clients << " closed";
    EXPECT_LT(grown, 20ll << 20) << "after " << mailbox.commands << " commands";
    RecordProperty("resident_growth_kib", static_cast<int>(grown >> 10));
}

// A client that sends far more commands than their replies' high water before it reads
// anything gets every reply, in order, once it reads: reading stops and goes on again.
// The client sends every command before it reads, unless the server stops taking them
// (its receive buffer full while it waits for its replies to drain: how far it gets
// depends on how much the kernel lets the buffers grow): then it reads, as a pipelining
// client must, and sends the rest meanwhile.
TEST_F(SmtpServerTest, CommandsSentAheadOfReadingAreAllAnswered)
{
    mailbox.count_commands_only = true;
    const size_t count = 400000;  // replies past what the sockets' buffers hold
    std::string commands;
    for (size_t i = 0; i < count; ++i)
        commands += "NOOP\r\n";
    commands += "QUIT\r\n";
    int fd = Connect_small_reader(port);
    ASSERT_GE(fd, 0);
    std::string received;
    std::atomic<bool> reading{false}, ended{false};
    std::atomic<size_t> moved_bytes{0};  // sent and read: the wait lasts while either moves
    auto start_reading = [&] {
        reading = true;
        reading.notify_one();
    };
    std::thread writer([&] {
        pollfd out{fd, POLLOUT, 0};
        for (size_t sent = 0; sent < commands.size();)
        {
            if (poll(&out, 1, reading ? -1 : 500) == 0)
            {
                start_reading();
                continue;
            }
            ssize_t n = send(fd, commands.data() + sent, commands.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
            {
                sent += static_cast<size_t>(n);
                moved_bytes += static_cast<size_t>(n);
            }
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                break;
        }
        start_reading();
    });
    std::thread reader([&] {
        reading.wait(false);
        char buffer[65536];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        {
            received.append(buffer, static_cast<size_t>(n));
            moved_bytes += static_cast<size_t>(n);
        }
        ended = true;
    });
    bool answered = Loop_until_stalled([&] { return ended.load(); }, [&] { return moved_bytes.load(); });
    shutdown(fd, SHUT_RDWR);
    writer.join();
    reader.join();
    close(fd);
    EXPECT_TRUE(answered);
    std::string expected = "220 localhost ESMTP ready\r\n";
    for (size_t i = 0; i < count; ++i)
        expected += "250 2.0.0 OK\r\n";
    expected += "221 2.0.0 Bye\r\n";
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(mailbox.commands, static_cast<long long>(count));
}

TEST_F(SmtpServerTest, BadInputClosesTheConnection)
{
    SSmtpServerSettings settings;
    settings.max_line = 100;
    Listen(settings);
    struct SCase
    {
        const char* name;
        std::string input;
        std::string last_reply;
    } cases[] = {
        {"empty login line", "EHLO c\r\nAUTH LOGIN\r\n\r\n", "501 error\r\n"},
        {"long line", std::string(200, 'x'), "500 5.5.2 Line too long\r\n"},
        {"quit", "QUIT\r\n", "221 2.0.0 Bye\r\n"},
        {"idle", "EHLO c\r\n", "421 4.4.2 Idle for too long, closing\r\n"},
    };
    for (const SCase& c : cases)
    {
        // Only the last case waits for the idle time-out, so a slow machine cannot cut
        // the others short.
        if (std::string(c.name) == "idle")
        {
            settings.idle_timeout_ms = 100;
            Listen(settings);
        }
        mailbox.events.clear();
        CRawClient client(port);
        client.Send(c.input);
        ASSERT_TRUE(client.Wait_closed()) << c.name;
        EXPECT_EQ(client.received.substr(client.received.size() - c.last_reply.size()), c.last_reply) << c.name;
        ASSERT_TRUE(Loop_until([&] { return mailbox.Count("closed") == 1; })) << c.name << ": " << mailbox.Events();
    }
}

TEST_F(SmtpServerTest, ListeningTwiceIsRefused)
{
    EXPECT_EQ(server->Listen(0, "127.0.0.1"), 100);
}
}
