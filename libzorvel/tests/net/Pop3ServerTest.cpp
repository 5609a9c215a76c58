#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Protocols/Pop3/Pop3Server.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/Pop3ServerTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

using namespace std::string_literals;

namespace
{
const char* const dotted = "From: a@example.test\r\nSubject: dots\r\n\r\nfirst\r\n.dot\r\n..two\r\n.\r\nlast\r\n";
const char* const plain = "Subject: plain\r\n\r\nbody line\r\n";

// What a connection may hold of a message given in pieces: the high-water mark and one
// piece of the writer's.
constexpr unsigned held_bound = CPop3ServerConnectionCore::send_high_water + (128u << 10);

// FNV-1a over a byte stream, to compare long streams without keeping them.
class CStreamHash
{
public:
    unsigned long long value = 14695981039346656037ull;
    size_t length = 0;

    void Add(const char* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            value = (value ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
        length += size;
    }
    void Add(const std::string& text) { Add(text.data(), text.size()); }
};

// The text as the server sends it: a dot that starts a line is doubled.
void Add_stuffed(CStreamHash& hash, const std::string& text)
{
    for (size_t start = 0; start < text.size();)
    {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text[start] == '.')
            hash.Add(".", 1);
        hash.Add(text.data() + start, end - start);
        start = end;
    }
}

// A message of about size bytes whose lines now and then begin with a dot.
std::string Big_text(size_t size)
{
    std::string text = "Subject: big\r\n\r\n";
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i)
    {
        if (i % 5 == 0)
            text += '.';
        text.append(std::to_string(i)).append(" a line of a big message\r\n");
    }
    return text;
}

class Pop3ServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mailbox.messages = {{"uid-one", dotted}, {"uid-two", plain}};
        port = Listen_on_loopback(server);
    }
    void TearDown() override
    {
        mailbox.connections.clear();
        CSocketThreadDispatcher::Instance().Release();
    }

    std::string Run(std::vector<std::string> arguments)
    {
        return Run_client(std::move(arguments), folder / "client.out");
    }

    CTempFolder folder;
    CMailbox mailbox;
    CPop3Server server{&mailbox};
    unsigned short port = 0;
};

TEST_F(Pop3ServerTest, PythonPoplibReadsListsAndDeletes)
{
    Write_file(folder / "client.py",
               "import poplib, sys\n"
               "p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=10)\n"
               "print(p.getwelcome())\n"
               "p.user('alice'); print(p.pass_('secret'))\n"
               "print(p.stat()); print(p.list()); print(p.uidl()); print(p.uidl(2))\n"
               "print(p.retr(1)[1]); print(p.top(1, 0)[1]); print(p.top(1, 2)[1])\n"
               "print(p.dele(1)); print(p.noop()); print(p.rset()); print(p.dele(2))\n"
               "print(p.quit())\n");
    std::string output = Run({"/usr/bin/python3", folder / "client.py", std::to_string(port)});
    EXPECT_EQ(output,
              "b'+OK ready'\n"
              "b'+OK logged in'\n"
              "(2, 97)\n"
              "(b'+OK 2 messages', [b'1 68', b'2 29'], 12)\n"
              "(b'+OK ', [b'1 uid-one', b'2 uid-two'], 22)\n"
              "b'+OK 2 uid-two'\n"
              "[b'From: a@example.test', b'Subject: dots', b'', b'first', b'.dot', b'..two', b'.', b'last']\n"
              "[b'From: a@example.test', b'Subject: dots', b'']\n"
              "[b'From: a@example.test', b'Subject: dots', b'', b'first', b'.dot']\n"
              "b'+OK deleted'\n"
              "b'+OK '\n"
              "b'+OK '\n"
              "b'+OK deleted'\n"
              "b'+OK bye'\n");
    // Only the second deletion stood at QUIT: RSET took the first back.
    ASSERT_EQ(mailbox.messages.size(), 1u);
    EXPECT_EQ(mailbox.messages[0].uid, "uid-one");
}

