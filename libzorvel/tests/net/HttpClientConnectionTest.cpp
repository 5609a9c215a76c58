/*
 * Drives CHttpClientConnection through whole exchanges and checks the order of its events, the
 * bodies and the bytes it sends. CClientRecorder turns callbacks into short words, so an exchange
 * compares as one line of text. nginx supplies the responses of a full server; SEchoServer keeps
 * each request and echoes its body, which shows exactly what the client wrote; bare CPeer handlers
 * send odd answers and close. Requests return at once and their responses arrive as the test runs
 * its loop. URL analysis, encoding and the form's length are checked without a connection.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "libzorvel/Protocols/Http/HttpClientConnection.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
class CClientRecorder : public IHttpClientCallback
{
public:
    void Connection_result(CHttpClientConnection, int result) override { add("result:" + std::to_string(result)); }
    void Connection_closed(CHttpClientConnection connection) override
    {
        add("closed");
        // Asked inside the callback, since the state may differ once the callback has returned.
        working_at_close = connection.Is_working();
    }
    void Response(CHttpClientConnection connection, unsigned short status) override
    {
        add("response:" + std::to_string(status));
        // Kept so that a test can look at headers after the exchange is over.
        last = connection.Get_response();
    }
    void Response_body(CHttpClientConnection, const char* data, unsigned int length) override
    {
        body.append(data, length);
        // How a body is split into blocks depends on the network, so blocks in a row count as one
        // event: three blocks still log "response:200 body over".
        if (events.empty() || events.back() != "body")
            add("body");
    }
    void Response_over(CHttpClientConnection connection) override
    {
        add("over");
        // bodies[i] belongs to response i: a response without a body adds an empty entry, and
        // clearing keeps the next body apart. This comes before on_over, whose handler already
        // sees the finished body.
        bodies.push_back(body);
        body.clear();
        if (on_over)
            on_over(connection);
    }
    void Ready_to_send_body(CHttpClientConnection connection) override
    {
        add("ready");
        if (on_ready)
            on_ready(connection);
    }
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char* path) override { add(std::string("file:") + path); }
    void Receive_timeout(CHttpClientConnection) override { add("timeout"); }

    // Compares whole events: "result:10" does not count "result:107".
    int Count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
    std::string Log() const { return Joined(events); }

    std::vector<std::string> events;
    std::string body;
    std::vector<std::string> bodies;
    CHttpResponse last;
    bool working_at_close = true;
    std::function<void(CHttpClientConnection)> on_over;
    std::function<void(CHttpClientConnection)> on_ready;

private:
    void add(const std::string& event) { events.push_back(event); }
};

// A small HTTP server of the test's own: reads requests (header, then a Content-Length
// body), keeps what it read, and answers each with its body echoed.
struct SEchoServer
{
    SEchoServer()
        : peer([this](int fd) {
              // Lives as long as the connection: bytes read beyond one request are the start of
              // the next, so requests sent without waiting are answered in order.
              std::string in;
              char buffer[4096];
              for (;;)
              {
                  size_t end;
                  while ((end = in.find("\r\n\r\n")) == std::string::npos)
                  {
                      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                      if (n <= 0)
                          return;
                      in.append(buffer, static_cast<size_t>(n));
                  }
                  std::string header = in.substr(0, end + 4);
                  // Matches capitals only, as the client writes its header names; without the
                  // header the length is 0.
                  size_t at = header.find("CONTENT-LENGTH: ");
                  // 16 is the length of "CONTENT-LENGTH: "; stoul stops at the line's end.
                  size_t length = at == std::string::npos ? 0 : std::stoul(header.substr(at + 16));
                  // The 4 is the blank line's "\r\n\r\n". If that starts at 100 and the length is
                  // 7, the request is complete at 111 bytes.
                  while (in.size() < end + 4 + length)
                  {
                      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                      if (n <= 0)
                          return;
                      in.append(buffer, static_cast<size_t>(n));
                  }
                  std::string body = in.substr(end + 4, length);
                  {
                      std::lock_guard<std::mutex> guard(lock);
                      // Stored before the answer is sent, so a test that has seen the response
                      // finds its request here.
                      requests.push_back(header + body);
                  }
                  in.erase(0, end + 4 + length);
                  // A request without a body gets length 0, which is why its log reads
                  // "response:200 over", without "body".
                  std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
                  // MSG_NOSIGNAL: if the client has gone, send fails instead of raising SIGPIPE,
                  // which would end the test process.
                  send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
              }
          })
    {
    }
    std::vector<std::string> Requests()
    {
        // Returns a copy made under the lock, so the caller can read it while the peer adds more.
        std::lock_guard<std::mutex> guard(lock);
        return requests;
    }

    std::mutex lock;
    std::vector<std::string> requests;
    // Declared last: its handler uses lock and requests, which must exist before it runs and
    // outlive it.
    CPeer peer;
};

class HttpClientConnectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::ofstream(folder / "www/a.txt") << "alpha";
        std::ofstream(folder / "www/big.txt") << std::string(300000, 'b');
    }

    CTempFolder folder;
    CClientRecorder recorder;
};

TEST_F(HttpClientConnectionTest, GetsFilesFromNginxOverOneKeepAliveConnection)
{
    // Two locations without files: a redirect, and a response that has no body by definition.
    CNginx nginx(folder.Path(), "location = /old { return 301 /a.txt; }\n location = /empty { return 204; }");
    ASSERT_TRUE(nginx.Started());
    std::ofstream(folder / "www/a.txt") << "alpha";
    std::ofstream(folder / "www/big.txt") << std::string(300000, 'b');
    CHttpClientConnection client(&recorder);
    std::string base = "http://127.0.0.1:" + std::to_string(nginx.Port());
    // The absolute URL names host and port, so this request also makes the connection.
    ASSERT_EQ(client.Get(CHttpRequest((base + "/a.txt").c_str()), 5000), 0);
    EXPECT_TRUE(client.Is_working());
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("over") == 1; }));
    EXPECT_EQ(recorder.bodies[0], "alpha");
    EXPECT_STREQ(recorder.last.Get_header("Content-Length"), "5");

    // Further requests by path go over the same connection, answered in order.
    for (const char* path : {"/big.txt", "/old", "/empty", "/a.txt"})
        ASSERT_EQ(client.Get(CHttpRequest(path)), 0) << path;
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("over") == 5; }));
    // The redirect is handed over like any other response and not followed. 204 has no body, and
    // the client must not wait for one, or the last response would be taken for it.
    EXPECT_EQ(recorder.Log(), "response:200 body over response:200 body over response:301 body over "
                              "response:204 over response:200 body over");
    EXPECT_EQ(recorder.bodies[1], std::string(300000, 'b'));
    EXPECT_EQ(recorder.bodies[4], "alpha");
    // Idle is not closed: all requests are answered and the connection stays for more.
    EXPECT_FALSE(client.Is_working());
    EXPECT_TRUE(client.Is_connected());
}

TEST_F(HttpClientConnectionTest, ReadsChunkedResponsesFromNginx)
{
    // nginx compresses while it sends and cannot know the length beforehand, so it answers in
    // chunks.
    CNginx nginx(folder.Path(), "gzip on; gzip_min_length 1; gzip_types text/plain;");
    ASSERT_TRUE(nginx.Started());
    std::ofstream(folder / "www/big.txt") << std::string(300000, 'b');
    CHttpClientConnection client(&recorder);
    CHttpRequest request(("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/big.txt").c_str());
    request.Set_header("Accept-Encoding", "gzip");
    ASSERT_EQ(client.Get(request), 0);
    // The second response follows directly on the first one's last chunk; equal bodies show that
    // its end was found exactly.
    ASSERT_EQ(client.Get(request), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("over") == 2; })) << recorder.Log();
    // Asked in capitals, so the lookup must ignore the case in which the server wrote the name.
    ASSERT_STREQ(recorder.last.Get_header("TRANSFER-ENCODING"), "chunked");
    ASSERT_GT(recorder.bodies[0].size(), 10u);
    EXPECT_EQ(recorder.bodies[0].substr(0, 2), "\x1f\x8b");  // the gzip stream, whole
    EXPECT_EQ(recorder.bodies[0], recorder.bodies[1]);
}

TEST_F(HttpClientConnectionTest, RequestsMadeBeforeTheConnectionStandsAreSentOnce)
{
    SEchoServer server;
    CHttpClientConnection client(&recorder);
    ASSERT_EQ(client.Connect("127.0.0.1", server.peer.Port(), true, 5000), 0);
    ASSERT_TRUE(client.Is_connecting());
    // The connection is still being made, so the request is kept and goes out once it stands.
    ASSERT_EQ(client.Get(CHttpRequest("/first")), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("over") == 1; }));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET /first HTTP/1.1\r\nCONNECTION: keep-alive\r\nHOST: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(recorder.Log(), "response:200 over");  // no Connection_result for a waiting request

    // A POST to an absolute URL on a new connection carries its saved body.
    CClientRecorder second;
    CHttpClientConnection poster(&second);
    std::string url = "http://127.0.0.1:" + std::to_string(server.peer.Port()) + "/post?x=1";
    // A length of 0 takes the text's own: "payload" gives the CONTENT-LENGTH of 7 expected below.
    ASSERT_EQ(poster.Post(CHttpRequest(url.c_str()), "payload", 0), 0);
    ASSERT_TRUE(Loop_until([&] { return second.Count("over") == 1; }));
    EXPECT_EQ(second.bodies[0], "payload");
    // The server keeps the requests of both connections in one list, so the POST is the second.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1], "POST /post?x=1 HTTP/1.1\r\nCONNECTION: keep-alive\r\nCONTENT-LENGTH: 7\r\n"
                                    "HOST: 127.0.0.1\r\n\r\npayload");
}

TEST_F(HttpClientConnectionTest, PostWithoutDataAsksForTheBodyAndHoldsLaterRequestsBehindIt)
{
    SEchoServer server;
    CHttpClientConnection client(&recorder);
    // The synchronous connect finishes before it returns, so Post can write its header at once and
    // raise "ready" within the call.
    ASSERT_EQ(client.Connect("127.0.0.1", server.peer.Port(), false, 0), 0);
    CHttpRequest request("/up");
    // With no data given, the header needs the length from here.
    request.Set_content_length(5);
    ASSERT_EQ(client.Post(request, nullptr, 0), 0);
    EXPECT_EQ(recorder.Log(), "ready");
    ASSERT_EQ(client.Get(CHttpRequest("/after")), 0);  // must not land inside the body
    client.Send_body("123");
    client.Send_body("45");
    // Marks the body's end and lets the waiting GET go out; 3 + 2 bytes make up the announced 5.
    client.Send_body_over();
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("over") == 2; }));
    EXPECT_EQ(recorder.Log(), "ready response:200 body over response:200 over");
    EXPECT_EQ(recorder.bodies[0], "12345");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].rfind("GET /after ", 0), 0u);
}

TEST_F(HttpClientConnectionTest, RefusedRequestsSendNothing)
{
    SEchoServer server;
    CHttpClientConnection client(&recorder);
    ASSERT_EQ(client.Connect("127.0.0.1", server.peer.Port(), false, 0), 0);
    // A second connect is refused while the first connection stands, and leaves it alone.
    EXPECT_EQ(client.Connect("127.0.0.1", server.peer.Port(), false, 0), 113);
    CHttpRequest header_injection("/a");
    // Sent as it is, this value would end its line and add a header of its own.
    header_injection.Set_header("X-User", "v\r\nX-Injected: 1");
    // The requests are made while the table is filled, from top to bottom, all on the one
    // connection.
    struct
    {
        const char* name;
        int result;
    } cases[] = {
        {"absolute URL without host", client.Get(CHttpRequest("http://"))},
        {"port 0", client.Get(CHttpRequest("http://h:0/x"))},
        {"colon inside the path", client.Get(CHttpRequest("http://h/p:q"))},
        {"newer version", client.Get(CHttpRequest("/a"), 0, CHttpVersion{2, 0})},
        {"CR LF in the URL", client.Get(CHttpRequest("/a HTTP/1.1\r\nHost: x\r\n\r\nGET /b"))},
        {"LF in a header value", client.Get(header_injection)},
        {"CR LF in a posted URL", client.Post(CHttpRequest("/a\r\n"), "x", 1)},
    };
    // Same order as the cases: 11001 for an unusable URL, 128 for the version, 22 for line breaks
    // in a URL or header value.
    int expected[] = {11001, 11001, 11001, 128, 22, 22, 22};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].result, expected[i]) << cases[i].name;
    EXPECT_FALSE(client.Is_working());
    // The connection is still usable and nothing of the refused requests reached the peer.
    ASSERT_EQ(client.Get(CHttpRequest("/ok")), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("over") == 1; }));
    // Had a refused request left even part of its header behind, it would be counted here or stand
    // before "GET /ok ".
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind("GET /ok ", 0), 0u);
}

TEST_F(HttpClientConnectionTest, ResponsesEndingAtTheCloseAndClosesInsideAResponse)
{
    struct
    {
        const char* name;
        std::string answer;
        // Without a length the close itself ends the body, so "over" comes last. With a length of
        // 10 and only 3 bytes the response is never over, only "closed". A 304 has no body,
        // whatever length it repeats.
        std::string log;
    } cases[] = {
        {"body up to the close", "HTTP/1.0 200 OK\r\n\r\nabc", "response:200 body over"},
        {"close inside a length body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "response:200 body closed"},
        {"304 repeating the length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", "response:304 over closed"},
        {"status line without number", "HTTP/1.1 OK\r\n\r\n", "closed"},
        {"an empty value", "HTTP/1.1 200 OK\r\nX-Empty:\r\nContent-Length: 2\r\n\r\nab", "response:200 body over closed"},
        {"chunked in bare LF lines", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n2\nab\n0\n\n",
         "response:200 body over closed"},
    };
    for (const auto& c : cases)
    {
        CPeer peer([&](int fd) {
            char buffer[4096];
            recv(fd, buffer, sizeof buffer, 0);
            send(fd, c.answer.data(), c.answer.size(), MSG_NOSIGNAL);
            // Ends only the sending side: the client reads the whole answer and then the end of
            // the stream.
            shutdown(fd, SHUT_WR);
        });
        CClientRecorder events;
        CHttpClientConnection client(&events);
        ASSERT_EQ(client.Get(CHttpRequest(("http://127.0.0.1:" + std::to_string(peer.Port()) + "/").c_str())), 0);
        ASSERT_TRUE(Loop_until([&] { return !client.Is_connected() && !client.Is_connecting() && !events.events.empty(); }))
            << c.name;
        // The connection may be down before the last events are in; the comparison below reports a
        // wait that ran out.
        Loop_until([&] { return events.Log() == c.log; }, 500);
        EXPECT_EQ(events.Log(), c.log) << c.name;
        EXPECT_FALSE(client.Is_working()) << c.name;
    }
}

TEST_F(HttpClientConnectionTest, ConnectFailuresAreReported)
{
    // Nothing listens on this port, so the connect is refused.
    unsigned short closed_port = Free_port();
    CHttpClientConnection client(&recorder);
    // 0 means only that connecting has begun; the failure comes as an event and takes the waiting
    // request with it.
    ASSERT_EQ(client.Get(CHttpRequest(("http://127.0.0.1:" + std::to_string(closed_port) + "/").c_str())), 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.Log(), "result:107");
    EXPECT_FALSE(client.Is_working());
}

TEST(HttpUtil, UrlAnalysisAndEncoding)
{
    struct
    {
        const char* url;
        // Empty for a refused URL, whose path is then "/". A URL without a port gets 80, or 443
        // with https.
        const char* host;
        unsigned short port;
        const char* path;
    } cases[] = {
        {"http://srv/a/b?c=1", "srv", 80, "/a/b?c=1"},
        {"http://srv:8080", "srv", 8080, "/"},
        {"http://h:0/x", "", 0, "/"},
        {"http://:80/x", ":80", 80, "/x"},
        {"http://h/p:q", "", 0, "/"},
        {"ftp://h/x", "", 80, "/"},
        {"https://srv/a", "srv", 443, "/a"},
        {"HTTPS://srv:8443", "srv", 8443, "/"},
    };
    for (const auto& c : cases)
    {
        SUrlInfo info = CHttpUtil::Analyze_url(c.url);
        EXPECT_EQ(info.host, c.host) << c.url;
        EXPECT_EQ(info.port, c.port) << c.url;
        EXPECT_EQ(info.path, c.path) << c.url;
    }
    // The space stays as it is, while the characters with a meaning in a query and the byte 0xFC
    // become % and two hex digits.
    EXPECT_EQ(CHttpUtil::Url_encode("a b&c=\xFC?%"), "a b%26c%3D%FC%3F%25");
    EXPECT_EQ(CHttpUtil::Url_encode(nullptr), "");
    CDynamicBufferBase<char> decoded = CHttpUtil::Body_decode("x&#65;y&amp;&#;");
    // Only the numeric form with digits is decoded: 65 is "A", while "&amp;" and "&#;" pass
    // unchanged.
    EXPECT_EQ(std::string(decoded.Get_data(), decoded.Get_length()), "xAy&amp;&#;");
}
}  // namespace

namespace
{
TEST(HttpForm, LengthValidityAndBoundary)
{
    CHttpForm form;
    EXPECT_FALSE(form.Is_valid());
    std::string boundary = form.Get_boundary();
    EXPECT_EQ(boundary.substr(0, 27), std::string(27, '-'));
    unsigned long long b = boundary.size();
    form.Add_parameter("a", "1");
    EXPECT_TRUE(form.Is_valid());
    // b + 49 is "--", the boundary and a line end (b + 4), the 40 characters of the disposition
    // line, a line end with a blank line (4) and the value "1". Then come 2 for the line end after
    // the value, and b + 6 for the closing "--", boundary, "--" and line end.
    EXPECT_EQ(form.Calculate_length(), b + 49 + 2 + b + 6);
    form.Clear();
    EXPECT_FALSE(form.Is_valid());
    // Clear drops the parts but keeps the boundary, so a header made from it still fits.
    EXPECT_EQ(form.Get_boundary(), boundary);
}

TEST_F(HttpClientConnectionTest, PostsAFormWhoseLengthMatchesWhatIsSent)
{
    SEchoServer server;
    CHttpClientConnection client(&recorder);
    CHttpForm form;
    // Added out of order: the body lists parameters by name and then files by name, so "a"
    // precedes "b" and "empty" precedes "up".
    form.Add_parameter("b", "2");
    form.Add_parameter("a", std::string(3000, 'v').c_str());  // longer than any fixed part buffer
    form.Add_file("up", "dir/x.bin", 5);
    form.Add_file("empty", "e.bin", 0);
    std::vector<std::string> files;
    recorder.on_ready = nullptr;
    std::string url = "http://127.0.0.1:" + std::to_string(server.peer.Port()) + "/form";
    ASSERT_EQ(client.Post_form(CHttpRequest(url.c_str()), form), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("file:e.bin") == 1; }));
    // Needed even with nothing to send: this call ends the part and moves on to the next file,
    // whose "file:" event is there when it returns.
    client.Send_form_file_over();  // the empty file
    ASSERT_EQ(recorder.Count("file:dir/x.bin"), 1);
    // Together the two pieces make the 5 bytes announced in Add_file, from which the form's length
    // was worked out.
    client.Send_body("hel");
    client.Send_body("lo");
    // No file is left, so the closing boundary follows and the request is complete.
    client.Send_form_file_over();
    // Depends on the announced length: if it were too large, the server would wait for more bytes
    // and never answer; if too small, the echo would lack its end.
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("over") == 1; }));
    EXPECT_FALSE(client.Is_working());
    std::string B = form.Get_boundary();
    std::string expected = "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + std::string(3000, 'v') +
                           "\r\n--" + B + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--" + B +
                           "\r\nContent-Disposition: form-data; name=\"empty\"; filename=\"e.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n\r\n--" +
                           B + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"dir/x.bin\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\nhello\r\n--" +
                           B + "--\r\n";
    EXPECT_EQ(recorder.bodies[0], expected);  // the server read exactly Content-Length bytes
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("CONTENT-TYPE: multipart/form-data; boundary=" + B + "\r\n"), std::string::npos);

    CHttpForm bad;
    // The quote would end the filename and the line break would start a header inside the part, so
    // the form is refused as a whole.
    bad.Add_file("f", "a\"\r\nX: 1", 1);
    EXPECT_EQ(client.Post_form(CHttpRequest("/form"), bad), 22);
}
}  // namespace
