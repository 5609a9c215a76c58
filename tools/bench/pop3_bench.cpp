// POP3 over 127.0.0.1: 1,000 messages of 50 KB downloaded from dovecot by the framework's
// client against Python's poplib, and the same Maildir served to poplib by the framework's
// server (messages sent from their files) against dovecot serving it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "libzorvel/Protocols/Pop3/Pop3ClientConnection.h"
#include "libzorvel/Protocols/Pop3/Pop3ClientFileReceiver.h"
#include "libzorvel/Protocols/Pop3/Pop3Server.h"
#include "libzorvel/Protocols/Pop3/Pop3ServerFileSender.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/Pop3TestSupport.h"
#include "tools/bench/ServerThread.h"

namespace
{
// Messages are numbered from 1 to this count in the Maildir, in the served folder and in the RETR
// commands. The server's STAT reply and the checks on both clients use the same constant, so one
// change here moves them together.
constexpr unsigned message_count = 1000;
// A lower bound, not the exact size: Message stops at the first whole line that reaches it, so a
// text may run over by up to one line.
constexpr size_t message_size = 50 * 1000;

// One message of about 50 KB: a header and lines of text, some beginning with a dot.
std::string Message(unsigned number)
{
    // The empty line after the subject ends the header, so the counted lines below are body text.
    std::string text = "From: bench@example.test\r\nSubject: message ";
    text.append(std::to_string(number)).append("\r\n\r\n");
    // A line with a three-digit number is 71 bytes (5 + 3 + 1 + 60 + 2), or 72 with a dot, so
    // about 700 lines fill a message and its size stays below 50,072 bytes.
    for (unsigned line = 0; text.size() < message_size; ++line)
    {
        if (line % 9 == 0)
            text += '.';
        text.append("line ").append(std::to_string(line)).append(" ");
        text.append(60, static_cast<char>('a' + line % 26)).append("\r\n");
    }
    return text;
}

// The test folder with dovecot serving the messages from its Maildir, and the same
// message files, named by number, for the framework's server (dovecot moves its own).
class CSetup
{
public:
    // Built on the first call and kept until the process ends, so the benchmarks share one folder
    // and one dovecot. Each benchmark calls it before its timed loop, which keeps writing the
    // 2,000 message files out of the figures.
    static CSetup& Instance()
    {
        static CSetup setup;
        return setup;
    }

    std::string Folder() const { return m_folder.Path(); }
    CDovecot& Dovecot() { return *m_dovecot; }
    // The number of a RETR command is the file name itself: message 7 is served/7.
    std::string Message_path(unsigned number) const
    {
        return m_folder / ("served/" + std::to_string(number));
    }

private:
    CSetup()
    {
        // Dovecot has to exist first because it names the Maildir that the loop fills. Give_mail
        // follows only when the last message is in new/.
        m_dovecot = std::make_unique<CDovecot>(m_folder.Path(), "alice", "secret");
        std::filesystem::create_directories(m_folder / "served");
        for (unsigned number = 1; number <= message_count; ++number)
        {
            std::string text = Message(number);
            Write_file(m_dovecot->Maildir() + "/new/" + std::to_string(number), text);
            Write_file(Message_path(number), text);
        }
        m_dovecot->Give_mail();
        // The script starts its clock after login and STAT and stops it before QUIT, so only the
        // retrievals count. It prints seconds, count and size; poplib returns lines without their
        // line ends, so the size leaves those out.
        Write_file(m_folder / "retrieve_all.py",
                   "import poplib, sys, time\n"
                   "p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=60)\n"
                   "p.user('alice'); p.pass_('secret')\n"
                   "count = p.stat()[0]\n"
                   "start = time.perf_counter()\n"
                   "size = 0\n"
                   "for n in range(1, count + 1):\n"
                   "    size += len(b''.join(p.retr(n)[1]))\n"
                   "print(time.perf_counter() - start, count, size)\n"
                   "p.quit()\n");
    }

