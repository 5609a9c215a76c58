#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <thread>

#include "libzorvel/Net/NetUtil.h"
#include "libzorvel/Net/SocketAddress.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "platform/base/WinSock.h"

// Every test here runs on both completion-port backends: ctest runs it again, prefixed
// "epoll.", with ZORVEL_IO_BACKEND=epoll.

namespace
{
bool Peer_sees_end(int fd)
{
    pollfd wait_for{fd, POLLIN, 0};
    char byte;
    return poll(&wait_for, 1, static_cast<int>(test_deadline_ms)) == 1 && recv(fd, &byte, 1, 0) <= 0;
}

// A peer whose connections the test drives itself.
class CManualPeer
{
public:
    CManualPeer()
        : m_peer([this](int fd) {
              m_fd = fd;
              m_connected.Set();
              m_done.Wait_plain(test_deadline_ms * 3);
          })
    {
    }
    ~CManualPeer() { m_done.Set(); }
    unsigned short Port() const { return m_peer.Port(); }
    int Fd()
    {
        EXPECT_TRUE(m_connected.Wait_plain(test_deadline_ms));
        return m_fd;
    }

private:
    std::atomic<int> m_fd{-1};
    libzorvel::CEvent m_connected{false};
    libzorvel::CEvent m_done{false};
    CPeer m_peer;
};

// A peer that reads nothing until told to, then everything until the connection ends.
class CLateReader
{
public:
    CLateReader()
        : m_peer([this](int fd) {
              m_start.Wait_plain(test_deadline_ms);
              CPeer::Sink(&received, &ended)(fd);
          })
    {
    }
    unsigned short Port() const { return m_peer.Port(); }
    void Start_reading() { m_start.Set(); }

    std::string received;
    std::atomic<bool> ended{false};

private:
    libzorvel::CEvent m_start{false};
    CPeer m_peer;  // last: its threads stop before the members they use go
};
}

TEST(SocketAddress, ParsesHostAndPortLikeAtoi)
{
    struct SCase
    {
        const char* text;
        const char* host;
        unsigned short port;
    } cases[] = {
        {"localhost:8080", "localhost", 8080},
        {"10.1.2.3", "10.1.2.3", 0},
        {"a:b:c", "a", 0},
        {"host:", "host", 0},
        {"host:70000", "host", 4464},
    };
    for (const SCase& c : cases)
    {
        SSocketAddress address(c.text);
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

TEST(SocketAddress, OrdersByHostBytesThenPortAndKeepsCase)
{
    EXPECT_FALSE(SSocketAddress("Host", 1) == SSocketAddress("host", 1));
    EXPECT_TRUE(SSocketAddress("Host", 1) < SSocketAddress("host", 1));
    EXPECT_TRUE(SSocketAddress("ab", 9) < SSocketAddress("abc", 1));
    EXPECT_TRUE(SSocketAddress("a", 1) < SSocketAddress("a", 2));
    EXPECT_FALSE(SSocketAddress("a", 2) < SSocketAddress("a", 2));
    EXPECT_EQ(CNetUtil::Instance().Ip_to_string(htonl(0xC0A80101)), "192.168.1.1");
}

TEST(NetSocket, EchoesOnTheConnectingThreadWithTerminatedPieces)
{
    CPeer echo(CPeer::Echo);
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", echo.Port(), true, 5000), 0);
    EXPECT_TRUE(socket.Is_connecting());
    EXPECT_TRUE(recorder.Events().empty());  // nothing from inside the call
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    EXPECT_TRUE(socket.Is_connected());

    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(socket.Send("hello "), 0);
    EXPECT_EQ(socket.Send(big.data(), static_cast<unsigned>(big.size())), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.received.size() == big.size() + 6; }));
    EXPECT_EQ(recorder.received, "hello " + big);
    EXPECT_TRUE(recorder.terminated);
    EXPECT_GE(recorder.Count("sent"), 1);

    SSocketAddress local, remote;
    EXPECT_EQ(socket.Get_remote_address(&remote), 0);
    EXPECT_EQ(remote.host, "127.0.0.1");
    EXPECT_EQ(remote.port, echo.Port());
    EXPECT_EQ(socket.Get_local_address(&local), 0);
    EXPECT_NE(local.port, 0);

    for (CThread* thread : recorder.threads)
        EXPECT_EQ(thread, This_thread());
}

