/*
 * Serves POP3 messages out of files over loopback and checks the exact bytes that poplib and raw
 * socket clients get back. A RETR or TOP makes the mailbox attach a file sender to the connection;
 * the sender's report later takes the connection off it and gives the connection back to the
 * mailbox for the next command. Each message is kept twice, as a file that supplies the text sent
 * and as an entry in messages from which the tests compute what they expect.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Protocols/Pop3/Pop3ServerFileSender.h"
#include "libzorvel/Utilities/Md5.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/FileTransferTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/Pop3ServerTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// A mailbox whose messages are files: RETR and TOP are answered by a file sender.
class CFileMailbox : public CMailbox, public IFileSenderCallback
{
public:
    explicit CFileMailbox(const std::string& folder) : m_folder(folder)
    {
        // RETR passes 0 lines as a filler: with top false the number is never used.
        on_retr = [this](CPop3ServerConnection c, unsigned index) { send_file(c, index, false, 0); };
        on_top = [this](CPop3ServerConnection c, unsigned index, unsigned lines) { send_file(c, index, true, lines); };
    }

    std::string Path(unsigned index) const { return m_folder + "/" + std::to_string(index) + ".eml"; }
    // Indexes start at 1, as in POP3, so index 0 would reach before the vector. Storing 3 into an
    // empty mailbox leaves default entries for 1 and 2, which have no file; storing an index again
    // replaces both copies.
    void Store(unsigned index, const std::string& text)
    {
        Write_bytes(Path(index), text);
        if (messages.size() < index)
            messages.resize(index);
        messages[index - 1] = {"uid-" + std::to_string(index), text};
    }

    void Connection_result(CFileSender*, int) override {}
    void Result(CFileSender* sender, int error, unsigned long long) override
    {
        results.push_back(error);
        sender->Close_file();
        CPop3ServerConnection connection = static_cast<CPop3ServerFileSender*>(sender)->Detach();
        if (!connection)
            return;
        // The callback must be back in place before the command is re-issued, as the mailbox is
        // what answers it.
        connection.Set_callback(this);
        if (rehandle)
            connection.Rehandle_last_command();
    }

    std::vector<int> results;
    // Re-issue a command that came during the transfer at once (else the connection
    // hands it over at its next cycle).
    bool rehandle = false;

private:
    void send_file(CPop3ServerConnection c, unsigned index, bool top, unsigned lines)
    {
        // The status line goes out before the sender starts, so that "+OK " precedes the message
        // text.
        c.Send_response(true, "", false);
        // Senders stay until the end: one may not be destroyed inside its own report.
        m_senders.push_back(std::make_unique<CPop3ServerFileSender>(this, Path(index).c_str()));
        CPop3ServerFileSender& sender = *m_senders.back();
        EXPECT_EQ(sender.Attach(c), 0);
        // A sender that already holds a connection refuses a second one with 17 and keeps the
        // first, which the transfer below still uses.
        EXPECT_EQ(sender.Attach(c), 17);
        // The flag is needed because 0 is a real limit: TOP 1 0 sends the headers and the blank
        // line only, while RETR must send everything.
        if (top)
            sender.Set_max_sending_lines(lines);
        int started = sender.Start();
        if (started == 132)  // nothing to send
        {
            // The connection is handed back here the way Result does it, and the terminator is
            // written by hand, so an empty file is answered with "+OK " and a lone dot.
            sender.Detach();
            c.Set_callback(this);
            c.Send_mail_body_over();
            return;
        }
        EXPECT_EQ(started, 0);
    }

    std::string m_folder;
    std::vector<std::unique_ptr<CPop3ServerFileSender>> m_senders;
};

// Lines of text, some with a leading dot, about size bytes long.
std::string Big_message(size_t size)
{
    std::string text = "From: big@example.test\r\nSubject: big\r\n\r\n";
    for (size_t line = 0; text.size() < size; ++line)
    {
        if (line % 7 == 0)
            text += '.';
        text.append("line ").append(std::to_string(line)).append(" ").append(line % 90, 'x').append("\r\n");
    }
    return text;
}

class Pop3ServerFileSenderTest : public testing::Test
{
protected:
    void SetUp() override { port = Listen_on_loopback(server); }
    void TearDown() override
    {
        // The mailbox outlives TearDown, so its connections are dropped here, before the
        // dispatcher is released.
        mailbox.connections.clear();
        CSocketThreadDispatcher::Instance().Release();
    }

    // The order matters: the mailbox is built from the folder's path and the server from the
    // mailbox's address, and destruction runs the other way round.
    CTempFolder folder;
    CFileMailbox mailbox{folder.Path()};
    CPop3Server server{&mailbox};
    unsigned short port = 0;
};

TEST_F(Pop3ServerFileSenderTest, PoplibReadsMessagesSentFromFiles)
{
    // The lone dot in the middle would end the answer early if the server did not double it;
    // poplib takes the added dots off again.
    mailbox.Store(1, "Subject: dots\r\n\r\n.one\r\n..two\r\n.\r\nlast\r\n");
    mailbox.Store(2, Big_message(3 << 20));
    Write_file(folder / "client.py",
               "import poplib, sys, hashlib\n"
               "p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=10)\n"
               "p.user('alice'); p.pass_('secret')\n"
               "print(p.retr(1)[1]); print(p.top(1, 0)[1]); print(p.top(1, 1)[1])\n"
               "big = p.retr(2)[1]\n"
               "print(len(big), hashlib.md5(b'\\r\\n'.join(big) + b'\\r\\n').hexdigest())\n"
               "print(p.top(2, 2)[1])\n"
               "print(p.quit())\n");
    std::string output =
        Run_client({"/usr/bin/python3", folder / "client.py", std::to_string(port)}, folder / "client.out");
    const std::string& big = mailbox.messages[1].text;
    // Every line of the big message ends in CR LF, so the count of LF equals the number of lines
    // poplib returns, and joining them with CR LF plus a last one rebuilds the text for the MD5.
    std::string lines_of_big = std::to_string(std::count(big.begin(), big.end(), '\n'));
    EXPECT_EQ(output, "[b'Subject: dots', b'', b'.one', b'..two', b'.', b'last']\n"
                      "[b'Subject: dots', b'']\n"
                      "[b'Subject: dots', b'', b'.one']\n" +
                          lines_of_big + " " + CMD5().String(big.c_str()) +
                          "\n"
                          "[b'From: big@example.test', b'Subject: big', b'', b'.line 0 ', b'line 1 x']\n"
                          "b'+OK bye'\n");
    // Three transfers of message 1 and two of message 2, each reported once without error.
    EXPECT_EQ(mailbox.results, std::vector<int>(5, 0));
}

// The client sends everything at once: commands that come while a message goes out are
// answered after it, in order, whether the application re-issues them or not.
TEST_F(Pop3ServerFileSenderTest, CommandsDuringATransferAreAnsweredAfterIt)
{
    std::string big = Big_message(2 << 20);
    mailbox.Store(1, big);
    std::string stuffed;
    for (size_t start = 0; start < big.size();)
    {
        // Relies on the text ending in LF: a failed find would give npos + 1, which is 0, and the
        // loop would never finish.
        size_t end = big.find('\n', start) + 1;
        if (big[start] == '.')
            stuffed += '.';
        stuffed.append(big, start, end - start);
        start = end;
    }
    for (bool rehandle : {false, true})
    {
        mailbox.rehandle = rehandle;
        mailbox.results.clear();
        // STAT reports the stored size, without the dots added for sending.
        EXPECT_EQ(Exchange(port, "USER alice\r\nPASS secret\r\nRETR 1\r\nNOOP\r\nTOP 1 1\r\nSTAT\r\nQUIT\r\n"),
                  "+OK ready\r\n+OK alice\r\n+OK logged in\r\n+OK \r\n" + stuffed +
                      ".\r\n+OK \r\n+OK \r\nFrom: big@example.test\r\nSubject: big\r\n\r\n..line 0 \r\n.\r\n+OK 1 " +
                      std::to_string(big.size()) + "\r\n+OK bye\r\n")
            << rehandle;
        // Only RETR and TOP use a sender, hence two reports for seven commands.
        EXPECT_EQ(mailbox.results, (std::vector<int>{0, 0})) << rehandle;
    }
}

TEST_F(Pop3ServerFileSenderTest, EmptyAndUnendedFiles)
{
    mailbox.Store(1, "");
    // The unended last line gets a CR LF before the terminator; TOP 2 0 stops ahead of that line.
    mailbox.Store(2, "Subject: x\r\n\r\nno line end");
    EXPECT_EQ(Exchange(port, "USER alice\r\nPASS secret\r\nRETR 1\r\nRETR 2\r\nTOP 2 0\r\nQUIT\r\n"),
              "+OK ready\r\n+OK alice\r\n+OK logged in\r\n+OK \r\n.\r\n"
              "+OK \r\nSubject: x\r\n\r\nno line end\r\n.\r\n"
              "+OK \r\nSubject: x\r\n\r\n.\r\n+OK bye\r\n");
}

TEST_F(Pop3ServerFileSenderTest, AClientThatLeavesDuringTheTransferEndsItWith32)
{
    // Large enough that the transfer is still under way when the client leaves after a single read
    // of at most 4096 bytes.
    mailbox.Store(1, Big_message(32 << 20));
    // The client's blocking calls run in their own thread, leaving this one free for Loop_until.
    std::thread client([&] {
        int fd = Connect_client(port);
        std::string login = "USER alice\r\nPASS secret\r\nRETR 1\r\n";
        send(fd, login.data(), login.size(), MSG_NOSIGNAL);
        char chunk[4096];
        recv(fd, chunk, sizeof chunk, 0);
        close(fd);  // with unread bytes: the server's sends are reset
    });
    EXPECT_TRUE(Loop_until([&] { return !mailbox.results.empty(); }));
    client.join();
    EXPECT_EQ(mailbox.results, std::vector<int>{32});
}
}  // namespace
