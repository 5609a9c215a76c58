/*
 * Fetches documents over HTTP from a real nginx and checks which callbacks the client connection
 * gives for XML, for bodies without XML and for redirects, then what the blocking wrapper returns
 * for similar answers. The asynchronous cases turn each callback into a short word, wait until the
 * request is over and compare the joined words with the expected line. The blocking cases compare
 * result codes instead, and check that a failed request leaves the caller's node as it was.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "libzorvel/Integration/XmlHttp/XmlHttpClientConnection.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
class CXmlRecorder : public IXmlHttpClientCallback
{
public:
    void Connect_result(CXmlHttpClientConnection, int result) override { add("result:" + std::to_string(result)); }
    void Connection_closed(CXmlHttpClientConnection) override { add("closed"); }
    void New_xml(CXmlHttpClientConnection, libzorvel::CXmlNode node) override
    {
        // A missing attribute comes back as null and the "@" part is left out, so <a/> logs
        // "xml:a" while <b version="1"> logs "xml:b@1".
        const char* version = node.Get_attribute("version");
        add(std::string("xml:") + node.Get_tag_name() + (version ? std::string("@") + version : ""));
    }
    void Receive_timeout(CXmlHttpClientConnection) override { add("timeout"); }
    void Response_no_xml(CXmlHttpClientConnection) override { add("no-xml"); }

    std::string Log() const { return Joined(events); }
    std::vector<std::string> events;

private:
    void add(const std::string& event) { events.push_back(event); }
};

class XmlHttpClientConnectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        nginx = std::make_unique<CNginx>(folder.Path(),
                                         "location = /moved { return 301 /u.xml; }\n"
                                         " location = /loop { return 301 /loop; }\n"
                                         " location = /relative { absolute_redirect off; return 301 /u.xml; }\n"
                                         " location = /ftp { return 301 ftp://127.0.0.1/u.xml; }\n"
                                         " location = /found { return 302 /u.xml; }");
        // A fatal failure here keeps gtest from running the test body, so no case goes on without
        // its server.
        ASSERT_TRUE(nginx->Started());
        std::ofstream(folder / "www/u.xml") << "<?xml version='1.0' encoding='UTF-8' ?>\n<update version=\"2.1\"/>\n";
        std::ofstream(folder / "www/two.xml") << "<a/><b version=\"1\"><c/></b>";
        std::ofstream(folder / "www/empty.xml") << "";
        std::ofstream(folder / "www/text.txt") << "not xml at all";
        base = "http://127.0.0.1:" + std::to_string(nginx->Port());
    }

    std::string Fetch(const std::string& path)
    {
        // Declared before the client, which is given its address, so that the client is destroyed
        // first.
        CXmlRecorder recorder;
        CXmlHttpClientConnection client(&recorder);
        EXPECT_EQ(client.Get(CHttpRequest((base + path).c_str()), 5000), 0) << path;
        // The first event alone is not enough: /two.xml reports two elements, and the second must
        // be in the log before it is compared.
        Loop_until([&] { return !recorder.events.empty() && !client.Is_working(); });
        Loop_until([&] { return false; }, 20);  // nothing further comes
        return recorder.Log();
    }

    CTempFolder folder;
    std::unique_ptr<CNginx> nginx;
    std::string base;
};

TEST_F(XmlHttpClientConnectionTest, ResponsesFromNginxAndRedirects)
{
    struct
    {
        const char* path;
        const char* log;
    } cases[] = {
        {"/u.xml", "xml:update@2.1"},
        {"/two.xml", "xml:a xml:b@1"},
        {"/empty.xml", "no-xml"},
        {"/text.txt", "no-xml"},
        {"/moved", "xml:update@2.1"},   // followed to nginx's absolute Location
        {"/loop", "result:40"},         // too many redirects
        {"/relative", "result:22"},     // Location without http://
        {"/ftp", "result:22"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fetch(c.path), c.log) << c.path;
    // The body nginx sends along with a 302 is its own, so the check asks just that the target's
    // element is absent, not for an exact log.
    EXPECT_EQ(Fetch("/found").find("update"), std::string::npos);  // a 302 is read, not followed
}

TEST_F(XmlHttpClientConnectionTest, BlockingRequests)
{
    CXmlHttpClientConnectionSync sync;
    libzorvel::CXmlNode answer;
    ASSERT_EQ(sync.Get(CHttpRequest((base + "/u.xml").c_str()), answer), 0);
    ASSERT_TRUE(answer);
    EXPECT_STREQ(answer.Get_attribute("version"), "2.1");

    libzorvel::CXmlNode untouched("kept");
    // A body without XML is result 122 here, where the asynchronous client calls Response_no_xml.
    EXPECT_EQ(sync.Get(CHttpRequest((base + "/empty.xml").c_str()), untouched), 122);
    CPeer silent([](int fd) {
        char buffer[4096];
        // The request is read first, so that the connection ends after it arrived and the client
        // is left waiting for an answer.
        recv(fd, buffer, sizeof buffer, 0);
        shutdown(fd, SHUT_RDWR);  // closes without answering
    });
    CXmlHttpClientConnectionSync other;
    EXPECT_EQ(other.Get(CHttpRequest(("http://127.0.0.1:" + std::to_string(silent.Port()) + "/").c_str()), untouched),
              108);
    EXPECT_STREQ(untouched.Get_tag_name(), "kept");
    // A URL without a host fails as a name that can't be resolved.
    EXPECT_EQ(other.Get(CHttpRequest("http://"), untouched), 11001);
}
}  // namespace
