#include <gtest/gtest.h>

#include <filesystem>

#include "libzorvel/Protocols/Smtp/MailSender.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/SmtpTestSupport.h"
#include "libzorvel/tests/net/TlsTestSupport.h"
#include "platform/base/WinSock.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Sends the text in pieces of piece bytes, each after the last one went out, then ends
// it; records every result.
class CMailer : public IMailSenderCallback
{
public:
    void Data_body_sent(CMailSender* sender) override { send_next(sender); }
    void Send_mail_result(CMailSender*, int result) override { results.push_back(result); }
    void Ready_for_data_body(CMailSender* sender) override
    {
        ++ready;
        offset = 0;
        send_next(sender);
    }

    std::string text = "Subject: test\r\n\r\nfirst line\r\n.dotted line\r\n";
    size_t piece = 1 << 20;
    size_t offset = 0;
    int ready = 0;
    bool over_taken = false;
    std::vector<int> results;

private:
    void send_next(CMailSender* sender)
    {
        if (offset >= text.size())
            return;
        size_t length = std::min(piece, text.size() - offset);
        EXPECT_TRUE(sender->Send_data_body(text.data() + offset, static_cast<unsigned int>(length)));
        offset += length;
        if (offset >= text.size())
            over_taken = sender->Send_data_over();
    }
};

class MailSenderTest : public testing::Test
{
protected:
    void TearDown() override { DnsSetServer(nullptr, 0); }

    // Starts a submission and waits for its result.
    int Send(const std::string& from, const std::list<std::string>& to)
    {
        size_t before = mailer.results.size();
        EXPECT_EQ(sender.Start(from.c_str(), to), 0);
        EXPECT_TRUE(Loop_until([&] { return mailer.results.size() > before; })) << "no result";
        return mailer.results.size() > before ? mailer.results.back() : -1;
    }

    CTempFolder folder;
    CMailer mailer;
    CMailSender sender{&mailer};
};

TEST_F(MailSenderTest, MailReachesTheServerWithEveryRecipient)
{
    CAiosmtpd server(folder.Path(), "plain");
    ASSERT_TRUE(server.Started());
    sender.Set_info("127.0.0.1", server.Port(), nullptr, nullptr, EDRT_A);
    EXPECT_EQ(Send("someone", {"a@x.test", "b@x.test", "c@x.test"}), 0);
    ASSERT_EQ(server.Mails().size(), 1u);
    // No '@': the whole address names the client; no user: no login.
    EXPECT_EQ(server.Mails()[0],
              "{\"helo\": \"someone\", \"from\": \"someone\", \"to\": [\"a@x.test\", \"b@x.test\", \"c@x.test\"], "
              "\"data\": \"Subject: test\\r\\n\\r\\nfirst line\\r\\n.dotted line\\r\\n\", \"tls\": false, "
              "\"login\": \"\"}");
    // Exactly one result, also when the server then closes; a new submission starts at once.
    Loop_for(100);
    EXPECT_EQ(mailer.results.size(), 1u);
    EXPECT_EQ(Send("me@client.test", {"d@x.test"}), 0);
    ASSERT_EQ(server.Mails().size(), 2u);
    EXPECT_NE(server.Mails()[1].find("\"helo\": \"client.test\""), std::string::npos);
}

TEST_F(MailSenderTest, LogsInOnlyWhenTheServerOffersAuth)
{
    CAiosmtpd server(folder.Path(), "plain");
    ASSERT_TRUE(server.Started());
    sender.Set_info("127.0.0.1", server.Port(), "alice", "wrong", EDRT_A);
    EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 535);
    EXPECT_TRUE(server.Mails().empty());
    sender.Set_info("127.0.0.1", server.Port(), nullptr, "secret", EDRT_A);
    EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 0);
    ASSERT_EQ(server.Mails().size(), 1u);
    EXPECT_NE(server.Mails()[0].find("\"login\": \"LOGIN alice\""), std::string::npos);

    // smtp-sink without AUTH: the mail goes out without a login.
    CSmtpSink sink(folder.Path(), {"-a"});
    ASSERT_TRUE(sink.Started());
    sender.Set_info("127.0.0.1", sink.Port(), nullptr, nullptr, EDRT_A);
    EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 0);
    EXPECT_EQ(sink.Dumps().size(), 1u);
}

TEST_F(MailSenderTest, CredentialsTravelOnlyOverStartTls)
{
    CTestPki pki(folder.Path());
    pki.Server("server", "localhost", -3600, 86400);
    pki.Trust(folder.Path());
    CAiosmtpd server(folder.Path(), "starttls");
    ASSERT_TRUE(server.Started());
    // aiosmtpd offers AUTH only after STARTTLS.
    sender.Set_info("localhost", server.Port(), "alice", "secret", EDRT_A);
    EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 0);
    ASSERT_EQ(server.Mails().size(), 1u);
    EXPECT_NE(server.Mails()[0].find("\"tls\": true, \"login\": \"LOGIN alice\""), std::string::npos);
}

