// One message retrieved with RETR, written into a file. The application logs in on a POP3
// client connection with its own callback, attaches the connection (the receiver takes
// its events over), calls Retr, hears the outcome through its IFileReceiverCallback and
// detaches the connection to go on with other commands.
//
// The file holds the message as it was sent: lines with their line ends, stuffed dots
// removed, no status or terminator line. It is written under a temporary name and takes
// its own name only when the message is complete; a retrieval that fails leaves the file
// as it was before (with append, the earlier content stays and nothing of the failed
// message is added). Results: 0; 1 an unexpected answer (a failed RETR, a login step, a
// greeting); 108 the connection closed or timed out before the end; 138 a status line
// nobody asked for; or the file layer's error.
#pragma once

#include "libzorvel/Integration/FileTransfer/FileReceiver.h"
#include "libzorvel/Protocols/Pop3/Pop3ClientConnection.h"

class CPop3ClientFileReceiver : public CFileReceiver, public IPop3ClientCallback
{
public:
    // append: the message follows what the file holds; otherwise the file is started afresh.
    CPop3ClientFileReceiver(IFileReceiverCallback* callback, bool append, const char* file);
    ~CPop3ClientFileReceiver() override;

    // Takes the connection's events over and opens the file: 0, or the file's error (the
    // connection stays attached then).
    int Attach(CPop3ClientConnection connection);
    // The connection, with no callback set; an empty handle when none is attached.
    CPop3ClientConnection Detach();

    void Set_max_speed(unsigned int bytes_per_second) override;
    unsigned int Get_speed() const override;
    void Disconnect() override;
    void Write_error() override {}
    void Stop_receiving() override;
    void Start_receiving() override;
    void Write_result(int error) override;
    void Result(int error) override;

    void Connecting_result(CPop3ClientConnection, int) override {}
    void Connection_closed(CPop3ClientConnection) override { Result(108); }
    void Receive_timeout(CPop3ClientConnection) override;
    void Error(CPop3ClientConnection, const char*) override { Result(138); }
    void Welcome(CPop3ClientConnection, bool) override { Result(1); }
    void Quit_result(CPop3ClientConnection, bool) override { Result(1); }
    void User_result(CPop3ClientConnection, bool) override { Result(1); }
    void Pass_result(CPop3ClientConnection, bool) override { Result(1); }
    void Uidl_result(CPop3ClientConnection, bool, std::map<unsigned, std::string>&) override { Result(1); }
    void Retr_result(CPop3ClientConnection, bool ok) override;
    void Retr_data(CPop3ClientConnection, const char* line, unsigned length) override;
    void Retr_data_over(CPop3ClientConnection) override { Data_over(); }
    void Dele_result(CPop3ClientConnection, bool) override { Result(1); }

private:
    // Takes the file back to what it held before the transfer.
    void restore_file();

    CPop3ClientConnection m_connection;
    // What the file held when it was opened; a failure waiting for the write in flight.
    unsigned long long m_start_size = 0;
    int m_failure = 0;
};
