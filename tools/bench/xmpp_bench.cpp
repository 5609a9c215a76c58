// XMPP login and chat round trips on prosody (127.0.0.1), the framework's client against
// slixmpp doing the same. See README.md, "XMPP".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/XmppTestSupport.h"

namespace
{
// Google Benchmark calls its functions with nothing but a State, so the test folder and server
// reach them through these two globals. Both point at locals of main, set just before the
// benchmarks run, and are of use only while main is in that run.
CTempFolder* g_folder = nullptr;
CProsody* g_prosody = nullptr;

// Connect returning 0 is only the start of a login; its outcome comes later as a recorded event
// while Loop_until waits. The wait ends on any "connect:" event and the comparison then accepts
// only "connect:0", so a login that ends with another code fails without waiting further.
bool log_in(CXmppConnection& connection, CXmppRecorder& events, const char* user)
{
    if (connection.Connect("127.0.0.1", g_prosody->Port(), user, "secret", "localhost") != 0)
        return false;
    return Loop_until([&] { return !events.Find("connect:").empty(); }) && events.Find("connect:") == "connect:0";
}

// TCP connect, STARTTLS with a verified certificate, PLAIN, bind.
void BM_XmppLoginFramework(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Made afresh in each pass, so the figure covers setting up and tearing down a connection
        // too. The recorder is declared first because the connection holds its address and has to
        // be destroyed before it.
        CXmppRecorder events;
        CXmppConnection connection(&events);
        if (!log_in(connection, events, "alice"))
        {
            state.SkipWithError("login failed");
            return;
        }
    }
    state.counters["logins_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One chat message from alice to bob and bob's echo back, both clients on this thread.
void BM_XmppRoundTripFramework(benchmark::State& state)
{
    CXmppRecorder alice_events, bob_events;
    CXmppConnection alice(&alice_events), bob(&bob_events);
    // Both logins happen before the timed loop and so stay out of the round trip figure.
    if (!log_in(alice, alice_events, "alice") || !log_in(bob, bob_events, "bob"))
    {
        state.SkipWithError("login failed");
        return;
    }
    bob_events.on_message = [](CXmppConnection connection, CStanzaMessage& message) {
        CStanzaMessage echo(message.Get_body());
        connection.Send_message(message.Get_from(), echo);
    };
    size_t received = 0;
    alice_events.on_message = [&](CXmppConnection, CStanzaMessage&) { ++received; };
    const std::string bob_jid = bob.Get_bound_jid();
    for (auto _ : state)
    {
        // The count is taken before sending, and the next message waits for this one's echo. One
        // message is under way at a time, so the rate measures latency and not how many messages
        // can be queued.
        size_t before = received;
        CStanzaMessage message("x");
        alice.Send_message(bob_jid.c_str(), message);
        if (!Loop_until([&] { return received > before; }))
        {
            state.SkipWithError("no echo");
            return;
        }
        // Emptied after each pass, so that what the recorders collect does not pile up over the
        // run.
        alice_events.messages.clear();
        bob_events.messages.clear();
        alice_events.events.clear();
        bob_events.events.clear();
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// slixmpp (PLAIN forced, same server and certificate): 3 s of logins, 3 s of round trips.
void BM_XmppSlixmpp(benchmark::State& state)
{
    std::string script = Write_slixmpp_script(g_folder->Path());
    std::string output = *g_folder / "slixmpp-bench.out";
    for (auto _ : state)
    {
        remove(output.c_str());
        std::string command = "/usr/bin/python3 " + script + " bench " + std::to_string(g_prosody->Port()) + " " +
                              g_prosody->Ca() + " alice@localhost secret bob@localhost secret 3 > " + output +
                              " 2>/dev/null";
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("slixmpp failed");
            return;
        }
    }
    FILE* file = fopen(output.c_str(), "r");
    int logins = 0;
    double median_ms = 0, rate = 0;
    if (!file || fscanf(file, "logins %d median_ms %lf round_trips_per_s %lf", &logins, &median_ms, &rate) != 3)
        state.SkipWithError("no figures from slixmpp");
    if (file)
        fclose(file);
    state.counters["login_median_ms"] = median_ms;
    // Derived from the median: 4 ms gives 250 logins per second. The framework's counter divides
    // the passes by the whole elapsed time instead, so a few slow logins weigh more there.
    state.counters["logins_per_s"] = median_ms > 0 ? 1000.0 / median_ms : 0;
    state.counters["round_trips_per_s"] = rate;
}
}

BENCHMARK(BM_XmppLoginFramework)->UseRealTime()->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmppRoundTripFramework)->UseRealTime()->MinTime(3)->Unit(benchmark::kMicrosecond);
// One iteration, as the script does its own repeating and timing. The time column shows the
// script's whole run; the comparable figures are the counters.
BENCHMARK(BM_XmppSlixmpp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CTempFolder folder;
    CProsody prosody(folder.Path());
    if (!prosody.Started() || !prosody.Register("alice", "secret") || !prosody.Register("bob", "secret"))
    {
        fprintf(stderr, "prosody did not start (see %s)\n", folder.Path().c_str());
        return 1;
    }
    // OpenSSL reads these variables for its default trust store, so they are set before the first
    // connection: the server's certificate is then verified against the test CA.
    setenv("SSL_CERT_FILE", prosody.Ca().c_str(), 1);
    setenv("SSL_CERT_DIR", (folder / "no-roots").c_str(), 1);
    g_folder = &folder;
    g_prosody = &prosody;
    benchmark::RunSpecifiedBenchmarks();
    // Done while the folder and the server still exist; both are destroyed when main returns.
    CSocketThreadDispatcher::Instance().Release();
    benchmark::Shutdown();
    return 0;
}
