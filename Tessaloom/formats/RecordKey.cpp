#include "Tessaloom/formats/RecordKey.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>

#include "Tessaloom/formats/ReplacingFile.h"
#include "platform/base/UserFolders.h"

namespace
{
constexpr const char* key_folder = "Tessaloom";
constexpr const char* key_name = "record-key";

std::mutex key_lock;

bool random_key(FRecordKey& key)
{
    for (size_t done = 0; done < key.size();)
    {
        const ssize_t n = getrandom(key.data() + done, key.size() - done, 0);
        if (n < 0 && errno != EINTR)
            return false;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return true;
}

// The key in the file, where it is the user's own plain file that no one else may read.
// present: whether anything has the name.
bool read_key(const std::string& path, FRecordKey& key, bool& present)
{
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    present = file >= 0 || errno != ENOENT;
    if (file < 0)
        return false;
    struct stat status{};
    const bool own = fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
                     (status.st_mode & 077) == 0 && static_cast<size_t>(status.st_size) == key.size();
    const bool read = own && pread(file, key.data(), key.size(), 0) == static_cast<ssize_t>(key.size());
    close(file);
    return read;
}

// A new key under the path: beside the one there that is no key (replace), or where another
// process may make one at the same moment (the first one made stands, and is read).
bool make_key(const std::string& folder, const std::string& path, bool replace, FRecordKey& key)
{
    if (!random_key(key))
        return false;
    std::string draft = path + ".XXXXXX";
    const int file = mkostemp(draft.data(), O_CLOEXEC);  // readable and writable by the user alone
    if (file < 0)
        return false;
    bool made = Write_all(file, key.data(), key.size()) == 0 && fsync(file) == 0;
    made = close(file) == 0 && made;
    if (made && replace)
        made = rename(draft.c_str(), path.c_str()) == 0;
    else if (made)
    {
        made = link(draft.c_str(), path.c_str()) == 0;
        bool present = false;
        if (!made && errno == EEXIST)
            made = read_key(path, key, present);
    }
    unlink(draft.c_str());
    return made && Sync_folder(folder) == 0;
}

const FRecordKey& process_key()
{
    static const FRecordKey key = [] {
        FRecordKey made{};
        random_key(made);
        return made;
    }();
    return key;
}
}

FRecordKey Get_record_key()
{
    // Read on every call, so that a key removed or a settings folder moved is seen at once.
    const std::string config = Get_config_folder();
    if (config.empty())
        return process_key();
    const std::string folder = config + "/" + key_folder, path = folder + "/" + key_name;
    std::lock_guard<std::mutex> guard(key_lock);
    FRecordKey key{};
    bool present = false;
    if (read_key(path, key, present))
        return key;
    std::error_code ignored;
    std::filesystem::create_directories(config, ignored);
    mkdir(folder.c_str(), 0700);
    if (make_key(folder, path, present, key))
        return key;
    return process_key();
}
