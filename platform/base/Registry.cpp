#include "platform/base/Registry.h"
#include "platform/base/FilePath.h"
#include "platform/base/HexText.h"
#include "platform/base/UserFolders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


struct SRegistryKey
{
    std::string folder;
};

namespace
{
struct SRoot
{
    HKEY key;
    const char* folder;
    // A key the system always has below this root (the COM classes, the software trees);
    // made on first use so that callers may open it as they would on Windows.
    const char* well_known;
};

const SRoot roots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "CLSID"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "Software"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "SOFTWARE"},
    {HKEY_USERS, "HKEY_USERS", nullptr},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "Software"},
};

// Values are files named '@' and the escaped value name; keys are folders named by the
// escaped key name, which never begins with '@'. Temporary files begin with "%tmp", which
// no escape produces.
constexpr char value_mark = '@';
constexpr const char* temporary_pattern = "%tmp-XXXXXX";
constexpr size_t type_size = 4;
constexpr size_t max_name_length = 255;

LONG last_errno_code()
{
    return static_cast<LONG>(Win32_error_from_errno(errno));
}

bool needs_escape(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '%' || c == '@' || c == '/' || c == '\\';
}

std::string escape(const std::string& name)
{
    return Percent_encoded(name, needs_escape);
}

std::string unescape(const std::string& escaped)
{
    std::string name;
    for (size_t i = 0; i < escaped.size(); ++i)
    {
        if (escaped[i] == '%' && i + 2 < escaped.size() && Hex_value(escaped[i + 1]) >= 0 && Hex_value(escaped[i + 2]) >= 0)
        {
            name += static_cast<char>(Hex_value(escaped[i + 1]) * 16 + Hex_value(escaped[i + 2]));
            i += 2;
        }
        else
            name += escaped[i];
    }
    return name;
}

// ASCII letters only, whatever the locale.
int compare_ignoring_case(const std::string& a, const std::string& b)
{
    size_t length = std::min(a.size(), b.size());
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A single key or value name: not empty, no separator, not "." or "..", not too long.
bool valid_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= max_name_length &&
           name.find_first_of("/\\") == std::string::npos;
}

// The parts of a sub-key path; none for a null or empty path.
LONG split_path(const char* path, std::vector<std::string>& parts)
{
    parts.clear();
    if (!path || !*path)
        return ERROR_SUCCESS;
    std::string part;
    for (const char* p = path;; ++p)
    {
        if (*p == '/' || *p == '\\' || *p == '\0')
        {
            if (!valid_name(part))
                return ERROR_INVALID_PARAMETER;
            parts.push_back(part);
            part.clear();
            if (!*p)
                return ERROR_SUCCESS;
        }
        else
            part += *p;
    }
}

// Read on every call, so that a test may point the store elsewhere at any time.
std::string store_folder()
{
    return Get_config_folder() + "/libzorvel/registry";
}

enum class EEntry
{
    key,
    value
};

bool is_kind(const std::string& path, EEntry kind)
{
    struct stat status;
    // lstat: a symbolic link planted in the store is neither a key nor a value.
    if (lstat(path.c_str(), &status) != 0)
        return false;
    return kind == EEntry::key ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

// The names of the entries of one kind in a key's folder, as stored.
bool list_entries(const std::string& folder, EEntry kind, std::vector<std::string>& names)
{
    names.clear();
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return false;
    while (dirent* entry = readdir(directory))
    {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool is_value_name = name[0] == value_mark;
        if ((kind == EEntry::value) != is_value_name)
            continue;
        if (is_kind(folder + "/" + name, kind))
            names.push_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return compare_ignoring_case(unescape(a), unescape(b)) < 0;
    });
    return true;
}

// The stored name of an entry matching the escaped name, exactly or else ignoring case;
// empty when there is none.
std::string find_entry(const std::string& folder, const std::string& stored, EEntry kind)
{
    if (is_kind(folder + "/" + stored, kind))
        return stored;
    std::vector<std::string> names;
    list_entries(folder, kind, names);
    for (const std::string& name : names)
        if (compare_ignoring_case(name, stored) == 0)
            return name;
    return std::string();
}

