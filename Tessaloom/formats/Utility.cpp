/*
 * Gives the rest of the program its path, text, colour, preview, file-writing and memory helpers,
 * mostly thin layers over the platform, POSIX and Magick++. The functions stand alone except for
 * the memory ones, which build on each other: the run's share is the machine's memory, capped by
 * the lowest control group limit, less the resident pages and a reserve that grows with the jobs.
 * In these figures 0 stands for unknown, unlimited or none left, so each minimum tests for it
 * first. The only state kept here is the memory figure set for tests.
 */
#include "Tessaloom/formats/Utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <memory>
#include <string>

#include <Magick++/Color.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/formats/crashsafe/ReplacingFile.h"
#include "libzorvel/Utilities/Directory.h"
#include "libzorvel/Utilities/System.h"
#include "platform/base/Directory.h"
#include "platform/base/FilePath.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Image.h"

namespace
{
constexpr const char* app_data_subfolder = "Tessaloom";

// The C function is a template argument, so one loop serves both cases. Each byte goes through
// unsigned char because tolower and toupper are undefined for negative values other than EOF,
// which bytes above 127 would be where char is signed.
template <int (*Convert)(int)>
std::string convert_bytes(const char* text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(Convert(static_cast<unsigned char>(c)));
    return result;
}
}

std::string Get_directory(const char* path)
{
    return Path_folder(path);
}

std::string Get_extension(const char* path)
{
    const size_t separator = Last_separator(path);
    // The search starts at the last separator, so a dot in a folder's name is not found:
    // "/x.d/photo" is searched from "/photo" and gives "", while "/x.d/a.tar.gz" gives "gz".
    const char* dot = strrchr(separator == std::string_view::npos ? path : path + separator, '.');
    return dot ? std::string(dot + 1) : std::string();
}

std::string To_lower(const char* text)
{
    return convert_bytes<tolower>(text);
}

std::string To_upper(const char* text)
{
    return convert_bytes<toupper>(text);
}

Magick::Color Color_from_rgba(unsigned packed)
{
    // The cast keeps the low eight bits after the shift: 0x00FF8040 gives red 0x40, green 0x80,
    // blue 0xFF and opacity 0, which is opaque.
    auto sample = [packed](int shift) { return Scale_char_to_quantum(static_cast<unsigned char>(packed >> shift)); };
    // Magick++ 6 takes the fourth value as opacity, not alpha.
    return Magick::Color(sample(0), sample(8), sample(16), sample(24));
}

CImage* Create_preview_bitmap(Magick::Image& image)
{
    if (!image.isValid() || image.columns() == 0 || image.rows() == 0)
        return nullptr;
    try
    {
        image.type(Magick::TrueColorType);
    }
    catch (const Magick::Exception&)
    {
        return nullptr;  // a pixel cache that cannot be read or converted shows no preview
    }
    const size_t columns = image.columns(), rows = image.rows();
    auto bitmap = std::make_unique<CImage>();
    // The negative height asks for a top-down bitmap, whose first row in memory is the top one,
    // the order in which Magick++ hands out its pixels.
    if (!bitmap->Create(static_cast<int>(columns), -static_cast<int>(rows), 32))
        return nullptr;
    const Magick::PixelPacket* pixels = nullptr;
    try
    {
        pixels = image.getConstPixels(0, 0, columns, rows);
    }
    catch (const Magick::Exception&)
    {
    }
    if (!pixels)
        return nullptr;
    auto* row = static_cast<unsigned char*>(bitmap->GetBits());
    // The bitmap's rows are stepped by its pitch, while the pixel pointer simply runs on: the
    // whole image was asked for as one block, with no gap between its rows.
    for (size_t y = 0; y < rows; ++y, row += bitmap->GetPitch())
    {
        unsigned char* out = row;
        for (size_t x = 0; x < columns; ++x, ++pixels, out += 4)
        {
            out[0] = Scale_quantum_to_char(pixels->blue);
            out[1] = Scale_quantum_to_char(pixels->green);
            out[2] = Scale_quantum_to_char(pixels->red);
            // The bitmap's fourth byte is alpha here: opaque, so the preview shows the photo's
            // colours as a bitmap that ignores that byte would.
            out[3] = 0xFF;
        }
    }
    return bitmap.release();
}

std::string Get_app_data_folder()
{
    char folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, TRUE))
        return CSystem::GetWorkingDirectory();
    std::string path = std::string(folder) + "/" + app_data_subfolder;
    CDirectory::mkdir_recursivly(path.c_str());  // an existing folder is fine too
    return path;
}

std::string Get_my_pictures_folder()
{
    // Zeroed first, as the call's result is not checked: where it writes nothing, the function
    // returns "".
    char folder[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, TRUE);
    return folder;
}

void Restore_working_directory()
{
    SetCurrentDirectoryA(CSystem::GetWorkingDirectory().c_str());
}

std::string Join_path(const std::string& folder, const std::string& name)
{
    // An empty folder gets the separator too: "" and "a" give "/a", a path from the root.
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        return folder + name;
    return folder + "/" + name;
}

