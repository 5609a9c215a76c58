/*
 * Tests the XMPP client connection at three levels: against a real Prosody server with TLS,
 * against scripted peers that send what a real server would not, and by handing bytes directly to
 * the connection's core. The recorder turns each callback into a word such as "connect:0" or
 * "chat:a", and most checks compare the joined log. Callbacks run while the test thread is in
 * Loop_until or Loop_for, so a test sends, waits for the awaited event and then compares. Scripts
 * run on the peer's own thread and hand over their transcript when they end.
 */
#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <poll.h>

#include <functional>
#include <future>
#include <mutex>
#include <regex>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Utilities/Base64.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/XmppTestSupport.h"
#include "platform/base/Clock.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Connect returning 0 means just that the attempt began; the outcome comes later as an event. Any
// first outcome ends the wait, so a refused login such as "connect:13:not-authorized" returns
// false without running into the deadline.
bool Logged_in(CXmppConnection& connection, CXmppRecorder& events, unsigned short port, const char* user,
               const char* password = "secret", const char* domain = "localhost")
{
    if (connection.Connect("127.0.0.1", port, user, password, domain) != 0)
        return false;
    return Loop_until([&] { return !events.Find("connect:").empty(); }) && events.Find("connect:") == "connect:0";
}

// A request of the test's own: the payload in a namespace, and the answer it got.
class CTestRequest : public CIqRequest
{
public:
    CTestRequest(std::string to, std::string name_space, std::string* outcome)
        : m_to(std::move(to)), m_namespace(std::move(name_space)), m_outcome(outcome)
    {
    }
    // Without a recipient no "to" is set, which addresses the request to the account's own server.
    CStanzaIq Build_stanza() override
    {
        CStanzaIq stanza(iq_get);
        if (!m_to.empty())
            stanza.Set_to(m_to.c_str());
        stanza.Get_xml().Create_child("query").Set_attribute("xmlns", m_namespace.c_str());
        return stanza;
    }
    void Handle_result(CStanzaIq& answer, bool ok) override
    {
        // The outcome is "ok:" and the payload's text, or "error:" and the condition. An answer
        // without a payload gives "ok:-" and an error without a condition "error:?", so the string
        // is never left empty and tests can wait for it to fill.
        libzorvel::CXmlNode payload = answer.Get_extended_child(0);
        *m_outcome = std::string(ok ? "ok" : "error") + ":" +
                     (ok ? (payload ? payload.Get_content() : "-")
                         : (answer.Get_error().Get_condition() ? answer.Get_error().Get_condition() : "?"));
    }

private:
    std::string m_to;
    std::string m_namespace;
    // Belongs to the test and is written when the answer arrives, so it must outlive the request.
    std::string* m_outcome;
};

// Answers every request with its payload's text reversed.
class CReverseHandler : public CIqHandler
{
public:
    using CIqHandler::CIqHandler;
    void Handle() override
    {
        std::string text = Get_request().Get_extended_child(0).Get_content();
        CStanzaIq answer(iq_result);
        libzorvel::CXmlNode query = answer.Get_xml().Create_child("query");
        query.Set_attribute("xmlns", "urn:test:reverse");
        // Builds the text from the reverse iterators, so "abc" becomes "cba" and an empty text
        // stays empty.
        query.Set_content(std::string(text.rbegin(), text.rend()).c_str());
        // No id or recipient is set on the answer here, unlike in the test that answers by
        // Send_stanza from the event.
        Handler_over(answer);
    }
};

class CReverseHandlerType : public CIqHandlerType
{
public:
    CIqHandler* Create_handler(CXmppConnection connection, CStanzaIq& request) override
    {
        // A fresh handler for each request, as it is bound to that request and its connection.
        return new CReverseHandler(connection, request);
    }
};

class XmppProsodyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        prosody = std::make_unique<CProsody>(folder.Path());
        ASSERT_TRUE(prosody->Started()) << "prosody did not start; see " << folder.Path();
        // The client reads its trusted roots through these variables, so they are set before the
        // first connection. The roots folder named next keeps the system's own certificates out.
        setenv("SSL_CERT_FILE", prosody->Ca().c_str(), 1);
        setenv("SSL_CERT_DIR", (folder / "no-roots").c_str(), 1);
        ASSERT_TRUE(prosody->Register("alice", "secret"));
        ASSERT_TRUE(prosody->Register("bob", "secret"));
    }
    void TearDown() override
    {
        // The dispatcher is released while the server still runs; the server is stopped after it.
        CSocketThreadDispatcher::Instance().Release();
        prosody.reset();
        // The server's log lies in the temporary folder, which goes with the fixture, so on
        // failure its tail is printed now.
        if (HasFailure())
            Run_program({"/usr/bin/tail", "-n", "400", folder / "prosody.log"}, "/dev/stderr");
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }

    // Declared first and so destroyed last, after the server that works in it.
    CTempFolder folder;
    std::unique_ptr<CProsody> prosody;
};
}

TEST_F(XmppProsodyTest, LogsInOverStartTlsAndMessagesGoBothWays)
{
    CXmppRecorder alice_events, bob_events;
    CXmppConnection alice(&alice_events), bob(&bob_events);
    ASSERT_TRUE(Logged_in(alice, alice_events, prosody->Port(), "alice"));
    ASSERT_TRUE(Logged_in(bob, bob_events, prosody->Port(), "bob"));
    // The server chooses the resource, so just the part up to the slash is known in advance.
    EXPECT_EQ(alice.Get_bound_jid().rfind("alice@localhost/", 0), 0u) << alice.Get_bound_jid();
    EXPECT_EQ(alice.Get_username(), "alice");

    // Contains characters that XML reserves, so the text arrives intact only if it is escaped when
    // written and unescaped when read.
    CStanzaMessage hello("hello bob & <co>");
    alice.Send_message(bob.Get_bound_jid().c_str(), hello);
    // Sending fills in "from" on the caller's own stanza, not on a copy.
    EXPECT_STREQ(hello.Get_from(), alice.Get_bound_jid().c_str());
    ASSERT_TRUE(Loop_until([&] { return bob_events.Has("chat:hello bob & <co>"); })) << Joined(bob_events.events);
    EXPECT_STREQ(bob_events.messages[0].Get_from(), alice.Get_bound_jid().c_str());

    CStanzaMessage reply("hi alice");
    bob.Send_message(bob_events.messages[0].Get_from(), reply);
    // This overload takes the recipient from the stanza and leaves its type alone, hence "normal"
    // in the log where the addressed overload gives "chat".
    CStanzaMessage note;
    note.Set_body("a note");
    note.Set_to(alice.Get_bound_jid().c_str());
    bob.Send_message(note);
    ASSERT_TRUE(Loop_until([&] { return alice_events.Has("normal:a note"); }));
    // The whole log is compared, so a message delivered twice or out of order would show.
    EXPECT_EQ(Joined(alice_events.events), "connect:0 chat:hi alice normal:a note");
}

