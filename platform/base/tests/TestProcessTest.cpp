/*
 * Writes to a socket whose peer is closed and expects EPIPE back rather than death by SIGPIPE.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(TestProcess, AWriteToAPeerThatWentAwayFailsInsteadOfEndingTheProgram)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    close(ends[1]);
    errno = 0;
    EXPECT_EQ(write(ends[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[0]);
}
