/*
 * Drives an SMTP client connection against local peers and checks both what it reports and what it
 * puts on the wire. The recorder turns each callback into a string, in order of arrival. A test
 * issues a command, runs the event loop until the awaited event or number of events is there, and
 * only then goes on, so replies and commands stay paired. At the end the joined events are
 * compared with the full expected sequence, which also catches reports that should not have come,
 * and in many tests the bytes the server received are compared as well.
 */
#include <gtest/gtest.h>

#include <functional>

#include "libzorvel/Protocols/Smtp/SmtpClientConnection.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/SmtpTestSupport.h"
#include "libzorvel/tests/net/TlsTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.
// A real server answers only what a scripted one cannot (the mail sender's tests run the
// whole dialogue against aiosmtpd and smtp-sink); these peers send what real servers
// will not: odd greetings, replies without codes, replies that never come.

namespace
{
// Every event as text: "result:0", "closed", "timeout", "sent", and
// "CODE|text|more|command|expected" for each reply line.
class CRecorder : public ISmtpClientCallback
{
public:
    void Connection_result(CSmtpClientConnection, int result) override
    {
        events.push_back("result:" + std::to_string(result));
    }
    void Connection_closed(CSmtpClientConnection) override { events.push_back("closed"); }
    void Response(CSmtpClientConnection connection, unsigned short code, const char* text, bool more,
                  ESmtpCommand command, bool expected) override
    {
        // The command is written as its enum number: the middle line of the scripted EHLO reply
        // becomes "250|SIZE 1000|more|10|expected".
        events.push_back(std::to_string(code) + "|" + text + "|" + (more ? "more" : "last") + "|" +
                         std::to_string(command) + "|" + (expected ? "expected" : "unexpected"));
        // Called after the event is stored, so a hook that drops the connection cannot lose the
        // line being reported.
        if (on_response)
            on_response(connection);
    }
    void Data_body_sent(CSmtpClientConnection) override { events.push_back("sent"); }
    void Reply_timeout(CSmtpClientConnection) override { events.push_back("timeout"); }

    bool Has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    bool Ends_with(const std::string& event) const { return !events.empty() && events.back() == event; }

    std::vector<std::string> events;
    std::function<void(CSmtpClientConnection)> on_response;
};

// Takes each line with its line ending, as the comparison with ".\r\n" shows. An empty result
// means no reply, which is what the lines of a mail text get, so the server stays silent until the
// lone dot. The prefixes are matched without knowing about DATA, so a text line must not begin
// with one of the commands.
std::string ok_to_everything(const std::string& line)
{
    if (line.rfind("EHLO", 0) == 0)
        return "250-peer.test greets you\r\n250-SIZE 1000\r\n250 HELP\r\n";
    if (line.rfind("NOOP", 0) == 0)
        return "250\n";  // exactly the code, and a bare line feed
    if (line.rfind("DATA", 0) == 0)
        return "354 go ahead\r\n";
    if (line == ".\r\n")
        return "250 queued\r\n";
    if (line.rfind("QUIT", 0) == 0)
        return "221 bye\r\n";
    if (line.rfind("XYZ", 0) == 0 || line.rfind("MAIL", 0) == 0 || line.rfind("RCPT", 0) == 0)
        return "250 ok\r\n";
    return "";
}

class SmtpClientConnectionTest : public testing::Test
{
protected:
    // Connects and waits for the greeting's reply line.
    void Connect(CSmtpClientConnection& connection, unsigned short port)
    {
        // A 0 here says only that the attempt has begun; its outcome arrives later as the
        // "result:" event.
        ASSERT_EQ(connection.Connect("127.0.0.1", port), 0);
        // Two events are the connect result and the first greeting line. With a greeting of
        // several lines this would return before the rest had come.
        ASSERT_TRUE(Loop_until([&] { return recorder.events.size() >= 2; })) << Joined(recorder.events);
    }