TEST_F(XmppProsodyTest, WrongPasswordAndCertificateForAnotherDomainFailTheLogin)
{
    CXmppRecorder events;
    CXmppConnection connection(&events);
    EXPECT_FALSE(Logged_in(connection, events, prosody->Port(), "alice", "wrong"));
    // A refused password is reported as result 13 with the server's condition as the reason, and
    // nothing follows it.
    EXPECT_EQ(Joined(events.events), "connect:13:not-authorized");

    // "other.test" presents the certificate of "localhost": the domain, not the host
    // connected to (127.0.0.1, which no certificate names), is what must match.
    ASSERT_TRUE(prosody->Register("carol", "secret", "other.test"));
    CXmppRecorder other_events;
    CXmppConnection other(&other_events);
    EXPECT_FALSE(Logged_in(other, other_events, prosody->Port(), "carol", "secret", "other.test"));
    // The handshake fails (the library's result, no reason): nothing was sent in clear.
    EXPECT_EQ(Joined(other_events.events), "connect:-1");
}

TEST_F(XmppProsodyTest, MessagesGoBothWaysWithAClientOfAnotherMake)
{
    CXmppRecorder events;
    CXmppConnection alice(&events);
    ASSERT_TRUE(Logged_in(alice, events, prosody->Port(), "alice"));
    CRosterContact bob("bob@localhost");
    ASSERT_EQ(alice.Set_roster(bob), 0);
    // The contact has to be in the roster before a message arrives, since the lock to a resource
    // is kept on the contact.
    ASSERT_TRUE(Loop_until([&] { return events.Has("set"); }));
    CStanzaPresence online;
    alice.Presence(online);

    CChildProcess peer({"/usr/bin/python3", Write_slixmpp_script(folder.Path()), "echo", std::to_string(prosody->Port()),
                        prosody->Ca(), "bob@localhost", "secret", alice.Get_bound_jid()},
                       folder / "slixmpp.out");
    ASSERT_TRUE(Loop_until([&] { return events.Has("chat:hello from slixmpp"); })) << Joined(events.events);
    // A full address, with the resource that the peer was given. The bare one is used for sending
    // below to see it replaced.
    std::string bob_full = events.messages[0].Get_from();
    EXPECT_EQ(bob_full.rfind("bob@localhost/", 0), 0u);
    // The message locked the contact to the resource that wrote.
    CStanzaMessage ping("ping  with  blanks");
    alice.Send_message("bob@localhost", ping);
    // The stanza was addressed to the bare account and has been rewritten to the locked resource.
    // The doubled blanks in the body must survive the round trip too.
    EXPECT_EQ(std::string(ping.Get_to()), bob_full);
    ASSERT_TRUE(Loop_until([&] { return events.Has("chat:echo:ping  with  blanks"); })) << Joined(events.events);
    CStanzaMessage bye("bye");
    alice.Send_message("bob@localhost", bye);
}

TEST_F(XmppProsodyTest, RosterAndPresenceFollowTheServer)
{
    CXmppRecorder alice_events, bob_events;
    CXmppConnection alice(&alice_events), bob(&bob_events);
    ASSERT_TRUE(Logged_in(alice, alice_events, prosody->Port(), "alice"));
    ASSERT_TRUE(Logged_in(bob, bob_events, prosody->Port(), "bob"));
    CStanzaPresence online;
    alice.Presence(online);
    CStanzaPresence bob_online;
    bob.Presence(bob_online);

    // This first roster is empty, so the event to wait for is "roster:0".
    ASSERT_EQ(alice.Get_roster(), 0);
    ASSERT_TRUE(Loop_until([&] { return alice_events.Has("roster:0"); }));

    CRosterContact contact("bob@localhost");
    contact.Set_name("Bob");
    contact.Add_group("friends");
    ASSERT_EQ(alice.Set_roster(contact), 0);
    // Both are awaited because the server's answer to the request and its push to the account are
    // separate stanzas. The push carries the subscription, "none" for a new contact.
    ASSERT_TRUE(Loop_until([&] { return alice_events.Has("set") && alice_events.Has("push:bob@localhost:none"); }));
    // A reference to the connection's own map, so the later checks see changes made by pushes
    // without fetching it again.
    CRosterContactMap& roster = alice.Get_contact_map();
    ASSERT_EQ(roster.count("bob@localhost"), 1u);
    EXPECT_EQ(roster.at("bob@localhost").Get_group_list(), std::list<std::string>{"friends"});
    EXPECT_STREQ(roster.at("bob@localhost").Get_name(), "Bob");

    // Subscription: bob accepts, alice's roster follows the server's pushes.
    alice.Subscribe("bob@localhost");
    ASSERT_TRUE(Loop_until([&] { return bob_events.Has("subscribe:alice@localhost"); }));
    bob.Subscribed("alice@localhost");
    // Three things must have arrived before the map is read: the consent, the push with the new
    // subscription and bob's presence. Waiting for one of them would leave the others to chance.
    ASSERT_TRUE(Loop_until([&] {
        return alice_events.Has("subscribed:bob@localhost") && alice_events.Has("push:bob@localhost:to") &&
               alice_events.Has("available:" + bob.Get_bound_jid());
    }));
    EXPECT_EQ(roster.at("bob@localhost").Get_subscription(), subscription_to);
    // Presences are kept under the full address, one for each resource that is online.
    EXPECT_EQ(roster.at("bob@localhost").Get_presences().count(bob.Get_bound_jid()), 1u);

    // A message from bob's resource locks the contact to it; his next presence unlocks.
    CStanzaMessage from_bob("ping");
    bob.Send_message(alice.Get_bound_jid().c_str(), from_bob);
    ASSERT_TRUE(Loop_until([&] { return alice_events.Has("chat:ping"); }));
    CStanzaMessage to_bob("pong");
    alice.Send_message("bob@localhost", to_bob);
    // The lock shows in the stanza itself: the bare address passed in was replaced by bob's full
    // one.
    EXPECT_EQ(std::string(to_bob.Get_to()), bob.Get_bound_jid());
    ASSERT_TRUE(Loop_until([&] { return bob_events.Has("chat:pong"); }));

    CStanzaPresence offline;
    offline.Set_type(presence_unavailable);
    bob.Presence(offline);
    ASSERT_TRUE(Loop_until([&] { return alice_events.Has("unavailable:" + bob.Get_bound_jid()); }));
    // An unavailable presence removes that resource's entry, and bob has no other.
    EXPECT_TRUE(roster.at("bob@localhost").Get_presences().empty());
    CStanzaMessage again("again");
    alice.Send_message("bob@localhost", again);
    // With the lock gone the bare address stays as given, leaving the choice of resource to the
    // server.
    EXPECT_STREQ(again.Get_to(), "bob@localhost");

    ASSERT_EQ(alice.Delete_roster(roster.at("bob@localhost")), 0);
    // The contact leaves the local map at once, without waiting for the server's answer.
    EXPECT_EQ(roster.count("bob@localhost"), 0u);
    ASSERT_TRUE(Loop_until([&] { return alice_events.Has("delete") && alice_events.Has("push:bob@localhost:remove"); }));
    // Checked again because the push that follows the deletion must not put the contact back.
    EXPECT_EQ(roster.count("bob@localhost"), 0u);

    // The server refuses an item for the account itself: the error comes back.
    ASSERT_EQ(alice.Set_roster(CRosterContact("alice@localhost")), 0);
    // A refused request is logged as "set:" and the condition, which tells it from the plain "set"
    // of a success.
    ASSERT_TRUE(Loop_until([&] { return !alice_events.Find("set:").empty(); }));
    // A contact without an address is refused by the return value, 22, so there is no event to
    // wait for.
    EXPECT_EQ(alice.Set_roster(CRosterContact()), 22);
}