TEST_F(Pop3ServerTest, CurlRetrievesAndListsMessages)
{
    // curl asks for CAPA first and logs in with USER and PASS once it is refused.
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-u", "alice:secret", "pop3://127.0.0.1:" + std::to_string(port) + "/1"}),
              dotted);
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-u", "alice:secret", "pop3://127.0.0.1:" + std::to_string(port) + "/"}),
              "1 68\r\n2 29\r\n");
    EXPECT_EQ(Run({"/usr/bin/curl", "-s", "-u", "alice:wrong", "pop3://127.0.0.1:" + std::to_string(port) + "/1"}),
              "");
}

TEST_F(Pop3ServerTest, MpopDeliversEveryMessageIntoAMaildir)
{
    std::string maildir = folder / "Maildir";
    for (const char* sub : {"", "/new", "/cur", "/tmp"})
        std::filesystem::create_directories(maildir + sub);
    Write_file(folder / "mpoprc",
               "account default\nhost 127.0.0.1\nport " + std::to_string(port) +
                   "\nuser alice\npassword secret\nauth user\ntls off\ndelivery maildir " + maildir +
                   "\nuidls_file " + (folder / "uidls") + "\nkeep on\n");
    chmod((folder / "mpoprc").c_str(), 0600);
    Run({"/usr/bin/mpop", "-q", "-C", folder / "mpoprc"});
    std::vector<std::string> delivered;
    for (auto& entry : std::filesystem::directory_iterator(maildir + "/new"))
    {
        std::stringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        delivered.push_back(text.str());
    }
    std::sort(delivered.begin(), delivered.end());
    ASSERT_EQ(delivered.size(), 2u);
    // mpop stores lines with LF ends and adds a header of its own in front.
    auto body_of = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text.substr(text.find("\n\n"));
    };
    EXPECT_EQ(body_of(delivered[0]), "\n\nfirst\n.dot\n..two\n.\nlast\n");
    EXPECT_EQ(body_of(delivered[1]), "\n\nbody line\n");
}

// Raw exchanges: the client sends everything at once (pipelined) and reads until the
// server closes.
TEST_F(Pop3ServerTest, PipelinedCommandsAreAnsweredInOrder)
{
    struct SCase
    {
        std::string sent;
        const char* answered;
    };
    const SCase cases[] = {
        // lower-case words, arguments keep their case; QUIT before login updates nothing
        {"user Alice\r\npass secret\r\nquit\r\n", "+OK ready\r\n-ERR no such user\r\n-ERR login failed\r\n+OK bye\r\n"},
        // commands of the transaction state before the login
        {"STAT\r\nLIST\r\nQUIT\r\n", "+OK ready\r\n-ERR unknown command\r\n-ERR unknown command\r\n+OK bye\r\n"},
        // an empty line, a bare LF, tabs between words
        {"\r\n\nUSER\talice\r\nPASS secret\nNOOP\r\nQUIT\r\n",
         "+OK ready\r\n-ERR unknown command\r\n-ERR unknown command\r\n+OK alice\r\n+OK logged in\r\n+OK \r\n"
         "+OK bye\r\n"},
        // missing and invalid arguments
        {"USER alice\r\nPASS secret\r\nRETR\r\nRETR 0\r\nRETR x\r\nDELE\r\nTOP 1\r\nTOP 0 1\r\nUSER bob\r\nQUIT\r\n",
         "+OK ready\r\n+OK alice\r\n+OK logged in\r\n-ERR missing argument\r\n-ERR invalid index\r\n"
         "-ERR invalid index\r\n-ERR missing argument\r\n-ERR missing argument\r\n-ERR invalid index\r\n"
         "-ERR unknown command\r\n+OK bye\r\n"},
        // a word of exactly 40 bytes is read
        {"USER aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\nQUIT\r\n", "+OK ready\r\n-ERR no such user\r\n+OK bye\r\n"},
        // 41 bytes, or a fourth word, end the connection; nothing after them is read
        {"USER aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\nQUIT\r\n",
         "+OK ready\r\n-ERR command or arguments too long\r\n"},
        {"TOP 1 2 3\r\nQUIT\r\n", "+OK ready\r\n-ERR too many arguments\r\n"},
        // LIST and UIDL, whole and by number
        {"USER alice\r\nPASS secret\r\nLIST 2\r\nUIDL\r\nUIDL 1\r\nQUIT\r\n",
         "+OK ready\r\n+OK alice\r\n+OK logged in\r\n+OK 2 29\r\n+OK \r\n1 uid-one\r\n2 uid-two\r\n.\r\n"
         "+OK 1 uid-one\r\n+OK bye\r\n"},
        // numbers past 32 bits, or negative, are refused rather than wrapped onto message 1
        {"USER alice\r\nPASS secret\r\nRETR 4294967297\r\nDELE 4294967297\r\nLIST 4294967297\r\n"
         "UIDL 99999999999999999999\r\nTOP 4294967297 1\r\nTOP 1 4294967297\r\nDELE -4294967295\r\nQUIT\r\n",
         "+OK ready\r\n+OK alice\r\n+OK logged in\r\n-ERR invalid index\r\n-ERR invalid index\r\n"
         "-ERR invalid index\r\n-ERR invalid index\r\n-ERR invalid index\r\n-ERR invalid number of lines\r\n"
         "-ERR invalid index\r\n+OK bye\r\n"},
        // a NUL byte spoils its own line only; the pipelined lines behind it are answered
        {"USER al\0ice\r\nUSER alice\r\nPASS sec\0ret\r\nPASS secret\r\nQUIT\r\n"s,
         "+OK ready\r\n-ERR invalid character\r\n+OK alice\r\n-ERR invalid character\r\n+OK logged in\r\n"
         "+OK bye\r\n"},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(Exchange(port, c.sent), c.answered) << c.sent;
    }
    // DELE 4294967297 marked nothing.
    EXPECT_EQ(mailbox.messages.size(), 2u);
}

