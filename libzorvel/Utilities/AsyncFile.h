// The framework's asynchronous file: a handle over a reference-counted core that reads
// and writes through the opening thread's completion port and reports each result to
// an IFileCallback on that thread.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "libzorvel/Utilities/CompletionPortManager.h"
#include "libzorvel/Utilities/RefCore.h"

class CRootFolder;

class IFileCallback
{
public:
    virtual ~IFileCallback() = default;
    // error is a framework error number, 0 on success; data is NUL-terminated and valid
    // only during the call.
    virtual void Read_result(int error, const char* data, unsigned int size) = 0;
    virtual void Write_result(int error) = 0;
};

class CAsyncFileCoreBase : public CRefCore
{
public:
    virtual int Write(const char* data, unsigned int length) = 0;
};

class CAsyncFileCore : public IOverlappedIoCallback, public CAsyncFileCoreBase
{
public:
    explicit CAsyncFileCore(IFileCallback* callback = nullptr) : m_callback(callback) {}
    // Closes the file if one is open.
    ~CAsyncFileCore() override;

    explicit operator bool() const override { return m_file != INVALID_HANDLE_VALUE; }

    int Open(const char* path, const char* mode, CRootFolder* root = nullptr);
    int Read(unsigned int n);
    int Write(const char* data, unsigned int length) override;
    int Write(uint64_t offset, const char* data, unsigned int length);
    int vprintf(const char* format, va_list arguments);
    void Close();

    void Set_offset(uint64_t offset) { m_completed_offset = m_future_offset = offset; }
    uint64_t Get_offset() const { return m_completed_offset; }
    uint64_t Get_future_offset() const { return m_future_offset; }
    bool Is_valid() const { return m_file != INVALID_HANDLE_VALUE; }
    bool Is_working() const { return m_pending != 0; }
    uint64_t Get_file_size() const;
    int Attach(void* handle, bool at_end);
    void* Detach();
    void Set_callback(IFileCallback* callback) { m_callback = callback; }

    void Io_completed(SPerIoData* data, unsigned long error) override;

protected:
    // The core outlives its last handle until its last operation has completed.
    bool Is_core_busy() const override { return m_pending != 0 || CRefCore::Is_core_busy(); }
    // No result reaches a callback whose owner has let go of the file.
    void No_reference() override { m_callback = nullptr; }

private:
    // Starts the record's operation at the future offset; 0 or the error number.
    int issue(CCompletionPortManager& manager, SPerIoData* record, unsigned int length);

    IFileCallback* m_callback;  // not owned: the handle's owner
    uint64_t m_completed_offset = 0;  // bytes of every operation that completed without error
    uint64_t m_future_offset = 0;     // where the next operation goes
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int m_pending = 0;
};

class CAsyncFile : public CRefShell<CAsyncFileCore>
{
public:
    // A new core with that callback; opened when both path and mode are non-empty
    // (Is_valid tells whether that worked).
    explicit CAsyncFile(IFileCallback* callback = nullptr, const char* path = nullptr, const char* mode = nullptr);
    // Shares an existing core.
    explicit CAsyncFile(CAsyncFileCore* core) : CRefShell(core) {}

    // 0, or 22 for an empty path or mode or a mode other than "r", "w" and "a", or the
    // error number of the failed open. "w" and "a" create missing directories first.
    // With a root (not owned), path is taken under that folder and never leaves it (13).
    int Open(const char* path, const char* mode, CRootFolder* root = nullptr) { return m_core->Open(path, mode, root); }
    // Issues a read of n bytes at the future offset: 0, 9 without a file, 22 for n = 0.
    int Read(unsigned int n) { return m_core->Read(n); }
    // Issues a write at the future offset; length 0 writes the data's string length.
    int Write(const char* data, unsigned int length = 0) { return m_core->Write(data, length); }
    int Write(uint64_t offset, const char* data, unsigned int length = 0) { return m_core->Write(offset, data, length); }
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list arguments) { return m_core->vprintf(format, arguments); }

    void Set_offset(uint64_t offset) { m_core->Set_offset(offset); }
    uint64_t Get_offset() const { return m_core->Get_offset(); }
    uint64_t Get_future_offset() const { return m_core->Get_future_offset(); }
    bool Is_valid() const { return m_core->Is_valid(); }
    bool Is_working() const { return m_core->Is_working(); }
    // Pending operations then complete with the cancelled error (105), unless they had
    // already been performed.
    void Close() { m_core->Close(); }
    uint64_t Get_file_size() const { return m_core->Get_file_size(); }
    // 17 when a file is already held; the system's error, the handle staying the caller's,
    // when the thread has no port to bind it to (the process is out of descriptors).
    int Attach(void* handle, bool at_end) { return m_core->Attach(handle, at_end); }
    void* Detach() { return m_core->Detach(); }
    void Set_callback(IFileCallback* callback) { m_core->Set_callback(callback); }
};
