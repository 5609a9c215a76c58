/*
 * Checks the receiver that writes retrieved POP3 messages to a file, against Dovecot and against a
 * scripted peer that breaks off or refuses. The downloader is the callback of both the connection
 * and the receiver: a successful login attaches the receiver and sends RETR, and each result
 * detaches it, takes the connection's callback back and starts the next message. The tests then
 * compare result codes and file contents, and check that no ".part" file is left.
 */
#include <gtest/gtest.h>

#include "libzorvel/Protocols/Pop3/Pop3ClientFileReceiver.h"
#include "libzorvel/tests/net/FileTransferTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/Pop3TestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Two lines begin with dots, so an error in removing the stuffed ones would show in the file.
const char* const first_message = "Subject: one\r\n\r\n.leading dot\r\n..two\r\nend\r\n";
const char* const second_message = "Subject: two\r\n\r\nsecond\r\n";

// Logs in with its own callback, then retrieves each number into the receiver's file,
// attaching before and detaching after every message; QUIT at the end.
class CDownloader : public CPop3Login, public IFileReceiverCallback
{
public:
    CDownloader(bool append, const std::string& file, std::vector<unsigned> numbers)
        : receiver(this, append, file.c_str()), connection(this), m_numbers(std::move(numbers))
    {
    }

    // A refused login starts nothing, so the test then fails in its wait.
    void Pass_result(CPop3ClientConnection, bool ok) override
    {
        if (ok)
            next();
    }
    void Connection_result(CFileReceiver*, int) override {}
    void Result(CFileReceiver*, int error, unsigned long long size) override
    {
        results.push_back(error);
        sizes.push_back(size);
        // While attached, the connection reports to the receiver. Detach has to come first and
        // Set_callback after it, or the QUIT result and the close would not reach this object.
        CPop3ClientConnection back = receiver.Detach();
        back.Set_callback(this);
        // After a failure neither the next message nor QUIT is sent, so a test that expects errors
        // has to wait for a result, not for the end of a session.
        if (error == 0)
            next();
    }
    void Data_received(CFileReceiver*, const char*, unsigned int) override {}
    // This overload would hide the one CPop3Login has for the connection; the using line below
    // keeps both visible.
    void Receive_timeout(CFileReceiver*) override { ++timeouts; }
    using CPop3Login::Receive_timeout;

    std::vector<int> results;
    std::vector<unsigned long long> sizes;
    int timeouts = 0;
    CPop3ClientFileReceiver receiver;
    CPop3ClientConnection connection;

private:
    // With {1, 2} the first call takes 1, the call after its result takes 2, and the third finds
    // the list empty and sends QUIT.
    void next()
    {
        if (m_numbers.empty())
        {
            connection.Quit();
            return;
        }
        unsigned number = m_numbers.front();
        m_numbers.erase(m_numbers.begin());
        // Attached before RETR is issued, so that the receiver is in place when the message's
        // lines arrive.
        EXPECT_EQ(receiver.Attach(connection), 0);
        connection.Retr(number);
    }

    std::vector<unsigned> m_numbers;
};

class Pop3ClientFileReceiverTest : public testing::Test
{
protected:
    CTempFolder folder;
    // Initialised from the folder, which therefore has to be declared before it.
    std::string file = folder / "mail.txt";
};

