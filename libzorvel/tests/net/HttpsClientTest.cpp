/*
 * Runs the library's HTTP, file-download and XML clients over real TLS connections to local nginx
 * processes. The fixture makes the certificates and sets the process's trusted roots before a test
 * body starts a server or a client. A test then issues a request, turns the event loop until a
 * recorder holds the expected callbacks, and compares what was recorded. A request that is
 * accepted returns 0 at once, so a failed handshake shows up later, through a callback, and not in
 * the call's return value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "libzorvel/Integration/FileTransfer/HttpClientFileReceiver.h"
#include "libzorvel/Integration/XmlHttp/XmlHttpClientConnection.h"
#include "libzorvel/Protocols/Http/HttpClientConnection.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/FileTransferTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/TlsTestSupport.h"

// The HTTP clients over TLS against nginx with certificates of the test's own authority.

namespace
{
// Turns callbacks into words whose joined order a test compares as one string. Body bytes are
// gathered apart from the words, so the number of pieces a body arrives in doesn't change that
// string.
class CHttpsRecorder : public IHttpClientCallback
{
public:
    void Connection_result(CHttpClientConnection, int result) override
    {
        // Noted before the hook runs, so the list already counts this report when the hook asks
        // again.
        events.push_back("result:" + std::to_string(result));
        if (on_result)
            on_result();
    }
    void Connection_closed(CHttpClientConnection) override { events.push_back("closed"); }
    void Response(CHttpClientConnection, unsigned short status) override { events.push_back("response:" + std::to_string(status)); }
    // Appends by length and is never cleared, so the bodies of successive responses run together.
    void Response_body(CHttpClientConnection, const char* data, unsigned int length) override { body.append(data, length); }
    void Response_over(CHttpClientConnection) override { events.push_back("over"); }
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char*) override {}
    void Receive_timeout(CHttpClientConnection) override { events.push_back("timeout"); }

    std::vector<std::string> events;
    std::string body;
    // Optional: left empty it is skipped, as calling an empty std::function would throw.
    std::function<void()> on_result;
};

class HttpsClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        pki = std::make_unique<CTestPki>(folder.Path());
        pki->Server("good", "localhost", -3600, 86400);
        // Issued for other.test while the tests connect to localhost, so the name can't match.
        pki->Server("other", "other.test", -3600, 86400);
        pki->Server("self", "localhost", -3600, 86400, true);
        mkdir((folder / "no-roots").c_str(), 0755);
        // OpenSSL takes its default roots from these two variables. The file names the test's
        // authority and the directory stays empty, which keeps the machine's own roots out of the
        // result.
        setenv("SSL_CERT_FILE", pki->Path("ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", (folder / "no-roots").c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process; left set, it would point later tests at
        // this test's folder.
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }

    // nginx over TLS with that certificate, in a folder of its own.
    std::unique_ptr<CNginx> Start(const std::string& certificate, const std::string& name)
    {
        // Two servers in one test need different names, or they would share a folder and its
        // files.
        std::string f = folder / name;
        mkdir(f.c_str(), 0755);
        auto nginx = std::make_unique<CNginx>(f,
                                              "ssl_certificate " + pki->Path(certificate + ".pem") +
                                                  "; ssl_certificate_key " + pki->Path(certificate + ".key") + ";",
                                              "ssl");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the server.
        EXPECT_TRUE(nginx->Started());
        std::ofstream(f + "/www/a.txt") << "alpha";
        // A TLS record carries at most 16384 bytes, so these 300000 need at least 19 records and
        // the client must join them in order.
        Write_bytes(f + "/www/big.bin", Pattern(300000, 3));
        std::ofstream(f + "/www/u.xml") << "<?xml version='1.0' encoding='UTF-8' ?>\n<update version=\"2.1\"/>\n";
        return nginx;
    }

    // Declared before pki, so it is destroyed after it: the certificates lie in this folder.
    CTempFolder folder;
    std::unique_ptr<CTestPki> pki;
};

TEST_F(HttpsClientTest, GetsOverTlsAndKeepsTheConnection)
{
    auto nginx = Start("good", "good");
    CHttpsRecorder recorder;
    CHttpClientConnection client(&recorder);
    std::string base = "https://localhost:" + std::to_string(nginx->Port());
    ASSERT_EQ(client.Get(CHttpRequest((base + "/a.txt").c_str()), 5000), 0);
    // Asked while the handshake runs: waits, goes out once over TLS.
    ASSERT_EQ(client.Get(CHttpRequest("/big.bin")), 0);
    ASSERT_TRUE(Loop_until([&] { return std::count(recorder.events.begin(), recorder.events.end(), "over") == 2; }))
        << Joined(recorder.events);
    // The exact match also shows that no result, close or timeout was reported between the two
    // answers.
    EXPECT_EQ(Joined(recorder.events), "response:200 over response:200 over");
    EXPECT_EQ(recorder.body, "alpha" + Pattern(300000, 3));
    // A plain URL is not sent over the TLS connection, nor the other way round.
    EXPECT_EQ(client.Get(CHttpRequest(("http://localhost:" + std::to_string(nginx->Port()) + "/a.txt").c_str())), 22);
}

TEST_F(HttpsClientTest, AnUntrustedOrMisnamedServerFailsTheConnect)
{
    auto self = Start("self", "self");
    auto other = Start("other", "other");
    for (unsigned short port : {self->Port(), other->Port()})
    {
        CHttpsRecorder recorder;
        CHttpClientConnection client(&recorder);
        ASSERT_EQ(client.Get(CHttpRequest(("https://localhost:" + std::to_string(port) + "/a.txt").c_str()), 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return !recorder.events.empty(); }));
        // The condition is never true, so the loop runs to its limit and a second report would
        // land in the events.
        Loop_until([&] { return false; }, 20);  // nothing further comes
        EXPECT_EQ(Joined(recorder.events), "result:13") << port;
        EXPECT_EQ(recorder.body, "");
    }
}

TEST_F(HttpsClientTest, AClientWhoseHandshakeFailedAsksAgainOverANewConnection)
{
    // Nothing of the failed connect stands when it is reported, though the stream's alert
    // and the socket's close are still on their way: the same client asks again at once,
    // from the report itself.
    auto self = Start("self", "self");
    const std::string url = "https://localhost:" + std::to_string(self->Port()) + "/a.txt";
    CHttpsRecorder recorder;
    CHttpClientConnection client(&recorder);
    std::vector<int> asked;
    recorder.on_result = [&] {
        // The first request and three from here make four reports; at the fourth, asked already
        // holds three entries and the chain ends.
        if (asked.size() < 3)
            asked.push_back(client.Get(CHttpRequest(url.c_str()), 5000));
    };
    ASSERT_EQ(client.Get(CHttpRequest(url.c_str()), 5000), 0);
    // A refused repeat brings no further report, so a nonzero return ends the wait early.
    ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 4 || (!asked.empty() && asked.back() != 0); }))
        << Joined(recorder.events);
    EXPECT_EQ(asked, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Joined(recorder.events), "result:13 result:13 result:13 result:13");
}

TEST_F(HttpsClientTest, DownloadsIntoAFileAndRefusesAnUntrustedServer)
{
    auto good = Start("good", "good");
    auto self = Start("self", "self");
    {
        CReceiverRecorder recorder;
        CHttpClientFileReceiver receiver(&recorder, false);
        receiver.Set_file_path((folder / "big.bin").c_str());
        ASSERT_EQ(receiver.Download(("https://localhost:" + std::to_string(good->Port()) + "/big.bin").c_str(), 0), 0);
        ASSERT_TRUE(Loop_until([&] { return !recorder.results.empty(); }));
        EXPECT_EQ(recorder.Error(), 0);
        EXPECT_EQ(Read_all(folder / "big.bin"), Pattern(300000, 3));
    }
    CReceiverRecorder recorder;
    CHttpClientFileReceiver receiver(&recorder, false);
    receiver.Set_file_path((folder / "bad.bin").c_str());
    ASSERT_EQ(receiver.Download(("https://localhost:" + std::to_string(self->Port()) + "/big.bin").c_str(), 0), 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.results.empty(); }));
    EXPECT_EQ(recorder.Error(), 13);
    // A failed handshake must leave no file behind, not even an empty one.
    EXPECT_FALSE(Exists(folder / "bad.bin"));
}

TEST_F(HttpsClientTest, XmlClientFollowsARedirectFromHttpToHttps)
{
    // Started first because its port goes into the redirect written in the plain server's
    // configuration.
    auto good = Start("good", "good");
    std::string target = "https://localhost:" + std::to_string(good->Port()) + "/u.xml";
    mkdir((folder / "plain").c_str(), 0755);
    CNginx plain(folder / "plain", "location = /up { return 301 " + target + "; }");
    ASSERT_TRUE(plain.Started());
    std::vector<std::string> events;
    struct CRecorder : IXmlHttpClientCallback
    {
        // A local struct can't use the test's local variables, so it reaches the list through this
        // pointer, which must be set before the request.
        std::vector<std::string>* events;
        void Connect_result(CXmlHttpClientConnection, int result) override { events->push_back("result:" + std::to_string(result)); }
        void Connection_closed(CXmlHttpClientConnection) override {}
        void New_xml(CXmlHttpClientConnection, libzorvel::CXmlNode node) override
        {
            events->push_back(std::string("xml:") + node.Get_tag_name() + "@" + node.Get_attribute("version"));
        }
        void Receive_timeout(CXmlHttpClientConnection) override {}
        // Recorded so that taking the redirect's own answer for the final one would fail the
        // comparison.
        void Response_no_xml(CXmlHttpClientConnection) override { events->push_back("no-xml"); }
    } recorder;
    recorder.events = &events;
    CXmlHttpClientConnection client(&recorder);
    ASSERT_EQ(client.Get(CHttpRequest(("http://localhost:" + std::to_string(plain.Port()) + "/up").c_str()), 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return !events.empty(); }));
    EXPECT_EQ(Joined(events), "xml:update@2.1");
}
}  // namespace