TEST_F(XmppProsodyTest, IqGoesToARegisteredHandlerAndAnUnhandledOneIsRefused)
{
    CXmppRecorder alice_events, bob_events;
    CXmppConnection alice(&alice_events), bob(&bob_events);
    ASSERT_TRUE(Logged_in(alice, alice_events, prosody->Port(), "alice"));
    ASSERT_TRUE(Logged_in(bob, bob_events, prosody->Port(), "bob"));
    // Created with new and not deleted here, as it stays registered with the connection after this
    // call succeeds.
    auto* type = new CReverseHandlerType;
    ASSERT_EQ(bob.Register_iq_handler_type("urn:test:reverse", type), 0);
    // On the stack, so it may be used just for registrations that are expected to fail with 17.
    CReverseHandlerType second;
    EXPECT_EQ(bob.Register_iq_handler_type("urn:test:reverse", &second), 17);
    // The roster's namespace is taken from the start, so an application can't put its own handler
    // in its place.
    EXPECT_EQ(bob.Register_iq_handler_type("jabber:iq:roster", &second), 17);

    std::string reversed, unhandled, answered_by_app, to_server;
    auto* request = new CTestRequest(bob.Get_bound_jid(), "urn:test:reverse", &reversed);
    ASSERT_EQ(alice.Send_iq(request), 0);
    ASSERT_TRUE(Loop_until([&] { return !reversed.empty(); }));
    EXPECT_EQ(reversed, "ok:");  // an empty payload reversed
    // With text in the payload.
    class CTextRequest : public CTestRequest
    {
    public:
        using CTestRequest::CTestRequest;
        CStanzaIq Build_stanza() override
        {
            // Builds on the base stanza, so the recipient and namespace are the same and the text
            // is the one difference.
            CStanzaIq stanza = CTestRequest::Build_stanza();
            stanza.Get_extended_child(0).Set_content("abc");
            return stanza;
        }
    };
    // Emptied so that the wait below does not end on the previous answer.
    reversed.clear();
    ASSERT_EQ(alice.Send_iq(new CTextRequest(bob.Get_bound_jid(), "urn:test:reverse", &reversed)), 0);
    ASSERT_TRUE(Loop_until([&] { return !reversed.empty(); }));
    EXPECT_EQ(reversed, "ok:cba");

    // Nobody handles the namespace and the application does not answer.
    ASSERT_EQ(alice.Send_iq(new CTestRequest(bob.Get_bound_jid(), "urn:test:none", &unhandled)), 0);
    ASSERT_TRUE(Loop_until([&] { return !unhandled.empty(); }));
    EXPECT_EQ(unhandled, "error:service-unavailable");
    // The application is asked first; the refusal is sent because it let the event pass without
    // answering.
    EXPECT_TRUE(bob_events.Has("iq_request"));

    // The application answers from within the event: no second answer follows.
    bob_events.on_iq_request = [](CXmppConnection connection, CStanzaIq& request) {
        // An answer is matched to its request by id and sender, so the application has to copy the
        // id and send it back to the asker.
        CStanzaIq answer(iq_result);
        answer.Set_id(request.Get_id());
        answer.Set_to(request.Get_from());
        connection.Send_stanza(&answer);
    };
    ASSERT_EQ(alice.Send_iq(new CTestRequest(bob.Get_bound_jid(), "urn:test:none", &answered_by_app)), 0);
    ASSERT_TRUE(Loop_until([&] { return !answered_by_app.empty(); }));
    // The application's answer has no payload, which the request records as "-". A refusal
    // reaching the request first would have read "error:".
    EXPECT_EQ(answered_by_app, "ok:-");

    // A request to the account's own server (no "to"): the server answers.
    ASSERT_EQ(alice.Send_iq(new CTestRequest("", "http://jabber.org/protocol/disco#info", &to_server)), 0);
    ASSERT_TRUE(Loop_until([&] { return !to_server.empty(); }));
    // What the server lists depends on its setup, so just the kind of answer is checked.
    EXPECT_EQ(to_server.substr(0, 3), "ok:");
}

TEST_F(XmppProsodyTest, StanzaOverTheServersLimitEndsTheStreamWithItsCondition)
{
    CXmppRecorder events;
    CXmppConnection connection(&events);
    ASSERT_TRUE(Logged_in(connection, events, prosody->Port(), "alice"));
    // The text alone is 100000 bytes, more than this server accepts in one stanza.
    CStanzaMessage big(std::string(100000, 'x').c_str());
    connection.Send_message(connection.Get_bound_jid().c_str(), big);
    ASSERT_TRUE(Loop_until([&] { return events.events.size() > 1; }));
    EXPECT_EQ(Joined(events.events), "connect:0 closed:policy-violation");
    // Gives a second closing event time to turn up before the count is checked once more.
    Loop_for(100);
    EXPECT_EQ(events.events.size(), 2u);
}