    // A member of the fixture, so it outlives the connections that the test bodies declare and
    // that call back into it.
    CRecorder recorder;
};

TEST_F(SmtpClientConnectionTest, EveryReplyLineArrivesWithTheCommandItAnswers)
{
    CScriptedServer server("220 peer.test ready\r\n", ok_to_everything);
    CSmtpClientConnection connection(&recorder);
    Connect(connection, server.Port());
    EXPECT_EQ(connection.Send_ehlo("client.test"), 0);
    // The two events from Connect plus the three lines of the EHLO reply make 5; each later
    // command adds one line.
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() >= 5; }));
    connection.Send_noop();
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() >= 6; }));
    EXPECT_EQ(connection.Send_command("XYZ", nullptr), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() >= 7; }));
    connection.Send_quit();
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() >= 8; }));
    // The number before "expected" tells which command was answered: 0 is the greeting, 10 EHLO,
    // 11 NOOP, 12 a free command and 6 QUIT. The NOOP reply is just "250" and a line feed, and
    // must arrive as a last line with empty text.
    EXPECT_EQ(Joined(recorder.events),
              "result:0 220|peer.test ready|last|0|expected "
              "250|peer.test greets you|more|10|expected 250|SIZE 1000|more|10|expected 250|HELP|last|10|expected "
              "250||last|11|expected 250|ok|last|12|expected 221|bye|last|6|expected");
    EXPECT_EQ(server.Received(), "EHLO client.test\r\nNOOP\r\nXYZ\r\nQUIT\r\n");
}

TEST_F(SmtpClientConnectionTest, RefusingGreetingIsReportedAndTheConnectionStays)
{
    CScriptedServer server("554 go away\r\n", ok_to_everything);
    CSmtpClientConnection connection(&recorder);
    Connect(connection, server.Port());
    // The refusal is only marked "unexpected"; whether to hang up is left to the callback's owner.
    EXPECT_EQ(recorder.events[1], "554|go away|last|0|unexpected");
    EXPECT_TRUE(connection.Is_connected());
}

TEST_F(SmtpClientConnectionTest, ReplyWithoutCodeClosesTheConnection)
{
    // The second line is well formed on purpose: it must not be reported once the first has ended
    // the connection.
    CScriptedServer server("hello there\r\n220 never seen\r\n", ok_to_everything);
    CSmtpClientConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); }));
    Loop_for(100);  // the socket's own close must not report a second time
    EXPECT_EQ(Joined(recorder.events), "result:0 closed");
}

TEST_F(SmtpClientConnectionTest, EndlessReplyLineClosesTheConnection)
{
    // No line feed ever comes, so only the limit on the length can end the wait.
    std::string endless(CSmtpClientConnectionCore::max_reply_line + 10, '2');
    CScriptedServer server(endless, ok_to_everything);
    CSmtpClientConnection connection(&recorder);
    ASSERT_EQ(connection.Connect("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); }));
    EXPECT_EQ(Joined(recorder.events), "result:0 closed");
}

TEST_F(SmtpClientConnectionTest, TextThatWouldEndItsLineIsRefusedAndNothingIsSent)
{
    CScriptedServer server("220 ready\r\n", ok_to_everything);
    CSmtpClientConnection connection(&recorder);
    Connect(connection, server.Port());
    // Each of these would put a second line on the wire. Together they cover the host name, both
    // addresses, the command word and its argument, with CR LF as well as a lone CR or LF.
    EXPECT_EQ(connection.Send_ehlo("client.test\r\nRSET"), 22);
    EXPECT_EQ(connection.Send_mail("a@b.test>\r\nRCPT to:<c@d.test"), 22);
    EXPECT_EQ(connection.Send_rcpt("c@d.test\n"), 22);
    EXPECT_EQ(connection.Send_command("NOOP\r", nullptr), 22);
    EXPECT_EQ(connection.Send_command("VRFY", "x\rDATA"), 22);
    // A valid command afterwards shows that the connection still works, and its being the only
    // thing received shows that the refused ones left nothing behind in a buffer.
    connection.Send_noop();
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() >= 3; }));
    EXPECT_EQ(server.Received(), "NOOP\r\n");
}

