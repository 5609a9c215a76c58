// A real XMPP server for the tests: prosody on 127.0.0.1 and a free port, with its
// configuration, data and certificate (signed by the test's own authority) in the test's
// folder, and accounts registered through prosodyctl with that configuration. Stopping
// it (SIGTERM) ends every session with the "system-shutdown" stream error.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "libzorvel/Protocols/Xmpp/XmppConnectionCore.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/TlsTestSupport.h"

// Runs a program to its end; its exit status, or -1.
inline int Run_program(std::vector<std::string> arguments, const std::string& output = "/dev/null")
{
    // These pointers reach into the strings of arguments, which is a copy owned by this call and
    // must not change until execv has read them.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        // Append mode lets several runs share one output file, as repeated prosodyctl calls do;
        // standard output and standard error both end up in it.
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        // No PATH search takes place here, so the first argument must be the path of the program.
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit leaves out the exit handlers and the stdio buffers
        // copied from the parent, which would otherwise be written twice. The caller then gets
        // 127, not -1.
        _exit(127);
    }
    int status = 0;
    // A program ended by a signal has no exit status, so it gives -1 just as a failed fork does.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Construction does all the work: certificate, data folder, configuration, then the server
// process. A test checks Started() before it connects to Port() or calls Register().
class CProsody
{
public:
    // Hosts: "localhost" with a certificate for it, and "other.test" presenting that same
    // certificate (one that does not name it).
    explicit CProsody(const std::string& folder) : m_folder(folder), m_pki(folder)
    {
        // The configuration names localhost.key and localhost.pem in this folder, so this comes
        // before the server starts.
        m_pki.Server("localhost", "localhost", -3600, 86400);
        // This is the data_path of the configuration, where the registered accounts are kept.
        mkdir((folder + "/data").c_str(), 0700);
        // Prosody keeps running when its port is taken: it counts as started only once
        // it holds the listening socket itself.
        m_started = Start_on_free_port(
            [this](unsigned short port) {
                // write_config() prints m_port, so the port is stored first. Prosody learns its
                // port from the file alone, which is why the file is written again for each port
                // tried.
                m_port = port;
                write_config();
                return std::vector<std::string>{"/usr/bin/prosody", "--config", Config()};
            },
            folder + "/prosody.out", &m_process, &m_port);
    }
    ~CProsody() { Stop(); }

    bool Started() const { return m_started; }
    unsigned short Port() const { return m_port; }
    std::string Config() const { return m_folder + "/prosody.cfg.lua"; }
    std::string Ca() const { return m_pki.Path("ca.pem"); }
    // prosodyctl reads the same configuration and so stores the account in the running server's
    // data folder. True only for exit status 0; its output is appended to prosodyctl.out.
    bool Register(const std::string& user, const std::string& password, const std::string& host = "localhost")
    {
        return Run_program({"/usr/bin/prosodyctl", "--config", Config(), "register", user, host, password},
                           m_folder + "/prosodyctl.out") == 0;
    }
    // Does nothing when no process was created. m_process stays set afterwards, so after an
    // explicit Stop() the destructor calls m_process->Stop() once more.
    void Stop()
    {
        if (m_process)
            m_process->Stop();
    }

private:
    // Opening with "w" discards the configuration of an earlier port. Clients must turn on TLS
    // before they log in, server-to-server links are off, and messages for an account without a
    // session are not stored.
    void write_config()
    {
        const std::string& f = m_folder;
        FILE* file = fopen(Config().c_str(), "w");
        // The arguments follow the placeholders by position: four folders (pidfile, data,
        // certificates, log), the port, then two folders (key, certificate). A new setting with a
        // placeholder needs its argument at the same place. The ssl line stands above both
        // VirtualHost lines and so applies to both hosts.
        fprintf(file,
                "daemonize = false\nrun_as_root = true\npidfile = \"%s/prosody.pid\"\n"
                "data_path = \"%s/data\"\ncertificates = \"%s\"\n"
                "log = { { levels = { min = \"info\" }, to = \"file\", filename = \"%s/prosody.log\" } }\n"
                "interfaces = { \"127.0.0.1\" }\nc2s_ports = { %u }\ns2s_ports = {}\nc2s_direct_tls_ports = {}\n"
                "modules_enabled = { \"roster\", \"saslauth\", \"tls\", \"disco\", \"ping\" }\n"
                "modules_disabled = { \"s2s\", \"offline\" }\n"
                "authentication = \"internal_plain\"\nc2s_require_encryption = true\nallow_registration = false\n"
                "c2s_stanza_size_limit = 65536\n"
                "ssl = { key = \"%s/localhost.key\", certificate = \"%s/localhost.pem\" }\n"
                "VirtualHost \"localhost\"\nVirtualHost \"other.test\"\n",
                f.c_str(), f.c_str(), f.c_str(), f.c_str(), m_port, f.c_str(), f.c_str());
        // Closing flushes the text to disk, which must happen before prosody is started and reads
        // it.
        fclose(file);
    }
    std::string m_folder;
    CTestPki m_pki;
    unsigned short m_port = 0;
    // Null until Start_on_free_port fills it, which Stop() allows for.
    std::unique_ptr<CChildProcess> m_process;
    bool m_started = false;
};

