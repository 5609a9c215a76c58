/*
 * Converts four-part versions from and to text, and reads the running executable's own from its
 * version resource, returning a default SVersion when a step fails.
 */
#include "libzorvel/Utilities/Version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "platform/base/Module.h"
#include "platform/base/VersionInfo.h"

SVersion::SVersion(const char* text)
{
    unsigned short* parts[] = {&major, &minor, &build, &revision};
    const char* p = text;
    // Stops at the first missing part: "1.2" assigns 1 to major and 2 to minor, then leaves the
    // rest unassigned here.
    for (unsigned short* part : parts)
    {
        if (!p)
            break;
        *part = static_cast<unsigned short>(atoi(p));
        p = strchr(p, '.');
        if (p)
            ++p;
    }
}

std::string SVersion::To_string() const
{
    // Fits the longest result exactly: four five-digit numbers, three dots and the terminating
    // null make 24.
    char text[24];
    snprintf(text, sizeof text, "%u.%u.%u.%u", major, minor, build, revision);
    return text;
}

SVersion CVersionUtil::Get_current_executable_version()
{
    // Linux paths run longer than the 260 characters of a Windows path; a cut one would
    // name no file and read as no version.
    char path[4096];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return SVersion();
    DWORD size = GetFileVersionInfoSizeA(path, nullptr);
    if (size == 0)
        return SVersion();
    CDynamicBuffer block;
    block.Reserve(size);
    char* data = block.Get_data();
    void* fixed = nullptr;
    UINT fixed_length = 0;
    if (!GetFileVersionInfoA(path, 0, size, data) || !VerQueryValueA(data, "\\", &fixed, &fixed_length) ||
        fixed_length < sizeof(VS_FIXEDFILEINFO))
        return SVersion();
    // The pointer leads into block's memory, so it is read before block is destroyed on return.
    const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    return SVersion(info->dwFileVersionMS, info->dwFileVersionLS);
}