// A client that asks for a message again and again and never reads gets one piece of an
// answer held at a time; once it reads, every answer comes whole and in order.
TEST_F(Pop3ServerTest, AnswersWaitForAClientThatDoesNotRead)
{
    std::string text = Big_text(4u << 20);
    mailbox.messages = {{"uid", text}};
    std::string stuffed;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    {
        if (text[start] == '.')
            stuffed += '.';
        stuffed.append(text, start, end + 2 - start);
    }
    const int asked = 6;  // far more than the kernel's buffers take
    std::string commands = "USER alice\r\nPASS secret\r\n";
    for (int i = 0; i < asked; ++i)
        commands += "RETR 1\r\n";
    CRawClient client(port);
    client.Send(commands + "QUIT\r\n");
    ASSERT_TRUE(client.Wait_for("+OK logged in\r\n+OK \r\n"));
    Loop_for(200);  // the client reads nothing meanwhile
    EXPECT_LE(mailbox.held_most, held_bound);
    // 24 MiB, stuffed line by line: seconds under a sanitizer, many more on a loaded machine.
    ASSERT_TRUE(client.Wait_closed(6 * test_deadline_ms));
    std::string answer = "+OK \r\n" + stuffed + ".\r\n";
    std::string expected = "+OK ready\r\n+OK alice\r\n+OK logged in\r\n";
    for (int i = 0; i < asked; ++i)
        expected += answer;
    expected += "+OK bye\r\n";
    EXPECT_EQ(client.received.size(), expected.size());
    EXPECT_TRUE(client.received == expected);
    EXPECT_LE(mailbox.held_most, held_bound);
}

// A reader that asks for a large message and never reads is closed once the server's
// sends make no progress for the send time-out, the message given in pieces (of which the
// server holds one) or whole.
TEST_F(Pop3ServerTest, AReaderThatNeverReadsIsClosedAfterTheSendTimeOut)
{
    const long long timeout_ms = 300;
    CPop3Server timed(&mailbox);
    timed.Set_send_timeout(timeout_ms);
    unsigned short timed_port = Listen_on_loopback(timed);
    mailbox.messages = {{"uid", Big_text(64u << 20)}};
    for (bool whole : {false, true})
    {
        mailbox.give_whole = whole;
        mailbox.closed = 0;
        int fd = Connect_small_reader(timed_port);
        ASSERT_GE(fd, 0);
        std::string commands = "USER alice\r\nPASS secret\r\nRETR 1\r\n";
        unsigned long long asked = GetTickCount64();
        send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(Loop_until([&] { return mailbox.closed == 1; }, 30000)) << "whole " << whole;
        EXPECT_GE(GetTickCount64() - asked, static_cast<unsigned long long>(timeout_ms)) << "whole " << whole;
        if (whole)
            EXPECT_EQ(mailbox.given, 0);
        else
            EXPECT_LE(mailbox.held_most, held_bound);
        close(fd);
    }
}

