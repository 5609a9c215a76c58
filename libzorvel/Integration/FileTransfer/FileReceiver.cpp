/*
 * Writes data that arrives in pieces to a file, one write at a time. Write_file() collects bytes
 * in m_cache, write_step() hands them to the file when it is idle, and Write_result() starts the
 * next write until the cache is empty. Data_over() marks the end of input, and Result() then
 * closes the transfer once and gives the file its own name. Receiving stops while the cache holds
 * receive_limit bytes or more.
 */
#include "libzorvel/Integration/FileTransfer/FileReceiver.h"

#include "libzorvel/Utilities/LogManager.h"
#include "platform/base/CrtErrno.h"

namespace
{
constexpr const char* log_source = "Integration\\FileTransfer\\FileReceiver";
}

CFileReceiver::CFileReceiver(IFileReceiverCallback* callback, bool append, const char* path)
    : CFileTransferer(path, append ? "a" : "w"), m_callback(callback)
{
}

float CFileReceiver::Get_percentage() const
{
    // Zero means the total is not known. Otherwise the result is a fraction: 50 of 200 bytes gives
    // 0.25.
    if (m_total == 0)
        return 0;
    return static_cast<float>(static_cast<double>(Get_bytes_transfered()) / static_cast<double>(m_total));
}

int CFileReceiver::Before_open(const std::string& path)
{
    if (!Is_append())
        return 0;
    std::string working = Working_path(path);
    // An existing temporary file is the one to continue, and without a finished file there is
    // nothing to rename.
    if (File_exists(working) || !File_exists(path))
        return 0;
    // A finished file is continued (or found complete) under the temporary name.
    return Rename_file(path, working);
}

int CFileReceiver::Write_file(const char* data, unsigned int length)
{
    if (data && length)
        m_cache.Append(data, length);
    if (int error = write_step())
    {
        LOG_PRINTF(254, log_source, "CFileReceiver::Write_file", "Write_file() failed\n");
        return error;
    }
    if (m_cache.Get_length() >= receive_limit)
        Stop_receiving();
    else
        Start_receiving();
    if (m_callback)
        m_callback->Data_received(this, data, length);
    return 0;
}

int CFileReceiver::write_step()
{
    // Bytes that come during a write stay cached; Write_result() calls this again when that write
    // ends.
    if (m_cache.Get_length() == 0 || !Is_file_open() || Is_file_working())
        return 0;
    int error = m_file.Write(m_cache.Get_data(), m_cache.Get_length());
    if (error != 0)
    {
        LOG_PRINTF(254, log_source, "CFileReceiver::write_file", "write_file() failed. Result(%d)\n", error);
        Result(error);
        return error;
    }
    // Emptied at once, so that bytes arriving during this write gather for the next one and none
    // is written twice.
    m_cache.Clear();
    return 0;
}

void CFileReceiver::Write_result(int error)
{
    if (error != 0)
    {
        LOG_PRINTF(254, log_source, "CFileReceiver::Write_result", "Write_result(%d) Result(%d)\n", error, error);
        Write_error();
        Result(error);
        return;
    }
    LOG_PRINTF(255, log_source, "CFileReceiver::Write_result", "Write_result() write_file()\n");
    // write_step() has already reported its failure through Result().
    if (write_step() != 0)
        return;
    LOG_PRINTF(255, log_source, "CFileReceiver::Write_result", "Write_result() read_data()\n");
    if (m_cache.Get_length() < receive_limit)
        Start_receiving();
    else
        Stop_receiving();
    LOG_PRINTF(255, log_source, "CFileReceiver::Write_result", "Write_result() test_result()\n");
    test_result();
}

void CFileReceiver::Data_over()
{
    if (m_data_over || !Is_file_open())
        return;
    m_data_over = true;
    LOG_PRINTF(254, log_source, "CFileReceiver::Data_over", "Data_over() test_result()\n");
    test_result();
}

void CFileReceiver::test_result()
{
    if (!Is_file_open())
    {
        LOG_PRINTF(254, log_source, "CFileReceiver::test_result", "test_result() Result(EBADF)\n");
        Result(CRT_EBADF);
        return;
    }
    // Success needs all three: no write running, the end of input seen and nothing left in the
    // cache.
    if (Is_file_working() || !m_data_over || m_cache.Get_length() != 0)
        return;
    LOG_PRINTF(254, log_source, "CFileReceiver::test_result", "test_result() Result(0)\n");
    Result(0);
}

void CFileReceiver::Result(int error)
{
    if (Is_over())
        return;
    m_cache.Clear();
    uint64_t size = Get_bytes_transfered();
    // A known total must match exactly: 90 of 100 bytes ends in EMSGSIZE and the file keeps its
    // temporary name.
    if (error == 0 && m_total != 0 && m_total != size)
        error = CRT_EMSGSIZE;
    // Complete: the file takes its own name.
    const std::string& path = Get_opened_path();
    if (error == 0 && !path.empty())
        error = Rename_file(Working_path(path), path);
    CFileTransferer::Result(error);
    // The callback gets the final code, which a size mismatch or a failed rename may have changed
    // from 0.
    if (m_callback)
        m_callback->Result(this, error, size);
}

void CFileReceiver::Connection_result(int error)
{
    if (m_callback)
        m_callback->Connection_result(this, error);
}
