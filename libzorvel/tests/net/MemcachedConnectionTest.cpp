/*
 * Tests one memcached connection at the level of bytes: the layout of requests, the matching of
 * replies, and what outstanding requests hear when the line breaks. A real server covers normal
 * commands; for the rest a CPeer runs a handler that reads requests and then sends prepared bytes.
 * Connected opens the line and clears the connect event, so a test sees only what follows it.
 * SScript is shared between the peer's thread and the test, which reads the received requests only
 * after answered is set.
 */
#include <netinet/tcp.h>

#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/DataStoreTestSupport.h"
#include "libzorvel/tests/net/MemcachedTestSupport.h"

namespace
{
// The answer with every reply that names no opaque given that of the request it answers
// in order, cut again into pieces of the same sizes.
std::vector<std::string> Echoing_opaques(const std::vector<std::string>& pieces,
                                         const std::vector<std::string>& requests)
{
    // The pieces are joined first because a cut may fall inside a header; in the byte by byte case
    // the opaque alone is spread over four pieces.
    std::string whole;
    for (const std::string& piece : pieces)
        whole += piece;
    size_t at = 0;
    // The walk stops when the requests run out or less than a full 24-byte header is left. A reply
    // beyond the last request thus keeps its opaque of zero, and a huge body length simply moves
    // the position past the end.
    for (size_t i = 0; i < requests.size() && at + 24 <= whole.size(); ++i)
    {
        // An opaque other than zero was chosen by the test and stays. The field is 4 bytes at
        // offset 12 in requests and replies alike, so the total size does not change and the old
        // cuts still fit.
        if (Memcached_opaque(whole.substr(at, 24)) == 0)
            whole.replace(at + 12, 4, requests[i], 12, 4);
        const unsigned char* h = reinterpret_cast<const unsigned char*>(whole.data() + at);
        // The body length is big-endian in bytes 8 to 11 and covers extras, key and value. A get
        // reply with 4 bytes of flags and the value "v" has length 5, so the next reply starts 29
        // bytes on.
        at += 24 + ((static_cast<size_t>(h[8]) << 24) | (h[9] << 16) | (h[10] << 8) | h[11]);
    }
    std::vector<std::string> cut;
    at = 0;
    for (const std::string& piece : pieces)
    {
        cut.push_back(whole.substr(at, piece.size()));
        at += piece.size();
    }
    return cut;
}

// A scripted server: reads `requests` requests, keeps them, then sends the answer in the
// given pieces (one send each, without the Nagle delay; replies without an opaque echo
// their requests') and reads on until the end.
struct SScript
{
    size_t requests = 1;
    std::vector<std::string> answer;
    std::vector<std::string> received;
    std::atomic<bool> answered{false};
};

std::function<void(int)> Scripted(SScript* script)
{
    return [script](int fd) {
        int one = 1;
        // Without this, small pieces could be merged into one segment and the byte by byte case
        // would test little.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<std::string> received;
        while (received.size() < script->requests)
        {
            // An empty request means the client has gone; the handler then ends without touching
            // the script.
            std::string request = Read_memcached_request(fd);
            if (request.empty())
                return;
            received.push_back(request);
        }
        // Stored before answered is set, so a test that has seen the flag can read the requests
        // without a race.
        script->received = received;
        for (const std::string& piece : Echoing_opaques(script->answer, received))
            send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        script->answered = true;
        char buffer[4096];
        // Reading on keeps the socket open, so a close seen by the test comes from the connection
        // under test, and the peer notices when that happens.
        while (recv(fd, buffer, sizeof buffer, 0) > 0)
        {
        }
    };
}

CMemcachedConnection Connected(CMemcachedRecorder& recorder, unsigned short port)
{
    CMemcachedConnection connection(&recorder);
    // These are EXPECT checks because ASSERT returns without a value, which a function returning a
    // connection does not allow.
    EXPECT_EQ(connection.Connect("127.0.0.1", port, true, 5000), 0);
    EXPECT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(Joined(recorder.events), "result:0");
    recorder.events.clear();
    return connection;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Taken as unsigned, since a negative char would index before the digit table. Byte 0x81 gives
    // 8 and 1.
    for (unsigned char c : bytes)
    {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}
}

class MemcachedServerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new CTempFolder;
        // One server serves the whole suite, so its contents last from test to test.
        s_server = new CMemcached(s_folder->Path());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_folder;
    }
    void SetUp() override { ASSERT_TRUE(s_server->Started()); }

    static inline CTempFolder* s_folder = nullptr;
    static inline CMemcached* s_server = nullptr;
};

