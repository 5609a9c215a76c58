/*
 * Drives the IRC client against scripted peers and a real ngircd, and compares what its callbacks
 * report with expected text. A recorder turns each callback into one string, so a test can check
 * order, parameters and absent events by comparing joined text. Events arrive while the test runs
 * its loop through Loop_until or Loop_for, and the recorder therefore keeps them without a lock.
 * The scripted peers do their socket work outside that loop and guard or synchronise what they
 * share with the test. Later tests cover the bounded write cache, the pool's handling of callbacks
 * and the thread that owns a connection.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "libzorvel/Protocols/Irc/IrcConnectionPool.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "platform/base/Clock.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.
// ngircd is the server, with Python's irc library as a second client; a scripted peer
// sends the lines a real server will not (malformed ones, endless ones, silence).

namespace
{
// Every event as text; texts that are null show as "(null)".
class CIrcRecorder : public IIrcConnectionCallback
{
public:
    void Connection_result(CIrcConnection, int result) override { add("result:" + std::to_string(result)); }
    void Connection_closed(CIrcConnection) override { add("closed"); }
    void Message(CIrcConnection connection, CIrcMessage message) override
    {
        // A numeric reply has a code and an empty command, a command word has code 0. Reply 001 to
        // me thus reads "message:1:|me|Welcome", and a JOIN reads "message:0:JOIN|#c".
        std::string text = "message:" + std::to_string(message.Get_code()) + ":" + message.Get_command();
        for (const std::string& param : message.Get_params())
            text += "|" + param;
        add(text);
        // The hook runs after the event is stored, so the message that triggers it is on record
        // even if the hook drops the connection.
        if (on_message)
            on_message(connection, message);
    }
    void Ping(CIrcConnection, const char* server1, const char* server2) override
    {
        add("ping:" + s(server1) + "|" + s(server2));
    }
    void Privmsg(CIrcConnection, const char* target, const char* text, const char* prefix) override
    {
        add("privmsg:" + s(target) + "|" + s(text) + "|" + s(prefix));
    }
    void Quit_message(CIrcConnection, const char* prefix, const char* reason) override
    {
        add("quit:" + s(prefix) + "|" + s(reason));
    }
    void Kill_message(CIrcConnection, const char* prefix, const char* nick, const char* comment) override
    {
        add("kill:" + s(prefix) + "|" + s(nick) + "|" + s(comment));
    }
    void Squit_message(CIrcConnection, const char* prefix, const char* server, const char* comment) override
    {
        add("squit:" + s(prefix) + "|" + s(server) + "|" + s(comment));
    }
    void Links(CIrcConnection, const char* me, const char* mask, const char* server, unsigned short hop_count,
               const char* server_info, const char* prefix) override
    {
        add("links:" + s(me) + "|" + s(mask) + "|" + s(server) + "|" + std::to_string(hop_count) + "|" +
            s(server_info) + "|" + s(prefix));
    }
    void End_of_links(CIrcConnection, const char* me, const char* mask, const char* prefix) override
    {
        add("endlinks:" + s(me) + "|" + s(mask) + "|" + s(prefix));
    }
    void No_such_nick(CIrcConnection, const char* me, const char* nick, const char* prefix) override
    {
        add("nosuchnick:" + s(me) + "|" + s(nick) + "|" + s(prefix));
    }
    void Whois_user(CIrcConnection, const char* me, const char* nick, const char* user, const char* host,
                    const char* real_name, const char* prefix) override
    {
        add("whois:" + s(me) + "|" + s(nick) + "|" + s(user) + "|" + s(host) + "|" + s(real_name) + "|" + s(prefix));
    }

    bool Has_prefix(const std::string& start) const
    {
        for (const std::string& event : events)
            if (event.rfind(start, 0) == 0)
                return true;
        return false;
    }

    std::vector<std::string> events;
    std::function<void(CIrcConnection, CIrcMessage)> on_message;

private:
    static std::string s(const char* text) { return text ? text : "(null)"; }
    void add(const std::string& event) { events.push_back(event); }
};

// An application's pool: the events the library pool leaves open go to a recorder.
class CRecordingPool : public CIrcConnectionPool
{
public:
    // The pool keeps only a pointer, so the recorder has to outlive it.
    CRecordingPool(CIrcRecorder* recorder) : CIrcConnectionPool(1, 0), m_recorder(recorder) {}

    // This override and those below pass the event on unchanged, so an event that comes through
    // the pool reads the same as one reported straight to the recorder. Message and Privmsg are
    // not passed on, which the last step of the ngircd test relies on.
    void Quit_message(CIrcConnection c, const char* prefix, const char* reason) override
    {
        m_recorder->Quit_message(c, prefix, reason);
    }
    void Kill_message(CIrcConnection c, const char* prefix, const char* nick, const char* comment) override
    {
        m_recorder->Kill_message(c, prefix, nick, comment);
    }
    void Squit_message(CIrcConnection c, const char* prefix, const char* server, const char* comment) override
    {
        m_recorder->Squit_message(c, prefix, server, comment);
    }
    void Links(CIrcConnection c, const char* me, const char* mask, const char* server, unsigned short hop_count,
               const char* server_info, const char* prefix) override
    {
        m_recorder->Links(c, me, mask, server, hop_count, server_info, prefix);
    }
    void End_of_links(CIrcConnection c, const char* me, const char* mask, const char* prefix) override
    {
        m_recorder->End_of_links(c, me, mask, prefix);
    }
    void No_such_nick(CIrcConnection c, const char* me, const char* nick, const char* prefix) override
    {
        m_recorder->No_such_nick(c, me, nick, prefix);
    }
    void Whois_user(CIrcConnection c, const char* me, const char* nick, const char* user, const char* host,
                    const char* real_name, const char* prefix) override
    {
        m_recorder->Whois_user(c, me, nick, user, host, real_name, prefix);
    }

private:
    CIrcRecorder* m_recorder;
};

// Writes a message as prefix/code/command followed by |parameter for each one, so that a single
// comparison covers the whole parse. A line that gives no message becomes "none".
std::string Describe(const CIrcMessage& message)
{
    if (!message)
        return "none";
    std::string text = message.Get_prefix() + "/" + std::to_string(message.Get_code()) + "/" + message.Get_command();
    for (const std::string& param : message.Get_params())
        text += "|" + param;
    return text;
}

TEST(IrcMessage, LinesParseIntoPrefixCommandAndParameters)
{
    struct SCase
    {
        const char* line;
        const char* message;
    } cases[] = {
        {":irc.test 001 me :Welcome to IRC", "irc.test/1/|me|Welcome to IRC"},
        {"ping irc.test", "/0/PING|irc.test"},
        {"  :nick!u@h   PRIVMSG   #c  :  spaced text ", "nick!u@h/0/PRIVMSG|#c|  spaced text "},
        {"PRIVMSG me :", "/0/PRIVMSG|me"},
        {"PING :irc.test", "/0/PING|irc.test"},
        {"001", "/0/001"},  // three digits at the end of the line: a command word
        {"12 a b", "/0/12|a|b"},
        {":p 364 me * irc.test :0 info text", "p/364/|me|*|irc.test|0 info text"},
        {":prefix-only", "none"},
        {":", "none"},
        {": NOTICE x", "none"},
        {"", "none"},
        {"   ", "none"},
    };
    // The cases fix these rules: spaces before and between words are skipped, but those after the
    // colon of the last parameter stay; command words become upper case; an empty last parameter
    // is dropped, so "PRIVMSG me :" has one parameter. Exactly three digits followed by a space
    // make a code, so "12" stays a word. A prefix without a command, or an empty prefix, gives no
    // message.
    for (const SCase& c : cases)
        EXPECT_EQ(Describe(CIrcMessage::Parse(c.line)), c.message) << c.line;
    // Asking for a parameter past the last one gives null, not an empty string.
    EXPECT_EQ(CIrcMessage::Parse("PING :x").Get_param(1), nullptr);
}

// A scripted server: sends its lines at once, then keeps what the client sends.
class CScriptedIrcServer
{
public:
    explicit CScriptedIrcServer(std::string lines)
        : m_lines(std::move(lines)), m_peer([this](int fd) {
              // MSG_NOSIGNAL makes a send to a client that has already gone return an error.
              // Without it SIGPIPE would end the whole test process.
              send(fd, m_lines.data(), m_lines.size(), MSG_NOSIGNAL);
              char buffer[4096];
              // Reading goes on until the client closes (0) or the socket fails (-1). The bytes
              // are appended as they come, so a line may be split over several reads and tests
              // have to wait for the full text.
              for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
              {
                  std::lock_guard<std::mutex> guard(m_lock);
                  m_received.append(buffer, static_cast<size_t>(n));
              }
          })
    {
    }
    unsigned short Port() const { return m_peer.Port(); }
    std::string Received() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }

private:
    std::string m_lines;
    mutable std::mutex m_lock;
    std::string m_received;
    // Declared last because its function uses the members above: they are built before it can run,
    // and it is destroyed before they are.
    CPeer m_peer;
};

class IrcConnectionTest : public testing::Test
{
protected:
    CIrcRecorder recorder;
};

TEST_F(IrcConnectionTest, EventsGetTheirParametersAndPingIsAnswered)
{
    // The script mixes CR LF with a bare LF and upper with lower case, and leaves out optional
    // parameters. Its last piece has no line end, so it must stay in the buffer and cause no
    // event.
    CScriptedIrcServer server(
        "PING :irc.test\r\n"
        "ping a b\n"
        ":n!u@h PRIVMSG me :\r\n"
        ":n!u@h QUIT\r\n"
        ":op KILL victim :too loud\r\n"
        ":hub SQUIT leaf.test :bye\r\n"
        ":irc.test 364 me * leaf.test :2 The leaf\r\n"
        ":irc.test 364 me * bare.test :7\r\n"
        ":irc.test 365 me *\r\n"
        ":irc.test 401 me ghost :No such nick\r\n"
        ":irc.test 311 me bob ~b host.test * :Bob Real\r\n"
        ":irc.test 001 me :Welcome\r\n"
        ":n!u@h JOIN #c\r\n"
        "half a li");
    CIrcConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), true), 0);
    // JOIN is the last complete line, so once it is recorded all the events before it are too.
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_prefix("message:0:JOIN"); })) << Joined(recorder.events);
    // A parameter the server left out reaches the callback as an empty string, not as null: QUIT
    // without a reason gives "quit:n!u@h|". The last parameter of a 364 reply is split at its
    // first space, so "2 The leaf" becomes hop count 2 and "The leaf", while "7" alone gives 7 and
    // an empty text. Lines with a callback of their own do not show up as a message as well; 001
    // and JOIN have none and do.
    EXPECT_EQ(Joined(recorder.events), "result:0 ping:irc.test| ping:a|b privmsg:me||n!u@h quit:n!u@h| "
                                       "kill:op|victim|too loud squit:hub|leaf.test|bye "
                                       "links:me|*|leaf.test|2|The leaf|irc.test links:me|*|bare.test|7||irc.test "
                                       "endlinks:me|*|irc.test nosuchnick:me|ghost|irc.test "
                                       "whois:me|bob|~b|host.test|Bob Real|irc.test message:1:|me|Welcome "
                                       "message:0:JOIN|#c");
    // Only the first server name is sent back: "ping a b" is answered with "PONG a".
    EXPECT_TRUE(Loop_until([&] { return server.Received() == "PONG irc.test\r\nPONG a\r\n"; })) << server.Received();
}

TEST_F(IrcConnectionTest, SentParametersCannotLeaveTheirLine)
{
    CScriptedIrcServer server("");
    CIrcConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    // A CR LF inside a parameter would end the line and make the server read QUIT as a second
    // command.
    EXPECT_EQ(connection.Send_message("PRIVMSG", {"#c", "hi\r\nQUIT"}), 22);
    // The length is given because a string built from the literal alone would stop at the zero
    // byte and hold just "a".
    EXPECT_EQ(connection.Send_message("PRIVMSG", {"#c", std::string("a\0b", 3)}), 22);
    // Only the last parameter may contain a space or begin with a colon. Anywhere else the server
    // would split it, or take the rest of the line as one parameter.
    EXPECT_EQ(connection.Send_message("PRIVMSG", {"#c x", "text"}), 22);
    EXPECT_EQ(connection.Send_message("PRIVMSG", {":c", "text"}), 22);
    EXPECT_EQ(connection.Send_message("PRIV MSG", {"#c"}), 22);
    // 600 characters cannot fit the 512 bytes IRC allows for a line. The text is refused, not cut.
    EXPECT_EQ(connection.Send_message("PRIVMSG", {"#c", std::string(600, 'x')}), 22);
    EXPECT_EQ(connection.Send_message("NICK", {"me"}), 0);
    EXPECT_EQ(connection.Send_message("PRIVMSG", {"#c", "two words"}), 0);
    EXPECT_EQ(connection.Send_message("TOPIC", {"#c", ""}), 0);
    // The three accepted lines take 9, 23 and 12 bytes with their line ends, 44 together.
    // Comparing the whole text afterwards also shows that no part of a refused line was sent.
    EXPECT_TRUE(Loop_until([&] { return server.Received().size() >= 44; }));
    EXPECT_EQ(server.Received(), "NICK me\r\nPRIVMSG #c :two words\r\nTOPIC #c :\r\n");
}

TEST_F(IrcConnectionTest, DroppingTheLastHandleInAnEventEndsTheChunk)
{
    CScriptedIrcServer server(":s NOTICE a\r\n:s NOTICE b\r\n:s NOTICE c\r\n");
    // Kept on the heap so that the callback can destroy the handle in the middle of an event.
    auto* connection = new CIrcConnection(&recorder);
    recorder.on_message = [&](CIrcConnection, CIrcMessage) {
        delete connection;
        // With the pointer null, a second message would delete nothing and show up as an extra
        // event, instead of a double delete.
        connection = nullptr;
    };
    ASSERT_EQ(connection->Connect("127.0.0.1", server.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_prefix("message:"); }));
    // The three lines are sent together, so b and c may already be in the client's buffer when the
    // handle goes. Their absence can be seen only by running the loop a while longer.
    Loop_for(100);
    EXPECT_EQ(Joined(recorder.events), "result:0 message:0:NOTICE|a");
}

// A line sent after the connection closed would go nowhere: the send fails.
TEST_F(IrcConnectionTest, ASendAfterTheConnectionClosedFails)
{
    CPeer closing([](int fd) { shutdown(fd, SHUT_RDWR); });
    CIrcConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", closing.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_prefix("closed"); }));
    EXPECT_EQ(connection.Send_message("PRIVMSG", {"#c", "lost"}), 126);
}

TEST_F(IrcConnectionTest, EndlessLineOrSilenceClosesTheConnection)
{
    {
        // No line end ever comes, so the client must give up once its line limit is passed,
        // without reporting the partial line. The extra 100 bytes take the text clearly over that
        // limit.
        CScriptedIrcServer server(std::string(CIrcConnectionCore::max_line + 100, 'x'));
        CIrcConnection connection(&recorder);
        ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), true), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Has_prefix("closed"); }));
        // Gives a second close or a late message the time to appear before the exact comparison.
        Loop_for(100);
        EXPECT_EQ(Joined(recorder.events), "result:0 closed");
    }
    recorder.events.clear();
    CScriptedIrcServer server("");
    CIrcConnection connection(&recorder);
    // Set before connecting, so that it covers the wait for the first line. Silence is reported as
    // a plain close, with no event of its own.
    connection.Set_receive_timeout(100);
    ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_prefix("closed"); }));
    EXPECT_EQ(Joined(recorder.events), "result:0 closed");
}

// A server that reads nothing: once the write cache is full a refused PONG ends the
// connection, and so does a refused send of the application's, which gets the error.
TEST_F(IrcConnectionTest, ASendRefusedAtTheBoundEndsTheConnection)
{
    // Filling the 64 MiB write cache takes a minute on a loaded machine, and longer under a
    // sanitizer: the flood goes on until the connection closes, within a generous deadline.
    constexpr DWORD flood_deadline_ms = 240000;
    // An atomic, since the peer's function polls it while the test's loop runs. It is declared
    // before the peer so that it outlives it.
    std::atomic<bool> flood_over{false};
    CPeer flood([&](int fd) {
        std::string pings;
        // Each line is 6 + 480 + 2 = 488 bytes, so one send offers 48,800 bytes and the flood
        // needs few calls.
        for (int i = 0; i < 100; ++i)
            pings += "PING :" + std::string(480, 'p') + "\r\n";
        unsigned long long deadline = GetTickCount64() + flood_deadline_ms;
        while (!flood_over && GetTickCount64() < deadline && send(fd, pings.data(), pings.size(), MSG_NOSIGNAL) > 0)
        {
        }
    });
    struct SCounting : CIrcRecorder
    {
        // Counts the pings without storing them: well over 100,000 strings of 480 characters would
        // swamp the memory measured below.
        void Ping(CIrcConnection, const char*, const char*) override { ++pings; }
        size_t pings = 0;
    } counting;
    const long start = Resident_kib();
    long peak = start;
    CIrcConnection connection(&counting);
    ASSERT_EQ(connection.Connect("127.0.0.1", flood.Port(), true), 0);
    bool closed = Loop_until(
        [&] {
            // Sampled on every pass of the wait, because the cache may be given back when the
            // connection closes and a single reading afterwards would miss the peak.
            peak = std::max(peak, Resident_kib());
            return counting.Has_prefix("closed");
        },
        flood_deadline_ms);
    // Set before the assertion, which leaves the test when it fails: the peer would otherwise be
    // free to go on sending until its own deadline.
    flood_over = true;
    ASSERT_TRUE(closed) << counting.pings;
    EXPECT_EQ(Joined(counting.events), "result:0 closed");
    EXPECT_FALSE(connection.Is_connected());
    // Well past the bound: 64 MiB of PONGs were cached, and the memory they took stayed
    // within it (the client takes a few MiB more).
    EXPECT_GT(counting.pings, (64u << 20) / 500);
    if (resident_memory_tells)
    {
        // Both sides are in KiB: the shift turns the bound from bytes into 65,536, and the 8,192
        // added is the client's allowance.
        EXPECT_LT(peak - start, (CNetSocketCoreBase::max_write_cache >> 10) + 8 * 1024) << "KiB at the peak";
    }

    recorder.events.clear();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The peer holds its connection open without reading until the test releases it. The wait is
    // limited because a failed assertion below would leave the test before the release.
    CPeer deaf([&](int) { released.wait_for(std::chrono::milliseconds(test_deadline_ms)); });
    CIrcConnection second(&recorder);
    ASSERT_EQ(second.Connect("127.0.0.1", deaf.Port(), true), 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    int result = 0;
    // A line is 493 bytes or so, and 200,000 of them come to over 98 million, well past the 67
    // million of the cache. The count thus ends the loop only if the bound does not hold.
    for (int i = 0; i < 200000 && result == 0; ++i)
        result = second.Send_message("PRIVMSG", {"#c", std::string(480, 'm')});
    release.set_value();
    EXPECT_EQ(result, 119);
    // The loop has not been run by the test since the connect result, so the close was reported
    // during the sends themselves.
    EXPECT_EQ(Joined(recorder.events), "result:0 closed");
    EXPECT_FALSE(second.Is_connected());
}

// ngircd in the test's folder, on a free port of 127.0.0.1.
class CNgircd : public CServerProcess
{
public:
    explicit CNgircd(const std::string& folder)
    {
        // The configuration names user 65534 for the server to switch to when it is started as
        // root, and that user must be able to enter the folder.
        chmod(folder.c_str(), 0755);
        // An empty include folder of its own keeps the machine's ngircd settings out of the test.
        std::filesystem::create_directory(folder + "/include");
        Start(
            [&](unsigned short port) {
                // The configuration depends on the port, so it is written when the port is known.
                // The stream is a temporary that closes at the end of the statement, so the file
                // is complete before the command line is returned.
                std::ofstream(folder + "/ngircd.conf")
                    << "[Global]\nName = irc.test\nInfo = test server\nAdminInfo1 = test\nAdminInfo2 = test\n"
                    << "AdminEMail = admin@irc.test\nListen = 127.0.0.1\nPorts = " << port << "\n"
                    << "PidFile = " << folder << "/ngircd.pid\nMotdPhrase = hello\nServerUID = 65534\n"
                    << "ServerGID = 65534\nIncludeDir = " << folder << "/include\n"
                    << "[Limits]\nPingTimeout = 120\n[Options]\nDNS = no\nIdent = no\nPAM = no\n";
                // With -n the server stays in the foreground, so the process started here is the
                // server itself and not a parent that exits at once.
                return std::vector<std::string>{"/usr/sbin/ngircd", "-n", "-f", folder + "/ngircd.conf"};
            },
            folder + "/ngircd.log");
    }
};

// A second client: joins #test, writes to the channel and to "zorvel", and quits.
const char* irc_peer_script = R"PY(
import sys, irc.client
reactor = irc.client.IRC()
connection = reactor.server().connect('127.0.0.1', int(sys.argv[1]), 'peer')
def welcome(c, e): c.join('#test')
def joined(c, e):
    if e.source.nick == 'peer':
        c.privmsg('zorvel', 'hello there')
        c.privmsg('#test', 'to the channel')
        c.quit('bye now')
def disconnected(c, e): sys.exit(0)
connection.add_global_handler('welcome', welcome)
connection.add_global_handler('join', joined)
connection.add_global_handler('disconnect', disconnected)
reactor.process_forever(timeout=0.2)
)PY";

TEST_F(IrcConnectionTest, PooledConnectionTalksToNgircd)
{
    // ngircd paces a client's commands (a second each once a few have come), so its answers
    // take seconds on any machine: the waits for them allow that besides the usual margin.
    constexpr DWORD paced_ms = 6 * test_deadline_ms;
    CTempFolder folder;
    CNgircd server(folder.Path());
    ASSERT_TRUE(server.Started());
    CRecordingPool pool(&recorder);
    pool.Add_address("127.0.0.1", server.Port());
    CIrcConnection connection = pool.Alloc(true);
    ASSERT_TRUE(connection);
    // From here on the recorder hears this connection directly, including the messages and private
    // texts that the pool class does not forward.
    connection.Set_callback(&recorder);
    EXPECT_EQ(connection.Send_message("NICK", {"zorvel"}), 0);
    EXPECT_EQ(connection.Send_message("USER", {"zorvel", "0", "*", "Zorvel Test"}), 0);
    EXPECT_EQ(connection.Send_message("JOIN", {"#test"}), 0);
    // The server lets a client join only after it has registered, so the welcome checked next is
    // on record by then.
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_prefix("message:0:JOIN|#test"); }, paced_ms))
        << Joined(recorder.events);
    EXPECT_TRUE(recorder.Has_prefix("message:1:|zorvel|Welcome"));

    std::ofstream(folder / "peer.py") << irc_peer_script;
    Run_client({"/usr/bin/python3", folder / "peer.py", std::to_string(server.Port())}, folder / "peer.out", paced_ms);
    // Quitting is the last thing the peer does, so both of its texts have been recorded once the
    // quit is seen.
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_prefix("quit:"); }, paced_ms)) << Joined(recorder.events);
    EXPECT_TRUE(recorder.Has_prefix("privmsg:zorvel|hello there|peer!"));
    EXPECT_TRUE(recorder.Has_prefix("privmsg:#test|to the channel|peer!"));
    EXPECT_TRUE(recorder.Has_prefix("quit:peer!"));

    connection.Send_message("WHOIS", {"zorvel"});
    connection.Send_message("WHOIS", {"ghost"});
    connection.Send_message("LINKS");
    // LINKS was sent last and the answers come in order, so its end marks the two WHOIS answers as
    // complete too.
    ASSERT_TRUE(Loop_until([&] { return recorder.Has_prefix("endlinks:"); }, paced_ms)) << Joined(recorder.events);
    // The tilde is the server's mark for a user name that no ident lookup confirmed; the
    // configuration turns those lookups off.
    EXPECT_TRUE(recorder.Has_prefix("whois:zorvel|zorvel|~zorvel|127.0.0.1|Zorvel Test|irc.test"));
    EXPECT_TRUE(recorder.Has_prefix("nosuchnick:zorvel|ghost|irc.test"));
    EXPECT_TRUE(recorder.Has_prefix("links:zorvel|irc.test|irc.test|0|test server|irc.test"));
    EXPECT_TRUE(recorder.Has_prefix("endlinks:zorvel|*|irc.test"));

    // Given back, the connection reports to the pool again: its messages reach nobody here.
    pool.Recycle(connection);
    // Counted after the recycling, so the wait below can end only on an event that took the new
    // route.
    size_t before = recorder.events.size();
    connection.Send_message("WHOIS", {"ghost"});
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() > before; }, paced_ms));
    // This also holds if further replies to the WHOIS have come in: those without a callback of
    // their own arrive as a Message, which the pool class does not pass to the recorder.
    EXPECT_EQ(recorder.events.back(), "nosuchnick:zorvel|ghost|irc.test");  // through the pool's own override
}
}

// The connection belongs to the thread that connected it, whose looper and completion
// port serve its socket: a send from any other thread is caught.
TEST(IrcConnectionDeathTest, ASendOffTheThreadThatConnectedStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "release builds check nothing";
#else
    // This style runs the test afresh in a new process. A plain fork would copy only the calling
    // thread, which is risky when others are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The connecting thread has been joined before the send, so the two calls cannot overlap and
    // the owner check alone can stop the process. Nothing needs to listen on port 1, since no
    // connect result is awaited.
    EXPECT_DEATH(
        {
            CIrcRecorder recorder;
            CIrcConnection connection(&recorder);
            std::thread([&] { connection.Connect("127.0.0.1", 1, true); }).join();
            connection.Send_message("PING", {"here"});
        },
        "CIrcConnectionCore::Send_message: called on a thread that does not own the object");
#endif
}
