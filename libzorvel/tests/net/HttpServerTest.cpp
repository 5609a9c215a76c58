#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Protocols/Http/HttpServer.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/HttpServerTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Answers every request with 200 and "METHOD url body" (404 for /missing), keeping the
// connections and a log of the events. /slow gets half of its answer (the test sends the
// rest); /huge an answer written whole at once, far past what a socket may hold.
class CAnsweringServer : public IHttpServerCallback
{
public:
    void New_connection(CHttpServerConnection connection) override
    {
        ++connections;
        kept.push_back(connection);
    }
    void Connection_closed(CHttpServerConnection) override { ++closed; }
    void Request(CHttpServerConnection connection, EHttpRequestMethod method, const char* url) override
    {
        current = std::string(method == EHRM_Get ? "GET" : "POST") + " " + url + " ";
        if (const char* shown = connection.Get_request().Get_header("X-Shown"))
            current += std::string("[") + shown + "] ";
    }
    void Request_body(CHttpServerConnection, const char* data, unsigned int length) override
    {
        current.append(data, length);
        ++body_pieces;
    }
    void Request_over(CHttpServerConnection connection) override
    {
        requests.push_back(current);
        if (current == "GET /slow ")
        {
            CHttpResponse response(200);
            response.Set_content_length(10);
            connection.Send_response(response);
            connection.Send_body("01234");
            return;
        }
        if (current == "GET /huge ")
        {
            CHttpResponse response(200);
            response.Set_content_length(huge_pieces * huge_piece.size());
            connection.Send_response(response);
            for (unsigned i = 0; i < huge_pieces && connection.Is_connected(); ++i)
            {
                std::fill(huge_piece.begin(), huge_piece.end(), static_cast<char>('a' + i % 26));
                connection.Send_body(huge_piece.data(), static_cast<unsigned int>(huge_piece.size()));
            }
            return;
        }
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
        largest_backlog = std::max(largest_backlog, connection.Get_write_cache_length());
    }
    void Data_sent(CHttpServerConnection) override {}