// A receive that brings less than it asked for ends the reading of what was waiting; bytes
// that come only after their predecessors were delivered, and a close after them, must
// still be heard.
TEST(NetSocket, PiecesThatComeAfterADeliveryStillArrive)
{
    libzorvel::CEvent delivered{false};
    CPeer peer([&](int fd) {
        for (const char* piece : {"one", "two", "three"})
        {
            send(fd, piece, strlen(piece), MSG_NOSIGNAL);
            delivered.Wait_plain(test_deadline_ms);
            delivered.Reset();
        }
        shutdown(fd, SHUT_WR);
    });
    CSocketRecorder recorder;
    recorder.on_data = [&](CNetSocket, const std::string&) { delivered.Set(); };
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));
    EXPECT_EQ(recorder.received, "onetwothree");
}

// Which events, in which order, for the ways a connection starts and ends.
TEST(NetSocket, EventOrder)
{
    struct SCase
    {
        const char* name;
        std::function<void(CNetSocket&, CManualPeer&)> act;  // after the connect stood
        const char* order;
    } cases[] = {
        {"peer closes", [](CNetSocket&, CManualPeer& peer) { shutdown(peer.Fd(), SHUT_RDWR); }, "result:0 closed"},
        {"peer sends then closes",
         [](CNetSocket&, CManualPeer& peer) {
             send(peer.Fd(), "bye", 3, 0);
             shutdown(peer.Fd(), SHUT_RDWR);
         },
         "result:0 data closed"},
        {"local graceful disconnect", [](CNetSocket& socket, CManualPeer&) { socket.Disconnect(false); },
         "result:0 closed"},
        {"local forced disconnect after a send",
         [](CNetSocket& socket, CManualPeer&) {
             socket.Send("x");
             socket.Disconnect(true);
         },
         "result:0 closed"},
    };
    for (SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CManualPeer peer;
        CSocketRecorder recorder;
        CNetSocket socket(&recorder);
        ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
        peer.Fd();
        c.act(socket, peer);
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));
        Loop_for(50);
        std::string order = recorder.Order();
        // A forced disconnect may or may not see its send complete first.
        if (order.find(" sent") != std::string::npos)
            order.erase(order.find(" sent"), 5);
        EXPECT_EQ(order, c.order);
        EXPECT_FALSE(socket.Is_connected());
    }
}

TEST(NetSocket, ConnectFailuresReportTheirNumbers)
{
    // A port nobody listens on: take one and give it back.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    unsigned short closed_port = ntohs(address.sin_port);
    close(probe);

    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", closed_port, true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return !recorder.Events().empty(); }));
    EXPECT_EQ(recorder.Order(), "result:107");
    EXPECT_FALSE(socket.Is_connecting());

    // The same socket connects again, synchronously this time: no event, the result returns.
    EXPECT_EQ(socket.Connect("127.0.0.1", closed_port, false, 0), 107);
    CPeer echo(CPeer::Echo);
    EXPECT_EQ(socket.Connect(" 127.0.0.1 ", echo.Port(), false, 0), 0);
    EXPECT_TRUE(socket.Is_connected());
    EXPECT_EQ(socket.Connect("127.0.0.1", echo.Port(), true, 0), 16);  // its receive is outstanding
    Loop_for(20);
    EXPECT_EQ(recorder.Order(), "result:107");
}

TEST(NetSocket, ConnectWhileAConnectIsOutstandingIsBusy)
{
    CManualPeer peer;
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 0), 0);
    EXPECT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 0), 16);  // the connect is outstanding
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
}

TEST(NetSocket, HeldBytesComeAsOnePieceAfterUnshiftedOnes)
{
    CManualPeer peer;
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    socket.Stop_receiving();
    EXPECT_FALSE(socket.Is_receiving());
    send(peer.Fd(), "one", 3, 0);
    Loop_for(100);  // the outstanding receive takes them; nothing is delivered
    send(peer.Fd(), "two", 3, 0);
    Loop_for(100);
    EXPECT_EQ(recorder.Count("data"), 0);
    socket.GetCore()->Unshift("zero", 4);
    socket.Start_receiving();
    EXPECT_EQ(recorder.Count("data"), 0);  // at the next tick, not inside the call
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("data") >= 1; }));
    EXPECT_EQ(recorder.pieces.front().substr(0, 7), "zeroone");
    ASSERT_TRUE(Loop_until([&] { return recorder.received == "zeroonetwo"; }));
}