TEST_F(MailSenderTest, RequiredTlsThatIsNotOfferedSendsNothing)
{
    CAiosmtpd server(folder.Path(), "plain");
    ASSERT_TRUE(server.Started());
    sender.Set_info("127.0.0.1", server.Port(), nullptr, nullptr, EDRT_A);
    sender.Set_require_tls(true);
    EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 13);
    EXPECT_TRUE(server.Mails().empty());
}

TEST_F(MailSenderTest, RefusedRecipientEndsTheSubmission)
{
    CAiosmtpd server(folder.Path(), "plain");
    ASSERT_TRUE(server.Started());
    sender.Set_info("127.0.0.1", server.Port(), nullptr, nullptr, EDRT_A);
    EXPECT_EQ(Send("me@client.test", {"a@x.test", "refused@x.test", "c@x.test"}), 550);
    EXPECT_EQ(mailer.ready, 0);
    EXPECT_TRUE(server.Mails().empty());
}

TEST_F(MailSenderTest, LongMailIsStreamedPieceByPiece)
{
    CSmtpSink sink(folder.Path());
    ASSERT_TRUE(sink.Started());
    sender.Set_info("127.0.0.1", sink.Port(), nullptr, nullptr, EDRT_A);
    mailer.text = "Subject: long\r\n\r\n";
    for (int i = 0; mailer.text.size() < (4u << 20); ++i)
        mailer.text += (i % 7 == 0 ? "." : "") + std::to_string(i) + " of a long mail text\r\n";
    mailer.piece = 65536;
    EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 0);
    std::vector<std::string> dumps = sink.Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    // The dump holds the text unstuffed, its lines ended by LF alone.
    std::string lines;
    for (size_t start = 17, end; (end = mailer.text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines += mailer.text.substr(start, end - start) + "\n";
    EXPECT_TRUE(dumps[0].find(lines) != std::string::npos) << "the text is not in the dump";
}

TEST_F(MailSenderTest, StartRefusesMissingOrUnsafeArgumentsAndASecondStart)
{
    sender.Set_info("127.0.0.1", 25, nullptr, nullptr, EDRT_A);
    EXPECT_EQ(sender.Start(nullptr, {"a@x.test"}), 22);
    EXPECT_EQ(sender.Start("me@client.test", {}), 22);
    EXPECT_EQ(sender.Start("me@client.test>\r\nRCPT to:<b@x.test", {"a@x.test"}), 22);
    EXPECT_EQ(sender.Start("me@client.test", {"a@x.test", "b@x.test\r\nDATA"}), 22);
    sender.Set_info("", 25, nullptr, nullptr, EDRT_A);
    EXPECT_EQ(sender.Start("me@client.test", {"a@x.test"}), 22);
    sender.Set_info("127.0.0.1", 0, nullptr, nullptr, EDRT_A);
    EXPECT_EQ(sender.Start("me@client.test", {"a@x.test"}), 22);
    EXPECT_FALSE(sender.Send_data_body("RSET\r\n"));
    EXPECT_FALSE(sender.Send_data_over());

    CSmtpSink sink(folder.Path());
    ASSERT_TRUE(sink.Started());
    sender.Set_info("127.0.0.1", sink.Port(), nullptr, nullptr, EDRT_A);
    ASSERT_EQ(sender.Start("me@client.test", {"a@x.test"}), 0);
    EXPECT_EQ(sender.Start("me@client.test", {"a@x.test"}), 16);
    ASSERT_TRUE(Loop_until([&] { return !mailer.results.empty(); }));
    EXPECT_EQ(mailer.results, std::vector<int>{0});
}

// dnsmasq answers the mail domains; exchangers are tried lowest preference first, and a
// domain whose exchangers all refuse reports the refusal.
TEST_F(MailSenderTest, EveryMailExchangerIsTriedInPreferenceOrder)
{
    CSmtpSink sink(folder.Path());
    ASSERT_TRUE(sink.Started());
    // Nothing listens on 127.0.0.2 and 127.0.0.3: connects there are refused.
    CDnsmasq dns(folder.Path(), {"--mx-host=mail.test,127.0.0.1,30", "--mx-host=mail.test,127.0.0.2,10",
                                 "--mx-host=dead.test,127.0.0.2,10", "--mx-host=dead.test,127.0.0.3,20",
                                 "--host-record=nomx.test,127.0.0.1"});
    ASSERT_TRUE(dns.Started());
    ASSERT_TRUE(dns.Serve("mail.test", DNS_TYPE_MX));

    sender.Set_info("mail.test", sink.Port(), nullptr, nullptr, EDRT_MX);
    EXPECT_EQ(Send("me@client.test", {"a@mail.test"}), 0);
    EXPECT_EQ(sink.Dumps().size(), 1u);
    sender.Set_info("dead.test", sink.Port(), nullptr, nullptr, EDRT_MX);
    EXPECT_EQ(Send("me@client.test", {"a@dead.test"}), 107);
    sender.Set_info("nomx.test", sink.Port(), nullptr, nullptr, EDRT_MX);
    EXPECT_EQ(Send("me@client.test", {"a@nomx.test"}), 11001);
    EXPECT_EQ(mailer.results, (std::vector<int>{0, 107, 11001}));
}

// Both exchangers of the domain are on 127.0.0.1 behind one relay port: the first
// connection reaches the first server, the next the second.
TEST_F(MailSenderTest, AnExchangerThatRefusesTheSessionPassesTheMailToTheNext)
{
    CDnsmasq dns(folder.Path(), {"--mx-host=mail.test,mx1.test,10", "--mx-host=mail.test,mx2.test,20",
                                 "--host-record=mx1.test,127.0.0.1", "--host-record=mx2.test,127.0.0.1"});
    ASSERT_TRUE(dns.Started());
    ASSERT_TRUE(dns.Serve("mail.test", DNS_TYPE_MX));
    struct SCase
    {
        std::vector<std::string> first, second;  // smtp-sink options; none: it accepts the mail
        int result;
    };
    const SCase cases[] = {
        {{"-r", "connect"}, {}, 0},                  // 450 greeting
        {{"-f", "connect"}, {}, 0},                  // 500 greeting
        {{"-f", "ehlo"}, {}, 0},                     // 500 to EHLO
        {{"-r", "connect"}, {"-f", "connect"}, 500}, // every exchanger refuses: the last one's code
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.first[1] + (c.second.empty() ? "" : " then " + c.second[1]));
        CSmtpSink first(folder.Path(), c.first, false);
        CSmtpSink second(folder.Path(), c.second);
        ASSERT_TRUE(first.Started() && second.Started());
        size_t kept = second.Dumps().size();
        CPeer relay(Relay_in_turn({first.Port(), second.Port()}));
        sender.Set_info("mail.test", relay.Port(), nullptr, nullptr, EDRT_MX);
        mailer.results.clear();
        EXPECT_EQ(Send("me@client.test", {"a@mail.test"}), c.result);
        EXPECT_EQ(relay.Accepted(), 2);
        EXPECT_EQ(second.Dumps().size() - kept, c.result == 0 ? 1u : 0u);
        Loop_for(100);
        EXPECT_EQ(mailer.results.size(), 1u);
    }
}