// A message given whole, however large, reaches a reader that drains it at full speed
// exact: the server keeps it and sends it as the reader takes it.
TEST_F(Pop3ServerTest, AMessageGivenWholeReachesAReaderThatDrainsIt)
{
    mailbox.give_whole = true;
    for (size_t size : {size_t{4} << 20, size_t{200} << 20})
    {
        mailbox.messages = {{"uid", Big_text(size)}};
        mailbox.given = -1;
        CStreamHash expected;
        expected.Add("+OK ready\r\n+OK alice\r\n+OK logged in\r\n+OK \r\n");
        Add_stuffed(expected, mailbox.messages[0].text);
        expected.Add(".\r\n+OK bye\r\n");

        int fd = Connect_client(port);
        ASSERT_GE(fd, 0);
        std::string commands = "USER alice\r\nPASS secret\r\nRETR 1\r\nQUIT\r\n";
        send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
        CStreamHash received;
        std::atomic<size_t> read_bytes{0};
        std::atomic<bool> ended{false};
        std::thread reader([&] {
            std::vector<char> buffer(1u << 20);
            ssize_t n;
            while ((n = recv(fd, buffer.data(), buffer.size(), 0)) > 0)
            {
                received.Add(buffer.data(), static_cast<size_t>(n));
                read_bytes += static_cast<size_t>(n);
            }
            ended = true;
        });
        bool read_whole = Loop_until_stalled([&] { return ended.load(); }, [&] { return read_bytes.load(); });
        shutdown(fd, SHUT_RDWR);
        reader.join();
        close(fd);
        EXPECT_TRUE(read_whole) << size;
        EXPECT_EQ(mailbox.given, 0) << size;
        EXPECT_EQ(received.length, expected.length) << size;
        EXPECT_EQ(received.value, expected.value) << size;
    }
}

// Message text: stuffed dots, the TOP limit, line ends as stored.
TEST_F(Pop3ServerTest, MessageTextIsStuffedAndCutAtTheTopLimit)
{
    struct SCase
    {
        const char* message;
        const char* command;
        const char* text;
    };
    const SCase cases[] = {
        {dotted, "RETR 1",
         "From: a@example.test\r\nSubject: dots\r\n\r\nfirst\r\n..dot\r\n...two\r\n..\r\nlast\r\n.\r\n"},
        {dotted, "TOP 1 0", "From: a@example.test\r\nSubject: dots\r\n\r\n.\r\n"},
        {dotted, "TOP 1 1", "From: a@example.test\r\nSubject: dots\r\n\r\nfirst\r\n.\r\n"},
        {dotted, "TOP 1 3", "From: a@example.test\r\nSubject: dots\r\n\r\nfirst\r\n..dot\r\n...two\r\n.\r\n"},
        {dotted, "TOP 1 99",
         "From: a@example.test\r\nSubject: dots\r\n\r\nfirst\r\n..dot\r\n...two\r\n..\r\nlast\r\n.\r\n"},
        // bare LF line ends go out as they are; the terminator is always CR LF
        {"A: b\n\nx\n.y\n", "RETR 1", "A: b\n\nx\n..y\n.\r\n"},
        {"A: b\n\nx\n.y\n", "TOP 1 1", "A: b\n\nx\r\n.\r\n"},
        // a last line without its end gets one before the terminator
        {"A: b\r\n\r\nend", "RETR 1", "A: b\r\n\r\nend\r\n.\r\n"},
        // a lone CR inside a body line is text
        {"A: b\r\n\r\na\rb\r\n", "RETR 1", "A: b\r\n\r\na\rb\r\n.\r\n"},
        // an empty message
        {"", "RETR 1", ".\r\n"},
    };
    for (const SCase& c : cases)
    {
        mailbox.messages = {{"uid", c.message}};
        EXPECT_EQ(Exchange(port, std::string("USER alice\r\nPASS secret\r\n") + c.command + "\r\nQUIT\r\n"),
                  std::string("+OK ready\r\n+OK alice\r\n+OK logged in\r\n+OK \r\n") + c.text + "+OK bye\r\n")
            << c.message << " " << c.command;
    }
}

