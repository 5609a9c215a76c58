// File version information in the shape of the Win32 version calls. An ELF file carries
// its version as a note (see VersionNote.h) in place of a version resource; the block
// these calls hand out is the note's fixed file information.
#pragma once

#include "platform/base/WinTypes.h"

struct VS_FIXEDFILEINFO
{
    DWORD dwSignature;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;  // major << 16 | minor
    DWORD dwFileVersionLS;  // build << 16 | revision
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;

// The size of the file's version information, 0 when the file has none (or cannot be
// read); handle, when given, is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle);
// Copies the file's version information into data (length bytes, at least the size the
// call above gave); FALSE when the file has none or length is too short.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD length, void* data);
// Only the root block "\" is known: it points buffer at the fixed file information
// inside block. FALSE for any other name or a block without a valid signature.
BOOL VerQueryValueA(const void* block, LPCSTR sub_block, void** buffer, UINT* length);