TEST_F(MemcachedServerTest, EveryCommandIsAnsweredInOrderByARealServer)
{
    CMemcachedRecorder recorder;
    CMemcachedConnection connection = Connected(recorder, s_server->Port());
    // Empties the shared server first; the results for "none", "n" and the first add depend on
    // what is stored.
    EXPECT_EQ(connection.Flush(0, 0), 0);
    EXPECT_EQ(connection.Set("k1", 2, "v1", 2, 0, 0xBEEF, 0), 0);
    EXPECT_EQ(connection.Get("k1", 2, 0), 0);
    EXPECT_EQ(connection.Get("none", 4, 0), 0);
    EXPECT_EQ(connection.Add("k1", 2, "x", 1, 0, 0, 0), 0);
    // The flags given here, 7, replace 0xBEEF and survive the append and prepend, so the later get
    // shows "<mid>" with 7.
    EXPECT_EQ(connection.Replace("k1", 2, "mid", 3, 0, 7, 0), 0);
    EXPECT_EQ(connection.Append("k1", 2, ">", 1, 0), 0);
    EXPECT_EQ(connection.Prepend("k1", 2, "<", 1, 0), 0);
    EXPECT_EQ(connection.Get("k1", 2, 0), 0);
    // A missing counter starts at the amount itself, here 5. Adding 3 gives 8, and taking 10 from
    // that stops at 0 instead of wrapping.
    EXPECT_EQ(connection.Increase("n", 1, 5, 0, 0), 0);
    EXPECT_EQ(connection.Increase("n", 1, 3, 0, 0), 0);
    EXPECT_EQ(connection.Decrease("n", 1, 10, 0, 0), 0);
    EXPECT_EQ(connection.Delete("k1", 2, 0), 0);
    EXPECT_EQ(connection.Delete("k1", 2, 0), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 14; }));
    EXPECT_EQ(Joined(recorder.events),
              "flush:0 set:k1:0 get:k1:0:v1:48879 get:none:1:Not found:0 add:k1:2 replace:k1:0 append:k1:0 "
              "prepend:k1:0 get:k1:0:<mid>:7 incr:n:0:5 incr:n:0:8 decr:n:0:0 delete:k1:0 delete:k1:1");
    EXPECT_EQ(connection.GetCore()->Get_outstanding_count(), 0u);
}

TEST_F(MemcachedServerTest, ARequestBeforeTheConnectionStandsIsRefused)
{
    CMemcachedRecorder recorder;
    CMemcachedConnection connection(&recorder);
    // The refusal is the return value alone: no event follows and nothing is counted as
    // outstanding, so the connect result stays the only event.
    EXPECT_EQ(connection.Get("a", 1, 0), 126);
    ASSERT_EQ(connection.Connect("127.0.0.1", s_server->Port(), true, 5000), 0);
    EXPECT_TRUE(connection.Is_connecting());
    EXPECT_EQ(connection.Set("a", 1, "b", 1, 0, 0, 0), 126);
    EXPECT_EQ(connection.GetCore()->Get_outstanding_count(), 0u);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(Joined(recorder.events), "result:0");
}

TEST(MemcachedConnection, RequestsAreLaidOutAsTheProtocolSays)
{
    SScript script;
    script.requests = 4;
    CPeer peer(Scripted(&script));
    CMemcachedRecorder recorder;
    CMemcachedConnection connection = Connected(recorder, peer.Port());
    // The order of the four calls matters, because the opaque numbers 1 to 4 are part of the
    // expected bytes.
    EXPECT_EQ(connection.Flush(0, 0), 0);
    EXPECT_EQ(connection.Increase("a", 1, 5, 0, 0), 0);
    EXPECT_EQ(connection.Decrease("a", 1, 5, 0, 0), 0);
    EXPECT_EQ(connection.Set("key", 3, "value", 5, 60, 9, 0x0203), 0);
    ASSERT_TRUE(Loop_until([&] { return script.answered.load(); }));
    // Each request has an opaque number of its own (bytes 12 to 15).
    EXPECT_EQ(Hex(script.received[0]), "800800000400000000000004000000010000000000000000" "00000000");
    // 20 bytes of extras (0x14) plus the one-byte key make a body of 21 (0x15). The extras hold
    // the amount, the starting value and the expiry; an increase sends its amount as the starting
    // value, a decrease sends 0.
    EXPECT_EQ(Hex(script.received[1]), "800500011400000000000015000000020000000000000000"
                                       "0000000000000005" "0000000000000005" "00000000" "61");
    EXPECT_EQ(Hex(script.received[2]), "800600011400000000000015000000030000000000000000"
                                       "0000000000000005" "0000000000000000" "00000000" "61");
    // The body is 8 bytes of extras, 3 of key and 5 of value, 16 in all (0x10). The 0x0203 goes
    // into bytes 6 and 7 of the header, and in the extras the flags 9 come before the expiry 60
    // (0x3c).
    EXPECT_EQ(Hex(script.received[3]), "800100030800020300000010000000040000000000000000"
                                       "00000009" "0000003c" "6b6579" "76616c7565");
}

