#include <gtest/gtest.h>

#include <memory>

#include "libzorvel/Integration/FileTransfer/TcpFileTransfer.h"
#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/FileTransferTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// A server whose accepted connections go to the transfer the test set up for them.
class CHandOver : public INetSocketCallback
{
public:
    void NewConnection(CNetSocket socket) override
    {
        kept.push_back(socket);  // an accepted connection lives as long as a handle does
        if (on_new)
            on_new(socket);
    }
    void DataReceived(CNetSocket, const char*, unsigned int) override {}
    void ConnectionClosed(CNetSocket) override {}
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

    std::function<void(CNetSocket)> on_new;
    std::vector<CNetSocket> kept;
};

class TcpFileTransferTest : public testing::Test
{
protected:
    void SetUp() override { port = Listen_on_loopback(server); }
    void TearDown() override { CSocketThreadDispatcher::Instance().Release(); }

    CNetSocket Connected(unsigned short to = 0)
    {
        CNetSocket socket(static_cast<INetSocketCallback*>(nullptr));
        EXPECT_EQ(socket.Connect("127.0.0.1", to ? to : port, true), 0);
        EXPECT_TRUE(Loop_until([&] { return socket.Is_connected(); }));
        return socket;
    }

    // Sends path (from offset) to a receiver in append or write mode with total; the
    // receiver sits on the accepted side or connects to a sender that does. The sender's
    // user closes the connection after the sender's result.
    void Transfer(const std::string& path, unsigned long long offset, bool append, unsigned long long total,
                  bool receiver_connects, const std::string& target)
    {
        CTcpFileSender sender(&sent, path.c_str());
        sender.Set_offset(offset);
        sent.on_result = [&](CFileSender*) { sender.Stop(); };
        CTcpFileReceiver receiver(&received, append, target.c_str());
        receiver.Set_total(total);
        if (receiver_connects)
        {
            handover.on_new = [&](CNetSocket socket) {
                sender.Attach(socket);
                EXPECT_EQ(sender.Start(), 0);
            };
            ASSERT_EQ(receiver.Connect("127.0.0.1", port, true), 0);
        }
        else
        {
            handover.on_new = [&](CNetSocket socket) { EXPECT_EQ(receiver.Attach(socket), 0); };
            sender.Attach(Connected());
            ASSERT_EQ(sender.Start(), 0);
        }
        ASSERT_TRUE(Loop_until([&] { return !sent.results.empty() && !received.results.empty(); }));
        receiver.Close_file();
        sent.on_result = nullptr;
    }

    CHandOver handover;
    CTcpServer server{&handover};
    unsigned short port = 0;
    CTempFolder folder;
    CSenderRecorder sent;
    CReceiverRecorder received;
};

TEST_F(TcpFileTransferTest, TheFileArrivesWholeWhicheverSideConnects)
{
    std::string data = Pattern(3 * CFileTransferer::read_block + 4321, 9);
    Write_bytes(folder / "data", data);
    Write_bytes(folder / "one", "1");
    struct SCase
    {
        const char* file;
        bool receiver_connects;
        unsigned long long total;
    } cases[] = {{"one", false, 1}, {"data", false, data.size()}, {"data", true, 0}};
    for (const SCase& c : cases)
    {
        sent.results.clear(), sent.sizes.clear(), received.results.clear(), received.sizes.clear();
        std::string target = folder / (std::string("got/") + c.file + (c.receiver_connects ? "-2" : ""));
        std::string content = Read_all(folder / c.file);
        Transfer(folder / c.file, 0, false, c.total, c.receiver_connects, target);
        EXPECT_EQ(sent.results, std::vector<int>{0}) << c.file;
        EXPECT_EQ(sent.Size(), content.size()) << c.file;
        EXPECT_EQ(received.results, std::vector<int>{0}) << c.file;
        EXPECT_EQ(received.Size(), content.size()) << c.file;
        EXPECT_TRUE(Read_all(target) == content) << c.file;
    }
}