TEST(NetSocket, HeldBytesWaitingForTheTickKeepTheCoreWhenTheLastHandleGoesElsewhere)
{
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    CNetSocketCore* core = socket.GetCore();
    core->Unshift("held", 4);
    socket.Start_receiving();  // the bytes wait for this thread's next looper tick
    std::thread([&] { socket.Release(); }).join();
    // The core leaves this thread's looper at that tick, and only then goes.
    Loop_for(30);
    EXPECT_EQ(recorder.Order(), "");
}

TEST(NetSocket, ReceiveTimeoutRepeatsWhileQuietAndNeverWithZero)
{
    CManualPeer peer;
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    socket.Set_receive_timeout(0);
    socket.Start_receive_timer();
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    Loop_for(150);
    EXPECT_EQ(recorder.Count("timeout"), 0);

    socket.Set_receive_timeout(30);
    socket.Stop_receive_timer();
    socket.Start_receive_timer();
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("timeout") >= 2; }));
    EXPECT_TRUE(socket.Is_connected());  // a time-out does not close
    socket.Stop_receiving();
    int seen = recorder.Count("timeout");
    Loop_for(120);
    EXPECT_EQ(recorder.Count("timeout"), seen);
}

TEST(NetSocket, BytesSentBeforeTheConnectLeaveAtTheFirstTick)
{
    std::string received;
    std::atomic<bool> ended{false};
    CPeer sink(CPeer::Sink(&received, &ended));
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    EXPECT_EQ(socket.Send("early"), 0);
    EXPECT_EQ(socket.Get_write_cache_length(), 5u);
    ASSERT_EQ(socket.Connect("127.0.0.1", sink.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("sent") == 1; }));
    socket.Disconnect(false);
    ASSERT_TRUE(Loop_until([&] { return ended.load(); }));
    EXPECT_EQ(received, "early");
}

TEST(NetSocket, GracefulDisconnectSendsTheWholeCacheFirst)
{
    std::string received;
    std::atomic<bool> ended{false};
    CPeer sink(CPeer::Sink(&received, &ended));
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", sink.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    EXPECT_FALSE(socket.Is_busy_writing());  // only its receive is outstanding
    std::string payload(1 << 20, 'p');
    socket.Send(payload.data(), static_cast<unsigned>(payload.size()));
    EXPECT_TRUE(socket.Is_busy_writing());
    socket.Disconnect(false);
    ASSERT_TRUE(Loop_until([&] { return ended.load(); }));
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_FALSE(socket.Is_connected());
}

TEST(NetSocket, WriteCacheHasABoundForAPeerThatNeverReads)
{
    CManualPeer peer;  // never reads
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    std::string block(1 << 20, 'b');
    int result = 0;
    unsigned taken = 0;
    for (int i = 0; i < 200 && result == 0; ++i)
    {
        result = socket.Send(block.data(), static_cast<unsigned>(block.size()));
        if (result == 0)
            taken += static_cast<unsigned>(block.size());
    }
    EXPECT_EQ(result, 119);
    EXPECT_LE(socket.Get_write_cache_length(), CNetSocketCoreBase::max_write_cache);
    EXPECT_GT(taken, CNetSocketCoreBase::max_write_cache / 2);
    // A buffer given whole counts against the same bound, and is not kept when refused. The
    // socket's thread goes on handing the cache to the kernel after the refusal above, so the
    // cache may have room again: buffers are given until one is refused.
    result = 0;
    for (int i = 0; i < 200 && result == 0; ++i)
    {
        CDynamicBuffer whole;
        whole.Append(block.data(), static_cast<unsigned>(block.size()));
        result = socket.Send(whole);
        if (result != 0)
        {
            EXPECT_EQ(whole.GetRefCount(), 1);
        }
    }
    EXPECT_EQ(result, 119);
    EXPECT_LE(socket.Get_write_cache_length(), CNetSocketCoreBase::max_write_cache);
}

TEST(NetSocket, ReleasingTheLastHandleClosesWithoutEvents)
{
    CManualPeer peer;
    CSocketRecorder recorder;
    {
        CNetSocket socket(&recorder);
        ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    }
    int fd = peer.Fd();
    bool ended = false;
    Loop_until([&] { return ended = Peer_sees_end(fd); }, 2000);
    EXPECT_TRUE(ended);
    Loop_for(30);
    EXPECT_EQ(recorder.Order(), "result:0");
}

