// Hands a signal over to an ordinary thread. The handler only writes the signal's number
// to a pipe (one async-signal-safe call, no lock); whoever reads the pipe does the work.
// Private to platform/base.
#pragma once

class CSignalPipe
{
public:
    CSignalPipe() = default;
    ~CSignalPipe() { Close(); }
    CSignalPipe(const CSignalPipe&) = delete;
    CSignalPipe& operator=(const CSignalPipe&) = delete;

    bool Open();
    void Close();

    // From now on the signal is written to this pipe instead of taking its action.
    bool Route(int signal_number);
    // Gives the signal its default action back.
    static void Unroute(int signal_number);

    // The next signal number written, 0 for a Wake, -1 when ms (negative: no limit) passed.
    int Wait(int ms);
    void Wake();

private:
    int m_read = -1;
    int m_write = -1;
};
