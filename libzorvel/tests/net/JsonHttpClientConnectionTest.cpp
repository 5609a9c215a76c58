/*
 * Checks that the JSON client reports every complete value of a 200 response as it arrives, and
 * nothing from the body of another status. A recorder turns the callbacks into text that the tests
 * compare or search. nginx serves fixed files for the first test; socket peers then control
 * exactly when bytes arrive, stop or end. Each test starts its requests and runs the loop until
 * the expected events are on record.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "libzorvel/Integration/XmlHttp/JsonHttpClientConnection.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
class CJsonRecorder : public IJsonHttpClientCallback
{
public:
    void Connecting_result(CJsonHttpClientConnection, int result) override { add("result:" + std::to_string(result)); }
    void Connection_closed(CJsonHttpClientConnection) override { add("closed"); }
    void New_Json(CJsonHttpClientConnection, CJsonValue value) override
    {
        CDynamicBufferBase<char> text = value.To_string();
        // The text is taken by its length, so nothing depends on a zero byte at the end of the
        // buffer.
        add("json:" + std::string(text.Get_data(), text.Get_length()));
    }
    void Response(CJsonHttpClientConnection, unsigned short status) override { add("response:" + std::to_string(status)); }
    void Receive_timeout(CJsonHttpClientConnection) override { add("timeout"); }

    int Count_json() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const std::string& e : events)
            n += e.rfind("json:", 0) == 0;
        return n;
    }
    std::string Log() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return Joined(events);
    }

private:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        events.push_back(event);
    }
    // Guards events in each access. Log and Count_json hold it while they read, so they can be
    // called from a wait condition at any time.
    mutable std::mutex m_lock;
    std::vector<std::string> events;
};

TEST(JsonHttpClientConnection, ValuesFromNginxFilesOnlyForStatus200)
{
    CTempFolder folder;
    CNginx nginx(folder.Path());
    ASSERT_TRUE(nginx.Started());
    std::ofstream(folder / "www/two.json") << "{\"a\":1}\n\n\n\n[true,null]";
    // The second value breaks off, so only the first may be reported; the unfinished one produces
    // no event at all.
    std::ofstream(folder / "www/cut.json") << "{\"a\":1} {\"b\":";
    CJsonRecorder recorder;
    CJsonHttpClientConnection client(&recorder);
    ASSERT_EQ(client.Connect("127.0.0.1", nginx.Port(), false), 0);
    for (const char* path : {"/two.json", "/missing.json", "/cut.json"})
        ASSERT_EQ(client.Get(CHttpRequest(path)), 0);
    // The first value of the third file is the last event expected. Naming the statuses before it
    // keeps the values of the first file from ending the wait.
    ASSERT_TRUE(Loop_until([&] { return recorder.Log().find("response:404 response:200 json:") != std::string::npos; }));
    // The expected text goes through the same parser and writer as the received one, so the test
    // does not depend on how To_string lays out a value.
    CJsonValue expected_first = CJsonParser().Parse_string("{\"a\":1}", 0);
    CDynamicBufferBase<char> a = expected_first.To_string();
    CDynamicBufferBase<char> b = CJsonParser().Parse_string("[true,null]", 0).To_string();
    std::string first = "json:" + std::string(a.Get_data(), a.Get_length());
    EXPECT_EQ(recorder.Log(), "response:200 " + first + " json:" + std::string(b.Get_data(), b.Get_length()) +
                                  " response:404 response:200 " + first);
}

TEST(JsonHttpClientConnection, EachValueIsReportedWhenItsChunkArrives)
{
    CJsonRecorder recorder;
    std::atomic<bool> first_seen{false};
    CPeer streaming([&](int fd) {
        char buffer[4096];
        recv(fd, buffer, sizeof buffer, 0);
        // The chunk size c is hexadecimal for 12: 7 bytes of {"n":1} and 5 of {"n": so the chunk
        // ends inside the second value.
        std::string start = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\r\n{\"n\":1}{\"n\":\r\n";
        send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        // The rest is held back until the test has seen the first value, which proves that it was
        // reported without waiting for the end of the body.
        Eventually([&] { return first_seen.load(); });
        std::string rest = "2\r\n2}\r\n0\r\n\r\n";
        send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    });
    CJsonHttpClientConnection client(&recorder);
    // There was no Connect call: the request carries a full address, and Get opens the connection
    // from it.
    ASSERT_EQ(client.Get(CHttpRequest(("http://127.0.0.1:" + std::to_string(streaming.Port()) + "/s").c_str())), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count_json() == 1; }));
    EXPECT_EQ(recorder.Count_json(), 1);  // the second value is not complete yet
    first_seen = true;
    ASSERT_TRUE(Loop_until([&] { return recorder.Count_json() == 2; }));
}

TEST(JsonHttpClientConnection, ASilentServerTimesOutAndAClosingOneReportsTheClose)
{
    CPeer silent([](int fd) {
        char buffer[4096];
        while (recv(fd, buffer, sizeof buffer, 0) > 0)  // reads the request, never answers
            continue;
    });
    CPeer closing([](int fd) {
        char buffer[4096];
        // The request is read first, so the close comes while the client is waiting for its
        // answer.
        recv(fd, buffer, sizeof buffer, 0);
        shutdown(fd, SHUT_RDWR);
    });
    CJsonRecorder waiting, closed;
    CJsonHttpClientConnection waiting_client(&waiting), closed_client(&closed);
    // Only this client gets the short time-out; the other has to learn of the end from the close
    // itself.
    waiting_client.Set_receive_timeout(100);
    ASSERT_EQ(waiting_client.Get(CHttpRequest(("http://127.0.0.1:" + std::to_string(silent.Port()) + "/").c_str())), 0);
    ASSERT_EQ(closed_client.Get(CHttpRequest(("http://127.0.0.1:" + std::to_string(closing.Port()) + "/").c_str())), 0);
    EXPECT_TRUE(Loop_until([&] { return waiting.Log().find("timeout") != std::string::npos; })) << waiting.Log();
    EXPECT_TRUE(Loop_until([&] { return closed.Log().find("closed") != std::string::npos; })) << closed.Log();
}
}  // namespace
