// One stored message sent from a file as the text of a RETR or TOP answer. The file is
// read in chunks; each goes through the connection's mail-body writer (dot-stuffing, the
// TOP line limit) and the answer ends with the terminator. While attached the sender
// takes the connection's events over and the connection hands over no command: one that
// arrives meanwhile waits and is handed to the application after Detach (at the next
// looper cycle, or at once by Rehandle_last_command).
//
// Calling order, for RETR n: answer the status line without finishing the command
// (Send_response(true, text, false)), create the sender for the message file, Attach,
// (for TOP n lines: Set_max_sending_lines(lines)), Start. When the IFileSenderCallback
// reports the result: Close_file, Detach, Set_callback on the connection.
#pragma once

#include "libzorvel/Integration/FileTransfer/FileSender.h"
#include "libzorvel/Protocols/Pop3/Pop3Server.h"

class CPop3ServerFileSender : public CFileSender, public IPop3ServerCallback
{
public:
    CPop3ServerFileSender(IFileSenderCallback* callback, const char* file);
    ~CPop3ServerFileSender() override;

    // 17 when a connection is attached already; otherwise 0.
    int Attach(CPop3ServerConnection connection);
    // The connection, with no callback set; an empty handle when none is attached.
    CPop3ServerConnection Detach();
    void Set_max_sending_lines(unsigned lines);

    void Set_max_speed(unsigned int bytes_per_second) override;
    unsigned int Get_speed() const override;
    void Disconnect() override;
    bool Is_connection_busy_writing() const override;
    int Send_data(const char* data, unsigned int length) override;
    void Send_data_over() override;
    unsigned int Get_socket_cache_length() const override;
    // The bytes sent are compared with the file's size only for a whole message.
    bool If_test_file_size() const override { return !m_limit_on; }
    // A connection gone by the end has not taken everything: 32.
    void Result(int error) override;

    void New_connection(CPop3ServerConnection) override {}
    void Connection_closed(CPop3ServerConnection) override { Result(32); }
    void User(CPop3ServerConnection, const char*) override {}
    void Pass(CPop3ServerConnection, const char*) override {}
    void Quit(CPop3ServerConnection, bool) override {}
    void Stat(CPop3ServerConnection) override {}
    void List(CPop3ServerConnection, unsigned) override {}
    void Retr(CPop3ServerConnection, unsigned) override {}
    void Dele(CPop3ServerConnection, unsigned) override {}
    void Noop(CPop3ServerConnection) override {}
    void Rset(CPop3ServerConnection) override {}
    void Top(CPop3ServerConnection, unsigned, unsigned) override {}
    void Uidl(CPop3ServerConnection, unsigned) override {}
    void Receive_timeout(CPop3ServerConnection) override {}
    void Data_sent(CPop3ServerConnection) override { CFileSender::Data_sent(); }

private:
    CPop3ServerConnection m_connection;
    bool m_limit_on = false;
    // The answer is complete (the line limit was reached): nothing more of the file goes out.
    bool m_answered = false;
};