TEST_F(TcpFileTransferTest, ABrokenTransferIsCompletedByAppending)
{
    std::string data = Pattern(2 * CFileTransferer::read_block, 4);
    Write_bytes(folder / "data", data);
    Write_bytes(folder / "first-half", data.substr(0, data.size() / 2));
    std::string target = folder / "resumed";

    // The first connection ends after half of the file: short of the total.
    Transfer(folder / "first-half", 0, true, data.size(), false, target);
    EXPECT_EQ(received.results, std::vector<int>{115});
    EXPECT_FALSE(Exists(target));

    // Again from where the receiver stands; the size check covers the whole file.
    received.results.clear(), received.sizes.clear(), sent.results.clear();
    Transfer(folder / "data", data.size() / 2, true, data.size(), false, target);
    EXPECT_EQ(sent.results, std::vector<int>{0});
    EXPECT_EQ(received.results, std::vector<int>{0});
    EXPECT_EQ(received.Size(), data.size());
    EXPECT_TRUE(Read_all(target) == data);
}

TEST_F(TcpFileTransferTest, ASuspendedSenderStopsUntilResumed)
{
    std::string data = Pattern(4 * CFileTransferer::read_block, 2);
    Write_bytes(folder / "data", data);
    CTcpFileReceiver receiver(&received, false, (folder / "got").c_str());
    handover.on_new = [&](CNetSocket socket) { receiver.Attach(socket); };
    CTcpFileSender sender(&sent, (folder / "data").c_str());
    sender.Attach(Connected());
    // A slow start so that most of the file is still to come when the sender stops.
    sender.Set_max_speed(64 << 10);
    ASSERT_EQ(sender.Start(), 0);
    ASSERT_TRUE(Loop_until([&] { return received.received != 0; }));
    sender.Suspend();
    // What had left the sender before it stopped arrives; then nothing more comes.
    ASSERT_TRUE(Loop_until([&] { return received.received == sender.Get_bytes_transfered(); }));
    unsigned long long stopped_at = received.received;
    Loop_for(300);
    EXPECT_EQ(received.received, stopped_at);
    EXPECT_EQ(sender.Get_bytes_transfered(), stopped_at);
    EXPECT_LT(stopped_at, data.size());
    sender.Set_max_speed(0);
    sender.Resume();
    ASSERT_TRUE(Loop_until([&] { return !sent.results.empty(); }));
    EXPECT_EQ(sent.results, std::vector<int>{0});
    sender.Stop();
    ASSERT_TRUE(Loop_until([&] { return !received.results.empty(); }));
    receiver.Close_file();
    EXPECT_TRUE(Read_all(folder / "got") == data);
}

TEST_F(TcpFileTransferTest, FailuresOnEitherSide)
{
    // Nothing to send: no byte goes out.
    Write_bytes(folder / "empty", "");
    CTcpFileSender empty(&sent, (folder / "empty").c_str());
    empty.Attach(Connected());
    EXPECT_EQ(empty.Start(), 132);

    // The receiving side goes away before the end: the sender reports 32.
    Write_big_file(folder / "big", 32);
    CPeer reader([](int fd) {
        char buffer[65536];
        recv(fd, buffer, sizeof buffer, 0);
        shutdown(fd, SHUT_RDWR);
    });
    CTcpFileSender sender(&sent, (folder / "big").c_str());
    sender.Attach(Connected(reader.Port()));
    ASSERT_EQ(sender.Start(), 0);
    ASSERT_TRUE(Loop_until([&] { return !sent.results.empty(); }));
    EXPECT_EQ(sent.results, std::vector<int>{32});

    // A refused connect is told by Connection_result alone, and makes no file.
    CTcpFileReceiver receiver(&received, false, (folder / "never").c_str());
    unsigned short unused = 0;
    {
        CPeer gone([](int) {});
        unused = gone.Port();
    }
    ASSERT_EQ(receiver.Connect("127.0.0.1", unused, true), 0);
    ASSERT_TRUE(Loop_until([&] { return !received.connections.empty(); }));
    Loop_for(50);
    EXPECT_EQ(received.connections, std::vector<int>{107});
    EXPECT_TRUE(received.results.empty());
    EXPECT_FALSE(Exists(folder / "never.part"));
}
}  // namespace