// The mail text is dot-stuffed at line starts, however it is cut into sends; its end
// adds a line break only when the text does not end with one.
TEST_F(SmtpClientConnectionTest, MailTextIsDotStuffedAcrossSends)
{
    // The last case, traced: after "x\r" no new line has begun, so ".y" keeps its single dot. The
    // line feed after it begins one, so the final "." becomes "..". The text then lacks a line
    // break, and the end adds "\r\n" before ".\r\n". In the third case the text ends with the line
    // feed of its second piece, so no break is added.
    struct SCase
    {
        std::vector<std::string> pieces;
        std::string wire;
    } cases[] = {
        {{"a\r\n.b\r\n..\r\n"}, "a\r\n..b\r\n...\r\n.\r\n"},
        {{"a\r\n", ".b\r\n", "..\r\n"}, "a\r\n..b\r\n...\r\n.\r\n"},
        {{"a\r\n.b\r", "\n"}, "a\r\n..b\r\n.\r\n"},
        {{".first"}, "..first\r\n.\r\n"},
        {{"x\r", ".y\n", "."}, "x\r.y\n..\r\n.\r\n"},  // only a line feed starts a line
    };
    for (const SCase& c : cases)
    {
        CScriptedServer server("220 ready\r\n", ok_to_everything);
        // The recorder is shared by all rounds. With old events left in it, Connect and the waits
        // below would be satisfied at once.
        recorder.events.clear();
        CSmtpClientConnection connection(&recorder);
        Connect(connection, server.Port());
        connection.Send_data();
        ASSERT_TRUE(Loop_until([&] { return recorder.Has("354|go ahead|last|3|expected"); }));
        // The pieces go out back to back without running the loop in between, so the dot-stuffing
        // has to remember across calls whether a line has just begun.
        for (const std::string& piece : c.pieces)
            connection.Send_data_body(piece.data(), static_cast<unsigned int>(piece.size()));
        ASSERT_TRUE(Loop_until([&] { return recorder.Has("sent"); }));
        connection.Send_data_body_over();
        ASSERT_TRUE(Loop_until([&] { return recorder.Ends_with("250|queued|last|9|expected"); }))
            << Joined(recorder.events);
        EXPECT_EQ(server.Received(), "DATA\r\n" + c.wire);
        // Several pieces give a single "sent", and the end mark gives none of its own; that is why
        // the count is taken after the final reply.
        EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "sent"), 1);
    }
}

TEST_F(SmtpClientConnectionTest, DroppingTheLastHandleInsideAReplyEndsDelivery)
{
    CScriptedServer server("220-one\r\n220-two\r\n220 three\r\n", ok_to_everything);
    // On the heap, so that the hook can destroy the test's only handle in the middle of a
    // callback.
    auto* connection = new CSmtpClientConnection(&recorder);
    recorder.on_response = [&](CSmtpClientConnection current) {
        // The core lives on while this call runs: the handle passed in still works.
        delete connection;
        // Makes a second call of the hook harmless, since deleting null does nothing. Delivery
        // that wrongly went on would then show up in the events instead of crashing.
        connection = nullptr;
        EXPECT_FALSE(current.Is_connecting());
    };
    ASSERT_EQ(connection->Connect("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() >= 2; }));
    // Leaves time for the two remaining greeting lines or a "closed" to turn up, neither of which
    // may be reported.
    Loop_for(100);
    EXPECT_EQ(Joined(recorder.events), "result:0 220|one|more|0|expected");
}

TEST_F(SmtpClientConnectionTest, ReplyThatNeverComesTimesOutAndCloses)
{
    CScriptedServer server("220 ready\r\n", [](const std::string&) { return std::string(); });
    CSmtpClientConnection connection(&recorder);
    Connect(connection, server.Port());
    connection.Set_timeouts(5000, 100);  // from now on: a busy machine may greet late
    // The wait is longer than the 100 set above, so a limit that also ran while idle would show as
    // extra events.
    Loop_for(200);  // an idle connection with no command out does not time out
    EXPECT_EQ(recorder.events.size(), 2u);
    connection.Send_noop();
    ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); }));
    // The time-out is reported before the close, and each of them once.
    EXPECT_EQ(Joined(recorder.events), "result:0 220|ready|last|0|expected timeout closed");
}

