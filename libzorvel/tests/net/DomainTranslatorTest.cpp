/*
 * Checks name lookups by CDomainTranslator, alone and underneath CNetSocket, against DNS servers
 * under the test's control. The fixture starts dnsmasq with fixed records; the tests of late
 * answers use a CHeldDnsServer instead, which keeps a query unanswered until Release. The
 * resolver's server is shared by the whole process, so what DnsSetServer points at a test server
 * is pointed away again at the end. Asynchronous results reach CAnswers or CSocketRecorder as the
 * test runs its loop.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "libzorvel/Net/DomainTranslator.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "platform/base/WinSock.h"

namespace
{
// dnsmasq on 127.0.0.1 with the records the tests ask for; the process's resolver
// points at it for the test's lifetime.
class DomainTranslatorOnDnsmasq : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body; TearDown still runs and resets the resolver.
        ASSERT_TRUE(m_server.Started()) << "dnsmasq did not start";
        ASSERT_TRUE(m_server.Serve("echo.test", DNS_TYPE_A)) << "dnsmasq did not answer";
    }
    // Runs before the members are destroyed, so the resolver is pointed away while dnsmasq still
    // stands.
    void TearDown() override { DnsSetServer(nullptr, 0); }

    // Declared before m_server, whose initializer needs the path; the folder also outlives the
    // server.
    CTempFolder m_folder;
    CDnsmasq m_server{m_folder.Path(),
                      {"--host-record=echo.test,127.0.0.1", "--host-record=two.test,10.0.0.7",
                       "--host-record=two.test,10.0.0.8", "--mx-host=mail.test,mx1.test,10",
                       "--mx-host=mail.test,mx2.test,20", "--host-record=mx1.test,10.0.0.1",
                       "--host-record=mx2.test,10.0.0.2", "--mx-host=order.test,10.0.0.20,20",
                       "--mx-host=order.test,10.0.0.5,5", "--mx-host=order.test,10.0.0.10,10",
                       "--txt-record=txt.test,one,two,three"}};
};

// Keeps each callback as an entry of its own: an empty answer differs from no answer, and a second
// answer shows in the count.
class CAnswers : public IDomainCallback
{
public:
    void Domain_translation_result(std::list<std::string> answers) override
    {
        results.push_back(std::move(answers));
        thread = This_thread();
    }
    std::vector<std::list<std::string>> results;
    CThread* thread = nullptr;
};

std::vector<std::string> Sorted(const std::list<std::string>& answers)
{
    std::vector<std::string> sorted(answers.begin(), answers.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Each answer as "address host".
std::vector<std::string> With_hosts(const std::list<SDomainAnswer>& answers)
{
    std::vector<std::string> texts;
    for (const SDomainAnswer& answer : answers)
        texts.push_back(answer.answer + " " + answer.host);
    return texts;
}
}

TEST_F(DomainTranslatorOnDnsmasq, AnswersEachRecordTypeSynchronously)
{
    // The synchronous calls return their answers, so no callback is needed.
    CDomainTranslator resolver(nullptr);
    EXPECT_EQ(Sorted(resolver.Translate_domain_sync("two.test", EDRT_A)),
              (std::vector<std::string>{"10.0.0.7", "10.0.0.8"}));
    // Exchangers are followed to their addresses; no exchanger name is an answer.
    EXPECT_EQ(Sorted(resolver.Translate_domain_sync("mail.test", EDRT_MX)),
              (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    // The three strings of the one TXT record become three answers, in the record's order.
    EXPECT_EQ(resolver.Translate_domain_sync("txt.test", EDRT_TXT), (std::list<std::string>{"one", "two", "three"}));
    // An unknown name and, on the next line, a known name without a record of the type asked both
    // give an empty list.
    EXPECT_TRUE(resolver.Translate_domain_sync("missing.test", EDRT_A).empty());
    EXPECT_TRUE(resolver.Translate_domain_sync("echo.test", EDRT_MX).empty());
    // A dotted address answers itself without a query; 0.0.0.0 counts as a name.
    EXPECT_EQ(resolver.Translate_domain_sync("10.9.8.7", EDRT_MX), (std::list<std::string>{"10.9.8.7"}));
    EXPECT_TRUE(resolver.Translate_domain_sync("0.0.0.0", EDRT_A).empty());
}

TEST_F(DomainTranslatorOnDnsmasq, MailExchangersComeByAscendingPreference)
{
    CDomainTranslator resolver(nullptr);
    EXPECT_EQ(resolver.Translate_domain_sync("order.test", EDRT_MX),
              (std::list<std::string>{"10.0.0.5", "10.0.0.10", "10.0.0.20"}));
}

// The exchanger's name goes with each of its addresses (a dotted exchanger is its own
// host); other answers belong to the name asked.
TEST_F(DomainTranslatorOnDnsmasq, AnswersCarryTheHostTheyBelongTo)
{
    CDomainTranslator resolver(nullptr);
    EXPECT_EQ(With_hosts(resolver.Translate_domain_answers_sync("mail.test", EDRT_MX)),
              (std::vector<std::string>{"10.0.0.1 mx1.test", "10.0.0.2 mx2.test"}));
    EXPECT_EQ(With_hosts(resolver.Translate_domain_answers_sync("order.test", EDRT_MX))[0], "10.0.0.5 10.0.0.5");
    EXPECT_EQ(With_hosts(resolver.Translate_domain_answers_sync("echo.test", EDRT_A)),
              (std::vector<std::string>{"127.0.0.1 echo.test"}));
    EXPECT_EQ(With_hosts(resolver.Translate_domain_answers_sync("10.9.8.7", EDRT_MX)),
              (std::vector<std::string>{"10.9.8.7 10.9.8.7"}));
}

TEST_F(DomainTranslatorOnDnsmasq, AsynchronousAnswerComesOnceOnTheAskingThread)
{
    CAnswers answers;
    CDomainTranslator resolver(&answers);
    ASSERT_EQ(resolver.Translate_domain("echo.test", EDRT_A), 0);
    EXPECT_EQ(resolver.Translate_domain("two.test", EDRT_A), 16);  // the first goes on
    // The answer waits for the loop, even if the server has already replied.
    EXPECT_TRUE(answers.results.empty());
    ASSERT_TRUE(Loop_until([&] { return !answers.results.empty(); }));
    // Time for a second answer, or one for the refused lookup, to show itself.
    Loop_for(50);
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0], (std::list<std::string>{"127.0.0.1"}));
    EXPECT_EQ(answers.thread, This_thread());
    // Without a callback an asynchronous answer has nowhere to go, and the call is refused.
    EXPECT_EQ(CDomainTranslator(nullptr).Translate_domain("echo.test", EDRT_A), -1);
}

TEST_F(DomainTranslatorOnDnsmasq, SocketConnectsByNameAndReportsANameWithoutAddress)
{
    CPeer echo(CPeer::Echo);
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("echo.test", echo.Port(), true, 5000), 0);
    EXPECT_TRUE(socket.Is_connecting());
    EXPECT_EQ(socket.Connect("echo.test", echo.Port(), true, 5000), 113);  // the lookup runs
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    socket.Send("ping");
    ASSERT_TRUE(Loop_until([&] { return recorder.received == "ping"; }));
    socket.Disconnect(true);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));

    CSocketRecorder missing;
    CNetSocket lost(&missing);
    ASSERT_EQ(lost.Connect("missing.test", echo.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return !missing.Events().empty(); }));
    EXPECT_EQ(missing.Order(), "result:11001");
    // The synchronous form returns the lookup error itself, where the asynchronous one above
    // returned 0 and reported it later.
    EXPECT_EQ(lost.Connect("0.0.0.0", echo.Port(), false, 0), 11001);  // looked up, not connected
    // The same socket can connect after two failed lookups.
    EXPECT_EQ(lost.Connect("echo.test", echo.Port(), false, 0), 0);
    EXPECT_TRUE(lost.Is_connected());
}

// A name answer that comes after the connect gave up starts nothing.
TEST(NetSocketLateAnswer, IsDroppedAfterATimeoutAndAfterACancel)
{
    CPeer echo(CPeer::Echo);
    for (bool cancel : {false, true})
    {
        SCOPED_TRACE(cancel ? "cancel" : "time-out");
        // The held answer is the address on which echo listens: a connect wrongly resumed by it
        // would succeed and be counted by Accepted.
        CHeldDnsServer dns("127.0.0.1");
        DnsSetServer("127.0.0.1", dns.Port());
        CSocketRecorder recorder;
        CNetSocket socket(&recorder);
        // The limit of 100 runs out while the answer is held; the cancel case passes 0 and goes on
        // connecting.
        ASSERT_EQ(socket.Connect("late.test", echo.Port(), true, cancel ? 0 : 100), 0);
        // The query must be out before the connect is given up, or there would be no late answer
        // to drop.
        ASSERT_TRUE(Loop_until([&] { return dns.Has_query(); }));
        if (cancel)
        {
            EXPECT_EQ(socket.GetCore()->Cancel_connecting(), 0);
        }
        else
        {
            ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:138") == 1; }));
        }
        // A time-out ends the attempt at once. A cancel only marks it: the socket stays connecting
        // until the lookup returns, and then reports 105.
        EXPECT_EQ(socket.Is_connecting(), cancel);
        dns.Release();
        if (cancel)
        {
            ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:105") == 1; }));
        }
        // Gives the late answer time to do damage before the state is checked.
        Loop_for(300);
        EXPECT_EQ(recorder.Order(), cancel ? "result:105" : "result:138");
        EXPECT_FALSE(socket.Is_connecting());
        EXPECT_FALSE(socket.Is_connected());
        EXPECT_EQ(echo.Accepted(), 0);
        // Must come before dns goes out of scope at the end of the pass.
        DnsSetServer(nullptr, 0);
    }
}

TEST(DomainTranslator, ReleasingTheLastHandleDuringALookupRaisesNothing)
{
    CHeldDnsServer dns("10.1.1.1");
    DnsSetServer("127.0.0.1", dns.Port());
    // Outlives the resolver, so a callback after its release would still be recorded.
    CAnswers answers;
    {
        CDomainTranslator resolver(&answers);
        ASSERT_EQ(resolver.Translate_domain("gone.test", EDRT_A), 0);
        // The resolver's scope ends with its query unanswered; the reply comes when its last
        // handle is gone.
        ASSERT_TRUE(Loop_until([&] { return dns.Has_query(); }));
    }
    dns.Release();
    Loop_for(300);
    EXPECT_TRUE(answers.results.empty());
    DnsSetServer(nullptr, 0);
}

TEST(DomainTranslator, WithoutAServerTheHostsFileAnswersLocalhost)
{
    CDomainTranslator resolver(nullptr);
    EXPECT_EQ(resolver.Translate_domain_sync("localhost", EDRT_A), (std::list<std::string>{"127.0.0.1"}));
}
