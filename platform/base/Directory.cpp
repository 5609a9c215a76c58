/*
 * Lists folders and handles the current directory on top of the POSIX calls. FindFirstFileA reads
 * the whole folder, keeps the matching entries in a heap listing and returns its address as the
 * handle; FindNextFileA walks that snapshot and FindClose frees it. Open listings are registered
 * in one set under one mutex, and a handle is looked up there before it is dereferenced. A listing
 * stays allocated after its last entry until FindClose.
 */
#include "platform/base/Directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/FilePath.h"
#include "platform/base/WinError.h"

namespace
{
struct SFindListing
{
    std::vector<WIN32_FIND_DATAA> entries;
    // Index of the entry that the next FindNextFileA hands out.
    size_t next = 0;
};

// A local static is built on first use, so listings work even from another file's static
// initialisers. The set below must be touched only with this mutex held.
std::mutex& listings_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Open listings: a handle is checked against these before use, so a closed one fails.
std::set<SFindListing*>& listings()
{
    static std::set<SFindListing*> all;
    return all;
}

bool wildcard_match(const char* pattern, const char* name)
{
    // Iterative '*' matching with one back-tracking point: linear enough for file names.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name)
    {
        if (*pattern == '*')
        {
            star = pattern++;
            resume = name;
        }
        else if (*pattern == '?' || std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (star)
        {
            // On a mismatch the last '*' takes one more character and matching resumes after it.
            // For a*b against axbb, the star first takes x, b matches, the pattern ends too early,
            // and the retry with xb succeeds. Earlier stars need no second try.
            pattern = star + 1;
            name = ++resume;
        }
        else
            return false;
    }
    // Stars left at the end match an empty run.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

// The second test is what lets *.* match README: the name has no dot, so the pattern is cut to *
// and tried again.
bool name_matches(const std::string& pattern, const char* name)
{
    if (wildcard_match(pattern.c_str(), name))
        return true;
    // "x.*" also matches "x", which has no extension at all.
    return pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
           !std::strchr(name, '.') && wildcard_match(pattern.substr(0, pattern.size() - 2).c_str(), name);
}

// Counts 100 ns ticks from 1601 and splits them into two 32-bit halves. The start of 1970 gives
// 11644473600 * 10000000 = 116444736000000000. A time before 1970 works too, as the unsigned sum
// wraps back into range.
FILETIME file_time(const timespec& t)
{
    constexpr unsigned long long seconds_1601_to_1970 = 11644473600ull;
    unsigned long long ticks = (static_cast<unsigned long long>(t.tv_sec) + seconds_1601_to_1970) * 10000000ull +
                               static_cast<unsigned long long>(t.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Builds one listing record. If the entry vanished after readdir returned it, only the name is
// filled and the rest stays zero.
WIN32_FIND_DATAA entry_of(const std::string& folder, const char* name)
{
    WIN32_FIND_DATAA data{};
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name);
    std::string path = folder + "/" + name;
    struct stat st{};
    // stat follows a symbolic link; lstat is the fallback for a link whose target is missing,
    // which is then described itself.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0)
        return data;
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // Looks at the owner's write bit alone, not at whether this process may write.
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL stands alone, only when no other attribute applies.
    data.dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    data.ftCreationTime = file_time(st.st_ctim);
    data.ftLastAccessTime = file_time(st.st_atim);
    data.ftLastWriteTime = file_time(st.st_mtim);
    if (!S_ISDIR(st.st_mode))
    {
        // A 5 GiB file, 5368709120 bytes, gives high 1 and low 1073741824. Folders keep size 0.
        unsigned long long size = static_cast<unsigned long long>(st.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
    return data;
}

// Compares the pointer without reading through it, so INVALID_HANDLE_VALUE or a closed handle
// gives null. The caller holds listings_mutex and keeps it while using the result.
SFindListing* listing_of(HANDLE find)
{
    auto* listing = static_cast<SFindListing*>(find);
    return listings().count(listing) ? listing : nullptr;
}
}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data)
{
    if (!pattern || !*pattern || !data)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = Posix_path(pattern);
    size_t slash = Last_separator(path);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name_pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    // A pattern that ends in a separator names no entries, so nothing can match.
    if (name_pattern.empty())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir)
    {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32_error_from_errno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* listing = new SFindListing;
    while (dirent* entry = readdir(dir))
        if (name_matches(name_pattern, entry->d_name))
            listing->entries.push_back(entry_of(folder, entry->d_name));
    closedir(dir);
    if (listing->entries.empty())
    {
        delete listing;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = listing->entries[0];
    // Entry 0 has just been handed out. The lock comes only now because no other thread can know
    // the listing before it is registered.
    listing->next = 1;
    std::lock_guard<std::mutex> lock(listings_mutex());
    listings().insert(listing);
    return listing;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data)
{
    std::lock_guard<std::mutex> lock(listings_mutex());
    SFindListing* listing = listing_of(find);
    if (!listing || !data)
    {
        // A bad handle is reported ahead of a null data pointer.
        SetLastError(listing ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (listing->next >= listing->entries.size())
    {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = listing->entries[listing->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    std::lock_guard<std::mutex> lock(listings_mutex());
    SFindListing* listing = listing_of(find);
    if (!listing)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    listings().erase(listing);
    delete listing;
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    std::vector<char> path(4096);
    // ERANGE means the buffer is too short, so it doubles, from 4096 to 8192 and on; other errors
    // end the call with 0.
    while (!getcwd(path.data(), path.size()))
    {
        if (errno != ERANGE)
        {
            SetLastError(Win32_error_from_errno(errno));
            return 0;
        }
        path.resize(path.size() * 2);
    }
    size_t length = std::strlen(path.data());
    // For /tmp, length 4, a size of 5 copies the path and returns 4, while a size of 4 or a null
    // buffer returns 5. A result below size therefore means success.
    if (!buffer || size <= length)
        return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path.data(), length + 1);
    return static_cast<DWORD>(length);
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    if (!path || !*path)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (chdir(Posix_path(path).c_str()) != 0)
    {
        // A missing folder gives ERROR_FILE_NOT_FOUND here, unlike ERROR_PATH_NOT_FOUND in
        // FindFirstFileA.
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ENOTDIR ? ERROR_DIRECTORY : Win32_error_from_errno(errno));
        return FALSE;
    }
    return TRUE;
}
