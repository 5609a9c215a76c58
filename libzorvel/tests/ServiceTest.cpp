/*
 * Drives the service object through its life as a notify socket and a callback see it. The test
 * binds its own datagram socket, names it in the environment and starts the service, then sends
 * the process a SIGTERM and compares the datagrams and the callback's log with what is expected.
 * Without that variable only the final notification comes. The service is a singleton shared by
 * these tests, so the last one releases it before looking at its unregistered state.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "libzorvel/Utilities/Service.h"
#include "libzorvel/tests/LooperTestSupport.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/Service.h"
#include "platform/base/WinError.h"

namespace
{
// Logs every notification with the thread it came on.
class CLoggingCallback : public IServiceCallback
{
public:
    // Grows in step with threads: entry i of both belongs to the same notification.
    std::vector<std::string> events;
    std::vector<CThread*> threads;
    libzorvel::CEvent over;

    void On_service_start() override { log("start"); }
    void On_service_stop() override { log("stop"); }
    void On_service_over(int result) override
    {
        // Logged before the event is set, so a test woken by it finds this entry in place.
        log("over " + std::to_string(result));
        over.Set();
    }

private:
    void log(std::string event)
    {
        events.push_back(std::move(event));
        threads.push_back(This_thread());
    }
};

// A datagram socket of the test's own standing in for systemd's notify socket: bound to a
// path, or to an abstract name written "@name" as systemd writes it.
class CNotifySocket
{
public:
    explicit CNotifySocket(bool abstract)
    {
        char folder[] = "/tmp/service-test-XXXXXX";
        m_folder = mkdtemp(folder);
        m_path = abstract ? "@" + m_folder + "/notify" : m_folder + "/notify";
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (abstract)
            address.sun_path[0] = '\0';
        // The length stops at the last character, without a terminator. An abstract name is
        // exactly the bytes counted here, so a longer length would bind another name. For
        // "@/tmp/service-test-XXXXXX/notify" that is 32 bytes after the family, the first turned
        // into a zero byte.
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_path.size());
        bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        // Whole seconds only; a zero timeout would make the receive wait without end.
        timeval limit{test_deadline_ms / 1000, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~CNotifySocket()
    {
        close(m_fd);
        // The socket's file goes first, since rmdir takes only an empty folder. An abstract socket
        // has no file, and the failed unlink is ignored.
        unlink(m_path.c_str());
        rmdir(m_folder.c_str());
    }

    bool bound = false;
    const std::string& Path() const { return m_path; }
    // The next datagram, or "" when none came before the deadline.
    std::string Receive()
    {
        char buffer[512];
        // A signal meant for another part of the program ends a timed receive early.
        ssize_t got;
        do
            got = recv(m_fd, buffer, sizeof buffer, 0);
        while (got < 0 && errno == EINTR);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }

private:
    std::string m_folder, m_path;
    int m_fd = -1;
};
}

TEST(Service, ProcessNotStartedAsAServiceIsToldOnlyThatItIsOver)
{
    // The environment is shared by the whole process, and the tests below set this variable and
    // leave it set.
    unsetenv(NOTIFY_SOCKET_VARIABLE);
    CLoggingCallback callback;
    CService::Instance().Start("tessaloom-test", &callback);
    ASSERT_TRUE(Served_until(callback.over));
    EXPECT_EQ(callback.events, (std::vector<std::string>{"over 1063"}));
    EXPECT_EQ(callback.threads, (std::vector<CThread*>{This_thread()}));
}

class ServiceOnNotifySocket : public testing::TestWithParam<bool>
{
};

INSTANTIATE_TEST_SUITE_P(PathAndAbstract, ServiceOnNotifySocket, testing::Bool());

TEST_P(ServiceOnNotifySocket, ReportsRunningAndStopsOnSigterm)
{
    CNotifySocket notify(GetParam());
    ASSERT_TRUE(notify.bound);
    // Set before Start and only once the socket is bound, so the first report has somewhere to go.
    setenv(NOTIFY_SOCKET_VARIABLE, notify.Path().c_str(), 1);
    CLoggingCallback callback;
    CService::Instance().Start("tessaloom-test", &callback);
    EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=running");

    // Sent only after the running report has been read, so the signal meets a started service.
    kill(getpid(), SIGTERM);
    EXPECT_EQ(notify.Receive(), "STOPPING=1\nSTATUS=stopped");
    ASSERT_TRUE(Served_until(callback.over));
    EXPECT_EQ(callback.events, (std::vector<std::string>{"start", "stop", "over 0"}));
    EXPECT_EQ(callback.threads, (std::vector<CThread*>(3, This_thread())));
}

TEST(Service, ControlsOtherThanStopChangeNothing)
{
    CService::Instance().Release();  // one an earlier test registered
    CService& service = CService::Instance();
    EXPECT_EQ(service.Handler(SERVICE_CONTROL_PAUSE, 0, nullptr, nullptr), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(service.Handler(SERVICE_CONTROL_INTERROGATE, 0, nullptr, nullptr), 0u);
    // The release above dropped any registration, and Handler alone does not make a new one.
    EXPECT_EQ(service.Set_status(SERVICE_RUNNING), CRT_EBADF);  // not registered yet
}