// An exchanger's certificate names the exchanger, not the mail domain it serves.
TEST_F(MailSenderTest, StartTlsThroughAnExchangerChecksTheExchangersName)
{
    CDnsmasq dns(folder.Path(), {"--mx-host=mail.test,mx.test,10", "--host-record=mx.test,127.0.0.1"});
    ASSERT_TRUE(dns.Started());
    ASSERT_TRUE(dns.Serve("mail.test", DNS_TYPE_MX));
    CTestPki pki(folder.Path());
    pki.Trust(folder.Path());
    for (const char* named : {"mx.test", "mail.test"})
    {
        SCOPED_TRACE(named);
        std::string place = folder / named;
        std::filesystem::create_directory(place);
        pki.Server(named, named, -3600, 86400);
        std::filesystem::copy_file(pki.Path(std::string(named) + ".pem"), place + "/server.pem");
        std::filesystem::copy_file(pki.Path(std::string(named) + ".key"), place + "/server.key");
        CAiosmtpd server(place, "starttls");
        ASSERT_TRUE(server.Started());
        sender.Set_info("mail.test", server.Port(), nullptr, nullptr, EDRT_MX);
        sender.Set_require_tls(true);
        bool exchanger = std::string(named) == "mx.test";
        EXPECT_EQ(Send("me@client.test", {"a@mail.test"}), exchanger ? 0 : 13);
        ASSERT_EQ(server.Mails().size(), exchanger ? 1u : 0u);
        if (exchanger)
        {
            EXPECT_NE(server.Mails()[0].find("\"tls\": true"), std::string::npos);
        }
    }
}

// A dialogue up to the end of the text; what comes after it is the case's.
std::string Delivering(const std::string& line, const std::string& after_text)
{
    if (line.rfind("EHLO", 0) == 0)
        return "250 peer.test\r\n";
    if (line.rfind("MAIL", 0) == 0 || line.rfind("RCPT", 0) == 0)
        return "250 ok\r\n";
    if (line.rfind("DATA", 0) == 0)
        return "354 go ahead\r\n";
    if (line == ".\r\n")
        return "250 queued\r\n";
    return line.rfind("QUIT", 0) == 0 ? after_text : "";
}