// Makes a folder unless a key of that name exists; the name of the key either way.
LONG make_key_folder(const std::string& folder, const std::string& stored, std::string& found, bool& created,
                     mode_t mode = 0777)
{
    created = false;
    found = find_entry(folder, stored, EEntry::key);
    if (!found.empty())
        return ERROR_SUCCESS;
    if (mkdir((folder + "/" + stored).c_str(), mode) == 0)
        created = true;
    else if (errno != EEXIST || !is_kind(folder + "/" + stored, EEntry::key))
        return last_errno_code();
    found = stored;
    return ERROR_SUCCESS;
}

const SRoot* find_root(HKEY key)
{
    for (const SRoot& root : roots)
        if (root.key == key)
            return &root;
    return nullptr;
}

// The folder of an open key. A root's folder, its well-known key and the store itself
// are made on first use; the store is private to its user.
LONG key_folder(HKEY key, std::string& folder)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    const SRoot* root = find_root(key);
    if (!root)
    {
        folder = key->folder;
        return ERROR_SUCCESS;
    }
    std::string store = store_folder();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(store).parent_path(), error);
    if (error)
        return static_cast<LONG>(Win32_error_from_errno(error.value()));
    std::string ignored;
    bool created;
    LONG result = make_key_folder(Path_folder(store), Path_name(store), ignored, created, 0700);
    if (result == ERROR_SUCCESS)
        result = make_key_folder(store, root->folder, ignored, created);
    folder = store + "/" + root->folder;
    if (result == ERROR_SUCCESS && root->well_known)
        result = make_key_folder(folder, root->well_known, ignored, created);
    return result;
}

// Walks the parts below a key's folder to an existing key.
LONG find_key(HKEY key, const char* sub_key, std::string& folder)
{
    std::vector<std::string> parts;
    LONG result = split_path(sub_key, parts);
    if (result == ERROR_SUCCESS)
        result = key_folder(key, folder);
    if (result != ERROR_SUCCESS)
        return result;
    for (const std::string& part : parts)
    {
        std::string found = find_entry(folder, escape(part), EEntry::key);
        if (found.empty())
            return is_kind(folder, EEntry::key) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        folder += "/" + found;
    }
    return ERROR_SUCCESS;
}

// The stored file name of a value name; false for a name that is refused.
bool value_file_name(const char* name, std::string& stored)
{
    stored = value_mark;
    if (!name || !*name)
        return true;
    if (!valid_name(name))
        return false;
    stored += escape(name);
    return true;
}

// The key's folder and the stored name of a value: the one it has, or the one it would get.
LONG find_value(HKEY key, const char* name, std::string& folder, std::string& stored, bool& exists)
{
    if (!value_file_name(name, stored))
        return ERROR_INVALID_PARAMETER;
    LONG error = key_folder(key, folder);
    if (error != ERROR_SUCCESS)
        return error;
    std::string found = find_entry(folder, stored, EEntry::value);
    exists = !found.empty();
    if (exists)
        stored = found;
    return ERROR_SUCCESS;
}

