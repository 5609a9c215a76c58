// The component object model's base: result codes, interface identifiers, IUnknown and
// the reading side of IStream, in the shape the framework's COM code is written against.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/base/WinTypes.h"

typedef int32_t HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}
constexpr bool FAILED(HRESULT result)
{
    return result < 0;
}

// A system error code carried as a failure result (facility 7).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code)
{
    return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

struct GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;

inline bool IsEqualGUID(const GUID& a, const GUID& b)
{
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(const GUID& a, const GUID& b)
{
    return IsEqualGUID(a, b);
}

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// An object lives until its count returns to 0 and deletes itself then; nobody deletes it
// through an interface pointer, so the interfaces have no virtual destructor.
struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct ISequentialStream : IUnknown
{
    // S_OK when count bytes were read, S_FALSE when the stream ended first; read may be null.
    virtual HRESULT Read(void* data, ULONG count, ULONG* read) = 0;

protected:
    ~ISequentialStream() = default;
};

enum STREAM_SEEK : DWORD
{
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

enum STGTY : DWORD
{
    STGTY_STREAM = 2,
};

// Opening modes: the layer's streams are read-only; sharing is not restricted on Linux.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;

// Statistics flags. The record carries no name, so both give the same answer.
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG
{
    DWORD type;
    ULARGE_INTEGER cbSize;
};

struct IStream : ISequentialStream
{
    // new_position may be null.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) = 0;
    virtual HRESULT Stat(STATSTG* statistics, DWORD flag) = 0;

protected:
    ~IStream() = default;
};

// Apartments do not exist here: entering and leaving one succeed and do nothing.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline HRESULT CoInitializeEx(void*, DWORD)
{
    return S_OK;
}
inline void CoUninitialize() {}
