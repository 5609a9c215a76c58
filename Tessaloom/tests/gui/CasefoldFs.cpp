// A FUSE file system for the tests whose folders fold names as casefold folders of ext4, f2fs and
// tmpfs do, and shares served from macOS: two names are one where they are equal after NFD
// normalisation and full Unicode case folding (Café in NFC and NFD, STRASSE and straße, the
// Kelvin sign and k). It passes through to a backing folder, where each entry keeps the spelling
// it was first made with.
//     tessaloom_casefold_fs [FUSE options] BACKING MOUNTPOINT
// Its inode numbers are libfuse's own, one per spelling looked up, as exfat-fuse's are: a test
// must not take two numbers for two files there. Locks are the kernel's (no flock here), links
// are refused as on FAT.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace
{
// What the mounted file system keeps: the backing folder and the lock its names are found under.
struct SCasefoldFs
{
    std::string backing;
    // Held while a name is found and used, so that no other call makes or takes an entry of the
    // same folded name meanwhile.
    std::mutex names;
};

SCasefoldFs& file_system()
{
    return *static_cast<SCasefoldFs*>(fuse_get_context()->private_data);
}

struct SGlibFree
{
    void operator()(gchar* text) const { g_free(text); }
};
using CGlibText = std::unique_ptr<gchar, SGlibFree>;

// The form two names are compared in: NFD of the full case folding of NFD. A name that is no
// UTF-8 is compared byte by byte.
std::string folded(const std::string& name)
{
    const CGlibText decomposed(g_utf8_normalize(name.c_str(), -1, G_NORMALIZE_NFD));
    if (!decomposed)
        return name;
    const CGlibText folded_case(g_utf8_casefold(decomposed.get(), -1));
    const CGlibText again(g_utf8_normalize(folded_case.get(), -1, G_NORMALIZE_NFD));
    return again ? std::string(again.get()) : name;
}

// The entry of the backing folder whose name folds as the one given: 0 and its name, or why not.
int find_entry(const std::string& folder, const std::string& name, std::string& found)
{
    struct stat status;
    if (lstat((folder + "/" + name).c_str(), &status) == 0)
    {
        found = name;
        return 0;
    }
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return -errno;
    const std::string wanted = folded(name);
    int result = -ENOENT;
    while (const dirent* entry = readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            folded(entry->d_name) == wanted)
        {
            found = entry->d_name;
            result = 0;
            break;
        }
    closedir(listing);
    return result;
}

// A path of the mounted tree in the backing folder, its folders and the entry at its end found
// by folded name. Where that entry is missing, the path ends in the name as given and exists is
// false.
struct SBacking
{
    std::string path;
    bool exists = false;
    int error = 0;  // a folder on the way missing, or unreadable
};

SBacking backing_path(const char* path)
{
    SBacking result{file_system().backing, true, 0};
    const std::string mounted = path;
    for (size_t start = 1; start < mounted.size();)
    {
        size_t end = mounted.find('/', start);
        if (end == std::string::npos)
            end = mounted.size();
        const std::string name = mounted.substr(start, end - start);
        std::string found;
        const int error = find_entry(result.path, name, found);
        const bool last = end == mounted.size();
        if (error != 0 && !(error == -ENOENT && last))
            return {"", false, error};
        result.path += "/" + (error == 0 ? found : name);
        result.exists = error == 0;
        start = end + 1;
    }
    return result;
}

int result_of(int status)
{
    return status == 0 ? 0 : -errno;
}

void* cf_init(fuse_conn_info*, fuse_config* config)
{
    // Every lookup comes here, where another spelling may have changed what a name finds.
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->attr_timeout = 0;
    // A file removed while open goes at once, as on a card, rather than under a hidden name.
    config->hard_remove = 1;
    config->use_ino = 0;
    return fuse_get_context()->private_data;
}

int cf_getattr(const char* path, struct stat* status, fuse_file_info* file)
{
    if (file)
        return result_of(fstat(static_cast<int>(file->fh), status));
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0)
        return entry.error;
    return entry.exists ? result_of(lstat(entry.path.c_str(), status)) : -ENOENT;
}

int cf_access(const char* path, int mode)
{
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0)
        return entry.error;
    return entry.exists ? result_of(access(entry.path.c_str(), mode)) : -ENOENT;
}

int cf_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0 || !entry.exists)
        return entry.error != 0 ? entry.error : -ENOENT;
    DIR* listing = opendir(entry.path.c_str());
    if (!listing)
        return -errno;
    while (const dirent* found = readdir(listing))
        if (fill(buffer, found->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    closedir(listing);
    return 0;
}

int cf_mkdir(const char* path, mode_t mode)
{
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0)
        return entry.error;
    return entry.exists ? -EEXIST : result_of(mkdir(entry.path.c_str(), mode));
}

// Removes the entry a name finds with the call given (unlink or rmdir).
int remove_entry(const char* path, int (*remove)(const char*))
{
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0)
        return entry.error;
    return entry.exists ? result_of(remove(entry.path.c_str())) : -ENOENT;
}

int cf_rmdir(const char* path)
{
    return remove_entry(path, rmdir);
}

int cf_unlink(const char* path)
{
    return remove_entry(path, unlink);
}