TEST(MemcachedConnection, RepliesInOneSegmentOrByteByByteReachTheirRequests)
{
    // Strings with zero bytes need an explicit length, or they would end at the first zero. The
    // flags 0x2A read as 42 and the 8-byte counter 0x0100 as 256.
    std::string replies = Memcached_reply(0x01, 0, "", "", "") +
                          Memcached_reply(0x00, 0, std::string("\x00\x00\x00\x2A", 4), "", "hello") +
                          Memcached_reply(0x05, 0, "", "", std::string("\x00\x00\x00\x00\x00\x00\x01\x00", 8));
    struct SCase
    {
        const char* name;
        std::vector<std::string> pieces;
    } cases[] = {{"one segment", {replies}}, {"byte by byte", {}}};
    // The three replies take 24, 33 and 32 bytes, so this case sends 89 pieces and breaks each
    // header and body at every possible place.
    for (char c : replies)
        cases[1].pieces.push_back(std::string(1, c));
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SScript script;
        script.requests = 3;
        script.answer = c.pieces;
        CPeer peer(Scripted(&script));
        CMemcachedRecorder recorder;
        CMemcachedConnection connection = Connected(recorder, peer.Port());
        connection.Set("s", 1, "v", 1, 0, 0, 0);
        connection.Get("g", 1, 0);
        connection.Increase("i", 1, 1, 0, 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 3; }));
        Loop_for(20);
        EXPECT_EQ(Joined(recorder.events), "set:s:0 get:g:0:hello:42 incr:i:0:256");
    }
}

TEST(MemcachedConnection, MalformedOrUnsolicitedRepliesCloseTheConnection)
{
    std::string get_ok = Memcached_reply(0x00, 0, std::string("\0\0\0\1", 4), "", "v");
    std::string oversized = Memcached_reply(0x00, 0, std::string("\0\0\0\1", 4), "", "");
    // Sets the top byte of the body length, giving 0x7F000004. The connection has to refuse it
    // from the header alone, as no such body ever follows.
    oversized[8] = 0x7F;  // a body of about 2 GB
    std::string negative = Memcached_reply(0x00, 0, std::string("\0\0\0\1", 4), "", "");
    // The body now claims 2 bytes while the extras claim 4, which leaves -2 for the value.
    negative[11] = 2;  // shorter than its extras
    struct SCase
    {
        const char* name;
        std::string answer;
        const char* events;
    } cases[] = {
        {"wrong magic", Memcached_reply(0x00, 0, std::string("\0\0\0\1", 4), "", "v", 0x80), "get:k:134::0 closed"},
        {"other opcode", Memcached_reply(0x01, 0, "", "", ""), "get:k:134::0 closed"},
        {"value length below zero", negative, "get:k:134::0 closed"},
        {"body past the bound", oversized, "get:k:134::0 closed"},
        {"get without flags", Memcached_reply(0x00, 0, "", "", "v"), "get:k:134::0 closed"},
        {"an opaque no request has", Memcached_reply(0x00, 0, std::string("\0\0\0\1", 4), "", "v", 0x81, 0x7777),
         "get:k:134::0 closed"},
        {"another key", Memcached_reply(0x00, 0, std::string("\0\0\0\1", 4), "j", "v"), "get:k:134::0 closed"},
        {"a longer key", Memcached_reply(0x00, 0, std::string("\0\0\0\1", 4), "kk", "v"), "get:k:134::0 closed"},
        {"its own key", Memcached_reply(0x00, 0, std::string("\0\0\0\1", 4), "k", "v"), "get:k:0:v:1"},
        {"a reply too many", get_ok + get_ok, "get:k:0:v:1 closed"},
        {"an error reply keeps the line", Memcached_reply(0x00, 1, "", "", "Not found"), "get:k:1:Not found:0"},
    };
    // A bad reply fails the waiting get with 134 first and reports the close after it. An error
    // status is no such fault: its reply may lack the flags and the connection stays usable.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SScript script;
        script.answer = {c.answer};
        CPeer peer(Scripted(&script));
        CMemcachedRecorder recorder;
        CMemcachedConnection connection = Connected(recorder, peer.Port());
        ASSERT_EQ(connection.Get("k", 1, 0), 0);
        // Compares the whole text instead of counting events, as the cases differ in how many they
        // expect.
        ASSERT_TRUE(Loop_until([&] { return Joined(recorder.events) == c.events; }, 3000))
            << Joined(recorder.events);
        bool closes = std::string(c.events).find("closed") != std::string::npos;
        EXPECT_EQ(connection.Is_connected(), !closes);
        if (closes)
        {
            EXPECT_TRUE(Loop_until([&] { return peer.Ended() == 1; }));
        }
    }

    // A counter reply without its 8-byte value.
    SScript script;
    // Three bytes stand where the counter needs eight, so the decrease fails with 134 and a value
    // of 0.
    script.answer = {Memcached_reply(0x06, 0, "", "", "abc")};
    CPeer peer(Scripted(&script));
    CMemcachedRecorder recorder;
    CMemcachedConnection connection = Connected(recorder, peer.Port());
    connection.Decrease("c", 1, 1, 0, 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(Joined(recorder.events), "decr:c:134:0 closed");
}