    static constexpr unsigned huge_pieces = 80;
    std::string huge_piece = std::string(1u << 20, 'a');
    unsigned largest_backlog = 0;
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

// The server's own answer to a request it refuses, before it closes.
std::string refusal(int status)
{
    const char* reason = status == 414   ? "URI Too Long"
                         : status == 431 ? "Request Header Fields Too Large"
                         : status == 501 ? "Not Implemented"
                         : status == 505 ? "HTTP Version Not Supported"
                                         : "Bad Request";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nCONNECTION: close\r\nCONTENT-LENGTH: 0\r\n\r\n";
}

// The status of the first answer in what a client received; 0 for none.
int status_of(const std::string& received)
{
    return received.rfind("HTTP/1.1 ", 0) == 0 ? atoi(received.c_str() + 9) : 0;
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
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-X", "PUT", "-o", "/dev/null", "-w", "%{http_code}", base + "/x"}), "501");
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
    std::string oversize = "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n";
    std::string long_line = "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n";
    struct
    {
        const char* name;
        std::string request;
        std::string expected;
        bool closed;
    } cases[] = {
        {"lower-case method, 1.0: closed after its answer", "get /a HTTP/1.0\r\n\r\n", answer("GET /a ", 200, true),
         true},
        {"1.0 asking to keep the connection", "GET /k HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", answer("GET /k "),
         false},
        {"no second space", "GET /a\r\n\r\n", refusal(400), true},
        {"other method", "PUT /a HTTP/1.1\r\nHost: h\r\n\r\n", refusal(501), true},
        {"GET with a body", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", answer("GET /a hello"),
         false},
        {"POST without length has no body", "POST /n HTTP/1.1\r\nHost: h\r\n\r\n", answer("POST /n "), false},
        {"pipelined",
         "GET /1 HTTP/1.1\r\nHost: h\r\n\r\nPOST /2 HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
         "GET /3 HTTP/1.1\r\nHost: h\r\n\r\n",
         answer("GET /1 ") + answer("POST /2 abc") + answer("GET /3 "), false},
        {"chunked, with extensions",
         "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2;x=1\r\nab\r\n1 ;y\r\nc\r\n0\r\n\r\n",
         answer("POST /c abc"), false},
        {"a whole message in bare LF lines", "GET /lf HTTP/1.1\nHost: h\n\n", answer("GET /lf "), false},
        {"a chunked message in bare LF lines",
         "POST /lfc HTTP/1.1\nHost: h\nTransfer-Encoding: chunked\n\n3\nabc\n0\nX-T: 1\n\n", answer("POST /lfc abc"),
         false},
        {"white space after a value", "POST /ows HTTP/1.1\r\nHost: h \r\nTransfer-Encoding: chunked \r\n\r\n1\r\nx\r\n0\r\n\r\n",
         answer("POST /ows x"), false},
        {"an empty value", "GET /e HTTP/1.1\r\nHost: h\r\nX-Empty:\r\n\r\n", answer("GET /e "), false},
        {"a field on two lines is their values joined",
         "GET /j HTTP/1.1\r\nHost: h\r\nX-Shown: 1\r\nx-shown: 2 \r\n\r\n", answer("GET /j [1, 2] "), false},
        {"close after the response, nothing after it read",
         "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\nGET /y HTTP/1.1\r\nHost: h\r\n\r\n",
         answer("GET /x ", 200, true), true},
        {"oversize request line", long_line, refusal(414), true},
        {"oversize header", oversize, refusal(431), true},
        {"a refused request after an answered one",
         "GET /1 HTTP/1.1\r\nHost: h\r\n\r\nGET /2 HTTP/1.1\r\nHost: h\r\nBad Name: x\r\n\r\n",
         answer("GET /1 ") + refusal(400), true},
        {"404 and refused responses", "GET /missing HTTP/1.1\r\nHost: h\r\n\r\nGET /bad HTTP/1.1\r\nHost: h\r\n\r\n",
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

// Requests that a proxy in front could read otherwise than we do: each is answered with
// the error and the connection closes, and nothing of it reaches the application (the
// body of the first would otherwise run as a request of its own).
TEST_F(HttpServerTest, RequestsThatCouldBeFramedOtherwiseAreRefused)
{
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string chunked = "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string trailers;
    while (trailers.size() <= libzorvel::CHttpConnection::max_header_bytes)
        trailers += "X-Trailer: 0123456789012345678901234567890123456789\r\n";
    struct
    {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"white space before the colon",
         "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length : 36\r\n\r\n" + smuggled, 400},
        {"a tab in a name", "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length\t: 36\r\n\r\n" + smuggled, 400},
        {"a bare LF inside a CR LF header", "POST /p HTTP/1.1\r\nHost: x\nContent-Length: 36\r\n\r\n" + smuggled, 400},
        {"a bare CR in a value", "GET /p HTTP/1.1\r\nHost: h\r\nX-A: a\rContent-Length: 36\r\n\r\n" + smuggled, 400},
        {"a NUL in a value", "GET /p HTTP/1.1\r\nHost: h\r\nX-A: a" + std::string(1, '\0') + "b\r\n\r\n", 400},
        {"a folded line", "GET /p HTTP/1.1\r\nHost: h\r\nX-A: a\r\n Content-Length: 36\r\n\r\n" + smuggled, 400},
        {"a CR LF line in a bare LF message", "GET /p HTTP/1.1\nHost: h\r\n\n", 400},
        {"Transfer-Encoding identity", "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\n\r\n" + smuggled,
         501},
        {"Transfer-Encoding none", "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: none\r\n\r\n" + smuggled, 501},
        {"Transfer-Encoding gzip, chunked",
         "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"Transfer-Encoding in HTTP/1.0", "POST /p HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"a chunk size with junk after it", chunked + "5junk\r\nhello\r\n0\r\n\r\n", 400},
        {"a chunk size in C notation", chunked + "0x24\r\n" + smuggled + "\r\n0\r\n\r\n", 400},
        {"HTTP/1.1 without Host", "GET /p HTTP/1.1\r\n\r\n", 400},
        {"two Host lines", "GET /p HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"a Host with white space", "GET /p HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
        {"a Host with a slash", "GET /p HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
        {"a Host with a vertical tab", "GET /p HTTP/1.1\r\nHost: a\x0b" "b\r\n\r\n", 400},
        {"a Host with a control byte", "GET /p HTTP/1.1\r\nHost: a\x01\r\n\r\n", 400},
        {"a Host with a DEL", "GET /p HTTP/1.1\r\nHost: a\x7f" "b\r\n\r\n", 400},
        {"chunked on two lines",
         "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"a control byte in the target", "GET /a\x01" "b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"a tab in the target", "GET /a\tb HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"a DEL in the target", "GET /a\x7f HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"trailers past the header's bound", chunked + "0\r\n" + trailers + "\r\n", 431},
        {"a malformed version", "GET /p HTTP/1.1x\r\nHost: h\r\n\r\n", 400},
        {"HTTP/2.0 over this parser", "GET /p HTTP/2.0\r\nHost: h\r\n\r\n", 505},
    };
    for (const auto& c : cases)
    {
        CRawClient client(port);
        client.Send(c.request);
        EXPECT_TRUE(client.Wait_closed()) << c.name;
        EXPECT_EQ(client.received, refusal(c.status)) << c.name;
    }
    EXPECT_EQ(Joined(answers.requests), "");
}

// The same requests sent to nginx get the same status from it.
TEST_F(HttpServerTest, RefusesWithTheStatusNginxGives)
{
    CNginx nginx(folder.Path());
    ASSERT_TRUE(nginx.Started());
    const std::string requests[] = {
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Length : 5\r\n\r\nhello",
        "GET / HTTP/1.1\r\nHost: h\r\nX-A: a\rb\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\r\nX-A: a" + std::string(1, '\0') + "b\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\r\nX-A: a\r\n b\r\n\r\n",
        "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\n\r\n",
        "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
        "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "GET / HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1x\r\nHost: h\r\n\r\n",
        "GET / HTTP/2.0\r\nHost: h\r\n\r\n",
        "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\x0b" "b\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\x1f" "b\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\x7f" "b\r\n\r\n",
        "GET /a\x01" "b HTTP/1.1\r\nHost: h\r\n\r\n",
        "GET /a\x7f HTTP/1.1\r\nHost: h\r\n\r\n",
    };
    for (const std::string& request : requests)
    {
        int statuses[2];
        int i = 0;
        for (unsigned short to : {nginx.Port(), port})
        {
            CRawClient client(to);
            client.Send(request);
            client.Wait_for("\r\n");
            statuses[i++] = status_of(client.received);
        }
        EXPECT_EQ(statuses[1], statuses[0]) << request.substr(0, 60);
        EXPECT_GE(statuses[1], 400) << request.substr(0, 60);
    }
}

TEST_F(HttpServerTest, RequestsSplitAtEveryByteAreAnsweredOnce)
{
    std::string request = "POST /s HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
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

// A client whose request is refused while it is still sending (more behind a request the
// server refuses): it reads the refusal whole and then the server's close, not a reset
// that would throw the answer away; what it sent meanwhile was read and dropped.
TEST_F(HttpServerTest, AClientStillSendingReadsItsRefusalBeforeTheClose)
{
    struct
    {
        const char* name;
        std::string head;
        int status;
    } cases[] = {
        {"a malformed request", "GET /a\r\n\r\n", 400},
        {"an oversize header", "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases)
    {
        int fd = Connect_client(port);
        ASSERT_GE(fd, 0);
        std::atomic<bool> sent_all{false};
        std::atomic<bool> sender_done{false};
        std::thread sender([&] {
            std::string bytes = c.head + std::string(4u << 20, 'j');
            size_t sent = 0;
            for (ssize_t n = 0; sent < bytes.size() && n >= 0; sent += n > 0 ? static_cast<size_t>(n) : 0)
                n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            sent_all = sent == bytes.size();
            shutdown(fd, SHUT_WR);
            sender_done = true;
        });
        // The server (served by this thread) reads on while the client sends.
        std::string received;
        int error = 0;
        bool at_end = false;
        bool ended = Loop_until([&] {
            char buffer[4096];
            ssize_t n;
            while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                received.append(buffer, static_cast<size_t>(n));
            if (n < 0 && errno != EAGAIN)
                error = errno;
            at_end = at_end || n == 0 || error != 0;
            return at_end && sender_done;
        });
        if (!sender_done)
            shutdown(fd, SHUT_RDWR);  // ends a send the server no longer reads
        sender.join();
        close(fd);
        EXPECT_TRUE(ended) << c.name;
        EXPECT_EQ(received, refusal(c.status)) << c.name;
        EXPECT_EQ(error, 0) << c.name << ": " << strerror(error);
        EXPECT_TRUE(sent_all) << c.name;
    }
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
    EXPECT_EQ(slow.received, refusal(431));
}

TEST_F(HttpServerTest, AHeaderMustBeWholeWithinItsTimeOut)
{
    server.Set_header_timeout(300);
    // A connection that never sends, and one that sends its header a byte at a time (each
    // byte well within the time-out, the whole far past it): both closed unanswered.
    CRawClient silent(port);
    CRawClient trickling(port);
    std::string request = "GET /t HTTP/1.1\r\nHost: h\r\nX-Pad: " + std::string(100, 'p') + "\r\n\r\n";
    size_t sent = 0;
    while (!trickling.Poll() && sent < request.size())
    {
        trickling.Send(request.substr(sent++, 1));
        Loop_for(20);
    }
    EXPECT_TRUE(trickling.Wait_closed());
    EXPECT_LT(sent, request.size());
    EXPECT_TRUE(silent.Wait_closed());
    EXPECT_EQ(trickling.received + silent.received, "");
    EXPECT_EQ(Joined(answers.requests), "");
}

TEST_F(HttpServerTest, AnIdleConnectionClosesAfterItsTimeOutButNotWhileAnAnswerIsDue)
{
    server.Set_idle_timeout(200);
    CRawClient client(port);
    // A first answer whole: the idle time-out runs from its end, and the next request
    // comes within it.
    client.Send("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    const std::string first = answer("GET /a ");
    ASSERT_TRUE(client.Wait_for(first.size()));
    client.Send("GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
    std::string head = "HTTP/1.1 200 OK\r\nCONNECTION: keep-alive\r\nCONTENT-LENGTH: 10\r\n\r\n";
    ASSERT_TRUE(client.Wait_for(first.size() + head.size() + 5));
    // Half of the answer is out; the rest comes well past the idle time-out.
    Loop_for(600);
    EXPECT_FALSE(client.Poll());
    answers.kept.back().Send_body("56789");
    ASSERT_TRUE(client.Wait_for(first.size() + head.size() + 10));
    EXPECT_EQ(client.received, first + head + "0123456789");
    // Answered whole, the connection idles, then closes.
    EXPECT_TRUE(client.Wait_closed());
    EXPECT_EQ(client.received, first + head + "0123456789");
}

// A body that stops coming: the header and idle time-outs do not cover it, the body's does
// (it runs between two reads of the body, so a body that keeps coming is not cut).
TEST_F(HttpServerTest, ABodyThatStopsComingClosesAfterTheBodyTimeOut)
{
    server.Set_header_timeout(3000);
    server.Set_idle_timeout(4000);
    server.Set_body_timeout(300);
    CRawClient client(port);
    client.Send("POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\n");
    for (int i = 0; i < 5 && !client.Poll(); ++i)
    {
        client.Send("x");
        Loop_for(20);
    }
    EXPECT_TRUE(client.Wait_closed());
    EXPECT_EQ(client.received, "");
    EXPECT_TRUE(Loop_until([&] { return answers.closed == 1; }));
    EXPECT_EQ(Joined(answers.requests), "");
}

// A client that sends requests and never reads its answers: once the answers stop going
// out, the connection closes after the send time-out, its held answers with it.
TEST_F(HttpServerTest, AClientThatNeverReadsClosesAfterTheSendTimeOut)
{
    server.Set_send_timeout(300);
    int fd = Connect_small_reader(port);
    ASSERT_GE(fd, 0);
    const size_t count = 150000;  // more answers than the sockets' buffers hold
    std::string requests;
    for (size_t i = 0; i < count; ++i)
        requests += "GET /p HTTP/1.1\r\nHost: h\r\n\r\n";
    std::thread writer([&] {
        for (size_t sent = 0; sent < requests.size();)
        {
            ssize_t n = send(fd, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
    });
    // How long the answers take to stall depends on the machine: the time-out counts from
    // the last one, and the wait ends when the connection has closed or has outlived it by
    // the usual margin.
    size_t answered = 0;
    unsigned long long last_answer = GetTickCount64();
    auto overdue = [&] {
        unsigned long long now = GetTickCount64();
        if (answers.requests.size() != answered)
        {
            answered = answers.requests.size();
            last_answer = now;
        }
        return now - last_answer > 300 + test_deadline_ms;
    };
    Loop_until([&] { return answers.closed == 1 || overdue(); }, 600000);
    EXPECT_EQ(answers.closed, 1) << "still open " << GetTickCount64() - last_answer << " ms after its last answer";
    EXPECT_FALSE(answers.kept.back().Is_connected());
    EXPECT_EQ(answers.kept.back().Get_write_cache_length(), 0u);
    EXPECT_LE(answers.largest_backlog, CHttpServerConnectionCore::answer_backlog_bytes + answer("GET /p ").size());
    EXPECT_LT(answers.requests.size(), count);
    shutdown(fd, SHUT_RDWR);
    writer.join();
    close(fd);
}

TEST_F(HttpServerTest, AClientThatDoesNotReadItsAnswersIsNotReadFromUntilTheyDrain)
{
    // More answers than the sockets' buffers hold, to a client with a small receive buffer.
    const size_t count = 150000;
    const std::string request = "GET /p HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string expected = answer("GET /p ");
    int fd = Connect_small_reader(port);
    ASSERT_GE(fd, 0);

    std::atomic<bool> all_sent{false};
    std::thread writer([&] {
        std::string all;
        for (size_t i = 0; i < count; ++i)
            all += request;
        size_t sent = 0;
        for (ssize_t n = 0; sent < all.size() && n >= 0; sent += n > 0 ? n : 0)
            n = send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
        all_sent = sent == all.size();
    });
    // The answers pile up unread, and once the system's buffers are full as well the
    // server stops taking requests: no more come in a quiet period.
    EXPECT_TRUE(Loop_until([&] { return answers.largest_backlog >= CHttpServerConnectionCore::answer_backlog_bytes; }));
    size_t taken = 0;
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i)
    {
        taken = answers.requests.size();
        Loop_for(300);
        stopped = answers.requests.size() == taken;
    }
    EXPECT_TRUE(stopped);
    EXPECT_LT(taken, count);

    // Once the client reads, every answer comes, whole and in order.
    std::atomic<bool> all_read{false};
    std::atomic<size_t> read_bytes{0};
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while (received.size() < count * expected.size() && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        {
            received.append(buffer, static_cast<size_t>(n));
            read_bytes = received.size();
        }
        all_read = true;
    });
    // However slowly the answers come on a busy machine, they must keep coming.
    EXPECT_TRUE(Loop_until_stalled([&] { return all_read.load(); }, [&] { return read_bytes.load(); }))
        << read_bytes.load() << " of " << count * expected.size() << " bytes read";
    shutdown(fd, SHUT_RDWR);
    writer.join();
    reader.join();
    close(fd);
    EXPECT_TRUE(all_sent);
    ASSERT_EQ(received.size(), count * expected.size());
    for (size_t i = 0; i < count; ++i)
        if (received.compare(i * expected.size(), expected.size(), expected) != 0)
            FAIL() << "answer " << i << " differs";
    EXPECT_EQ(answers.requests.size(), count);
    EXPECT_LE(answers.largest_backlog, CHttpServerConnectionCore::answer_backlog_bytes + expected.size());
}

// A thousand clients that pipeline requests and never read an answer: each costs the
// server kilobytes while its answers wait, each is closed at its send time-out, and the
// memory goes back once they have gone.
TEST_F(HttpServerTest, AThousandClientsThatNeverReadCostLittleAndAreClosedAtTheSendTimeOut)
{
    constexpr int count = 1000;
    constexpr long long send_ms = 1000;
    // The time-out counts from a connection's last send, which comes with its last answer
    // or just after it (the socket's buffers take the last bytes at once); the close itself
    // takes milliseconds. A connection still open this long after its last answer was
    // never closed by the time-out.
    constexpr unsigned long long close_bound_ms = send_ms + 10000;
    CDescriptorLimit limit(2 * count + 256);
    if (!limit.Raised())
        GTEST_SKIP() << "the descriptor limit cannot be raised to " << 2 * count + 256;
    CLeanServer lean;
    CHttpServer server(&lean);
    server.Set_send_timeout(send_ms);
    unsigned short lean_port = Listen_on_loopback(server);
    std::string requests;
    while (requests.size() < 16384)
        requests += "GET /p HTTP/1.1\r\nHost: h\r\n\r\n";

    const long start = Resident_kib();
    long peak = start;
    auto sample = [&] { peak = std::max(peak, Resident_kib()); };
    CStalledClients clients(lean_port, count, requests);
    // Accepting a thousand takes as long as the machine makes it: the wait ends when all are
    // in, or when none more has come for the usual deadline.
    int seen = 0;
    unsigned long long last_came = GetTickCount64();
    Loop_until(
        [&] {
            sample();
            if (lean.connections != seen)
            {
                seen = lean.connections;
                last_came = GetTickCount64();
            }
            return lean.connections == count || GetTickCount64() - last_came > test_deadline_ms;
        },
        600000);
    ASSERT_EQ(lean.connections, count);
    // How long the answers take to stall depends on the machine: the wait ends when every
    // connection has closed, or when one has outlived its bound.
    unsigned long long all_in = GetTickCount64();
    lean.clock_floor = all_in;
    auto overdue = [&] {
        unsigned long long now = GetTickCount64();
        for (const auto& [connection, answered] : lean.open)
            if (answered != 0 && now - lean.Close_clock_start(answered) > close_bound_ms)
                return true;
        return false;
    };
    Loop_until([&] { sample(); return lean.closed == count || overdue(); }, 120000);
    unsigned long long took = GetTickCount64() - all_in;
    EXPECT_EQ(lean.closed, count) << "in " << took << " ms after the last came";
    EXPECT_LE(lean.slowest_close_ms, close_bound_ms);
    clients.Leave();
    long after = start;
    bool returned = Loop_until([&] { return (after = Resident_kib()) < start + 50 * 1024; });
    printf("resident memory: %ld KiB at the start, %ld KiB at the peak, %ld KiB after; all closed %llu ms "
           "after the last came, %llu ms at most after a connection's last answer\n",
           start, peak, after, took, lean.slowest_close_ms);
    if (!resident_memory_tells)
        return;
    EXPECT_LT(peak - start, 100 * 1024);
    EXPECT_TRUE(returned) << after - start << " KiB more than at the start";
}

TEST_F(HttpServerTest, AnAnswerPastWhatTheSocketHoldsEndsTheConnectionWithNoPieceLeftOut)
{
    CRawClient client(port);
    client.Send("GET /huge HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(client.Wait_closed());
    size_t head = client.received.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    std::string body = client.received.substr(head + 4);
    size_t piece = answers.huge_piece.size();
    EXPECT_LT(body.size(), CAnsweringServer::huge_pieces * piece);
    // What came is the answer's beginning: piece i is all 'a' + i % 26.
    for (size_t i = 0; i < body.size(); i += piece / 4)
        ASSERT_EQ(body[i], static_cast<char>('a' + (i / piece) % 26)) << i;
}

// The application keeps a socket thread's connection on another thread and lets it go
// there while it is open and idle: the connection ends on its socket's thread, which its
// timers and socket belong to (a build with debug checks stops where another thread
// touches them).
TEST_F(HttpServerTest, AConnectionReleasedOnAnotherThreadEndsOnItsSocketsThread)
{
    struct SKeeping : IHttpServerCallback
    {
        void New_connection(CHttpServerConnection connection) override
        {
            std::lock_guard<std::mutex> guard(lock);
            kept = connection;
            socket_thread = std::this_thread::get_id();
        }
        void Connection_closed(CHttpServerConnection) override {}
        void Request(CHttpServerConnection, EHttpRequestMethod, const char*) override {}
        void Request_body(CHttpServerConnection, const char*, unsigned int) override {}
        void Request_over(CHttpServerConnection connection) override
        {
            CHttpResponse response(200);
            response.Set_content_length(2);
            connection.Send_response(response);
            connection.Send_body("ok");
        }
        void Data_sent(CHttpServerConnection) override {}

        std::mutex lock;
        CHttpServerConnection kept;
        std::thread::id socket_thread;
    } keeping;
    CSocketThreadDispatcher::Instance().Increase_thread_count(1);
    CHttpServer threaded(&keeping);
    unsigned short threaded_port = Listen_on_loopback(threaded);
    for (int round = 0; round < 20; ++round)
    {
        CRawClient client(threaded_port);
        client.Send("GET /k HTTP/1.1\r\nHost: h\r\n\r\n");
        ASSERT_TRUE(client.Wait_for(answer("ok").size())) << round;
        EXPECT_EQ(client.received, answer("ok")) << round;
        CHttpServerConnection last;
        {
            std::lock_guard<std::mutex> guard(keeping.lock);
            ASSERT_NE(keeping.socket_thread, std::this_thread::get_id());
            last = keeping.kept;
            keeping.kept.Release();
        }
        last.Release();  // the last handle, on this thread
        // The connection ends with its core, on its socket's thread.
        EXPECT_TRUE(client.Wait_closed()) << round;
    }
}

TEST_F(HttpServerTest, ListeningTwiceIsRefused)
{
    EXPECT_EQ(server.Listen(0, "127.0.0.1"), 100);
    EXPECT_TRUE(server.Is_listening());
}
}  // namespace