// A last handle let go while bytes are still going out: they all arrive, and then the
// connection ends, as it does at once when nothing is under way.
TEST(NetSocket, ReleasingTheLastHandleWithASendUnderWayClosesOnceItHasGone)
{
    CLateReader peer;
    CSocketRecorder recorder;
    std::string payload(8 << 20, 'q');  // more than the system's buffers take
    {
        CNetSocket socket(&recorder);
        ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
        EXPECT_EQ(socket.Send(payload.data(), static_cast<unsigned>(payload.size())), 0);
        EXPECT_TRUE(socket.Is_busy_writing());
    }
    peer.Start_reading();
    ASSERT_TRUE(Loop_until([&] { return peer.ended.load(); }));
    EXPECT_EQ(peer.received.size(), payload.size());
    EXPECT_EQ(recorder.Order(), "result:0");
}

TEST(NetSocket, ReceiveLimitHoldsBackWhatPassesTheSecondsBudget)
{
    CManualPeer peer;
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    socket.Set_max_receive_speed(1000);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    std::string payload(2500, 'r');
    send(peer.Fd(), payload.data(), payload.size(), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.received.size() >= 1000; }));
    Loop_for(300);
    EXPECT_EQ(recorder.received.size(), 1000u);  // the rest waits for the next tick
    ASSERT_TRUE(Loop_until([&] { return recorder.received.size() == payload.size(); }));
    socket.Set_max_send_speed(0);
    EXPECT_EQ(socket.Get_send_speed(), 0u);
}

TEST(SpeedCalculator, AveragesOverQuietSecondsUntilTheWindowEmpties)
{
    CSpeedCalculator speed;
    speed.Set_limit(100);
    speed.Add(60);
    EXPECT_EQ(speed.Get_budget(), 40u);
    speed.Add(50);
    EXPECT_EQ(speed.Get_budget(), 0u);
    speed.Tick();
    EXPECT_EQ(speed.Get_speed(), 110u);
    EXPECT_EQ(speed.Get_budget(), 100u);
    speed.Tick();  // a quiet second halves the average
    EXPECT_EQ(speed.Get_speed(), 55u);
    speed.Add(30);
    speed.Tick();  // traffic again: the oldest entry goes
    EXPECT_EQ(speed.Get_speed(), 15u);
    speed.Set_limit(0);
    EXPECT_EQ(speed.Get_budget(), CSpeedCalculator::unlimited);
}

// A peer that reads late fills the system's buffers, so sends go out in part: every byte
// still arrives, once and in order.
TEST(NetSocket, SendsToASlowReaderArriveWhole)
{
    CLateReader peer;
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    std::string payload(8 << 20, 0);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i % 253);
    socket.Send(payload.data(), static_cast<unsigned>(payload.size()));
    Loop_for(100);
    EXPECT_GT(socket.Get_write_cache_length(), 0u);  // the peer's buffers are full
    peer.Start_reading();
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("sent") == 1; }));
    socket.Disconnect(false);
    ASSERT_TRUE(Loop_until([&] { return peer.ended.load(); }));
    EXPECT_EQ(peer.received.size(), payload.size());
    EXPECT_TRUE(peer.received == payload);
}

// Nothing would ever send what a closed connection caches: the send fails, until the
// socket connects again.
TEST(NetSocket, ASendOnAClosedConnectionFails)
{
    CPeer closing([](int fd) { shutdown(fd, SHUT_RDWR); });
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", closing.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));
    EXPECT_EQ(socket.Send("lost"), 126);
    EXPECT_EQ(socket.Printf("%s", "lost"), 126);
    CDynamicBuffer whole;
    whole.Append_string("lost");
    EXPECT_EQ(socket.Send(whole), 126);
    EXPECT_EQ(whole.GetRefCount(), 1);
    EXPECT_EQ(socket.Get_write_cache_length(), 0u);

    std::string received;
    std::atomic<bool> ended{false};
    CPeer sink(CPeer::Sink(&received, &ended));
    ASSERT_EQ(socket.Connect("127.0.0.1", sink.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 2; }));
    EXPECT_EQ(socket.Send("kept"), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("sent") == 1; }));
    socket.Disconnect(false);
    ASSERT_TRUE(Loop_until([&] { return ended.load(); }));
    EXPECT_EQ(received, "kept");
}

