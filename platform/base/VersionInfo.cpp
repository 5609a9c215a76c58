/*
 * Finds the version note in an ELF file and hands its fixed information out through Win32-shaped
 * calls. read_version checks the ELF header, walks the program headers and passes note segments of
 * acceptable size to find_in_notes, until one yields a matching note. Both calls that take a path
 * repeat that whole read, since nothing is kept between them. VerQueryValueA opens no file: it
 * checks a block filled earlier and points into it.
 */
#include "platform/base/VersionInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/FilePath.h"
#include "platform/base/VersionNote.h"
#include "platform/base/WinError.h"

namespace
{
// Notes are a few dozen bytes; a larger note segment is not read whole.
constexpr uint64_t max_note_segment = 1 << 16;

// True only when all length bytes were read: pread may return fewer, so it loops, and reaching the
// end of the file counts as failure.
bool read_at(int file, uint64_t offset, void* data, size_t length)
{
    size_t done = 0;
    while (done < length)
    {
        ssize_t n = pread(file, static_cast<char*>(data) + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The version note's fixed information among the notes of one segment.
bool find_in_notes(const std::vector<char>& notes, VS_FIXEDFILEINFO& info)
{
    size_t at = 0;
    while (notes.size() - at >= sizeof(Elf64_Nhdr))
    {
        Elf64_Nhdr header;
        memcpy(&header, notes.data() + at, sizeof header);
        at += sizeof header;
        // Sizes are rounded up to 4 in 64 bits, so a huge 32-bit size cannot wrap to a small one.
        // The expected note has a 16-byte name and a 52-byte descriptor, 68 bytes after the
        // header.
        uint64_t name_room = (uint64_t(header.n_namesz) + 3) & ~uint64_t(3);
        uint64_t descriptor_room = (uint64_t(header.n_descsz) + 3) & ~uint64_t(3);
        // Keeps at within the notes, which the subtraction in the loop condition relies on.
        if (name_room + descriptor_room > notes.size() - at)
            return false;
        const char* name = notes.data() + at;
        const char* descriptor = name + name_room;
        at += name_room + descriptor_room;
        if (header.n_type == PLATFORM_VERSION_NOTE_TYPE && header.n_namesz == sizeof(PLATFORM_VERSION_NOTE_NAME) &&
            memcmp(name, PLATFORM_VERSION_NOTE_NAME, sizeof(PLATFORM_VERSION_NOTE_NAME)) == 0 &&
            header.n_descsz == sizeof(VS_FIXEDFILEINFO))
        {
            memcpy(&info, descriptor, sizeof info);
            if (info.dwSignature == VS_FFI_SIGNATURE)
                return true;
        }
    }
    return false;
}

// Reads the version note of a 64-bit little-endian ELF file through its program headers.
// Every offset and size comes from the file, so each is checked before it is used.
DWORD read_version(LPCSTR path, VS_FIXEDFILEINFO& info)
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    int file = open(Posix_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return Win32_error_from_errno(errno);
    DWORD result = ERROR_RESOURCE_TYPE_NOT_FOUND;
    Elf64_Ehdr elf;
    // The entry size must match because the loop below steps through the table by sizeof segment.
    if (!read_at(file, 0, &elf, sizeof elf) || memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
        elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_ident[EI_DATA] != ELFDATA2LSB ||
        elf.e_phentsize != sizeof(Elf64_Phdr))
    {
        close(file);
        return ERROR_BAD_FORMAT;
    }
    for (unsigned i = 0; i < elf.e_phnum && result != ERROR_SUCCESS; ++i)
    {
        Elf64_Phdr segment;
        if (!read_at(file, elf.e_phoff + uint64_t(i) * sizeof segment, &segment, sizeof segment))
        {
            result = ERROR_BAD_FORMAT;
            break;
        }
        // The size limit also bounds the allocation below. An oversized or unreadable note segment
        // is passed over, and a later one may still match.
        if (segment.p_type != PT_NOTE || segment.p_filesz > max_note_segment)
            continue;
        std::vector<char> notes(segment.p_filesz);
        if (read_at(file, segment.p_offset, notes.data(), notes.size()) && find_in_notes(notes, info))
            result = ERROR_SUCCESS;
    }
    close(file);
    return result;
}
}

DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle)
{
    if (handle)
        *handle = 0;
    VS_FIXEDFILEINFO info;
    DWORD error = read_version(path, info);
    SetLastError(error);
    return error == ERROR_SUCCESS ? sizeof info : 0;
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD length, void* data)
{
    VS_FIXEDFILEINFO info;
    DWORD error = read_version(path, info);
    // A read failure is reported ahead of a short buffer.
    if (error == ERROR_SUCCESS && (!data || length < sizeof info))
        error = ERROR_INSUFFICIENT_BUFFER;
    SetLastError(error);
    if (error != ERROR_SUCCESS)
        return FALSE;
    memcpy(data, &info, sizeof info);
    return TRUE;
}

BOOL VerQueryValueA(const void* block, LPCSTR sub_block, void** buffer, UINT* length)
{
    // Null checks come first, so the signature is read only from a given block; the result points
    // into that block and lives no longer.
    if (!block || !sub_block || strcmp(sub_block, "\\") != 0 || !buffer || !length ||
        static_cast<const VS_FIXEDFILEINFO*>(block)->dwSignature != VS_FFI_SIGNATURE)
        return FALSE;
    *buffer = const_cast<void*>(block);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}
