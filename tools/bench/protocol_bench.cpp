// Mail and chat protocols against the usual tools: the mail sender putting 1,000 mails
// into postfix's smtp-sink against postfix's smtp-source into the same sink; smtp-source
// into the framework's SMTP server against smtp-source into aiosmtpd; and the IRC
// connection's receive path over one million replayed server lines against python3-irc's.
// Servers run on 127.0.0.1 in a folder of the benchmark's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "libzorvel/Protocols/Irc/IrcConnection.h"
#include "libzorvel/Protocols/Smtp/MailSender.h"
#include "libzorvel/Protocols/Smtp/SmtpServer.h"
#include "libzorvel/tests/net/SmtpTestSupport.h"

namespace
{
// Mails per iteration, for the framework's sender and for smtp-source's -m alike, so the rates
// compare equal loads.
const int mails = 1000;
const int irc_lines = 1000000;

std::string make_folder()
{
    // A writable array and not a string literal, because mkdtemp replaces the X's in place. Each
    // call gives a new folder, which the caller removes at its end.
    char pattern[] = "/tmp/protocol-bench-XXXXXX";
    return mkdtemp(pattern);
}

// Runs a program to its end while the looper serves; its wall time in seconds.
double run_program(std::vector<std::string> arguments, const std::string& output)
{
    // The clock starts before the child process does, so the result includes starting and ending
    // the program. For smtp-source that is a small fixed cost spread over 1,000 mails.
    auto start = std::chrono::steady_clock::now();
    CChildProcess program(std::move(arguments), output);
    // Running the loop here is what lets a server on this same thread accept and answer the
    // program; a blocking wait would leave the two waiting for each other.
    Loop_until([&] { return !program.Running(); }, 600000);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends mails one after the other, each a header and 1 KiB of text.
class CSequentialMailer : public IMailSenderCallback
{
public:
    void Data_body_sent(CMailSender*) override {}
    // Failed mails count as done too. Otherwise the loop that waits for done to pass i would sit
    // out its full limit after a failure.
    void Send_mail_result(CMailSender*, int result) override
    {
        failed += result != 0;
        ++done;
    }
    // The whole text goes in one call, and Send_data_over then ends the mail. The result arrives
    // later in Send_mail_result.
    void Ready_for_data_body(CMailSender* sender) override
    {
        sender->Send_data_body(text.data(), static_cast<unsigned int>(text.size()));
        sender->Send_data_over();
    }

    // 18 bytes of header with its empty line, then 1,022 letters and a line end: 1,024 bytes of
    // body, the same as smtp-source is told to send with -l.
    std::string text = "Subject: bench\r\n\r\n" + std::string(1022, 'x') + "\r\n";
    int done = 0;
    int failed = 0;
};

void BM_MailSenderIntoSmtpSink(benchmark::State& state)
{
    std::string folder = make_folder();
    CSmtpSink sink(folder, {"-a"}, false);
    // Declared before the sender that holds a pointer to it, so it is destroyed later.
    CSequentialMailer mailer;
    CMailSender sender(&mailer);
    sender.Set_info("127.0.0.1", sink.Port(), nullptr, nullptr, EDRT_A);
    for (auto _ : state)
    {
        // Each iteration counts from 0 again, as the wait below compares done with i. The failures
        // are not reset and add up over all iterations.
        mailer.done = 0;
        for (int i = 0; i < mails; ++i)
        {
            sender.Start("me@bench.test", {"you@bench.test"});
            // Keeps one mail under way at a time: for i = 0 it waits until done is 1, and only
            // then is the second mail started. This matches the single session of smtp-source.
            Loop_until([&] { return mailer.done > i; }, 600000);
        }
    }
    // Computed after the loop over the measured time: 1,000 mails in two seconds give 500 per
    // second.
    state.counters["mails_per_s"] = benchmark::Counter(mails * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["failed"] = mailer.failed;
    std::filesystem::remove_all(folder);
}

void BM_SmtpSourceIntoSmtpSink(benchmark::State& state)
{
    std::string folder = make_folder();
    CSmtpSink sink(folder, {"-a"}, false);
    // One session (-s 1) and the same count and body size as the framework's sender, into a sink
    // started with the same options. The time is the program's whole run.
    for (auto _ : state)
        state.SetIterationTime(run_program({"/usr/sbin/smtp-source", "-s", "1", "-m", std::to_string(mails), "-l",
                                            "1024", "-f", "me@bench.test", "-t", "you@bench.test",
                                            "127.0.0.1:" + std::to_string(sink.Port())},
                                           folder + "/source.out"));
    state.counters["mails_per_s"] = benchmark::Counter(mails * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}

// Takes every mail and forgets it; keeps each connection until it closes.
class CDiscardingServer : public ISmtpServerCallback
{
public:
    // The set keeps a copy of each connection handle from here until Connection_closed takes it
    // out.
    void New_connection(CSmtpServerConnection connection) override { m_connections.insert(connection); }
    void Connection_closed(CSmtpServerConnection connection) override { m_connections.erase(connection); }
    void Unrecognized_command(CSmtpServerConnection, const std::string&) override {}
    // True lets the mail go on, so any sender and recipient pass.
    bool Mail(CSmtpServerConnection, const char*) override { return true; }
    bool Rcpt(CSmtpServerConnection, const char*) override { return true; }
    void Data(CSmtpServerConnection) override {}
    void Data_body(CSmtpServerConnection, const char*, unsigned int) override {}
    // A mail counts when its end has arrived, not when it is announced, so the figure shows
    // complete mails.
    void Data_over(CSmtpServerConnection) override { ++mails_taken; }
    void Auth(CSmtpServerConnection) override {}
    void Username(CSmtpServerConnection, const char*) override {}
    // No login succeeds, and none is needed: the benchmark sets accept_without_login.
    bool Password(CSmtpServerConnection, const char*) override { return false; }
    void Rset(CSmtpServerConnection) override {}
    void Quit(CSmtpServerConnection) override {}

    int mails_taken = 0;

private:
    std::set<CSmtpServerConnection> m_connections;
};

// smtp-source with 1 or 10 sessions in parallel into the framework's server on the
// benchmark thread.
void BM_SmtpSourceIntoFrameworkServer(benchmark::State& state)
{
    std::string folder = make_folder();
    // Outlives the server, which is declared after it and keeps a pointer to it. A plain int is
    // enough for its counter, as the callbacks run on the benchmark thread inside run_program's
    // wait.
    CDiscardingServer callback;
    CSmtpServer server(&callback);
    SSmtpServerSettings settings;
    // smtp-source is given no user name or password, so mail has to be accepted without them.
    settings.accept_without_login = true;
    server.Set_settings(settings);
    // Port 0 lets the system choose a free one; Get_local_address then tells which, for the
    // command line below. The settings are in place before the first client can connect.
    server.Listen(0, "127.0.0.1");
    SSocketAddress local;
    server.Get_local_address(&local);
    // state.range(0) is the number of parallel sessions, 1 or 10. The 1,000 mails are the total
    // for all sessions, not for each.
    for (auto _ : state)
        state.SetIterationTime(run_program({"/usr/sbin/smtp-source", "-s", std::to_string(state.range(0)), "-m",
                                            std::to_string(mails), "-l", "1024", "-f", "me@bench.test", "-t",
                                            "you@bench.test", "127.0.0.1:" + std::to_string(local.port)},
                                           folder + "/source.out"));
    state.counters["mails_per_s"] = benchmark::Counter(mails * state.iterations(), benchmark::Counter::kIsRate);
    // With one iteration this is 1,000 when every mail arrived; a lower number means the rate
    // above counts mails that never came.
    state.counters["taken"] = callback.mails_taken;
    std::filesystem::remove_all(folder);
}

void BM_SmtpSourceIntoAiosmtpd(benchmark::State& state)
{
    std::string folder = make_folder();
    // The test's aiosmtpd writes each mail as a file; the benchmark's keeps nothing.
    std::string script = aiosmtpd_script;
    // Replaces everything from the handler to the end of the script, so the start and stop code
    // has to be written again too. If the test script no longer has this exact text, find returns
    // npos and replace throws std::out_of_range.
    script.replace(script.find("    async def handle_DATA"), std::string::npos,
                   "    async def handle_DATA(self, server, session, envelope):\n"
                   "        return '250 OK'\n"
                   "controller = Controller(Handler(), hostname='127.0.0.1', port=port)\n"
                   "controller.start()\n"
                   "open(os.path.join(folder, 'ready'), 'w').close()\n"
                   "signal.sigwait([signal.SIGTERM, signal.SIGINT])\n"
                   "controller.stop()\n");
    class CDiscardingAiosmtpd : public CServerProcess
    {
    public:
        CDiscardingAiosmtpd(const std::string& folder, const std::string& script)
        {
            // The temporary stream closes at the end of this statement, so the script is
            // completely on disk before Python is started.
            std::ofstream(folder + "/server.py") << script;
            // Start gets a function that builds the command for a port, the log file and a test
            // for readiness. The script creates the ready file only after controller.start(), so
            // no mail is sent to a server that does not listen yet.
            Start(
                [&](unsigned short port) {
                    return std::vector<std::string>{"/usr/bin/python3", folder + "/server.py", std::to_string(port),
                                                    folder, "plain"};
                },
                folder + "/aiosmtpd.log", [folder] { return std::filesystem::exists(folder + "/ready"); });
        }
    } server(folder, script);
    // The same command as against the framework's server, apart from the port, so the two results
    // differ only by the server.
    for (auto _ : state)
        state.SetIterationTime(run_program({"/usr/sbin/smtp-source", "-s", std::to_string(state.range(0)), "-m",
                                            std::to_string(mails), "-l", "1024", "-f", "me@bench.test", "-t",
                                            "you@bench.test", "127.0.0.1:" + std::to_string(server.Port())},
                                           folder + "/source.out"));
    state.counters["mails_per_s"] = benchmark::Counter(mails * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}

// One million server lines of the usual mix: channel and private messages, joins and
// parts, numeric replies, and a PING now and then.
std::string irc_replay()
{
    std::string replay;
    for (int i = 0; i < irc_lines; ++i)
    {
        std::string n = std::to_string(i % 997);
        switch (i % 10)
        {
        case 0: replay += ":nick" + n + "!~user@host" + n + ".example.org JOIN #channel" + n + "\r\n"; break;
        case 1: replay += ":irc.example.org 353 me = #channel :@op +voice nick" + n + " other" + n + "\r\n"; break;
        case 2: replay += ":nick" + n + "!~user@host.example.org PART #channel :leaving for now\r\n"; break;
        case 3:
            replay += i % 1000 == 3 ? "PING :irc.example.org\r\n"
                                    : ":irc.example.org 372 me :- message of the day line " + n + "\r\n";
            break;
        case 4: replay += ":nick" + n + "!~user@host.example.org PRIVMSG me :a private word " + n + "\r\n"; break;
        // Takes the remainders 5 to 9, so half of all lines are channel messages.
        default:
            replay += ":nick" + n + "!~user@host" + n + ".example.org PRIVMSG #channel" + n +
                      " :a line of ordinary chat text, number " + n + "\r\n";
            break;
        }
    }
    return replay;
}

// Counts the parsed messages and does no other work, so the time stays with the connection's own
// code. The connect and close reports are not counted.
class CCountingIrc : public IIrcConnectionCallback
{
public:
    void Connection_result(CIrcConnection, int) override {}
    void Connection_closed(CIrcConnection) override {}
    void Message(CIrcConnection, CIrcMessage) override { ++events; }
    void Ping(CIrcConnection, const char*, const char*) override { ++events; }
    void Privmsg(CIrcConnection, const char*, const char*, const char*) override { ++events; }
    void Quit_message(CIrcConnection, const char*, const char*) override { ++events; }
    void Kill_message(CIrcConnection, const char*, const char*, const char*) override { ++events; }
    void Squit_message(CIrcConnection, const char*, const char*, const char*) override { ++events; }
    void Links(CIrcConnection, const char*, const char*, const char*, unsigned short, const char*,
               const char*) override
    {
        ++events;
    }
    void End_of_links(CIrcConnection, const char*, const char*, const char*) override { ++events; }
    void No_such_nick(CIrcConnection, const char*, const char*, const char*) override { ++events; }
    void Whois_user(CIrcConnection, const char*, const char*, const char*, const char*, const char*,
                    const char*) override
    {
        ++events;
    }

    long events = 0;
};

// The replay in 16 KiB pieces through the connection's receive path (as the socket
// would deliver them): cutting, parsing and dispatch.
void BM_IrcReceiveFramework(benchmark::State& state)
{
    // Built before the loop: making the million lines is not part of the measured time.
    std::string replay = irc_replay();
    CCountingIrc counter;
    for (auto _ : state)
    {
        // A new connection for each run, so no unfinished line or other state carries over from
        // the previous one.
        CIrcConnection connection(&counter);
        // Pieces end wherever 16,384 bytes end, usually inside a line, so the connection has to
        // keep the rest for the next call. The last piece is shorter: 40,000 bytes would go in as
        // 16,384, 16,384 and 7,232.
        for (size_t offset = 0; offset < replay.size(); offset += 16384)
            connection.GetCore()->DataReceived(CNetSocket(), replay.data() + offset,
                                               static_cast<unsigned int>(std::min<size_t>(16384, replay.size() - offset)));
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(irc_lines) * state.iterations(), benchmark::Counter::kIsRate);
    // The counter runs on through all iterations, so it is divided by their number to give the
    // events of one replay.
    state.counters["events_per_run"] = static_cast<double>(counter.events) / static_cast<double>(state.iterations());
}

// python3-irc's ServerConnection reading the same replay from a socket stand-in in
// 16 KiB pieces (its process_data: line buffer, parse, events); timed inside Python.
void BM_IrcReceivePythonIrc(benchmark::State& state)
{
    std::string folder = make_folder();
    // A temporary stream again, closed and written out by the end of the statement, before Python
    // opens the file.
    std::ofstream(folder + "/replay") << irc_replay();
    // The script never connects, so it sets by hand the fields that reading relies on. Its recv
    // ignores the size asked for and hands out 16,384 bytes, the same cuts as in the framework's
    // run. The clock starts after the import and after the replay is in memory.
    std::ofstream(folder + "/receive.py") << R"PY(
import sys, time, irc.client
data = open(sys.argv[1], 'rb').read()
class Replay:
    def __init__(self): self.offset = 0
    def recv(self, n):
        piece = data[self.offset:self.offset + 16384]
        self.offset += len(piece)
        return piece
    def send(self, data): return len(data)  # PONG
    def close(self): pass
    def shutdown(self, how): pass
connection = irc.client.IRC().server()
connection.socket = Replay()
connection.connected = True
connection.real_server_name = ''
connection.real_nickname = 'me'
connection.buffer = irc.client.DecodingLineBuffer()
connection.features = irc.features.FeatureSet()
connection.handlers = {}
start = time.monotonic()
while connection.socket.offset < len(data):
    connection.process_data()
print(time.monotonic() - start)
)PY";
    for (auto _ : state)
    {
        // The returned wall time is dropped, as it includes starting Python and loading the
        // replay; the seconds printed by the script are used.
        run_program({"/usr/bin/python3", folder + "/receive.py", folder + "/replay"}, folder + "/receive.out");
        std::stringstream out;
        out << std::ifstream(folder + "/receive.out").rdbuf();
        double seconds = 0;
        // The text is held in the stream, so str() still gives all of it after a failed read, for
        // the error message. An empty file ends up here too, because inserting no characters sets
        // the stream's fail state.
        if (!(out >> seconds))
        {
            state.SkipWithError(out.str().c_str());
            break;
        }
        // Removed so that a later run that writes nothing cannot be taken for this one.
        std::filesystem::remove(folder + "/receive.out");
        state.SetIterationTime(seconds);
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(irc_lines) * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}
}

// One iteration is already 1,000 mails. Real time is used because the sink works in another
// process, whose CPU time would not show here.
BENCHMARK(BM_MailSenderIntoSmtpSink)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmtpSourceIntoSmtpSink)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Each Arg makes a benchmark of its own, with 1 and with 10 as state.range(0), the number of
// sessions.
BENCHMARK(BM_SmtpSourceIntoFrameworkServer)->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmtpSourceIntoAiosmtpd)->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// No fixed iteration count here: the library repeats the replay until the timing is steady enough,
// which is why the events are divided by the iterations.
BENCHMARK(BM_IrcReceiveFramework)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IrcReceivePythonIrc)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