// Once the server has ended the stream (over TLS), every send that returns a result fails
// with 126, and a request that did not go out is not kept for an answer that cannot come.
TEST_F(XmppProsodyTest, SendsAfterTheServerEndedTheStreamFailAndKeepNothing)
{
    CXmppRecorder events;
    CXmppConnection connection(&events);
    ASSERT_TRUE(Logged_in(connection, events, prosody->Port(), "alice"));
    CStanzaMessage big(std::string(100000, 'x').c_str());  // past the server's stanza limit
    connection.Send_message(connection.Get_bound_jid().c_str(), big);
    // The sends below are about a stream known to be over, so the test waits for its end first.
    ASSERT_TRUE(Loop_until([&] { return events.Has("closed:policy-violation"); }));

    // Deleted when the connection lets it go; it always asks under the same id, which a
    // request kept pending would hold.
    class CCountedRequest : public CIqRequestRosterGet
    {
    public:
        explicit CCountedRequest(int* deleted) : m_deleted(deleted) {}
        // Counts deletions through the test's variable, since the request itself is gone by then.
        ~CCountedRequest() override { ++*m_deleted; }
        CStanzaIq Build_stanza() override
        {
            CStanzaIq stanza = CIqRequestRosterGet::Build_stanza();
            // Had the first request been kept as pending, the second would be refused with 17 for
            // its id instead of 126.
            stanza.Set_id("same");
            return stanza;
        }

    private:
        int* m_deleted;
    };
    int deleted = 0;
    CRosterContact contact("bob@localhost");
    // The calls are wrapped as functions so that one loop can run them and name the one that
    // fails.
    const struct
    {
        const char* name;
        std::function<int()> send;
    } cases[] = {
        {"Get_roster", [&] { return connection.Get_roster(); }},
        {"Set_roster", [&] { return connection.Set_roster(contact); }},
        {"Delete_roster", [&] { return connection.Delete_roster(contact); }},
        {"Send_iq", [&] { return connection.Send_iq(new CCountedRequest(&deleted)); }},
        {"Send_iq under the same id", [&] { return connection.Send_iq(new CCountedRequest(&deleted)); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.send(), 126) << c.name;
    // Both requests were deleted although neither was sent: a request passed to Send_iq belongs to
    // the connection even when the call fails.
    EXPECT_EQ(deleted, 2);
    // A failed Set_roster must not leave its contact in the local map.
    EXPECT_EQ(connection.Get_contact_map().count("bob@localhost"), 0u);
    EXPECT_EQ(Joined(events.events), "connect:0 closed:policy-violation");
}

// Scripted servers for what a real server does not do: features in the wrong order,
// forged answers, elements without their children, oversize stanzas.
namespace
{
// Left open on purpose, since the stream element stays open for the whole session and the stanzas
// are its children.
constexpr const char* server_header =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' from='localhost' version='1.0'>";
// The last part of the client's stream header. A script that has matched it knows the header is
// complete.
constexpr const char* client_header_end = "xmlns:stream=\"http://etherx.jabber.org/streams\">";
constexpr const char* plain_features =
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
    "</mechanisms></stream:features>";
constexpr const char* bind_features =
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>";

// The server's side of one connection, on the peer's thread: reads what the client sent
// up to a text, and sends. Everything received stays in the transcript.
class CScript
{
public:
    // One deadline for the whole script, not one for each wait, so a script can't outlast it by
    // waiting many times.
    explicit CScript(int fd) : m_fd(fd), m_deadline(GetTickCount64() + test_deadline_ms) {}

    // Reads until the text turns up after the previous match; false at the end or deadline.
    bool Expect(const std::string& text)
    {
        for (;;)
        {
            // Searching from the mark lets the same text be awaited again: Bind expects the
            // client's header twice, and the second call does not find the first header.
            size_t at = m_received.find(text, m_mark);
            if (at != std::string::npos)
            {
                // Bytes after the match stay unconsumed, so text that arrived in the same block is
                // still found by the next Expect.
                m_mark = at + text.size();
                return true;
            }
            if (!read_more())
                return false;
        }
    }
    void Send(const std::string& text)
    {
        if (!m_bytewise)
        {
            send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
            return;
        }
        int one = 1;
        // Without this the kernel could gather the single bytes into larger segments, and the
        // client would not see the cuts.
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (char c : text)
            send(m_fd, &c, 1, MSG_NOSIGNAL);
    }
    // Every later send goes out one byte per segment.
    void Send_bytewise(bool bytewise) { m_bytewise = bytewise; }
    // Reads until the client closes (or the deadline).
    void Read_to_end()
    {
        // Keeps the received bytes for the transcript, the client's closing tag among them.
        while (read_more())
        {
        }
    }
    // The id of the last iq the client sent up to the previous match.
    std::string Last_iq_id() const
    {
        // Looks no further than the mark: an iq that has arrived but has not been expected yet
        // must not supply the id.
        std::string seen = m_received.substr(0, m_mark);
        std::smatch match;
        std::string id;
        // Steps from match to match and keeps the latest, so of <iq id="a"> and <iq id="b"> it
        // returns "b". With no match the result is empty.
        for (auto it = seen.cbegin(); std::regex_search(it, seen.cend(), match, std::regex("<iq [^>]*id=\"([^\"]+)\""));
             it = match.suffix().first)
            id = match[1];
        return id;
    }
    // A bound session: header, PLAIN, success, header, bind answered with jid.
    bool Bind(const std::string& jid = "alice@localhost/r")
    {
        // Each step waits for the client's part before it answers, so the script fails early when
        // the client leaves the order.
        if (!Expect(client_header_end))
            return false;
        Send(std::string(server_header) + plain_features);
        if (!Expect("</auth>"))
            return false;
        Send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        // After a successful SASL exchange the client opens a new stream, so a second header is
        // due.
        if (!Expect(client_header_end))
            return false;
        Send(std::string(server_header) + bind_features);
        if (!Expect("</iq>"))
            return false;
        // The client takes the answer for its bind request just under that request's id, which it
        // made up itself.
        Send("<iq type='result' id='" + Last_iq_id() + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" +
             jid + "</jid></bind></iq>");
        return true;
    }
    const std::string& Received() const { return m_received; }

private:
    bool read_more()
    {
        // Both ticks are made signed before subtracting, so a deadline already past gives a
        // negative number instead of a huge wait.
        long long left = static_cast<long long>(m_deadline) - static_cast<long long>(GetTickCount64());
        pollfd p{m_fd, POLLIN, 0};
        // Polls with the time that is left, so the blocking recv below is reached when there is
        // something to read or the connection has ended.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char buffer[65536];
        ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_received.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int m_fd;
    bool m_bytewise = false;
    unsigned long long m_deadline;
    std::string m_received;
    // Just past the last match, and so never beyond the end of m_received. It is where the next
    // search starts.
    size_t m_mark = 0;
};

// A scripted server on 127.0.0.1; the transcript is readable once the script ended.
class CScriptedServer
{
public:
    // The script runs on the peer's thread, so what it captures by reference must outlive this
    // object.
    explicit CScriptedServer(std::function<void(CScript&)> script)
        : m_peer([this, script](int fd) {
              CScript s(fd);
              script(s);
              // Held while the transcript and the flag are written, so a reader that sees the flag
              // set finds the transcript complete.
              std::lock_guard<std::mutex> guard(m_lock);
              m_transcript = s.Received();
              m_done = true;
          })
    {
    }
    unsigned short Port() const { return m_peer.Port(); }
    bool Done() const { return m_done; }
    std::string Transcript()
    {
        // Returns a copy made under the lock, which the caller can keep and search freely.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_transcript;
    }

private:
    std::mutex m_lock;
    std::string m_transcript;
    std::atomic<bool> m_done{false};
    CPeer m_peer;  // last: its threads stop before the members they use go
};

class XmppScriptedTest : public testing::Test
{
protected:
    void TearDown() override { CSocketThreadDispatcher::Instance().Release(); }
};
}

TEST_F(XmppScriptedTest, CredentialsWaitForTlsAndFaultsEndTheLogin)
{
    // Each row is one login: whether an unencrypted stream is allowed, the features offered, the
    // text awaited from the client, the reply and the expected log. Without permission the client
    // asks for TLS or gives up with "tls_required"; with it, a mechanism list lacking an exact
    // PLAIN ends in "no_known_mechanism", since the lower-case "plain" does not count.
    const struct
    {
        bool plain_allowed;
        const char* features;
        const char* client_sends;  // what the server waits for before its reply
        const char* reply;
        const char* event;
    } cases[] = {
        // "mechanisms" listed before "starttls": TLS comes first all the same.
        {false,
         "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
         "</mechanisms><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>",
         "<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>", "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
         "connect:13:tls_failure"},
        {false, plain_features, "</stream:stream>", "", "connect:13:tls_required"},
        {true,
         "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>plain</mechanism>"
         "<mechanism>SCRAM-SHA-1</mechanism></mechanisms></stream:features>",
         "</stream:stream>", "", "connect:-1:no_known_mechanism"},
        {true, plain_features, "</auth>",
         "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>", "connect:13:not-authorized"},
        {true, plain_features, "</auth>", "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>",
         "connect:13:undefined-condition"},
        {true, plain_features, "</auth>", "<stream:error/>", "closed:undefined-condition"},
        {true, plain_features, "</auth>",
         "<stream:error><text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>bye</text><conflict/></stream:error>",
         "closed:conflict"},
        {true, plain_features, "</auth>", "<message><body>t</body></message>x", "normal:t connect:8:bad_format"},
        {true, plain_features, "</auth>", "</stream:stream>", "closed:stream_closed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.event);
        CScriptedServer server([&](CScript& s) {
            if (!s.Expect(client_header_end))
                return;
            s.Send(std::string(server_header) + c.features);
            // Rows where the client gives up by itself wait for its closing tag and have an empty
            // reply, so nothing more is sent.
            if (s.Expect(c.client_sends))
                s.Send(c.reply);
            // Stays until the client closes, so that the transcript holds the closing tag checked
            // below.
            s.Read_to_end();
        });
        CXmppRecorder events;
        CXmppConnection connection(&events);
        connection.Allow_plain_stream(c.plain_allowed);
        ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), "alice", "pw", nullptr), 0);
        // Waits for the script as well as the event, because the transcript is filled when the
        // script ends.
        ASSERT_TRUE(Loop_until([&] { return !events.events.empty() && server.Done(); }));
        EXPECT_EQ(Joined(events.events), c.event);
        std::string transcript = server.Transcript();
        EXPECT_NE(transcript.find("to=\"127.0.0.1\""), std::string::npos);  // no domain: the host
        // Credentials may appear just in the rows that allow a plain stream and wait for
        // "</auth>". For "tls_required" and "no_known_mechanism" an <auth> in the transcript is a
        // failure.
        EXPECT_EQ(transcript.find("<auth") != std::string::npos, c.plain_allowed && strstr(c.client_sends, "auth"));
        // The closing tag is 16 characters long, so this asks that it is the very last thing the
        // client sent, whatever ended the login.
        EXPECT_EQ(transcript.substr(transcript.size() - 16), "</stream:stream>");
    }
}

TEST_F(XmppScriptedTest, PlainLoginWhenAllowedAndTheBindAnswerComesFromTheServerOnly)
{
    std::string credential;
    CScriptedServer server([&](CScript& s) {
        if (!s.Expect(client_header_end))
            return;
        s.Send(std::string(server_header) +
               "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1"
               "</mechanism><mechanism>PLAIN</mechanism></mechanisms></stream:features>");
        // Two waits in order: the first checks the chosen mechanism and the attribute order, the
        // second that the credential is complete.
        if (!s.Expect("mechanism=\"PLAIN\" xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">") || !s.Expect("</auth>"))
            return;
        s.Send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        if (!s.Expect(client_header_end))
            return;
        s.Send(std::string(server_header) + bind_features);
        if (!s.Expect("<bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"/></iq>"))
            return;
        // Both answers below use this id, so the sender alone tells them apart.
        std::string id = s.Last_iq_id();
        // A forged answer from another entity first: ignored.
        s.Send("<iq type='result' id='" + id + "' from='mallory@localhost'><bind xmlns='urn:ietf:params:xml:ns:" +
               "xmpp-bind'><jid>mallory@localhost/x</jid></bind></iq>");
        s.Send("<iq type='result' id='" + id + "' from='localhost'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>" +
               "<jid>alice@localhost/r</jid></bind></iq>");
        s.Read_to_end();
    });
    CXmppRecorder events;
    CXmppConnection connection(&events);
    connection.Allow_plain_stream(true);
    ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), "alice", "p\xC3\xA4ss", "localhost"), 0);
    ASSERT_TRUE(Loop_until([&] { return !events.events.empty(); }));
    EXPECT_EQ(Joined(events.events), "connect:0");
    // The forged answer came first with the right id and offered mallory's address; had it been
    // taken, it would show here.
    EXPECT_EQ(connection.Get_bound_jid(), "alice@localhost/r");
    // Replacing the handle by an empty one lets go of the session, which closes the stream and
    // ends the script's Read_to_end.
    connection = CXmppConnection();
    ASSERT_TRUE(Loop_until([&] { return server.Done(); }));
    std::string transcript = server.Transcript();
    EXPECT_NE(transcript.find("to=\"localhost\""), std::string::npos);
    // The length is given because the text holds zero bytes, where a constructor without it would
    // stop: 1 + 5 for "alice" + 1 + 5 for the password, whose "\xC3\xA4" is two bytes, makes 12.
    std::string plain("\0alice\0p\xC3\xA4ss", 12);
    CDynamicBufferBase<char> encoded = CBase64::Encode(plain.data(), static_cast<unsigned>(plain.size()));
    // Matched from the ">" of the tag to "</auth>", so extra characters on either side of the
    // credential would fail.
    EXPECT_NE(transcript.find(">" + std::string(encoded.Get_data(), encoded.Get_length()) + "</auth>"),
              std::string::npos)
        << transcript;
}

TEST_F(XmppScriptedTest, AFailedBindEndsTheLogin)
{
    // The rest of an iq after its id. An error with a condition reports that condition; a result
    // without an address, a result without <bind> and a bare error all become "bind_failed".
    const struct
    {
        const char* answer_body;
        const char* event;
    } cases[] = {
        {"type='error'><error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
         "connect:13:not-allowed"},
        {"type='result'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></iq>", "connect:13:bind_failed"},
        {"type='result'/>", "connect:13:bind_failed"},
        {"type='error'/>", "connect:13:bind_failed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.answer_body);
        CScriptedServer server([&](CScript& s) {
            if (!s.Expect(client_header_end))
                return;
            s.Send(std::string(server_header) + plain_features);
            if (!s.Expect("</auth>"))
                return;
            s.Send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
            if (!s.Expect(client_header_end))
                return;
            s.Send(std::string(server_header) + bind_features);
            // The id is the request's own, so the login fails because of the body and not because
            // the answer was passed over.
            if (s.Expect("</iq>"))
                s.Send("<iq id='" + s.Last_iq_id() + "' " + c.answer_body);
            s.Read_to_end();
        });
        CXmppRecorder events;
        CXmppConnection connection(&events);
        connection.Allow_plain_stream(true);
        ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), "alice", "pw", "localhost"), 0);
        ASSERT_TRUE(Loop_until([&] { return !events.events.empty() && server.Done(); }));
        EXPECT_EQ(Joined(events.events), c.event);
        // No address may be left behind by a login that did not finish.
        EXPECT_TRUE(connection.Get_bound_jid().empty());
    }
}

