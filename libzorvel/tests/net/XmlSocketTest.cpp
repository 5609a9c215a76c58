/*
 * Checks the raw XML socket: elements sent over TCP without HTTP framing, reported one by one as
 * they become complete. A server socket on loopback talks to the framework's own client, then to a
 * plain socket that cuts its text at awkward places. The last test turns this round, with a plain
 * peer reading what the client puts on the wire. Callbacks are logged as words, and a test waits
 * for the expected number of them before comparing.
 */
#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include "libzorvel/Integration/XmlHttp/XmlSocket.h"
#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
class CXmlSocketRecorder : public IXmlSocketCallback
{
public:
    void New_connection(CXmlSocket socket) override
    {
        events.push_back("new");
        kept.push_back(socket);
    }
    void Connection_closed(CXmlSocket) override { events.push_back("closed"); }
    void New_incoming_xml(CXmlSocket socket, libzorvel::CXmlNode node) override
    {
        events.push_back(std::string("xml:") + node.Get_tag_name());
        // Sends the received node straight back from within the callback, which gives the client
        // its "xml:" events in the first test.
        if (echo)
            socket.Send(node);
    }
    void Connection_result(CXmlSocket, int result) override { events.push_back("result:" + std::to_string(result)); }

    bool echo = false;
    std::vector<std::string> events;
    std::vector<CXmlSocket> kept;
};

class XmlSocketTest : public testing::Test
{
protected:
    void SetUp() override { port = Listen_on_loopback(server); }
    void TearDown() override { CSocketThreadDispatcher::Instance().Release(); }

    CXmlSocketRecorder served;
    CXmlServerSocket server{&served};
    unsigned short port = 0;
};

TEST_F(XmlSocketTest, ElementsGoBothWaysAndEachIsReportedWithTheBlockThatCompletesIt)
{
    served.echo = true;
    EXPECT_EQ(server.Listen(0, "127.0.0.1"), 100);
    CXmlSocketRecorder client_events;
    CXmlSocket client(&client_events);
    ASSERT_EQ(client.Connect("127.0.0.1", port, true), 0);
    // With true as the last argument of Connect, the outcome arrives as an event, and the sends
    // wait for it.
    ASSERT_TRUE(Loop_until([&] { return !client_events.events.empty(); }));
    ASSERT_EQ(Joined(client_events.events), "result:0");
    ASSERT_EQ(client.Send(libzorvel::CXmlNode("one")), 0);
    ASSERT_EQ(client.Send(libzorvel::CXmlNode("two")), 0);
    ASSERT_TRUE(Loop_until([&] { return client_events.events.size() == 3; }));
    EXPECT_EQ(Joined(client_events.events), "result:0 xml:one xml:two");
    EXPECT_EQ(Joined(served.events), "new xml:one xml:two");

    // A raw peer: an element split over three blocks, then two elements in one block.
    served.events.clear();
    int fd = Connect_client(port);
    int one = 1;
    // Without Nagle's delay each send leaves as its own segment, so the pieces are not gathered
    // into one block.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The cuts fall inside a tag name ("<sp" + "lit") and inside a closing tag ("<in" + "ner/>"),
    // where a parser working per block would go wrong.
    for (const char* piece : {"<?xml version='1.0' ?><sp", "lit a=\"1\"><in", "ner/></split>"})
    {
        send(fd, piece, strlen(piece), MSG_NOSIGNAL);
        // Lets the server read this piece before the next is sent.
        Loop_for(20);
    }
    // Two events, "new" and one "xml:", are due however many blocks the element took.
    ASSERT_TRUE(Loop_until([&] { return served.events.size() == 2; }));
    EXPECT_EQ(Joined(served.events), "new xml:split");
    send(fd, "<a/><b/>", 8, MSG_NOSIGNAL);
    ASSERT_TRUE(Loop_until([&] { return served.events.size() == 4; }));
    EXPECT_EQ(Joined(served.events), "new xml:split xml:a xml:b");
    close(fd);
    // The last event is examined because the earlier ones are still in the log.
    ASSERT_TRUE(Loop_until([&] { return served.events.back() == "closed"; }));
}

TEST_F(XmlSocketTest, SentElementsCarryTheirDeclaration)
{
    std::string received;
    // Set after received is written and read before received is used, so the atomic flag orders
    // the two threads' access to the string.
    std::atomic<bool> ended{false};
    CPeer sink([&](int fd) {
        std::string in;
        char buffer[4096];
        // Reads until "/>" because one recv may return part of the stanza. The declaration ends in
        // "?>", so it does not end the loop early.
        for (ssize_t n; in.find("/>") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            in.append(buffer, static_cast<size_t>(n));
        received = in;
        ended = true;
    });
    CXmlSocketRecorder events;
    CXmlSocket client(&events);
    ASSERT_EQ(client.Connect("127.0.0.1", sink.Port(), false), 0);
    libzorvel::CXmlNode node("hello");
    node.Set_attribute("to", "you");
    ASSERT_EQ(client.Send(node), 0);
    ASSERT_TRUE(Loop_until([&] { return ended.load(); }));
    // rfind with start position 0 can match at the very beginning only, so this checks a prefix.
    EXPECT_EQ(received.rfind("<?xml version='1.0' encoding='GBK' ?>", 0), 0u) << received;
    EXPECT_NE(received.find("<hello to=\"you\""), std::string::npos) << received;
}
}  // namespace