// A peer that stops reading: once a send makes no progress for the send time-out, the
// connection closes as after an error, and what waited to go is dropped.
TEST(NetSocket, ASendThatMakesNoProgressClosesAfterTheSendTimeOut)
{
    CManualPeer peer;  // never reads
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    socket.Set_send_timeout(300);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    // A send that completed leaves the connection open, however long it idles after it.
    EXPECT_EQ(socket.Send("hello", 5), 0);
    ASSERT_TRUE(Loop_until([&] { return !socket.Is_busy_writing(); }));
    Loop_for(700);
    EXPECT_TRUE(socket.Is_connected());
    EXPECT_EQ(recorder.Count("closed"), 0);
    std::string block(16 << 20, 'b');
    EXPECT_EQ(socket.Send(block.data(), static_cast<unsigned>(block.size())), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));
    EXPECT_FALSE(socket.Is_connected());
    EXPECT_EQ(socket.Get_write_cache_length(), 0u);
}

// A thread kept busy past a connection's send time-out (a handler that takes long) closes
// no connection whose send went through meanwhile: what completed is heard before the
// time-out is judged.
TEST(NetSocket, AThreadBusyPastTheSendTimeOutKeepsAConnectionWhoseSendsWentThrough)
{
    constexpr long long timeout_ms = 200;
    std::string received;
    std::atomic<bool> ended{false};
    CPeer sink(CPeer::Sink(&received, &ended));
    struct SBusyAnswerer : INetSocketCallback
    {
        void NewConnection(CNetSocket) override {}
        void DataReceived(CNetSocket, const char*, unsigned int) override {}
        void ConnectionClosed(CNetSocket) override { closed = true; }
        void ConnectionResult(CNetSocket socket, int result) override
        {
            connected = result == 0;
            if (!connected)
                return;
            socket.Send("first", 5);
            const unsigned long long until = GetTickCount64() + 3 * timeout_ms;
            while (GetTickCount64() < until)
            {
            }
            socket.Send("second", 6);
        }
        void Data_sent(CNetSocket) override {}
        void Receive_timeout(CNetSocket) override {}
        bool connected = false;
        bool closed = false;
    } answerer;
    CNetSocket socket(&answerer);
    socket.Set_send_timeout(timeout_ms);
    ASSERT_EQ(socket.Connect("127.0.0.1", sink.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return answerer.closed || (answerer.connected && !socket.Is_busy_writing()); }));
    EXPECT_FALSE(answerer.closed);
    socket.Disconnect(false);
    ASSERT_TRUE(Loop_until([&] { return ended.load(); }));
    EXPECT_EQ(received, "firstsecond");
}