// Once the server has taken the text the mail is delivered: a failure around QUIT must
// not make the caller send it again.
TEST_F(MailSenderTest, AMailTheServerTookIsSentWhateverBecomesOfQuit)
{
    struct SCase
    {
        const char* name;
        std::string quit_answer;
    };
    const SCase cases[] = {
        {"refused", "500 what\r\n"},
        {"closed", CScriptedServer::close_now},
        {"never answered", ""},
    };
    // The unanswered QUIT ends by the reply time-out, which must still leave every earlier
    // reply time to come on a loaded machine.
    sender.Set_timeouts(5000, 3000);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScriptedServer server("220 peer.test\r\n",
                               [&](const std::string& line) { return Delivering(line, c.quit_answer); });
        sender.Set_info("127.0.0.1", server.Port(), nullptr, nullptr, EDRT_A);
        mailer.results.clear();
        EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 0);
        Loop_for(50);
        EXPECT_EQ(mailer.results, std::vector<int>{0});
        EXPECT_NE(server.Received().find("QUIT\r\n"), std::string::npos);
    }
}

// A reply is its lines together: a refusal among them is not undone by a last line of 250.
TEST_F(MailSenderTest, AReplyWhoseLinesDisagreeIsARefusal)
{
    struct SCase
    {
        std::string rcpt_reply;
        int result;
    };
    const SCase cases[] = {
        {"550-5.1.1 no such user\r\n250 ok\r\n", 550},
        {"250-ok\r\n550 no such user\r\n", 550},
        {"250-first\r\n250 second\r\n", 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.rcpt_reply);
        CScriptedServer server("220 peer.test\r\n", [&](const std::string& line) {
            return line.rfind("RCPT", 0) == 0 ? c.rcpt_reply : Delivering(line, "221 bye\r\n");
        });
        sender.Set_info("127.0.0.1", server.Port(), nullptr, nullptr, EDRT_A);
        EXPECT_EQ(Send("me@client.test", {"a@x.test"}), c.result);
        EXPECT_EQ(server.Received().find("DATA") != std::string::npos, c.result == 0);
    }
}

// Text the socket will not take (its write cache is bounded) must not leave a hole in
// the mail, which the server would then take as whole.
TEST_F(MailSenderTest, TextTheSocketCannotTakeEndsTheSubmission)
{
    CScriptedServer server("220 peer.test\r\n", [](const std::string& line) { return Delivering(line, "221 bye\r\n"); });
    sender.Set_info("127.0.0.1", server.Port(), nullptr, nullptr, EDRT_A);
    mailer.text.assign(CNetSocketCoreBase::max_write_cache + 1, 'x');
    mailer.piece = mailer.text.size();
    EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 106);
    EXPECT_FALSE(mailer.over_taken);
    Loop_for(50);
    EXPECT_EQ(mailer.results, std::vector<int>{106});
    EXPECT_EQ(server.Received().find("\r\n.\r\n"), std::string::npos);
}

// The reply time-out holds on the stream once it switched to TLS.
TEST_F(MailSenderTest, AServerSilentAfterStartTlsTimesOut)
{
    CTestPki pki(folder.Path());
    pki.Server("good", "localhost", -3600, 86400);
    pki.Trust(folder.Path());
    std::string over_tls;
    CPeer peer([&](int fd) {
        auto line = [fd] {
            std::string text;
            for (char byte; recv(fd, &byte, 1, 0) == 1 && byte != '\n';)
                text += byte;
            return text;
        };
        auto say = [fd](const char* text) { send(fd, text, strlen(text), MSG_NOSIGNAL); };
        say("220 peer.test\r\n");
        line();  // EHLO
        say("250-peer.test\r\n250 STARTTLS\r\n");
        if (line() != "STARTTLS\r")
            return;
        say("220 go ahead\r\n");
        CTlsPeerEnd tls(fd, pki.Path("good.pem"), pki.Path("good.key"));
        over_tls = tls.Drain();  // never answers
    });
    sender.Set_info("localhost", peer.Port(), nullptr, nullptr, EDRT_A);
    sender.Set_require_tls(true);
    // Generous: on a loaded machine the handshake alone can outlast a short reply time-out.
    sender.Set_timeouts(5000, 3000);
    EXPECT_EQ(Send("me@client.test", {"a@x.test"}), 138);
    EXPECT_TRUE(Loop_until([&] { return peer.Ended() > 0; }));  // the peer has written over_tls
    EXPECT_EQ(over_tls, "EHLO client.test\r\n");
}
}