TEST_F(Pop3ServerTest, CommandsWaitingBeyondTheBoundEndTheConnection)
{
    mailbox.hold_noop = true;
    std::string burst = "USER alice\r\nPASS secret\r\n";
    for (size_t i = 0; i <= CPop3ServerConnectionCore::max_queued_commands + 1; ++i)
        burst += "NOOP\r\n";
    EXPECT_EQ(Exchange(port, burst), "+OK ready\r\n+OK alice\r\n+OK logged in\r\n-ERR too many commands\r\n");
    EXPECT_EQ(mailbox.closed, 1);
}

TEST_F(Pop3ServerTest, AnIdleConnectionTimesOutAndCloses)
{
    mailbox.idle_timeout_ms = 200;
    EXPECT_EQ(Exchange(port, "USER alice\r\n"), "+OK ready\r\n+OK alice\r\n");
    EXPECT_EQ(mailbox.timeouts, 1);
    EXPECT_TRUE(Loop_until([&] { return mailbox.closed == 1; }));
}

TEST_F(Pop3ServerTest, AnswersWithLineBreaksAreRefused)
{
    mailbox.on_user = [](CPop3ServerConnection c) {
        EXPECT_EQ(c.Send_response(true, "a\r\n+OK forged", false), 22);
        EXPECT_EQ(c.Send_index_uidl_response(1, "id\r\n"), 22);
        EXPECT_EQ(c.Send_uidl_response_body(1, "id\n"), 22);
        c.Send_response(false, "refused");
    };
    EXPECT_EQ(Exchange(port, "USER alice\r\nQUIT\r\n"), "+OK ready\r\n-ERR refused\r\n+OK bye\r\n");
}

TEST_F(Pop3ServerTest, ACommandHandedOverWithoutCallbackWaitsForRehandling)
{
    // The second command is handed over at a later looper cycle; no callback is set then.
    mailbox.on_user = [](CPop3ServerConnection c) {
        c.Send_response(true, "later");
        c.Set_callback(nullptr);
    };
    CRawClient client(port);
    client.Send("USER alice\r\nQUIT\r\n");
    ASSERT_TRUE(client.Wait_for("+OK later\r\n"));
    Loop_for(50);
    client.Poll();
    EXPECT_EQ(client.received, "+OK ready\r\n+OK later\r\n");
    ASSERT_EQ(mailbox.connections.size(), 1u);
    mailbox.connections[0].Set_callback(&mailbox);
    mailbox.connections[0].Rehandle_last_command();
    ASSERT_TRUE(client.Wait_closed());
    EXPECT_EQ(client.received, "+OK ready\r\n+OK later\r\n+OK bye\r\n");
}

TEST_F(Pop3ServerTest, ListeningTwiceIsRefused)
{
    EXPECT_EQ(server.Listen(0, "127.0.0.1"), 100);
}

// What the server holds of a message given whole goes back to the system as the reader
// drains it, and all of it once the connection ends. Sizes are a quarter of what first
// showed it (20 readers of 50 MB, a full reader of 200 MB), enough that a message kept
// after its reader has gone passes the bound several times over.
constexpr size_t whole_size = 64u << 20;
constexpr long resident_slack_kib = 32 * 1024;

