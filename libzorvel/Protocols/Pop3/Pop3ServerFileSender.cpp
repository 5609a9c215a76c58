/*
 * Carries a mail file to a POP3 client. CFileSender's chunks come in through Send_data and go to
 * the attached connection, whose Data_sent event passes back to the base class. m_answered is
 * shared by Send_data and Send_data_over, so that just one of them ends the answer.
 */
#include "libzorvel/Protocols/Pop3/Pop3ServerFileSender.h"

#include "platform/base/CrtErrno.h"

CPop3ServerFileSender::CPop3ServerFileSender(IFileSenderCallback* callback, const char* file)
    : CFileSender(callback, file)
{
}

CPop3ServerFileSender::~CPop3ServerFileSender()
{
    // The application may keep the connection; it must not report to a sender that is gone.
    if (m_connection)
        Detach();
}

int CPop3ServerFileSender::Attach(CPop3ServerConnection connection)
{
    // m_limit_on is read from the connection, so a line limit set there before Attach also turns
    // off the file size test. Clearing m_answered readies the sender for another answer.
    if (m_connection)
        return 17;
    m_connection = connection;
    m_connection.Set_callback(this);
    m_connection.GetCore()->Hold_commands(true);
    m_connection.Stop_receive_timer();
    m_limit_on = m_connection.If_limit_lines();
    m_answered = false;
    return 0;
}

CPop3ServerConnection CPop3ServerFileSender::Detach()
{
    // The handle is copied first because Release empties the member, while the steps that undo
    // Attach still need it.
    CPop3ServerConnection connection = m_connection;
    m_connection.Release();
    if (connection)
    {
        connection.Start_receive_timer();
        connection.Set_callback(nullptr);
        connection.GetCore()->Hold_commands(false);
    }
    return connection;
}

void CPop3ServerFileSender::Set_max_sending_lines(unsigned lines)
{
    // Needs an attached connection: without one the limit reaches nobody, and a later Attach
    // overwrites m_limit_on.
    if (m_connection)
        m_connection.Set_max_sending_lines(lines);
    m_limit_on = true;
}

void CPop3ServerFileSender::Set_max_speed(unsigned int bytes_per_second)
{
    if (m_connection)
        m_connection.Set_max_send_speed(bytes_per_second);
}

unsigned int CPop3ServerFileSender::Get_speed() const
{
    return m_connection ? m_connection.Get_send_speed() : 0;
}

void CPop3ServerFileSender::Disconnect()
{
    if (m_connection)
        m_connection.Disconnect(false);
}

bool CPop3ServerFileSender::Is_connection_busy_writing() const
{
    return m_connection && m_connection.Is_busy_writing();
}

unsigned int CPop3ServerFileSender::Get_socket_cache_length() const
{
    return m_connection ? m_connection.Get_write_cache_length() : 0;
}

int CPop3ServerFileSender::Send_data(const char* data, unsigned int length)
{
    // Bytes past the TOP limit are never sent, whatever is still read from the file.
    if (m_answered || !m_connection)
        return 1;
    // 0 from the connection becomes 1 here, 132 means the line limit is reached, and any other
    // code goes back unchanged.
    int result = m_connection.Send_mail_body(data, length);
    if (result == 0)
        return 1;
    if (result != 132)
        return result;
    // Set before the terminator and Result, so that a later Send_data_over adds no second
    // terminator. Result comes last because its receiver may detach the connection.
    m_answered = true;
    m_connection.Send_mail_body_over();  // supplies the withheld line end and the terminator
    Result(0);
    return 0;
}

void CPop3ServerFileSender::Send_data_over()
{
    if (m_answered || !m_connection)
        return;
    m_answered = true;
    m_connection.Send_mail_body_over();
}

void CPop3ServerFileSender::Result(int error)
{
    // A success with the connection closed or detached turns into CRT_EPIPE; an error that is
    // already set is kept.
    bool gone = !(m_connection && m_connection.Is_connected());
    CFileSender::Result(error == 0 && gone ? CRT_EPIPE : error);
}
