// The receiving side of a file transfer: arriving bytes gather in the cache and go to the
// file one write at a time; the connection stops reading while the cache is full. The
// concrete receiver owns the connection, calls Write_file for each block and Data_over
// when the sending side has finished.
//
// A file opened by path is written under a temporary name, the path with ".part"
// appended, and takes its own name only when the transfer ends with success: a transfer
// cut short never leaves a truncated file under the final name. In append mode the
// ".part" file is continued; a file already under the final name (and no ".part") is
// taken back to the temporary name first and continued.
#pragma once

#include "libzorvel/Integration/FileTransfer/FileTransferer.h"

class CFileReceiver;

class IFileReceiverCallback
{
public:
    virtual ~IFileReceiverCallback() = default;
    // A connection that the receiver made is up (0) or failed.
    virtual void Connection_result(CFileReceiver* receiver, int error) = 0;
    // The transfer has ended (0 success); size is what the file holds. Once per transfer.
    virtual void Result(CFileReceiver* receiver, int error, unsigned long long size) = 0;
    // A block was accepted (queued for the file).
    virtual void Data_received(CFileReceiver* receiver, const char* data, unsigned int length) = 0;
    // The connection's receive time-out fired; the transfer goes on unless the receiver
    // ends it (an HTTP download ends with 138).
    virtual void Receive_timeout(CFileReceiver* receiver) = 0;
};

class CFileReceiver : public CFileTransferer
{
public:
    static constexpr const char* partial_suffix = ".part";

    CFileReceiver(IFileReceiverCallback* callback, bool append, const char* path = nullptr);

    void Write_result(int error) override;
    void Result(int error) override;
    virtual void Write_error() = 0;
    virtual void Stop_receiving() = 0;
    virtual void Start_receiving() = 0;

    void Set_append(bool append) { Set_mode(append ? "a" : "w"); }
    void Set_total(uint64_t total) { m_total = total; }
    uint64_t Get_total() const { return m_total; }
    // Bytes written of the announced total (1 when complete); 0 without a total.
    float Get_percentage() const;
    // Queues arriving bytes for the file: 0, or the error that ended the transfer.
    int Write_file(const char* data, unsigned int length);

protected:
    bool Is_append() const { return Get_mode()[0] == 'a'; }
    void Reset()
    {
        m_data_over = false;
        m_total = 0;
    }
    IFileReceiverCallback* Get_callback() const { return m_callback; }
    void Connection_result(int error);
    void Data_over();
    bool Is_data_over() const { return m_data_over; }

    std::string Working_path(const std::string& path) const override { return path + partial_suffix; }
    int Before_open(const std::string& path) override;

private:
    // 0, or the error of a write that could not be started (the transfer has ended).
    int write_step();
    void test_result();

    IFileReceiverCallback* m_callback;  // not owned: the handle's owner
    bool m_data_over = false;
    uint64_t m_total = 0;
};