// A second client of another make (slixmpp, run by /usr/bin/python3), written into a folder:
//   echo <port> <ca> <jid> <password> <target>: logs in, sends presence and "hello from
//     slixmpp" to target, answers every chat with "echo:" and the body, leaves on "bye".
//   bench <port> <ca> <jid> <password> <peer jid> <peer password> <seconds>: logins one
//     after another, then chat round trips to an echoing peer, for seconds each; prints
//     "logins <n> median_ms <ms> round_trips_per_s <rate>".
inline std::string Write_slixmpp_script(const std::string& folder)
{
    std::string path = folder + "/slixmpp_peer.py";
    FILE* file = fopen(path.c_str(), "w");
    // The raw string keeps the script's quotes and line ends as they are. In bench mode each login
    // uses a new client and is timed from connect to session_start, without the disconnect; the
    // median is the element at len // 2, so of 4 sorted times the third. Round trips keep one
    // message under way: 250 answers in 2 seconds print 125.0. Neither bench client sends
    // presence, so messages go to the peer's full JID, as a bare one reaches only sessions that
    // have announced themselves.
    fputs(R"PY(import asyncio, sys, time
import slixmpp

mode, port, ca = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def client(jid, password):
    c = slixmpp.ClientXMPP(jid, password, sasl_mech='PLAIN')
    c.ca_certs = ca
    return c

if mode == 'echo':
    jid, password, target = sys.argv[4:7]
    c = client(jid, password)
    def start(event):
        c.send_presence()
        c.send_message(mto=target, mbody='hello from slixmpp', mtype='chat')
    def message(msg):
        if msg['type'] in ('chat', 'normal'):
            if msg['body'] == 'bye':
                c.disconnect()
            else:
                c.send_message(mto=msg['from'], mbody='echo:' + msg['body'], mtype='chat')
    c.add_event_handler('session_start', start)
    c.add_event_handler('message', message)
    c.connect(address=('127.0.0.1', port))
    c.process(forever=False)
else:
    jid, password, peer_jid, peer_password, seconds = sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7], float(sys.argv[8])
    loop = asyncio.get_event_loop()
    async def login_once():
        c = client(jid, password)
        started = loop.create_future()
        ended = loop.create_future()
        c.add_event_handler('session_start', lambda e: started.done() or started.set_result(True))
        c.add_event_handler('disconnected', lambda e: ended.done() or ended.set_result(True))
        t0 = time.perf_counter()
        c.connect(address=('127.0.0.1', port))
        await started
        t1 = time.perf_counter()
        c.disconnect()
        await ended
        return t1 - t0
    async def logins():
        times = []
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            times.append(await login_once())
        times.sort()
        return len(times), times[len(times) // 2]
    async def round_trips():
        a, b = client(jid, password), client(peer_jid, peer_password)
        ready = [loop.create_future(), loop.create_future()]
        a.add_event_handler('session_start', lambda e: ready[0].set_result(True))
        b.add_event_handler('session_start', lambda e: ready[1].set_result(True))
        b.add_event_handler('message', lambda m: b.send_message(mto=m['from'], mbody=m['body'], mtype='chat'))
        box = {}
        def back(m):
            if 'f' in box and not box['f'].done():
                box['f'].set_result(True)
        a.add_event_handler('message', back)
        a.connect(address=('127.0.0.1', port))
        b.connect(address=('127.0.0.1', port))
        await asyncio.gather(*ready)
        target = b.boundjid.full
        count = 0
        t0 = time.perf_counter()
        while time.perf_counter() - t0 < seconds:
            box['f'] = loop.create_future()
            a.send_message(mto=target, mbody='x', mtype='chat')
            await box['f']
            count += 1
        elapsed = time.perf_counter() - t0
        return count / elapsed
    n, median = loop.run_until_complete(logins())
    rate = loop.run_until_complete(round_trips())
    print('logins %d median_ms %.3f round_trips_per_s %.1f' % (n, median * 1000, rate))
)PY",
          file);
    // The script must be flushed to disk before a caller hands the path to Python.
    fclose(file);
    return path;
}

