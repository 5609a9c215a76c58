// The sending side of a file transfer: the file is read in large blocks, each handed to
// the connection whenever it is not busy writing, reading ahead while little waits. The
// concrete sender owns the connection, supplies the connection-facing operations and
// calls Data_sent when queued bytes went out.
#pragma once

#include "libzorvel/Integration/FileTransfer/FileTransferer.h"

class CFileSender;

class IFileSenderCallback
{
public:
    virtual ~IFileSenderCallback() = default;
    // Not raised by the framework's senders; kept for senders that connect by themselves.
    virtual void Connection_result(CFileSender* sender, int error) = 0;
    // The transfer has ended (0 success); sent is what was handed to the network.
    virtual void Result(CFileSender* sender, int error, unsigned long long sent) = 0;
};

class CFileSender : public CFileTransferer
{
public:
    explicit CFileSender(IFileSenderCallback* callback, const char* path = nullptr);

    void Read_result(int error, const char* data, unsigned int length) override;
    // Bytes read minus those still waiting here or in the connection's write cache.
    uint64_t Get_bytes_transfered() const override;
    void Do_resume() override { read_step(); }
    void Result(int error) override;
    // Opens the file and posts the first read: 0, the open's or read's error, or 132
    // when nothing is left to send from the start position.
    virtual int Start();
    virtual bool Is_connection_busy_writing() const = 0;
    virtual int Send_data(const char* data, unsigned int length) = 0;
    virtual void Send_data_over() = 0;
    virtual unsigned int Get_socket_cache_length() const = 0;
    virtual bool If_test_file_size() const { return true; }

protected:
    IFileSenderCallback* Get_callback() const { return m_callback; }
    void Data_sent();
    // Where the last Start began in the file; the bytes to send are the size minus this.
    uint64_t Get_start_position() const { return m_start; }

private:
    int read_step();
    void send_step();
    void test_result();

    IFileSenderCallback* m_callback;  // not owned: the handle's owner
    uint64_t m_start = 0;
};