TEST_F(XmppScriptedTest, OversizeStanzaEndsTheStream)
{
    CScriptedServer server([&](CScript& s) {
        if (!s.Bind())
            return;
        // The tags go out first and are never closed, so the limit has to act on an element still
        // being received.
        s.Send("<message><body>");
        // One byte over the limit in the text alone, whatever the tags add to it.
        s.Send(std::string(CXmppConnectionCore::max_stanza_bytes + 1, 'x'));
        s.Read_to_end();
    });
    CXmppRecorder events;
    CXmppConnection connection(&events);
    connection.Allow_plain_stream(true);
    ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), "alice", "pw", "localhost"), 0);
    ASSERT_TRUE(Loop_until([&] { return events.events.size() == 2 && server.Done(); }));
    EXPECT_EQ(Joined(events.events), "connect:0 closed:stanza_too_big");
}

TEST_F(XmppScriptedTest, AnswersCountOnlyFromWhereTheRequestWent)
{
    // Written on the script's thread and read by the test after server.Done(), by which time the
    // script has ended.
    std::string ids[3];
    CScriptedServer server([&](CScript& s) {
        if (!s.Bind())
            return;
        // Roster request 1: forged from another account, then a real answer with an item
        // without "jid" and the same contact twice.
        if (!s.Expect("<query xmlns=\"jabber:iq:roster\"/></iq>"))
            return;
        // The mark stands just behind this roster request, so the latest id before it is the
        // request's own.
        ids[0] = s.Last_iq_id();
        s.Send("<iq type='result' id='" + ids[0] + "' from='mallory@localhost'><query xmlns='jabber:iq:roster'/></iq>");
        s.Send("<iq type='result' id='" + ids[0] + "' to='alice@localhost/r'><query xmlns='jabber:iq:roster'>" +
               "<item name='nobody'/><item jid='bob@localhost' name='Bob' subscription='both'><group>a</group></item>" +
               "<item jid='bob@localhost' subscription='to'><group>b</group></item></query></iq>");
        // Request 2 is refused; request 3 answered by the server's domain without a query.
        if (!s.Expect("<query xmlns=\"jabber:iq:roster\"/></iq>"))
            return;
        // The test sends requests 2 and 3 back to back; the mark keeps this from picking up the id
        // of the third if both have already arrived.
        ids[1] = s.Last_iq_id();
        s.Send("<iq type='error' id='" + ids[1] + "'><error type='wait'><resource-constraint " +
               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
        if (!s.Expect("<query xmlns=\"jabber:iq:roster\"/></iq>"))
            return;
        ids[2] = s.Last_iq_id();
        s.Send("<iq type='result' id='" + ids[2] + "' from='localhost'/>");
        // Pushes: one from another account (ignored, unanswered), one with an item
        // without "jid" (answered, nothing changes), one real removal.
        s.Send("<iq type='set' id='p1' from='mallory@localhost'><query xmlns='jabber:iq:roster'>"
               "<item jid='bob@localhost' subscription='remove'/></query></iq>");
        s.Send("<iq type='set' id='p2'><query xmlns='jabber:iq:roster'><item subscription='remove'/></query></iq>");
        s.Send("<iq type='set' id='p3' from='alice@localhost'><query xmlns='jabber:iq:roster'>"
               "<item jid='bob@localhost' subscription='remove'/><item jid='carol@localhost'/></query></iq>");
        // Requests nobody handles, one without payload, one without id.
        s.Send("<iq type='get' id='q1' from='bob@localhost/x'><query xmlns='urn:test:none'/></iq>");
        s.Send("<iq type='get' id='q2' from='bob@localhost/x'/>");
        s.Send("<iq type='get' from='bob@localhost/x'><query xmlns='urn:test:none'/></iq>");
        // Stanzas without "from".
        s.Send("<presence/><message type='chat'><body>anonymous</body></message>");
        // The answer to q2 shows that the client has worked through the pushes and q1, which were
        // sent before it.
        if (!s.Expect("id=\"q2\""))
            return;
        // Comes last, so once it is in the log every event of the earlier stanzas is there too.
        s.Send("<message type='headline'><body>last</body></message>");
        s.Read_to_end();
    });
    CXmppRecorder events;
    CXmppConnection connection(&events);
    connection.Allow_plain_stream(true);
    ASSERT_TRUE(Logged_in(connection, events, server.Port(), "alice", "pw"));

    ASSERT_EQ(connection.Get_roster(), 0);
    // One contact: the item without "jid" is dropped and the two for bob share an entry.
    ASSERT_TRUE(Loop_until([&] { return events.Has("roster:1"); }));
    CRosterContactMap& roster = connection.Get_contact_map();
    ASSERT_EQ(roster.count("bob@localhost"), 1u);
    // The second item for bob replaces the groups, "a" by "b", and the subscription, but has no
    // name, so "Bob" from the first stays.
    EXPECT_EQ(roster.at("bob@localhost").Get_group_list(), std::list<std::string>{"b"});
    EXPECT_STREQ(roster.at("bob@localhost").Get_name(), "Bob");
    EXPECT_EQ(roster.at("bob@localhost").Get_subscription(), subscription_to);

    // The log starts afresh, so the comparison below covers just the two further requests and what
    // the server sent after them.
    events.events.clear();
    ASSERT_EQ(connection.Get_roster(), 0);
    ASSERT_EQ(connection.Get_roster(), 0);
    ASSERT_TRUE(Loop_until([&] { return events.Has("headline:last"); }));
    // Two requests, one refused and one answered without a query, give one roster event between
    // them. Of the pushes just the real removal shows, and of the three requests from bob just q1,
    // which has both payload and id, reaches the application. A missing "from" is logged as "-".
    EXPECT_EQ(Joined(events.events),
              "roster:1 push:bob@localhost:remove iq_request available:- chat:anonymous headline:last");
    // The last push removed bob and also named carol. She is not added, as just the first item of
    // a push is taken.
    EXPECT_EQ(roster.size(), 0u);

    // Drops the session so that the script's Read_to_end returns and the transcript can be read.
    connection = CXmppConnection();
    ASSERT_TRUE(Loop_until([&] { return server.Done(); }));
    std::string transcript = server.Transcript();
    // Ids are random and distinct.
    EXPECT_EQ(ids[0].size(), 18u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    // Not even an error goes back for the push from another account.
    EXPECT_EQ(transcript.find("id=\"p1\""), std::string::npos);
    // The push p2 had no sender, so its answer has no "to"; p3 named the account and is answered
    // there. The texts are compared whole, so the order of attributes matters.
    EXPECT_NE(transcript.find("<iq from=\"alice@localhost/r\" id=\"p2\" type=\"result\"/>"), std::string::npos);
    EXPECT_NE(transcript.find("<iq from=\"alice@localhost/r\" id=\"p3\" to=\"alice@localhost\" type=\"result\"/>"),
              std::string::npos);
    EXPECT_NE(transcript.find("<iq from=\"alice@localhost/r\" id=\"q1\" to=\"bob@localhost/x\" type=\"error\">"
                              "<error type=\"cancel\"><service-unavailable "
                              "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>"),
              std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("id=\"q2\" to=\"bob@localhost/x\" type=\"error\"><error type=\"modify\"><bad-request"),
              std::string::npos);
    // The one without id got nothing: q1 and q2 are the only error answers.
    size_t errors = 0;
    // Moves on by one after each find, so every occurrence is counted once and npos ends the loop.
    for (size_t at = transcript.find("type=\"error\""); at != std::string::npos;
         at = transcript.find("type=\"error\"", at + 1))
        ++errors;
    EXPECT_EQ(errors, 2u);
}

TEST_F(XmppScriptedTest, ServerTextInPiecesOfOneByteGivesTheSameSession)
{
    CScriptedServer server([&](CScript& s) {
        // Set before Bind, so the header, the features and the bind answer arrive in single bytes
        // too, not just the messages.
        s.Send_bytewise(true);
        if (!s.Bind())
            return;
        // The unknown element has a child of its own and must be skipped as a whole without an
        // event. The two blanks in "a  b" must be kept.
        s.Send("<unknown><x/></unknown><message type='chat'><body>a  b</body></message>"
               "<message type='chat'><body>c</body></message>");
        s.Read_to_end();
    });
    CXmppRecorder events;
    CXmppConnection connection(&events);
    connection.Allow_plain_stream(true);
    ASSERT_TRUE(Logged_in(connection, events, server.Port(), "alice", "pw"));
    // Three events: the login and the two messages.
    ASSERT_TRUE(Loop_until([&] { return events.events.size() == 3; }));
    EXPECT_EQ(Joined(events.events), "connect:0 chat:a  b chat:c");
    EXPECT_EQ(connection.Get_bound_jid(), "alice@localhost/r");
}

TEST_F(XmppScriptedTest, ARequestUnderAPendingIdIsRefused)
{
    // The script answers nothing after the bind, so a request stays pending. It ends when the
    // connection, declared after the server and thus destroyed first, closes.
    CScriptedServer server([&](CScript& s) {
        if (s.Bind())
            s.Read_to_end();
    });
    CXmppRecorder events;
    CXmppConnection connection(&events);
    connection.Allow_plain_stream(true);
    ASSERT_TRUE(Logged_in(connection, events, server.Port(), "alice", "pw"));
    class CFixedIdRequest : public CIqRequestRosterGet
    {
    public:
        CStanzaIq Build_stanza() override
        {
            CStanzaIq stanza = CIqRequestRosterGet::Build_stanza();
            // A fixed id in place of the random one is the way to make two requests collide.
            stanza.Set_id("mine");
            return stanza;
        }
    };
    EXPECT_EQ(connection.Send_iq(new CFixedIdRequest), 0);
    // Refused with 17 because the first is still waiting: with both pending, an answer under
    // "mine" could not be matched to one of them.
    EXPECT_EQ(connection.Send_iq(new CFixedIdRequest), 17);
}

// Blocks the server sends in one piece: every element finished in the block is handled,
// up to the stream's end or the first malformed byte; once logged in, what ends the
// stream is a close, not a second connect result.
TEST_F(XmppScriptedTest, EveryElementFinishedInABlockIsHandled)
{
    const std::string chat_a = "<message type='chat'><body>a</body></message>";
    // With bound set, the block follows a finished login; otherwise it is the first thing the
    // server sends. The same malformed "x" after a message then gives "closed:bad_format" in the
    // one case and "connect:8:bad_format" in the other.
    const struct
    {
        bool bound;
        std::string block;
        const char* events;
    } cases[] = {
        {false,
         std::string(server_header) + chat_a +
             "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>",
         "chat:a closed:conflict"},
        {false, std::string(server_header) + "</stream:stream>", "closed:stream_closed"},
        {false, "<?xml version='1.0'?><stream:stream xmlns='jabber:client' id='s1'/>", "closed:stream_closed"},
        {false, std::string(server_header) + chat_a + "x" + chat_a, "chat:a connect:8:bad_format"},
        // An attribute name may not run over a tag's end: the stream does not end early.
        {false, std::string(server_header) + chat_a + "<message><x c><y='1'/></x></message></stream:stream>",
         "chat:a connect:8:bad_format"},
        {true, chat_a + "x", "connect:0 chat:a closed:bad_format"},
        {true, "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><aborted/></failure>", "connect:0 closed:aborted"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.block);
        CScriptedServer server([&](CScript& s) {
            // Sent in a single call whichever way the session began, so that the elements stand
            // together in one block.
            if (c.bound ? s.Bind() : s.Expect(client_header_end))
                s.Send(c.block);
            s.Read_to_end();
        });
        CXmppRecorder events;
        CXmppConnection connection(&events);
        connection.Allow_plain_stream(true);
        ASSERT_EQ(connection.Connect("127.0.0.1", server.Port(), "alice", "pw", "localhost"), 0);
        // The script ends when the client has closed the connection, so the wait also shows that
        // each block brings that about.
        ASSERT_TRUE(Loop_until([&] { return server.Done(); })) << Joined(events.events);
        EXPECT_EQ(Joined(events.events), c.events);
    }
}

// What the caller receives does not depend on how TCP cut the server's bytes: each block
// gives the same events in one piece, byte by byte and cut in two at every byte.
TEST_F(XmppScriptedTest, AnyCutOfTheServersBytesGivesTheSameEvents)
{
    // Each block runs to an end of the stream, by an error element, a stray character, a broken
    // tag or a stream element that closes itself, so the log holds the outcome as well as the
    // stanzas.
    const std::string blocks[] = {
        std::string(server_header) + "<message type='chat'><body>a &amp; b</body></message><presence from='b@l/r'/>"
                                     "<stream:error><conflict/></stream:error></stream:stream>",
        std::string(server_header) + "<message type='chat'><body>a</body></message>x",
        std::string(server_header) + "<message><x c><y='1'/></x></message></stream:stream>",
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' id='s1'/>",
    };
    // The connection's own reading of the pieces, as its stream hands them over.
    auto feed = [](const std::string& block, const std::vector<size_t>& cuts) {
        // A new connection for each call, so no parser state is carried over from one way of
        // cutting to the next. The cuts are the offsets where pieces start, in rising order and
        // beginning with 0.
        CXmppRecorder events;
        CXmppConnection connection(&events);
        for (size_t i = 0; i < cuts.size(); ++i)
        {
            // A piece runs to the next cut or to the end of the block: cuts {0, 5} in a block of
            // 20 bytes give the pieces 0 to 5 and 5 to 20.
            size_t to = i + 1 < cuts.size() ? cuts[i + 1] : block.size();
            // Calls the core's receiving method directly with an empty socket, so the cuts are
            // exact and neither the network nor the dispatcher takes part.
            connection.GetCore()->Data_received(CAbstractSocket(), block.data() + cuts[i],
                                                static_cast<unsigned int>(to - cuts[i]));
        }
        return Joined(events.events);
    };
    for (const std::string& block : blocks)
    {
        SCOPED_TRACE(block);
        std::string whole = feed(block, {0});
        // If feed logged nothing, the comparisons below would all hold without proving anything.
        EXPECT_NE(whole, "");
        // A cut at every offset from 0 on, so each piece is one byte long.
        std::vector<size_t> bytes;
        for (size_t i = 0; i < block.size(); ++i)
            bytes.push_back(i);
        EXPECT_EQ(feed(block, bytes), whole);
        // Starts at 1 and stops before the end, so both pieces have at least one byte.
        for (size_t cut = 1; cut < block.size(); ++cut)
            EXPECT_EQ(feed(block, {0, cut}), whole) << "cut at " << cut;
    }
}

// A server that reads nothing: once the stream's write cache is at its bound, the refused
// send ends the connection instead of being dropped.
TEST_F(XmppScriptedTest, ASendRefusedAtTheBoundEndsTheConnection)
{
    // Holds the script back after the bind, so that the server does not read while the test fills
    // the client's cache.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    CScriptedServer server([&](CScript& s) {
        if (!s.Bind())
            return;
        // Limited in time, so the script's thread ends even when the test returns early and the
        // promise is never fulfilled.
        released.wait_for(std::chrono::milliseconds(test_deadline_ms));
        s.Read_to_end();
    });
    CXmppRecorder events;
    CXmppConnection connection(&events);
    connection.Allow_plain_stream(true);
    ASSERT_TRUE(Logged_in(connection, events, server.Port(), "alice", "pw"));
    // One MiB of text for each message, so that few sends are needed to fill the socket's buffers
    // and then the cache.
    CStanzaMessage big(std::string(1 << 20, 'x').c_str());
    // Stops at the first event after "connect:0". The 200 rounds are an upper limit, so a cache
    // without a bound fails the check below instead of growing on.
    for (int i = 0; i < 200 && events.events.size() == 1; ++i)
        connection.Send_message("bob@localhost", big);
    // Lets the script read what was sent and notice the end of the connection.
    release.set_value();
    // Compared without another wait: the closing must already be in the log when the refused send
    // has returned.
    EXPECT_EQ(Joined(events.events), "connect:0 closed:send_refused");
    ASSERT_TRUE(Loop_until([&] { return server.Done(); }));
}