    // Declared before dovecot and so destroyed after it: the folder is still there while the
    // server object goes away.
    CTempFolder m_folder;
    std::unique_ptr<CDovecot> m_dovecot;
};

// Runs poplib over every message of the server on port; its own timing of the retrievals.
double Poplib_seconds(unsigned short port, benchmark::State& state)
{
    CSetup& setup = CSetup::Instance();
    std::string out = setup.Folder() + "/retrieve_all.out";
    // Output of an earlier run must not remain, or a client that failed to write would be read as
    // having succeeded with the old figures.
    std::remove(out.c_str());
    CChildProcess client({"/usr/bin/python3", setup.Folder() + "/retrieve_all.py", std::to_string(port)}, out);
    // Waits by running the loop, not by blocking on the child process.
    Loop_until([&] { return !client.Running(); }, 600000);
    std::ifstream file(out);
    std::string output((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    double seconds = 0;
    unsigned count = 0;
    // Only the first two of the three printed values are read. A traceback, an empty file or a
    // count such as 999 marks the benchmark as failed, with the script's output as the message;
    // seconds stays 0 if nothing could be parsed.
    if (sscanf(output.c_str(), "%lf %u", &seconds, &count) != 2 || count != message_count)
        state.SkipWithError(("poplib: " + output).c_str());
    return seconds;
}

// The framework's client: logs in, retrieves every message (the lines go nowhere, or into
// one file per message through the file receiver) and quits.
class CDownload : public CPop3Login, public IFileReceiverCallback
{
public:
    CDownload(unsigned short port, bool to_files) : m_to_files(to_files), m_connection(this)
    {
        // The TLS choice is made before Connect, so the session is plain from its first byte, like
        // poplib's.
        m_connection.Set_tls(EPT_Never);
        m_connection.Connect("127.0.0.1", port);
    }

    bool Done() const { return closed; }
    unsigned Messages() const { return m_messages; }
    unsigned long long Bytes() const { return m_bytes; }

    // Where this class takes over from the login. Without files, all 1,000 RETRs and the QUIT are
    // issued here without waiting for a reply. With files, next issues one RETR at a time, since
    // each message needs its own receiver attached to the connection.
    void Pass_result(CPop3ClientConnection c, bool) override
    {
        if (!m_to_files)
        {
            for (unsigned number = 1; number <= message_count; ++number)
                c.Retr(number);
            c.Quit();
            return;
        }
        next();
    }
    // Adds up the pieces as they come; a message is counted when its data is over. With files,
    // Result does both jobs.
    void Retr_data(CPop3ClientConnection, const char*, unsigned length) override { m_bytes += length; }
    void Retr_data_over(CPop3ClientConnection) override { ++m_messages; }

    void Connection_result(CFileReceiver*, int) override {}
    // A message counts only if error is 0, so one failed file leaves 999 and Download reports it.
    // The connection is detached and its callback set back to this object before next, which
    // either attaches it to a new receiver or sends QUIT and needs the close to be reported here.
    void Result(CFileReceiver*, int error, unsigned long long size) override
    {
        m_messages += error == 0;
        m_bytes += size;
        m_receiver->Close_file();
        m_receiver->Detach().Set_callback(this);
        next();
    }
    void Data_received(CFileReceiver*, const char*, unsigned int) override {}
    // Declaring this overload hides the login's function of the same name, so the
    // using-declaration below brings that one back.
    void Receive_timeout(CFileReceiver*) override {}
    using CPop3Login::Receive_timeout;

private:
    void next()
    {
        // m_next is the message still to be asked for: after number 1,000 it stands at 1,001, and
        // the session ends with QUIT.
        if (m_next > message_count)
        {
            m_connection.Quit();
            return;
        }
        // Sixteen names are used in turn: message 1 goes to download-1, message 16 to download-0
        // and message 17 to download-1 again. The folder does not grow with the message count.
        std::string file = CSetup::Instance().Folder() + "/download-" + std::to_string(m_next % 16);
        // A receiver is not destroyed inside its own report: the last one goes here.
        m_old_receiver = std::move(m_receiver);
        // When message 5 has just reported, the move above has put its receiver aside and
        // destroyed that of message 4; this one is for message 6.
        m_receiver = std::make_unique<CPop3ClientFileReceiver>(this, false, file.c_str());
        // Attached before RETR is sent, so the receiver is in place when the reply begins.
        m_receiver->Attach(m_connection);
        m_connection.Retr(m_next++);
    }

    bool m_to_files;
    // Declared before the receivers, so both of them are destroyed while the connection object
    // still exists.
    CPop3ClientConnection m_connection;
    std::unique_ptr<CPop3ClientFileReceiver> m_receiver;
    std::unique_ptr<CPop3ClientFileReceiver> m_old_receiver;
    unsigned m_next = 1;
    unsigned m_messages = 0;
    unsigned long long m_bytes = 0;
};

void Download(benchmark::State& state, bool to_files)
{
    CSetup& setup = CSetup::Instance();
    if (!setup.Dovecot().Started())
        return state.SkipWithError("dovecot did not start");
    // Each iteration is a whole session: connect, login, 1,000 messages and QUIT. The measured
    // time therefore holds a little more than poplib's, which covers the retrievals alone.
    for (auto _ : state)
    {
        CDownload download(setup.Dovecot().Port(), to_files);
        Loop_until([&] { return download.Done(); }, 600000);
        // Also catches a wait that ran out and a session that closed early, since both leave the
        // count short.
        if (download.Messages() != message_count)
            state.SkipWithError("not every message arrived");
    }
    // The rate takes 1,000 messages for each iteration: at half a second per iteration it shows
    // 2,000 messages per second.
    state.counters["messages_per_s"] =
        benchmark::Counter(static_cast<double>(message_count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DownloadFramework(benchmark::State& state)
{
    Download(state, false);
}

void BM_DownloadFrameworkToFiles(benchmark::State& state)
{
    Download(state, true);
}

// poplib retrieving from dovecot: the reference for both the download and the server.
void BM_PoplibFromDovecot(benchmark::State& state)
{
    CSetup& setup = CSetup::Instance();
    if (!setup.Dovecot().Started())
        return state.SkipWithError("dovecot did not start");
    // The script's own seconds become the iteration time, so starting Python and logging in are
    // left out.
    for (auto _ : state)
        state.SetIterationTime(Poplib_seconds(setup.Dovecot().Port(), state));
    state.counters["messages_per_s"] =
        benchmark::Counter(static_cast<double>(message_count), benchmark::Counter::kIsIterationInvariantRate);
}

// The framework's server on a thread of its own: every message of the Maildir, each sent
// from its file by a file sender.
class CServer : public IPop3ServerCallback, public IFileSenderCallback
{
public:
    // The members are built in declaration order, so both vectors and the POP3 server exist before
    // the thread that uses them. On destruction the thread goes first.
    CServer() : m_server(this), m_thread(&m_server, [this] {
        m_connections.clear();
        m_senders.clear();
    })
    {
    }
    unsigned short Port() const { return m_thread.Port(); }

    void New_connection(CPop3ServerConnection c) override
    {
        m_connections.push_back(c);
        // A POP3 client waits for this greeting before it sends USER.
        c.Send_response(true, "ready");
    }
    void Connection_closed(CPop3ServerConnection c) override
    {
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), c), m_connections.end());
    }
    // Any name and password are accepted, so the login of the script passes without an account
    // here.
    void User(CPop3ServerConnection c, const char*) override { c.Send_response(true, ""); }
    void Pass(CPop3ServerConnection c, const char*) override { c.Send_response(true, ""); }
    // The reply goes out before the disconnect, because poplib's quit waits for it.
    void Quit(CPop3ServerConnection c, bool) override
    {
        c.Send_response(true, "");
        c.Disconnect(false);
    }
    // The count drives the script's loop. The size is the nominal 1,000 x 50,000 = 50,000,000
    // bytes, which the script does not use.
    void Stat(CPop3ServerConnection c) override { c.Send_stat_response(message_count, message_count * message_size); }
    void List(CPop3ServerConnection c, unsigned) override { c.Send_response(false, "not here"); }
    void Retr(CPop3ServerConnection c, unsigned index) override
    {
        // The positive status line has to come before the message, so it is sent before the file
        // sender starts.
        c.Send_response(true, "", false);
        // A sender is not destroyed inside its own report: finished ones go at the next.
        m_senders.erase(std::remove_if(m_senders.begin(), m_senders.end(), [](auto& s) { return s->done; }),
                        m_senders.end());
        // The vector owns the sender while it works. It holds pointers, so a sender stays at its
        // address when the vector grows or drops others.
        m_senders.push_back(std::make_unique<CSender>(this, CSetup::Instance().Message_path(index)));
        m_senders.back()->Attach(c);
        m_senders.back()->Start();
    }
    void Dele(CPop3ServerConnection c, unsigned) override { c.Send_response(false, ""); }
    void Noop(CPop3ServerConnection c) override { c.Send_response(true, ""); }
    void Rset(CPop3ServerConnection c) override { c.Send_response(true, ""); }
    void Top(CPop3ServerConnection c, unsigned, unsigned) override { c.Send_response(false, ""); }
    void Uidl(CPop3ServerConnection c, unsigned) override { c.Send_response(false, ""); }
    void Receive_timeout(CPop3ServerConnection) override {}
    void Data_sent(CPop3ServerConnection) override {}

    void Connection_result(CFileSender*, int) override {}
    // The cast holds because Retr is the only place that creates senders with this callback, and
    // it creates CSender objects. Setting the callback back to this object lets the next command
    // on the connection arrive here; the sender itself is only marked, for the next Retr to
    // remove.
    void Result(CFileSender* sender, int, unsigned long long) override
    {
        CSender* own = static_cast<CSender*>(sender);
        own->done = true;
        own->Close_file();
        own->Detach().Set_callback(this);
    }

private:
    struct CSender : CPop3ServerFileSender
    {
        CSender(IFileSenderCallback* callback, const std::string& path)
            : CPop3ServerFileSender(callback, path.c_str())
        {
        }
        bool done = false;
    };

    std::vector<CPop3ServerConnection> m_connections;
    std::vector<std::unique_ptr<CSender>> m_senders;
    // The thread listens with the POP3 server's socket events: accepted sockets become its
    // connections there.
    CPop3Server m_server;
    // Last on purpose: it is given m_server and a function that clears the vectors, so it must not
    // outlive them.
    CServerThread m_thread;
};

void BM_ServeFrameworkToPoplib(benchmark::State& state)
{
    // Writes the message files before the server starts. Otherwise the first RETR would build the
    // whole setup on the server's thread, inside the measured time.
    CSetup::Instance();
    CServer server;
    for (auto _ : state)
        state.SetIterationTime(Poplib_seconds(server.Port(), state));
    state.counters["messages_per_s"] =
        benchmark::Counter(static_cast<double>(message_count), benchmark::Counter::kIsIterationInvariantRate);
}
}  // namespace

// Real time, because much of the work is done by dovecot in another process and CPU time of this
// one would miss it.
BENCHMARK(BM_DownloadFramework)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadFrameworkToFiles)->UseRealTime()->Unit(benchmark::kMillisecond);
// Manual time takes the seconds given to SetIterationTime, here the ones measured by the script.
BENCHMARK(BM_PoplibFromDovecot)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeFrameworkToPoplib)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