TEST_F(Pop3ClientFileReceiverTest, MessagesFromDovecotAreWrittenAsTheyWereSent)
{
    CDovecot dovecot(folder.Path(), "alice", "secret");
    ASSERT_TRUE(dovecot.Started());
    dovecot.Add_message("1", first_message);
    dovecot.Add_message("2", second_message);

    struct SCase
    {
        bool append;
        std::vector<unsigned> numbers;
        std::string before;
        std::string after;
    };
    std::string appended = "earlier\n";
    appended += first_message;
    appended += second_message;
    // The first case replaces the old content; the second keeps it and adds two messages in turn.
    const SCase cases[] = {
        {false, {1}, "old content", first_message},
        {true, {1, 2}, "earlier\n", appended},
    };
    for (const SCase& c : cases)
    {
        std::remove(file.c_str());
        if (!c.before.empty())
            Write_bytes(file, c.before);
        SCOPED_TRACE(c.after);
        CDownloader downloader(c.append, file, c.numbers);
        ASSERT_EQ(downloader.connection.Connect("127.0.0.1", dovecot.Port()), 0);
        ASSERT_TRUE(Loop_until([&] { return downloader.closed; })) << testing::PrintToString(downloader.results);
        EXPECT_EQ(downloader.results, std::vector<int>(c.numbers.size(), 0));
        // The size reported is that of the whole file, not of the last message: 8 bytes of
        // "earlier\n", 42 and 24 for the messages, 74 in all.
        EXPECT_EQ(downloader.sizes.back(), c.after.size());
        // Closed first, so that the comparison reads the finished file.
        downloader.receiver.Close_file();
        EXPECT_EQ(Read_all(file), c.after);
        EXPECT_FALSE(Exists(file + ".part"));
    }
}

// A peer that answers RETR as it is told and then closes.
class CRetrPeer
{
public:
    explicit CRetrPeer(std::string answer)
        : m_peer([answer](int fd) {
              CScript script(fd);
              script.Send("+OK\r\n");
              // Any command other than RETR, such as USER and PASS, gets a plain "+OK". The loop
              // ends when Line() gives an empty string.
              for (std::string line; !(line = script.Line()).empty();)
              {
                  if (line.rfind("RETR", 0) == 0)
                  {
                      script.Send(answer);
                      // Ends the connection directly behind the answer, which turns an answer
                      // without its closing "." into a message cut off midway.
                      shutdown(fd, SHUT_RDWR);
                      return;
                  }
                  script.Send("+OK\r\n");
              }
          })
    {
    }
    unsigned short Port() const { return m_peer.Port(); }

private:
    CPeer m_peer;
};

TEST_F(Pop3ClientFileReceiverTest, AFailedRetrievalLeavesTheFileAsItWas)
{
    struct SCase
    {
        const char* answer;
        bool append;
        const char* before;
        int result;
        const char* after;  // null: no file
    };
    // Stops inside a line and without the closing ".", so the receiver has already been given data
    // when the connection ends.
    const char* const cut = "+OK\r\nSubject: cut\r\n\r\nhalf a mess";
    const SCase cases[] = {
        // cut off in the middle: nothing of it stays, with or without append
        {cut, true, "earlier\n", 108, "earlier\n"},
        {cut, false, nullptr, 108, nullptr},
        {cut, false, "older\n", 108, "older\n"},
        {cut, true, nullptr, 108, nullptr},
        // refused, or a status line nobody asked for
        {"-ERR no such message\r\n", true, "earlier\n", 1, "earlier\n"},
        {"+OK\r\n.\r\n+OK unasked\r\n", false, "older\n", 0, ""},
        // a message of no lines gives an empty file
        {"+OK\r\n.\r\n", true, nullptr, 0, ""},
    };
    for (const SCase& c : cases)
    {
        std::remove(file.c_str());
        if (c.before)
            Write_bytes(file, c.before);
        CRetrPeer peer(c.answer);
        CDownloader downloader(c.append, file, {1});
        // The peer would answer CAPA with a bare "+OK" and no list behind it; with TLS off the
        // client does not ask.
        downloader.connection.Set_tls(EPT_Never);
        ASSERT_EQ(downloader.connection.Connect("127.0.0.1", peer.Port()), 0);
        ASSERT_TRUE(Loop_until([&] { return !downloader.results.empty(); })) << c.answer;
        EXPECT_EQ(downloader.results[0], c.result) << c.answer;
        downloader.receiver.Close_file();
        // A null "after" demands that the file is absent, so even an empty file left behind by a
        // failed retrieval fails the case.
        EXPECT_EQ(Exists(file), c.after != nullptr) << c.answer;
        if (c.after)
        {
            EXPECT_EQ(Read_all(file), c.after) << c.answer;
        }
        EXPECT_FALSE(Exists(file + ".part")) << c.answer;
    }
}
}  // namespace