bool read_file(const std::string& path, std::string& content)
{
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0)
        return false;
    content.clear();
    char buffer[8192];
    ssize_t count;
    while ((count = read(file, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<size_t>(count));
    int saved = errno;
    close(file);
    errno = saved;
    return count == 0;
}

// The type and data of a stored value into the caller's outputs.
LONG return_value(const std::string& path, DWORD* type, BYTE* data, DWORD* size)
{
    std::string content;
    if (!read_file(path, content))
        return errno == ENOENT ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : last_errno_code();
    if (content.size() < type_size)
        return ERROR_INVALID_DATA;
    if (type)
    {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(content.data());
        *type = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<DWORD>(bytes[3]) << 24;
    }
    DWORD length = static_cast<DWORD>(content.size() - type_size);
    if (data)
    {
        if (!size)
            return ERROR_INVALID_PARAMETER;
        if (*size < length)
        {
            *size = length;
            return ERROR_MORE_DATA;
        }
        memcpy(data, content.data() + type_size, length);
    }
    if (size)
        *size = length;
    return ERROR_SUCCESS;
}

bool write_all(int file, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        ssize_t written = write(file, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The stored name of the index-th entry of one kind in name order, and the key's folder.
LONG nth_entry(HKEY key, DWORD index, EEntry kind, std::string& folder, std::string& stored)
{
    LONG error = key_folder(key, folder);
    if (error != ERROR_SUCCESS)
        return error;
    std::vector<std::string> names;
    if (!list_entries(folder, kind, names))
        return last_errno_code();
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    stored = names[index];
    return ERROR_SUCCESS;
}

HKEY open_handle(const std::string& folder)
{
    return new SRegistryKey{folder};  // owned by the caller until RegCloseKey
}
}

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    std::string folder;
    LONG error = find_key(key, sub_key, folder);
    if (error != ERROR_SUCCESS)
        return error;
    if ((access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) && ::access(folder.c_str(), W_OK) != 0)
        return ERROR_ACCESS_DENIED;
    *result = open_handle(folder);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, char* class_name, DWORD options, REGSAM access,
                     void* security, HKEY* result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string> parts;
    std::string folder;
    LONG error = split_path(sub_key, parts);
    if (error == ERROR_SUCCESS)
        error = key_folder(key, folder);
    if (error != ERROR_SUCCESS)
        return error;
    bool created = false;
    for (const std::string& part : parts)
    {
        std::string found;
        error = make_key_folder(folder, escape(part), found, created);
        if (error != ERROR_SUCCESS)
            return error == ERROR_FILE_NOT_FOUND && !is_kind(folder, EEntry::key) ? static_cast<LONG>(ERROR_PATH_NOT_FOUND) : error;
        folder += "/" + found;
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = open_handle(folder);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!find_root(key))
        delete key;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size)
        return ERROR_NOACCESS;
    std::string folder;
    std::string stored;
    bool exists;
    LONG error = find_value(key, name, folder, stored, exists);
    if (error != ERROR_SUCCESS)
        return error;

    // Written beside the value and renamed over it, so a reader sees the old or the new.
    std::string temporary = folder + "/" + temporary_pattern;
    int file = mkstemp(temporary.data());
    if (file < 0)
        return errno == ENOENT ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : last_errno_code();
    const BYTE type_bytes[type_size] = {static_cast<BYTE>(type), static_cast<BYTE>(type >> 8),
                                        static_cast<BYTE>(type >> 16), static_cast<BYTE>(type >> 24)};
    bool written = write_all(file, type_bytes, type_size) && write_all(file, data, size);
    int saved = errno;
    if (close(file) != 0 && written)
    {
        written = false;
        saved = errno;
    }
    if (written && rename(temporary.c_str(), (folder + "/" + stored).c_str()) == 0)
        return ERROR_SUCCESS;
    if (written)
        saved = errno;
    unlink(temporary.c_str());
    return static_cast<LONG>(Win32_error_from_errno(saved));
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size)
{
    std::string folder;
    std::string stored;
    bool exists;
    LONG error = find_value(key, name, folder, stored, exists);
    if (error != ERROR_SUCCESS)
        return error;
    if (!exists)
        return ERROR_FILE_NOT_FOUND;
    return return_value(folder + "/" + stored, type, data, size);
}

LONG RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD name_size)
{
    std::string folder;
    std::string stored;
    LONG error = nth_entry(key, index, EEntry::key, folder, stored);
    if (error != ERROR_SUCCESS)
        return error;
    std::string key_name = unescape(stored);
    if (!name || name_size <= key_name.size())
        return ERROR_MORE_DATA;
    memcpy(name, key_name.c_str(), key_name.size() + 1);
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD* reserved, DWORD* type, BYTE* data,
                   DWORD* data_size)
{
    if (!name || !name_length)
        return ERROR_INVALID_PARAMETER;
    std::string folder;
    std::string stored;
    LONG error = nth_entry(key, index, EEntry::value, folder, stored);
    if (error != ERROR_SUCCESS)
        return error;
    std::string value_name = unescape(stored.substr(1));
    if (*name_length <= value_name.size())
    {
        *name_length = static_cast<DWORD>(value_name.size());
        return ERROR_MORE_DATA;
    }
    memcpy(name, value_name.c_str(), value_name.size() + 1);
    *name_length = static_cast<DWORD>(value_name.size());
    return return_value(folder + "/" + stored, type, data, data_size);
}

LONG SHDeleteKeyA(HKEY key, LPCSTR sub_key)
{
    if (!sub_key || !*sub_key)
        return ERROR_INVALID_PARAMETER;
    std::string folder;
    LONG error = find_key(key, sub_key, folder);
    if (error != ERROR_SUCCESS)
        return error;
    std::error_code removal;
    std::filesystem::remove_all(folder, removal);  // removes links, never follows them
    return removal ? static_cast<LONG>(Win32_error_from_errno(removal.value())) : static_cast<LONG>(ERROR_SUCCESS);
}
