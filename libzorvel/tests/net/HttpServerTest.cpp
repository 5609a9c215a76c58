#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <fstream>
#include <sstream>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Protocols/Http/HttpServer.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Answers every request with 200 and "METHOD url body" (404 for /missing), keeping the
// connections and a log of the events.
class CAnsweringServer : public IHttpServerCallback
{
public:
    void New_connection(CHttpServerConnection connection) override
    {
        ++connections;
        kept.push_back(connection);
    }
    void Connection_closed(CHttpServerConnection) override { ++closed; }
    void Request(CHttpServerConnection, EHttpRequestMethod method, const char* url) override
    {
        current = std::string(method == EHRM_Get ? "GET" : "POST") + " " + url + " ";
    }
    void Request_body(CHttpServerConnection, const char* data, unsigned int length) override
    {
        current.append(data, length);
        ++body_pieces;
    }
    void Request_over(CHttpServerConnection connection) override
    {
        requests.push_back(current);
        if (current.find(" /bad ") != std::string::npos)
        {
            CHttpResponse too_high(1000);
            refused += !connection.Send_response(too_high);
            CHttpResponse injected(200);
            injected.Set_header("X-Echo", "a\r\nSet-Cookie: x=1");
            refused += !connection.Send_response(injected);
        }
        CHttpResponse response(current.find(" /missing ") != std::string::npos ? 404 : 200);
        response.Set_content_length(current.size());
        connection.Send_response(response);
        // The body in two pieces, so a close after the response waits for both.
        connection.Send_body(current.substr(0, current.size() / 2).c_str());
        connection.Send_body(current.substr(current.size() / 2).c_str());
    }
    void Data_sent(CHttpServerConnection) override {}

    int connections = 0;
    int closed = 0;
    int refused = 0;
    int body_pieces = 0;
    std::string current;
    std::vector<std::string> requests;
    std::vector<CHttpServerConnection> kept;
};

std::string answer(const std::string& body, int status = 200, bool close = false)
{
    return "HTTP/1.1 " + std::to_string(status) + " OK\r\nCONNECTION: " + (close ? "close" : "keep-alive") +
           "\r\nCONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HttpServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        port = Listen_on_loopback(server);
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override { CSocketThreadDispatcher::Instance().Release(); }

    std::string Run(std::vector<std::string> arguments)
    {
        return Run_client(std::move(arguments), folder / "client.out");
    }

    CTempFolder folder;
    CAnsweringServer answers;
    CHttpServer server{&answers};
    unsigned short port = 0;
    std::string base;
};

TEST_F(HttpServerTest, CurlGetsAndPostsOverKeepAliveConnections)
{
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", base + "/a", base + "/b?x=1"}), "GET /a GET /b?x=1 ");
    EXPECT_EQ(answers.connections, 1);  // curl kept the connection for its second request
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-d", "hello", base + "/form"}), "POST /form hello");
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-H", "Transfer-Encoding: chunked", "-d", "in chunks", base + "/c"}),
              "POST /c in chunks");
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", base + "/missing"}), "404");
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-X", "PUT", "-o", "/dev/null", "-w", "%{http_code}", base + "/x"}), "000");
}

TEST_F(HttpServerTest, PythonClientPostsWithLengthChunkedAndClosesWhenAsked)
{
    std::string script = folder / "client.py";
    std::ofstream(script) << "import http.client, sys\n"
                             "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]))\n"
                             "def show(r): print(r.status, r.read().decode(), r.getheader('Connection'))\n"
                             "c.request('POST', '/p', body=b'xyz'); show(c.getresponse())\n"
                             "c.request('POST', '/q', body=iter([b'ab', b'', b'cd']), encode_chunked=True)\n"
                             "show(c.getresponse())\n"
                             "c.request('GET', '/last', headers={'Connection': 'close'}); r = c.getresponse()\n"
                             "show(r); print(r.will_close)\n";
    EXPECT_EQ(Run({"/usr/bin/python3", script, std::to_string(port)}),
              "200 POST /p xyz keep-alive\n200 POST /q abcd keep-alive\n200 GET /last  close\nTrue\n");
    EXPECT_EQ(answers.connections, 1);
    ASSERT_TRUE(Loop_until([&] { return answers.closed == 1; }));  // closed by the server after /last
}