// Once the server has closed the connection (after QUIT, on a plain stream and over TLS),
// every send that returns a result fails with 126, and none leaves a command awaiting a
// reply or mail text awaiting Data_body_sent.
TEST_F(SmtpClientConnectionTest, SendsAfterTheServerClosedFailAndAwaitNothing)
{
    CTempFolder folder;
    CTestPki pki(folder.Path());
    pki.Server("server", "localhost", -3600, 86400);
    pki.Trust(folder.Path());
    CAiosmtpd server(folder.Path(), "starttls");
    ASSERT_TRUE(server.Started());
    for (bool tls : {false, true})
    {
        recorder.events.clear();
        CSmtpClientConnection connection(&recorder);
        // The last line of the expected reply to the command.
        auto replied = [&](ESmtpCommand command) {
            // Only the end of the event is compared, so the code and wording are the server's own
            // affair. Asking for "last" waits out a reply of several lines: for EHLO the ending is
            // "|last|10|expected".
            std::string end = "|last|" + std::to_string(command) + "|expected";
            return Loop_until([&] {
                // The conditional yields a temporary string, which the reference keeps alive for
                // the next line. There the size is checked first, because the subtraction would
                // wrap round for a shorter event.
                const std::string& last = recorder.events.empty() ? std::string() : recorder.events.back();
                return last.size() >= end.size() && last.compare(last.size() - end.size(), end.size(), end) == 0;
            });
        };
        // Uses the name the certificate is made for, not the numeric address.
        ASSERT_EQ(connection.Connect("localhost", server.Port()), 0);
        ASSERT_TRUE(replied(ESC_Greeting)) << Joined(recorder.events);
        if (tls)
        {
            ASSERT_EQ(connection.Send_ehlo("client.test"), 0);
            ASSERT_TRUE(replied(ESC_Ehlo)) << Joined(recorder.events);
            connection.Send_starttls();
            ASSERT_TRUE(replied(ESC_Starttls)) << Joined(recorder.events);
            ASSERT_EQ(connection.Start_tls(), 0);
            // The TLS handshake reports through the same callback as the connect. The log already
            // holds a "result:0" from that, so the new one must be looked for at the end; Has
            // would succeed at once.
            ASSERT_TRUE(Loop_until([&] { return recorder.Ends_with("result:0"); })) << Joined(recorder.events);
            ASSERT_TRUE(connection.Is_tls());
        }
        connection.Send_quit();
        ASSERT_TRUE(Loop_until([&] { return recorder.Has("closed"); })) << Joined(recorder.events);
        // The number of events up to the close; none of the sends below may add to it.
        size_t heard = recorder.events.size();

        const struct
        {
            const char* name;
            std::function<int()> send;
        } with_result[] = {
            {"Send_ehlo", [&] { return connection.Send_ehlo("client.test"); }},
            {"Send_mail", [&] { return connection.Send_mail("a@client.test"); }},
            {"Send_rcpt", [&] { return connection.Send_rcpt("b@server.test"); }},
            {"Send_command", [&] { return connection.Send_command("NOOP", nullptr); }},
        };
        for (const auto& c : with_result)
        {
            EXPECT_EQ(c.send(), 126) << c.name << (tls ? " over TLS" : "");
            // Once no reply is awaited, Get_command gives ESC_Greeting. Checking after every call
            // names the send that left its command pending.
            EXPECT_EQ(connection.Get_command(), ESC_Greeting) << c.name;
        }
        // These return nothing, so a wrong effect can show only in the pending command or in the
        // events.
        const struct
        {
            const char* name;
            std::function<void()> send;
        } without_result[] = {
            {"Send_noop", [&] { connection.Send_noop(); }},
            {"Send_data", [&] { connection.Send_data(); }},
            {"Send_data_body", [&] { connection.Send_data_body("text\r\n"); }},
            {"Send_data_body_over", [&] { connection.Send_data_body_over(); }},
            {"Send_quit", [&] { connection.Send_quit(); }},
        };
        for (const auto& c : without_result)
        {
            c.send();
            EXPECT_EQ(connection.Get_command(), ESC_Greeting) << c.name << (tls ? " over TLS" : "");
        }
        // The loop does not run after the count was taken, so this checks that no send reports
        // anything from within its own call.
        EXPECT_EQ(recorder.events.size(), heard) << Joined(recorder.events);
    }
}
}
