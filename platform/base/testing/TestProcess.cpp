// Linked into every test program: what the process sets up before its first test.
#include <signal.h>

namespace
{
// A peer that goes away while the program writes to it (a socket or pipe closed after a
// failed test) must fail that write with EPIPE, not end the program and every test after it.
__attribute__((constructor)) void ignore_broken_pipes()
{
    signal(SIGPIPE, SIG_IGN);
}
}
