/*
 * Runs the framework's XML-over-HTTP server on a loopback port and drives it first with the
 * framework's own asynchronous and blocking clients, then with bytes written by hand to a socket.
 * The server's callback object answers each request from within the callback and logs it, so a
 * test can compare both the answers received and the order in which requests were seen. The raw
 * test also pins the exact response text, header order and case included.
 */
#include <gtest/gtest.h>

#include "libzorvel/Integration/XmlHttp/XmlHttpClientConnection.h"
#include "libzorvel/Integration/XmlHttp/XmlHttpServer.h"
#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Shared by the server's callbacks and the raw test's expected text, so that both are built from
// the same node.
libzorvel::CXmlNode reply_to(const std::string& tag)
{
    libzorvel::CXmlNode reply("reply");
    reply.Set_attribute("to", tag.c_str());
    return reply;
}

std::string text_of(const libzorvel::CXmlNode& node)
{
    // The buffer carries its own length, which is passed on rather than relying on a terminating
    // zero.
    CDynamicBufferBase<char> text = node.ToString(true);
    return std::string(text.Get_data(), text.Get_length());
}

// Answers each element with <reply to="tag"/> and a body without XML with <reply to=""/>.
class CReplyingServer : public IXmlHttpServerCallback
{
public:
    // Keeps a handle for each accepted connection, and the count shows how many TCP connections
    // the clients used.
    void New_connection(CXmlHttpServerConnection connection) override { kept.push_back(connection); }
    void Connection_closed(CXmlHttpServerConnection) override { events.push_back("closed"); }
    void New_xml(CXmlHttpServerConnection connection, libzorvel::CXmlNode node) override
    {
        events.push_back(std::string("xml:") + node.Get_tag_name());
        connection.Send(reply_to(node.Get_tag_name()));
    }
    void Request_no_xml(CXmlHttpServerConnection connection) override
    {
        events.push_back("no-xml");
        connection.Send(reply_to(""));
    }

    std::vector<std::string> events;
    std::vector<CXmlHttpServerConnection> kept;
};

class CAnswers : public IXmlHttpClientCallback
{
public:
    void Connect_result(CXmlHttpClientConnection, int result) override { events.push_back("result:" + std::to_string(result)); }
    void Connection_closed(CXmlHttpClientConnection) override { events.push_back("closed"); }
    void New_xml(CXmlHttpClientConnection, libzorvel::CXmlNode node) override
    {
        // Replies built by reply_to carry "to" even when the tag is empty, so the attribute is
        // present to append.
        events.push_back(std::string("reply:") + node.Get_attribute("to"));
    }
    void Receive_timeout(CXmlHttpClientConnection) override { events.push_back("timeout"); }
    void Response_no_xml(CXmlHttpClientConnection) override { events.push_back("no-xml"); }

    std::vector<std::string> events;
};

class XmlHttpServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        port = Listen_on_loopback(server);
    }
    void TearDown() override { CSocketThreadDispatcher::Instance().Release(); }

    CReplyingServer replies;
    // Takes the address of replies, so it must stay declared after it: members are destroyed in
    // reverse order and the server goes first.
    CXmlHttpServer server{&replies};
    unsigned short port = 0;
};

TEST_F(XmlHttpServerTest, RoundTripsWithTheFrameworksOwnClients)
{
    CAnswers answers;
    CXmlHttpClientConnection client(&answers);
    ASSERT_EQ(client.Connect("127.0.0.1", port, false, 0), 0);
    ASSERT_EQ(client.Send(libzorvel::CXmlNode("first")), 0);
    ASSERT_EQ(client.Send(libzorvel::CXmlNode("second")), 0);
    // Both sends were made without waiting for an answer, so this also shows that replies keep the
    // order of the requests.
    ASSERT_TRUE(Loop_until([&] { return answers.events.size() == 2; }));
    EXPECT_EQ(Joined(answers.events), "reply:first reply:second");
    EXPECT_EQ(replies.kept.size(), 1u);  // both over one connection
    // A server that is already listening refuses a second Listen with 100.
    EXPECT_EQ(server.Listen(0, "127.0.0.1"), 100);

    CXmlHttpClientConnectionSync sync;
    libzorvel::CXmlNode answer;
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/any";
    ASSERT_EQ(sync.Post(CHttpRequest(url.c_str()), libzorvel::CXmlNode("third"), answer), 0);
    EXPECT_STREQ(answer.Get_attribute("to"), "third");
    ASSERT_EQ(sync.Get(CHttpRequest(url.c_str()), answer), 0);  // a GET has no body: no XML
    EXPECT_STREQ(answer.Get_attribute("to"), "");
    EXPECT_EQ(Joined(replies.events), "xml:first xml:second xml:third no-xml");
}

TEST_F(XmlHttpServerTest, AnswersOnTheWireAndBodiesWithoutXml)
{
    int fd = Connect_client(port);
    // Three requests go out in one send, so the server has to find where each ends by its
    // Content-Length: 7 for <ping/>, 0 for no body, 5 for "nope!".
    std::string requests = "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 7\r\n\r\n<ping/>"
                           "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n"
                           "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nnope!";
    send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
    auto answer = [](const std::string& tag) {
        std::string doc = text_of(reply_to(tag));
        return "HTTP/1.1 200 OK\r\nCONNECTION: keep-alive\r\nCONTENT-LENGTH: " + std::to_string(doc.size()) +
               "\r\nCONTENT-TYPE: text/xml\r\n\r\n" + doc;
    };
    std::string expected = answer("ping") + answer("") + answer("");
    std::string received;
    ASSERT_TRUE(Loop_until([&] {
        char buffer[4096];
        // MSG_DONTWAIT keeps recv from blocking, since this thread must return to Loop_until for
        // the server's events to be handled.
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
        // Stops at the expected size or more, so that surplus bytes make the comparison below fail
        // instead of going unseen.
        return received.size() >= expected.size();
    }));
    close(fd);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(Joined(replies.events), "xml:ping no-xml no-xml");
}
}  // namespace
