#include "libzorvel/Protocols/Pop3/Pop3ClientFileReceiver.h"

CPop3ClientFileReceiver::CPop3ClientFileReceiver(IFileReceiverCallback* callback, bool append, const char* file)
    : CFileReceiver(callback, append, file), m_connection(this)
{
}

CPop3ClientFileReceiver::~CPop3ClientFileReceiver()
{
    // The connection may outlive the receiver in the application's hands.
    if (m_connection && m_connection.Get_callback() == this)
        m_connection.Set_callback(nullptr);
}

int CPop3ClientFileReceiver::Attach(CPop3ClientConnection connection)
{
    Reset();
    if (m_connection && m_connection.Get_callback() == this)
        m_connection.Set_callback(nullptr);
    m_connection = connection;
    m_connection.Set_callback(this);
    m_failure = 0;
    // A file left open by a finished transfer has taken its own name already: the next
    // message is written under the temporary name again.
    if (Is_over() && Is_file_open())
        Close_file();
    int error = Prepare_file();
    m_start_size = error == 0 ? Get_file_size() : 0;
    return error;
}

CPop3ClientConnection CPop3ClientFileReceiver::Detach()
{
    CPop3ClientConnection connection = m_connection;
    m_connection.Release();
    if (connection)
        connection.Set_callback(nullptr);
    return connection;
}

void CPop3ClientFileReceiver::Set_max_speed(unsigned int bytes_per_second)
{
    if (m_connection)
        m_connection.Set_max_receive_speed(bytes_per_second);
}

unsigned int CPop3ClientFileReceiver::Get_speed() const
{
    return m_connection ? m_connection.Get_receive_speed() : 0;
}

void CPop3ClientFileReceiver::Disconnect()
{
    if (m_connection)
        m_connection.Disconnect();
}

void CPop3ClientFileReceiver::Stop_receiving()
{
    if (m_connection)
        m_connection.Stop_receiving();
}

void CPop3ClientFileReceiver::Start_receiving()
{
    if (m_connection)
        m_connection.Start_receiving();
}

void CPop3ClientFileReceiver::Receive_timeout(CPop3ClientConnection)
{
    if (IFileReceiverCallback* callback = Get_callback())
        callback->Receive_timeout(this);
}

void CPop3ClientFileReceiver::Retr_data(CPop3ClientConnection, const char* line, unsigned length)
{
    if (!m_failure)
        Write_file(line, length);
}

void CPop3ClientFileReceiver::Retr_result(CPop3ClientConnection, bool ok)
{
    if (!ok)
        Result(1);
}

void CPop3ClientFileReceiver::Result(int error)
{
    if (Is_over() || m_failure)
        return;
    if (error != 0 && Is_file_open())
    {
        // A write in flight would land behind the undoing: the failure is reported once
        // it has. The caller hears of it only after the file is as it was.
        if (Is_file_working())
        {
            m_failure = error;
            return;
        }
        restore_file();
    }
    CFileReceiver::Result(error);
}

void CPop3ClientFileReceiver::Write_result(int error)
{
    if (!m_failure)
    {
        CFileReceiver::Write_result(error);
        return;
    }
    int failure = m_failure;
    m_failure = 0;
    restore_file();
    CFileReceiver::Result(failure);
}

void CPop3ClientFileReceiver::restore_file()
{
    const std::string& path = Get_opened_path();
    if (path.empty())
        return;
    std::string working = Working_path(path);
    // A retry with append must not find a piece of this message to continue.
    if (m_start_size == 0)
    {
        Remove_file(working);
        return;
    }
    if (Truncate_file(working, m_start_size) == 0)
        Rename_file(working, path);
}