bool Write_file_replacing(const std::string& path, const char* data, size_t size)
{
    CReplacingFile file(path);
    if (file.Open(0644) != 0)
        return false;
    // A replaced file keeps its mode, a new one is readable.
    struct stat existing{};
    // Set before the commit, so the new file already has the old one's mode when it takes the
    // name. The mask drops the file type and keeps the permission, set-id and sticky bits.
    if (stat(path.c_str(), &existing) == 0)
        fchmod(file.Descriptor(), existing.st_mode & 07777);
    // The order matters: a failed write stops here, and Commit is not reached.
    return file.Write(data, size) == 0 && file.Commit() == 0;
}

bool Is_regular_file(const std::string& path)
{
    struct stat status{};
    return stat(Posix_path(path.c_str()).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

namespace
{
std::atomic<uint64_t> machine_memory_for_tests{0};

// The lowest limit that a file of that name sets in the group's folder or in one above it,
// up to the root; 0 when none does. A limit file holds bytes, or "max" for none.
uint64_t lowest_limit_up_from(const std::string& root, std::string group, const char* limit_name)
{
    uint64_t lowest = 0;
    for (;;)
    {
        // For "/a/b" the files read are those of "/a/b", "/a" and then "", the root itself. A
        // missing file and the word "max" both fail to give a number and count as no limit.
        std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen((root + group + "/" + limit_name).c_str(), "r"),
                                                     &std::fclose);
        unsigned long long limit = 0;
        if (stream && std::fscanf(stream.get(), "%llu", &limit) == 1 && limit > 0 && (lowest == 0 || limit < lowest))
            lowest = limit;
        const size_t slash = group.find_last_of('/');
        // Tested after the read, so that the root's own file is read before the loop ends.
        if (group.empty() || slash == std::string::npos)
            return lowest;
        group.erase(slash);
    }
}
}

uint64_t Control_group_memory_limit(const std::string& group_list, const std::string& groups_root)
{
    std::unique_ptr<FILE, int (*)(FILE*)> list(std::fopen(group_list.c_str(), "r"), &std::fclose);
    if (!list)
        return 0;
    uint64_t lowest = 0;
    auto take = [&](uint64_t limit) {
        if (limit > 0 && (lowest == 0 || limit < lowest))
            lowest = limit;
    };
    // Lines "<hierarchy>:<controllers>:<path>": hierarchy 0 with no controllers is version 2
    // (mounted at the root, or at "unified" beside version 1's); version 1 names "memory".
    char line[4096];
    while (std::fgets(line, sizeof line, list.get()))
    {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t first = text.find(':'), second = first == std::string::npos ? first : text.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        // Commas at both ends let a whole name be matched: "cpu,memory" becomes ",cpu,memory,",
        // and an empty list becomes ",,".
        const std::string controllers = std::string(",").append(text, first + 1, second - first - 1).append(",");
        std::string path = text.substr(second + 1);
        // The root group "/" becomes "", so its limit file is read once and the walk ends there.
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        if (text.compare(0, first, "0") == 0 && controllers == ",,")
        {
            take(lowest_limit_up_from(groups_root, path, "memory.max"));
            // Both places are tried; one that is not mounted gives 0, which take passes over.
            take(lowest_limit_up_from(groups_root + "/unified", path, "memory.max"));
        }
        else if (controllers.find(",memory,") != std::string::npos)
            take(lowest_limit_up_from(groups_root + "/memory", path, "memory.limit_in_bytes"));
    }
    return lowest;
}

uint64_t Get_resident_memory()
{
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen("/proc/self/statm", "r"), &std::fclose);
    unsigned long long size = 0, resident = 0;
    const long page_size = sysconf(_SC_PAGESIZE);
    // The first two fields of statm are the total and the resident size, both in pages, hence the
    // product below.
    if (!stream || std::fscanf(stream.get(), "%llu %llu", &size, &resident) != 2 || page_size <= 0)
        return 0;
    return resident * static_cast<uint64_t>(page_size);
}

uint64_t Run_memory_reserve(unsigned jobs)
{
    constexpr uint64_t megabyte = 1024 * 1024;
    // Four jobs keep back 64 + 4 * 16 = 128 megabytes; the count is widened first so that the
    // product is 64-bit.
    return 64 * megabyte + uint64_t{jobs} * 16 * megabyte;
}

uint64_t Get_run_memory(unsigned jobs)
{
    const uint64_t memory = Get_machine_memory(), kept = Get_resident_memory() + Run_memory_reserve(jobs);
    // Compared before subtracting, as the unsigned difference would wrap to a huge figure. With
    // 1024 megabytes, 200 resident and four jobs, 1024 - 328 = 696 are left.
    return memory > kept ? memory - kept : 0;
}

void Set_machine_memory_for_tests(uint64_t bytes)
{
    machine_memory_for_tests = bytes;
}

uint64_t Get_machine_memory()
{
    // A figure set for tests is returned as it is, with no control group limit applied.
    if (const uint64_t for_tests = machine_memory_for_tests)
        return for_tests;
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    uint64_t memory = pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
    // A container's, or the process's own group's, when lower.
    const uint64_t limit = Control_group_memory_limit("/proc/self/cgroup", "/sys/fs/cgroup");
    // The limit also stands in where the machine's memory is unknown (0); a limit above the
    // machine's memory changes nothing.
    if (limit > 0 && (memory == 0 || limit < memory))
        memory = limit;
    return memory;
}
