#include "Tessaloom/formats/crashsafe/TemporaryName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>

#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"

namespace
{
// ".tessaloom-<process id>-<sequence>": short whatever the final name is, so that any name the
// file system takes can be written.
constexpr const char* temporary_prefix = ".tessaloom-";
constexpr size_t temporary_prefix_length = 11;

// Shared by the files and the folders of one process, so that their names never meet.
std::atomic<unsigned> sequence{0};

// The digits at the start of the text, and past them; 0 where none.
size_t digits_at(const char* text)
{
    size_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(text[n])))
        ++n;
    return n;
}

}

std::string Temporary_name(const char* suffix)
{
    return temporary_prefix + std::to_string(getpid()) + "-" + std::to_string(sequence++) + suffix;
}

bool Is_temporary_name(const char* name, std::string* id)
{
    if (std::strncmp(name, temporary_prefix, temporary_prefix_length) != 0)
        return false;
    const char* pid_text = name + temporary_prefix_length;
    const size_t pid_digits = digits_at(pid_text);
    if (pid_digits == 0 || pid_text[pid_digits] != '-')
        return false;
    const char* sequence_text = pid_text + pid_digits + 1;
    const size_t sequence_digits = digits_at(sequence_text);
    if (sequence_digits == 0 || sequence_text[sequence_digits] != '\0')
        return false;
    if (id)
        id->assign(pid_text);
    return true;
}

bool Hold_new_temporary(const std::string& path, int descriptor)
{
    // One this file system cannot lock is held as well as it lets anything be.
    if (Lock_exclusive(descriptor) == ELock::busy)
        return false;
    // Still this descriptor's under that name: a clean-up that held it for a moment before may
    // have removed it.
    struct stat held{}, named{};
    return fstat(descriptor, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}
