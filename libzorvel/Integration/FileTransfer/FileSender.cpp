/*
 * Pumps a file into a connection: Start posts the first read, Read_result caches the block and
 * passes it on, and Data_sent repeats the send and read steps as the connection drains. One read
 * is out at a time. Reaching the end of the file leads to test_result, which closes the transfer
 * once nothing is cached or being written.
 */
#include "libzorvel/Integration/FileTransfer/FileSender.h"

#include "platform/base/CrtErrno.h"

CFileSender::CFileSender(IFileSenderCallback* callback, const char* path)
    : CFileTransferer(path, "r"), m_callback(callback)
{
}

int CFileSender::Start()
{
    if (int error = Prepare_file())
        return error;
    m_start = m_file.Get_future_offset();
    if (m_start >= Get_file_size())
        return CRT_EOVERFLOW;
    return m_file.Read(read_block);
}

uint64_t CFileSender::Get_bytes_transfered() const
{
    uint64_t held = static_cast<uint64_t>(m_cache.Get_length()) + Get_socket_cache_length();
    uint64_t read = m_file.Get_offset();
    return read > held ? read - held : 0;
}

int CFileSender::read_step()
{
    // A block of 819200 bytes exceeds the 32768 limit, so one the busy connection could not take
    // holds back the next read until Data_sent empties the cache.
    if (Is_over() || Is_suspended() || !Is_file_open() || Is_file_working() || m_cache.Get_length() >= cache_limit)
        return 0;
    int error = m_file.Read(read_block);
    if (error == CRT_EOVERFLOW)
        test_result();
    else if (error != 0)
        Result(error);
    return error;
}

void CFileSender::send_step()
{
    if (Is_connection_busy_writing() || m_cache.Get_length() == 0)
        return;
    Send_data(m_cache.Get_data(), m_cache.Get_length());
    m_cache.Clear();
}

void CFileSender::Read_result(int error, const char* data, unsigned int length)
{
    if (Is_over())
        return;
    if (length != 0)
    {
        m_cache.Append(data, length);
        send_step();
        read_step();
    }
    else if (error == CRT_EOVERFLOW || error == 0)
        test_result();
    else
        Result(error);
}

void CFileSender::Data_sent()
{
    if (Is_over())
        return;
    // Sending first empties the cache, which lets read_step pass its limit check.
    send_step();
    read_step();
}

void CFileSender::test_result()
{
    // Returning here loses nothing: the next Data_sent meets the end of file again and comes back.
    if (!Is_file_open() || Is_file_working() || m_cache.Get_length() != 0 || Is_connection_busy_writing())
        return;
    Send_data_over();
    Result(0);
}

void CFileSender::Result(int error)
{
    if (Is_over() || !Is_file_open())
        return;
    m_cache.Clear();
    uint64_t sent = Get_bytes_transfered();
    if (error == 0 && If_test_file_size() && sent != Get_file_size())
        error = CRT_EMSGSIZE;
    CFileTransferer::Result(error);
    if (m_callback)
        m_callback->Result(this, error, sent);
}