TEST(MemcachedConnection, OutstandingRequestsFailInOrderWhenTheConnectionEnds)
{
    // The server closes with two requests outstanding.
    CPeer closing([&](int fd) {
        // Both requests are read before the shutdown, so each is certain to be outstanding when
        // the line ends.
        Read_memcached_request(fd);
        Read_memcached_request(fd);
        shutdown(fd, SHUT_RDWR);
    });
    CMemcachedRecorder recorder;
    CMemcachedConnection connection = Connected(recorder, closing.Port());
    connection.Set("a", 1, "1", 1, 0, 0, 0);
    connection.Get("b", 1, 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 3; }));
    EXPECT_EQ(Joined(recorder.events), "set:a:108 get:b:108::0 closed");
    // A request after the close goes nowhere and waits for no reply.
    EXPECT_EQ(connection.Get("c", 1, 0), 126);
    EXPECT_EQ(connection.GetCore()->Get_outstanding_count(), 0u);

    // The server never answers: the receive time-out closes the connection.
    SScript silent;
    // Far more requests than the test sends, so the script never gets as far as answering.
    silent.requests = 100;
    CPeer mute(Scripted(&silent));
    CMemcachedRecorder waiting;
    CMemcachedConnection second = Connected(waiting, mute.Port());
    second.GetCore()->Set_receive_timeout(200);
    second.Delete("d", 1, 0);
    ASSERT_TRUE(Loop_until([&] { return waiting.events.size() == 2; })) << Joined(waiting.events);
    EXPECT_EQ(Joined(waiting.events), "delete:d:108 closed");
    EXPECT_FALSE(second.Is_connected());

    // Disconnect fails what is outstanding without a close event.
    CMemcachedRecorder leaving;
    CMemcachedConnection third = Connected(leaving, mute.Port());
    third.Append("e", 1, "x", 1, 0);
    third.Disconnect(false);
    // The loop is not run between the call and this check, so the failure is delivered from within
    // Disconnect itself.
    EXPECT_EQ(Joined(leaving.events), "append:e:108");
}

TEST(MemcachedConnection, NoTimeOutFiresOnceEveryReplyHasArrived)
{
    SScript script;
    script.answer = {Memcached_reply(0x04, 0, "", "", "")};
    CPeer peer(Scripted(&script));
    CMemcachedRecorder recorder;
    CMemcachedConnection connection = Connected(recorder, peer.Port());
    // Long enough that a loaded machine still delivers the reply in time; the wait after
    // the reply spans two periods of the time-out.
    connection.GetCore()->Set_receive_timeout(500);
    connection.Delete("x", 1, 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    Loop_for(1000);
    EXPECT_EQ(Joined(recorder.events), "delete:x:0");
    // A time-out still armed after the reply would have closed the idle connection by now.
    EXPECT_TRUE(connection.Is_connected());
}