// Readers that never read: each is closed at the send time-out, and then the server holds
// none of their copies.
TEST_F(Pop3ServerTest, AWholeMessageCostsNothingOnceItsStalledReadersAreClosed)
{
    const long long timeout_ms = 1000;
    const int readers = 4;
    CPop3Server timed(&mailbox);
    timed.Set_send_timeout(timeout_ms);
    unsigned short timed_port = Listen_on_loopback(timed);
    mailbox.give_whole = true;
    mailbox.messages = {{"uid", Big_text(whole_size)}};

    // From a heap that holds nothing free: what earlier tests freed would take the copies.
    malloc_trim(0);
    const long start = Resident_kib();
    long peak = start;
    std::vector<int> fds;
    std::vector<unsigned long long> closed_after;
    unsigned long long asked = GetTickCount64();
    for (int i = 0; i < readers; ++i)
    {
        int fd = Connect_small_reader(timed_port);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        std::string commands = "USER alice\r\nPASS secret\r\nRETR 1\r\n";
        send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
    }
    // The clock of each close starts when the last reader has asked: no send time-out can
    // have begun before.
    bool all_closed = Loop_until(
        [&] {
            peak = std::max(peak, Resident_kib());
            while (closed_after.size() < static_cast<size_t>(mailbox.closed))
                closed_after.push_back(GetTickCount64() - asked);
            return mailbox.closed == readers;
        },
        timeout_ms + 60000);
    EXPECT_TRUE(all_closed) << mailbox.closed << " of " << readers << " closed";
    EXPECT_EQ(mailbox.given, 0);
    unsigned long long last_close = GetTickCount64();
    long after = start;
    bool returned = Loop_until([&] { return (after = Resident_kib()) < start + resident_slack_kib; }, 30000);
    unsigned long long back_ms = GetTickCount64() - last_close;
    for (int fd : fds)
        close(fd);
    printf("resident memory: %ld KiB at the start, %ld KiB at the peak, %ld KiB %llu ms after the last close; "
           "closed",
           start, peak, after, back_ms);
    for (unsigned long long ms : closed_after)
        printf(" %llu", ms);
    printf(" ms after asking\n");
    for (unsigned long long ms : closed_after)
        EXPECT_GE(ms, static_cast<unsigned long long>(timeout_ms));
    if (!resident_memory_tells)
        return;
    // A reader held a stuffed copy while it was open, less what the kernel took. On a busy
    // machine the first reader may be closed at its time-out before the last copy is made,
    // so only one copy is sure to have been held at once.
    EXPECT_GE(peak - start, static_cast<long>((whole_size >> 10) / 2));
    EXPECT_TRUE(returned) << after - start << " KiB more than at the start";
}

// A reader that drained half of the message holds the other half; one that read all of it
// and left holds nothing.
TEST_F(Pop3ServerTest, AWholeMessageCostsOnlyWhatItsReaderHasNotReadYet)
{
    // What the server holds beside the unread text: the socket's caches, the writer's piece.
    constexpr long beside_kib = 12 * 1024;
    mailbox.give_whole = true;
    mailbox.messages = {{"uid", Big_text(whole_size)}};
    const size_t answer_size = mailbox.messages[0].text.size();
    std::vector<char> buffer(1u << 20);
    for (bool all : {true, false})
    {
        // From a heap that holds nothing free: what earlier tests freed would take the copy.
        malloc_trim(0);
        const long start = Resident_kib();
        mailbox.closed = 0;
        int fd = Connect_client(port);
        ASSERT_GE(fd, 0);
        std::string commands = all ? "USER alice\r\nPASS secret\r\nRETR 1\r\nQUIT\r\n"
                                   : "USER alice\r\nPASS secret\r\nRETR 1\r\n";
        send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
        // Half is read, then the reader stops; or all of it, to the server's close.
        const size_t wanted = all ? SIZE_MAX : answer_size / 2;
        std::atomic<size_t> received{0};
        std::atomic<bool> stopped{false};
        std::thread reader([&] {
            ssize_t n;
            while (received < wanted && (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0)
                received += static_cast<size_t>(n);
            stopped = true;
        });
        bool read = Loop_until_stalled([&] { return stopped.load(); }, [&] { return received.load(); });
        long held = Resident_kib() - start;
        long bound = static_cast<long>((answer_size - std::min(answer_size, received.load())) >> 10) + beside_kib;
        if (all)
        {
            bound = resident_slack_kib;
            EXPECT_TRUE(Loop_until([&] { return mailbox.closed == 1; }));
            Loop_until([&] { return (held = Resident_kib() - start) < bound; });
        }
        shutdown(fd, SHUT_RDWR);
        reader.join();
        close(fd);
        EXPECT_TRUE(read) << "all " << all;
        EXPECT_TRUE(Loop_until([&] { return mailbox.closed == 1; })) << "all " << all;
        printf("%s: %zu bytes read, %ld KiB held\n", all ? "all read" : "half read", received.load(), held);
        if (resident_memory_tells)
        {
            EXPECT_LT(held, bound) << "all " << all;
        }
    }
}
}  // namespace
