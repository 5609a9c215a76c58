// The version note: how an ELF executable or library carries its file version, read back
// by GetFileVersionInfoA. A target gets one through the CMake function
// platform_add_version_note(<target> <version>), which compiles VersionNote.cpp.in into it.
#pragma once

#include "platform/base/VersionInfo.h"

// The note's owner name and type, as the ELF note header names them.
#define PLATFORM_VERSION_NOTE_NAME "FileVersionInfo"
constexpr DWORD PLATFORM_VERSION_NOTE_TYPE = 1;

// One note exactly as it lies in the file: header, owner name padded to 4 bytes, payload.
struct SVersionNote
{
    DWORD name_size;         // with the terminating NUL
    DWORD descriptor_size;   // sizeof(VS_FIXEDFILEINFO)
    DWORD type;
    char name[(sizeof(PLATFORM_VERSION_NOTE_NAME) + 3) & ~3u];
    VS_FIXEDFILEINFO info;
};

constexpr SVersionNote Make_version_note(WORD major, WORD minor, WORD build, WORD revision)
{
    DWORD most = static_cast<DWORD>(major) << 16 | minor;
    DWORD least = static_cast<DWORD>(build) << 16 | revision;
    return SVersionNote{sizeof(PLATFORM_VERSION_NOTE_NAME),
                        sizeof(VS_FIXEDFILEINFO),
                        PLATFORM_VERSION_NOTE_TYPE,
                        PLATFORM_VERSION_NOTE_NAME,
                        {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, most, least, most, least, 0, 0, 0, 0, 0, 0, 0}};
}