TEST_F(HttpServerTest, RawRequestsAndTheirAnswers)
{
    std::string oversize = "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n";
    struct
    {
        const char* name;
        std::string request;
        std::string expected;
        bool closed;
    } cases[] = {
        {"lower-case method, 1.0", "get /a HTTP/1.0\r\n\r\n", answer("GET /a "), false},
        {"no second space", "GET /a\r\n\r\n", "", true},
        {"other method", "PUT /a HTTP/1.1\r\n\r\n", "", true},
        {"GET with a body", "GET /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", answer("GET /a hello"), false},
        {"POST without length has no body", "POST /n HTTP/1.1\r\nHost: h\r\n\r\n", answer("POST /n "), false},
        {"pipelined", "GET /1 HTTP/1.1\r\n\r\nPOST /2 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /3 HTTP/1.1\r\n\r\n",
         answer("GET /1 ") + answer("POST /2 abc") + answer("GET /3 "), false},
        {"chunked", "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n",
         answer("POST /c abc"), false},
        {"close after the response, nothing after it read",
         "GET /x HTTP/1.1\r\nConnection: close\r\n\r\nGET /y HTTP/1.1\r\n\r\n", answer("GET /x ", 200, true), true},
        {"both lengths", "POST /s HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "", true},
        {"two lengths", "POST /s HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", "", true},
        {"negative length", "POST /s HTTP/1.1\r\nContent-Length: -3\r\n\r\n", "", true},
        {"oversize header", oversize, "", true},
        {"404 and refused responses", "GET /missing HTTP/1.1\r\n\r\nGET /bad HTTP/1.1\r\n\r\n",
         answer("GET /missing ", 404) + answer("GET /bad "), false},
    };
    for (const auto& c : cases)
    {
        CRawClient client(port);
        client.Send(c.request);
        if (c.closed)
            EXPECT_TRUE(client.Wait_closed()) << c.name;
        else
            EXPECT_TRUE(client.Wait_for(c.expected.size())) << c.name;
        Loop_until([&] { return client.Poll(); }, c.closed ? 0 : 50);  // nothing more comes
        EXPECT_EQ(client.received, c.expected) << c.name;
        EXPECT_EQ(client.closed, c.closed) << c.name;
    }
    EXPECT_EQ(answers.refused, 2);
}

TEST_F(HttpServerTest, RequestsSplitAtEveryByteAreAnsweredOnce)
{
    std::string request = "POST /s HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    for (size_t split = 1; split < request.size(); ++split)
    {
        CRawClient client(port);
        client.Send(request.substr(0, split));
        Loop_for(2);
        client.Send(request.substr(split));
        ASSERT_TRUE(client.Wait_for(answer("POST /s abc").size())) << split;
        EXPECT_EQ(client.received, answer("POST /s abc")) << split;
    }
    // One byte at a time on one connection.
    CRawClient client(port);
    for (char byte : request)
    {
        client.Send(std::string(1, byte));
        Loop_for(1);
    }
    ASSERT_TRUE(client.Wait_for(answer("POST /s abc").size()));
    EXPECT_EQ(client.received, answer("POST /s abc"));
}

TEST_F(HttpServerTest, AClientThatNeverFinishesItsHeaderHoldsOnlyItself)
{
    CRawClient slow(port);
    slow.Send("GET /slow HTTP/1.1\r\nX-Half: ");
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", base + "/other"}), "GET /other ");
    slow.Poll();
    EXPECT_EQ(slow.received, "");
    EXPECT_FALSE(slow.closed);
    // Its header cannot grow without bound.
    std::string filler(8192, 'y');
    for (int i = 0; i < 9 && !slow.Poll(); ++i)
    {
        slow.Send(filler);
        Loop_for(5);
    }
    EXPECT_TRUE(slow.Wait_closed());
    EXPECT_EQ(slow.received, "");
}

TEST_F(HttpServerTest, ListeningTwiceIsRefused)
{
    EXPECT_EQ(server.Listen(0, "127.0.0.1"), 100);
    EXPECT_TRUE(server.Is_listening());
}
}  // namespace