// Every XMPP event as text, in order; hooks let a test answer from within an event.
class CXmppRecorder : public IXmppCallback
{
public:
    // Gives "connect:0" for an empty reason and "connect:5:text" for error 5 with the reason
    // "text". The reason is dereferenced, so it must not be null.
    void Connect_result(CXmppConnection, int error, const char* reason) override
    {
        add("connect:" + std::to_string(error) + (*reason ? std::string(":") + reason : ""));
    }
    void Connection_closed(CXmppConnection, const char* reason) override { add(std::string("closed:") + reason); }
    // The event is recorded before the hook runs, so the hook finds it in events and whatever it
    // sets off is listed after it.
    void Iq_request(CXmppConnection connection, CStanzaIq& request) override
    {
        add("iq_request");
        if (on_iq_request)
            on_iq_request(connection, request);
    }
    void Roster_result(CXmppConnection, CRosterContactMap& contacts) override
    {
        add("roster:" + std::to_string(contacts.size()));
    }
    // Gives "set" on success and, for example, "set:item-not-found" on an error.
    void Roster_set_result(CXmppConnection, CStanzaError& error) override { add("set" + condition(error)); }
    void Roster_delete_result(CXmppConnection, CStanzaError& error) override { add("delete" + condition(error)); }
    void Presence_error(CXmppConnection, CStanzaPresence& presence) override { add("presence_error", presence); }
    void Roster_push(CXmppConnection, CRosterContact& contact) override
    {
        add(std::string("push:") + contact.Get_jid() + ":" +
            CXmppUtil::Instance().Subscription_text(contact.Get_subscription()));
    }
    // The presence events read name, colon, sender, such as "subscribe:a@localhost".
    void Presence_subscribe(CXmppConnection, CStanzaPresence& presence) override { add("subscribe", presence); }
    void Presence_subscribed(CXmppConnection, CStanzaPresence& presence) override { add("subscribed", presence); }
    void Presence_unsubscribed(CXmppConnection, CStanzaPresence& presence) override { add("unsubscribed", presence); }
    void Presence_available(CXmppConnection, CStanzaPresence& presence) override { add("available", presence); }
    void Presence_unavailable(CXmppConnection, CStanzaPresence& presence) override { add("unavailable", presence); }
    void Presence_unsubscribe(CXmppConnection, CStanzaPresence& presence) override { add("unsubscribe", presence); }
    // All five message kinds go through message_event(), so they share one record format and the
    // one on_message hook.
    void Message_chat(CXmppConnection connection, CStanzaMessage& message) override { message_event("chat", connection, message); }
    void Message_error(CXmppConnection connection, CStanzaMessage& message) override { message_event("message_error", connection, message); }
    void Message_groupchat(CXmppConnection connection, CStanzaMessage& message) override { message_event("groupchat", connection, message); }
    void Message_headline(CXmppConnection connection, CStanzaMessage& message) override { message_event("headline", connection, message); }
    void Message_normal(CXmppConnection connection, CStanzaMessage& message) override { message_event("normal", connection, message); }

    // Compares whole events: "roster" does not match "roster:2", for which Find("roster:") serves.
    bool Has(const std::string& event) const
    {
        for (const std::string& e : events)
            if (e == event)
                return true;
        return false;
    }
    // The first event that begins with the prefix, or "".
    std::string Find(const std::string& prefix) const
    {
        // An event shorter than the prefix never matches, and an empty prefix matches the first
        // event. End the prefix with the colon where names overlap: "subscribe" also finds
        // "subscribed:...".
        for (const std::string& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                return e;
        return "";
    }

    // No lock guards these members, so a test must not read them while another thread may be
    // delivering events.
    std::vector<std::string> events;
    // One entry for each message event of any kind, in order of arrival; other events add none, so
    // the indexes differ from those of events.
    std::vector<CStanzaMessage> messages;
    // Both hooks may stay empty; they are tested before each call.
    std::function<void(CXmppConnection, CStanzaIq&)> on_iq_request;
    std::function<void(CXmppConnection, CStanzaMessage&)> on_message;

private:
    // The suffix for a result event: empty without an error, else a colon and the condition, or
    // ":?" when the error names none.
    static std::string condition(CStanzaError& error)
    {
        return error.Is_empty() ? "" : std::string(":") + (error.Get_condition() ? error.Get_condition() : "?");
    }
    void add(const std::string& event) { events.push_back(event); }
    void add(const std::string& event, CStanzaPresence& presence)
    {
        // A stanza without a sender gives "-", since a null pointer must not be turned into a
        // string.
        add(event + ":" + (presence.Get_from() ? presence.Get_from() : "-"));
    }
    void message_event(const std::string& kind, CXmppConnection connection, CStanzaMessage& message)
    {
        // Text and message are both stored before the hook runs, so a hook that answers or looks
        // at the record sees this message as the last one.
        add(kind + ":" + (message.Get_body() ? message.Get_body() : "-"));
        messages.push_back(message);
        if (on_message)
            on_message(connection, message);
    }
};