// A send time-out judges its own connection's send only: the close of a connection whose
// peer stopped reading waits for no other connection's handler, however long those take.
TEST(NetSocket, ASendTimeOutClosesWithoutRunningOtherConnectionsHandlersFirst)
{
    constexpr long long timeout_ms = 200;
    CManualPeer stalled_peer, late_peer, busy_peer;  // none of them reads
    CSocketRecorder stalled_recorder, late_recorder, busy_recorder;
    CNetSocket stalled(&stalled_recorder), late(&late_recorder), busy(&busy_recorder);
    stalled.Set_send_timeout(timeout_ms);
    ASSERT_EQ(stalled.Connect("127.0.0.1", stalled_peer.Port(), true, 5000), 0);
    ASSERT_EQ(late.Connect("127.0.0.1", late_peer.Port(), true, 5000), 0);
    ASSERT_EQ(busy.Connect("127.0.0.1", busy_peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] {
        return stalled_recorder.Count("result:0") + late_recorder.Count("result:0") + busy_recorder.Count("result:0") == 3;
    }));

    // The stalled connection fills the system's buffers, kept small and fixed so that its
    // first send can never end: that send stays under way.
    const int stalled_fd = stalled.Get_file_descriptor();
    const int small = 4096;
    ASSERT_EQ(setsockopt(stalled_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(setsockopt(stalled_peer.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    std::string block(1 << 20, 'b');
    ASSERT_EQ(stalled.Send(block.data(), static_cast<unsigned>(block.size())), 0);
    ASSERT_TRUE(Loop_until([&] {
        pollfd writable{stalled_fd, POLLOUT, 0};
        return poll(&writable, 1, 0) == 0;
    }));

    // A handler keeps the thread past the stalled send's time-out; another connection's
    // bytes arrive meanwhile, and its handler asks whether the time-out had its say.
    bool stalled_open_when_late_heard = true;
    late_recorder.on_data = [&](CNetSocket, const std::string&) { stalled_open_when_late_heard = stalled.Is_connected(); };
    busy_recorder.on_data = [&](CNetSocket, const std::string&) {
        send(late_peer.Fd(), "late", 4, MSG_NOSIGNAL);
        const unsigned long long until = GetTickCount64() + 3 * timeout_ms;
        while (GetTickCount64() < until)
            sched_yield();
    };
    send(busy_peer.Fd(), "busy", 4, MSG_NOSIGNAL);
    ASSERT_TRUE(Loop_until([&] { return late_recorder.Count("data") >= 1 && stalled_recorder.Count("closed") == 1; }))
        << stalled_recorder.Order();
    EXPECT_FALSE(stalled_open_when_late_heard);
}

// A thread kept busy past a connection's receive time-out (another connection's handler
// that takes long) hears the bytes that arrived in time before it judges the time-out.
TEST(NetSocket, AThreadBusyPastTheReceiveTimeOutHearsBytesThatArrivedInTime)
{
    constexpr long long timeout_ms = 300;
    CManualPeer timed_peer, busy_peer;
    CSocketRecorder timed_recorder, busy_recorder;
    CNetSocket timed(&timed_recorder), busy(&busy_recorder);
    timed.Set_receive_timeout(timeout_ms);
    ASSERT_EQ(timed.Connect("127.0.0.1", timed_peer.Port(), true, 5000), 0);
    ASSERT_EQ(busy.Connect("127.0.0.1", busy_peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return timed_recorder.Count("result:0") + busy_recorder.Count("result:0") == 2; }));
    timed.Start_receive_timer();

    // The timed connection's first bytes start its time-out afresh and set the busy one
    // going; the busy handler has the reply sent at once, then keeps the thread past the
    // time-out, so that the reply and the time-out's turn are both due when it returns.
    timed_recorder.on_data = [&](CNetSocket, const std::string& data) {
        if (data == "first")
            send(busy_peer.Fd(), "busy", 4, MSG_NOSIGNAL);
    };
    busy_recorder.on_data = [&](CNetSocket, const std::string&) {
        send(timed_peer.Fd(), "reply", 5, MSG_NOSIGNAL);
        const unsigned long long until = GetTickCount64() + 3 * timeout_ms;
        while (GetTickCount64() < until)
            sched_yield();
    };
    send(timed_peer.Fd(), "first", 5, MSG_NOSIGNAL);
    ASSERT_TRUE(Loop_until([&] { return timed_recorder.Count("data") >= 2 || timed_recorder.Count("timeout") != 0; }))
        << timed_recorder.Order();
    EXPECT_EQ(timed_recorder.Received(), "firstreply");
    EXPECT_EQ(timed_recorder.Count("timeout"), 0) << timed_recorder.Order();
    timed.Stop_receive_timer();
}

namespace
{
CDynamicBuffer Patterned_buffer(unsigned int size, unsigned int seed)
{
    CDynamicBuffer buffer;
    buffer.Reserve(size);
    char* bytes = buffer.Get_data();
    for (unsigned int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    buffer.Set_length(size);
    return buffer;
}

std::string Content(const CDynamicBuffer& buffer)
{
    return std::string(buffer.Get_content(), buffer.Get_length());
}
}

// Sends made while held wait and then start as one; a close releases them first, so that
// they still go out before it, whether the close waits for them or not.
TEST(NetSocket, HeldSendsStartTogetherAndACloseLetsThemGoFirst)
{
    for (bool lingering : {false, true})
    {
        std::string received;
        std::atomic<bool> ended{false};
        CPeer sink(CPeer::Sink(&received, &ended));
        CSocketRecorder recorder;
        CNetSocket socket(&recorder);
        ASSERT_EQ(socket.Connect("127.0.0.1", sink.Port(), true, 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
        socket.Hold_sends();
        EXPECT_EQ(socket.Send("head "), 0);
        EXPECT_EQ(socket.Send("body"), 0);
        EXPECT_EQ(socket.Get_write_cache_length(), 9u);  // nothing started
        socket.Release_sends();
        EXPECT_EQ(socket.Get_write_cache_length(), 0u);  // one send took both
        ASSERT_TRUE(Loop_until([&] { return !socket.Is_busy_writing(); }));
        socket.Hold_sends();
        EXPECT_EQ(socket.Send(" last"), 0);
        if (lingering)
            socket.Disconnect_lingering(100);
        else
            socket.Disconnect(false);
        ASSERT_TRUE(Loop_until([&] { return ended.load(); }));
        EXPECT_EQ(received, "head body last") << (lingering ? "lingering" : "plain");
    }
}

// Buffers given whole go out from their own memory, in their place among copied bytes; one
// buffer may go twice, and in several sends when it is larger than one send takes.
TEST(NetSocket, BuffersGivenWholeArriveInTheirPlaceAmongCopiedBytes)
{
    std::string received;
    std::atomic<bool> ended{false};
    CPeer sink(CPeer::Sink(&received, &ended));
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    CDynamicBuffer large = Patterned_buffer(300000, 1);
    CDynamicBuffer small = Patterned_buffer(10, 2);
    EXPECT_EQ(socket.Send(small), 0);  // before the connect: it waits like copied bytes
    ASSERT_EQ(socket.Connect("127.0.0.1", sink.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    EXPECT_EQ(socket.Send("head "), 0);
    EXPECT_EQ(socket.Send(large), 0);
    EXPECT_EQ(socket.Send("middle "), 0);
    EXPECT_EQ(socket.Send(large), 0);
    EXPECT_EQ(socket.Send(small), 0);
    EXPECT_EQ(socket.Send(CDynamicBuffer()), 0);  // empty: nothing to send
    EXPECT_EQ(socket.Send("tail"), 0);
    ASSERT_TRUE(Loop_until([&] { return socket.Get_write_cache_length() == 0 && !socket.Is_busy_writing(); }));
    socket.Disconnect(false);
    ASSERT_TRUE(Loop_until([&] { return ended.load(); }));
    std::string expected = Content(small) + "head " + Content(large) + "middle " + Content(large) + Content(small) + "tail";
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(large.GetRefCount(), 1);
    EXPECT_EQ(small.GetRefCount(), 1);
}

// The caller lets its handles go right after the sends, to a peer that reads nothing yet:
// the socket holds each buffer until its last byte has gone (new buffers, filled with other
// bytes, never get its memory meanwhile), the bytes arrive whole and in their place among
// copied ones, and then the buffers go (too large for the bounded pool, they are freed).
TEST(NetSocket, ABufferWhoseHandlesAreDroppedIsHeldUntilItsBytesHaveGone)
{
    CLateReader peer;
    CSocketRecorder recorder;
    CNetSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
    constexpr unsigned int size = 24 << 20;  // more than the system's buffers take
    std::string expected = "head ";
    EXPECT_EQ(socket.Send(expected.c_str()), 0);
    const void* cores[2];
    for (unsigned int seed : {3u, 4u})
    {
        CDynamicBuffer payload = Patterned_buffer(size, seed);
        EXPECT_EQ(socket.Send(payload), 0);
        EXPECT_EQ(socket.Send(seed == 3 ? "middle " : "tail"), 0);
        cores[seed - 3] = payload.GetCore();
        expected += Content(payload) + (seed == 3 ? "middle " : "tail");
    }
    auto holds_a_sent_core = [&](const std::vector<CDynamicBuffer>& buffers) {
        int found = 0;
        for (const CDynamicBuffer& buffer : buffers)
            found += buffer.GetCore() == cores[0] || buffer.GetCore() == cores[1];
        return found;
    };
    std::vector<CDynamicBuffer> others;
    for (unsigned int i = 0; i < 4; ++i)
        others.push_back(Patterned_buffer(size, 100 + i));
    EXPECT_EQ(holds_a_sent_core(others), 0);
    EXPECT_TRUE(socket.Is_busy_writing());
    others.clear();
    peer.Start_reading();
    // A buffer let go while its bytes go out would be written over by the next one of its
    // size: one is filled each time another eighth of the bytes has been handed to the
    // system, and once more when the last have been, while they are still in flight. The
    // work is bounded by the bytes, not by the time the transfer takes; the deadline holds
    // 48 MiB through a sanitizer's instrumented copies on a loaded machine.
    constexpr DWORD transfer_deadline_ms = 6 * test_deadline_ms;
    const size_t held = Allocated_bytes();
    unsigned int filled_at = socket.Get_write_cache_length();
    ASSERT_TRUE(Loop_until(
        [&] {
            unsigned int left = socket.Get_write_cache_length();
            if (filled_at - left >= size / 4 || (left == 0 && filled_at != 0))
            {
                Patterned_buffer(size, 200);
                filled_at = left;
            }
            return recorder.Count("sent") == 1;
        },
        transfer_deadline_ms));
    if (resident_memory_tells)
    {
        EXPECT_GE(held - Allocated_bytes(), 2 * size);
    }
    socket.Disconnect(false);
    ASSERT_TRUE(Loop_until([&] { return peer.ended.load(); }));
    EXPECT_EQ(peer.received.size(), expected.size());
    EXPECT_TRUE(peer.received == expected);
}

// A connection that ends with buffers still to send, or in flight, lets them go once its
// operations have ended.
TEST(NetSocket, AConnectionEndedWithBuffersToSendLetsThemGo)
{
    struct SCase
    {
        const char* name;
        std::function<void(CNetSocket&)> before;  // before the sends
        std::function<void(CNetSocket&)> after;
        // May end the connection before the test looks: a loaded machine can let the send
        // time-out pass while the sends go in flight.
        bool may_end_early;
    } cases[] = {
        {"forced disconnect", [](CNetSocket&) {}, [](CNetSocket& socket) { socket.Disconnect(true); }, false},
        {"send time-out", [](CNetSocket& socket) { socket.Set_send_timeout(200); }, [](CNetSocket&) {}, true},
        {"peer closing", [](CNetSocket&) {}, nullptr, false},
    };
    for (SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CManualPeer peer;  // never reads
        CSocketRecorder recorder;
        CNetSocket socket(&recorder);
        c.before(socket);
        ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), true, 5000), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("result:0") == 1; }));
        CDynamicBuffer first = Patterned_buffer(24 << 20, 4);
        CDynamicBuffer second = Patterned_buffer(1000, 5);
        EXPECT_EQ(socket.Send(first), 0);
        EXPECT_EQ(socket.Send(second), 0);
        EXPECT_GT(first.GetRefCount(), 1);
        EXPECT_GT(second.GetRefCount(), 1);
        Loop_for(50);  // the first goes in flight
        if (!c.may_end_early)
        {
            EXPECT_GT(first.GetRefCount(), 1);
            EXPECT_GT(second.GetRefCount(), 1);
        }
        if (c.after)
            c.after(socket);
        else
            shutdown(peer.Fd(), SHUT_RDWR);
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));
        ASSERT_TRUE(Loop_until([&] { return first.GetRefCount() == 1 && second.GetRefCount() == 1; }));
        EXPECT_EQ(socket.Get_write_cache_length(), 0u);
    }
}