int cf_rename(const char* from, const char* to, unsigned int flags)
{
    if ((flags & ~RENAME_NOREPLACE) != 0)
        return -EINVAL;
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking source = backing_path(from), target = backing_path(to);
    if (source.error != 0 || !source.exists)
        return source.error != 0 ? source.error : -ENOENT;
    if (target.error != 0)
        return target.error;
    if (target.exists && (flags & RENAME_NOREPLACE) != 0)
        return -EEXIST;
    std::string destination = target.path;
    // Another spelling of the entry's own name respells it; any other entry found keeps its
    // first spelling as it is replaced.
    if (target.path == source.path)
    {
        const char* name = std::strrchr(to, '/');
        destination = target.path.substr(0, target.path.rfind('/') + 1) + (name ? name + 1 : to);
    }
    return result_of(rename(source.path.c_str(), destination.c_str()));
}

int cf_link(const char*, const char*)
{
    return -EPERM;
}

int cf_create(const char* path, mode_t mode, fuse_file_info* file)
{
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0)
        return entry.error;
    if (entry.exists && (file->flags & O_EXCL) != 0)
        return -EEXIST;
    const int descriptor = open(entry.path.c_str(), file->flags | O_CLOEXEC, mode);
    if (descriptor < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(descriptor);
    return 0;
}

int cf_open(const char* path, fuse_file_info* file)
{
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0 || !entry.exists)
        return entry.error != 0 ? entry.error : -ENOENT;
    const int descriptor = open(entry.path.c_str(), file->flags | O_CLOEXEC);
    if (descriptor < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(descriptor);
    return 0;
}

int cf_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    const ssize_t got = pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int cf_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    const ssize_t put = pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return put < 0 ? -errno : static_cast<int>(put);
}

int cf_flush(const char*, fuse_file_info* file)
{
    // A close of a copy reports what closing the file would, without closing it yet.
    return result_of(close(dup(static_cast<int>(file->fh))));
}

int cf_release(const char*, fuse_file_info* file)
{
    close(static_cast<int>(file->fh));
    return 0;
}

int cf_fsync(const char*, int data_only, fuse_file_info* file)
{
    const int descriptor = static_cast<int>(file->fh);
    return result_of(data_only ? fdatasync(descriptor) : fsync(descriptor));
}

int cf_fsyncdir(const char* path, int, fuse_file_info*)
{
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0 || !entry.exists)
        return entry.error != 0 ? entry.error : -ENOENT;
    const int folder = open(entry.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -errno;
    const int result = result_of(fsync(folder));
    close(folder);
    return result;
}

int cf_truncate(const char* path, off_t size, fuse_file_info* file)
{
    if (file)
        return result_of(ftruncate(static_cast<int>(file->fh), size));
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0 || !entry.exists)
        return entry.error != 0 ? entry.error : -ENOENT;
    return result_of(truncate(entry.path.c_str(), size));
}

int cf_chmod(const char* path, mode_t mode, fuse_file_info* file)
{
    if (file)
        return result_of(fchmod(static_cast<int>(file->fh), mode));
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0 || !entry.exists)
        return entry.error != 0 ? entry.error : -ENOENT;
    return result_of(chmod(entry.path.c_str(), mode));
}

int cf_utimens(const char* path, const timespec times[2], fuse_file_info* file)
{
    if (file)
        return result_of(futimens(static_cast<int>(file->fh), times));
    std::lock_guard<std::mutex> lock(file_system().names);
    const SBacking entry = backing_path(path);
    if (entry.error != 0 || !entry.exists)
        return entry.error != 0 ? entry.error : -ENOENT;
    return result_of(utimensat(AT_FDCWD, entry.path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int cf_statfs(const char*, struct statvfs* status)
{
    return result_of(statvfs(file_system().backing.c_str(), status));
}

// Takes the first argument that is no option as the backing folder.
int take_backing(void* data, const char* argument, int key, fuse_args*)
{
    auto* fs = static_cast<SCasefoldFs*>(data);
    if (key != FUSE_OPT_KEY_NONOPT || !fs->backing.empty())
        return 1;
    char* real = realpath(argument, nullptr);
    fs->backing = real ? real : "";
    std::free(real);
    if (fs->backing.empty())
    {
        std::fprintf(stderr, "tessaloom_casefold_fs: no folder %s: %s\n", argument, std::strerror(errno));
        return -1;
    }
    return 0;
}
}

int main(int argc, char* argv[])
{
    fuse_operations operations{};
    operations.init = cf_init;
    operations.getattr = cf_getattr;
    operations.access = cf_access;
    operations.readdir = cf_readdir;
    operations.mkdir = cf_mkdir;
    operations.rmdir = cf_rmdir;
    operations.unlink = cf_unlink;
    operations.rename = cf_rename;
    operations.link = cf_link;
    operations.create = cf_create;
    operations.open = cf_open;
    operations.read = cf_read;
    operations.write = cf_write;
    operations.flush = cf_flush;
    operations.release = cf_release;
    operations.fsync = cf_fsync;
    operations.fsyncdir = cf_fsyncdir;
    operations.truncate = cf_truncate;
    operations.chmod = cf_chmod;
    operations.utimens = cf_utimens;
    operations.statfs = cf_statfs;

    SCasefoldFs fs;
    fuse_args arguments = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&arguments, &fs, nullptr, take_backing) != 0)
        return 1;
    if (fs.backing.empty())
    {
        std::fprintf(stderr, "usage: tessaloom_casefold_fs [FUSE options] BACKING MOUNTPOINT\n");
        return 1;
    }
    const int status = fuse_main(arguments.argc, arguments.argv, &operations, &fs);
    fuse_opt_free_args(&arguments);
    return status;
}