// Connections whose peers send without a pause complete a receive as soon as the last one
// is delivered: the thread's timers still fire meanwhile, on time, rather than once the
// traffic stops (a send time-out that waits for a quiet moment closes nothing).
TEST(NetSocket, TimersFireWhileConnectionsNeverPause)
{
    constexpr int connections = 16;
    std::atomic<int> started{0}, sending{0};
    std::atomic<bool> stop{false};
    // Each peer sends until the test has seen enough, or for the usual deadline at most.
    CPeer peer([&](int fd) {
        const std::string bytes(65536, 'x');
        const unsigned long long end = GetTickCount64() + test_deadline_ms;
        ++started;
        ++sending;
        while (!stop && GetTickCount64() < end && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0)
        {
        }
        --sending;
    });
    struct SCounter : INetSocketCallback
    {
        void NewConnection(CNetSocket) override {}
        void DataReceived(CNetSocket, const char*, unsigned int length) override { bytes += length; }
        void ConnectionClosed(CNetSocket) override {}
        void ConnectionResult(CNetSocket, int) override {}
        void Data_sent(CNetSocket) override {}
        void Receive_timeout(CNetSocket) override {}
        unsigned long long bytes = 0;
    } counter;
    // A timer of 20 ms started again at each expiry (a late one is one tick, not a burst
    // that makes up for the ticks missed): ten ticks while every peer sends.
    constexpr int wanted_ticks = 10;
    int ticks_while_sending = 0;
    std::unique_ptr<CTimer> timer;
    timer = std::make_unique<CTimer>(Call([&] {
                                         ticks_while_sending += sending == connections;
                                         timer->Start(false);
                                     }),
                                     20);
    ASSERT_EQ(timer->Start(false), 0);
    std::vector<CNetSocket> sockets;
    for (int i = 0; i < connections; ++i)
    {
        sockets.emplace_back(&counter);
        ASSERT_EQ(sockets.back().Connect("127.0.0.1", peer.Port(), true, 5000), 0);
    }
    EXPECT_TRUE(Loop_until(
        [&] { return ticks_while_sending >= wanted_ticks || (started == connections && sending == 0); },
        2 * test_deadline_ms));
    stop = true;
    EXPECT_GE(ticks_while_sending, wanted_ticks) << counter.bytes << " bytes received";
    for (CNetSocket& socket : sockets)
        socket.Disconnect(true);
}
