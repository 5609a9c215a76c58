#include "Tessaloom/formats/Utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>
#include <string>

#include <Magick++/Color.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/formats/ReplacingFile.h"
#include "libzorvel/Utilities/Directory.h"
#include "libzorvel/Utilities/System.h"
#include "platform/base/Directory.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Image.h"
#include "platform/base/FilePath.h"

namespace
{
constexpr const char* app_data_subfolder = "Tessaloom";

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
    if (stat(path.c_str(), &existing) == 0)
        fchmod(file.Descriptor(), existing.st_mode & 07777);
    return file.Write(data, size) == 0 && file.Commit() == 0;
}

bool Is_regular_file(const std::string& path)
{
    struct stat status{};
    return stat(Posix_path(path.c_str()).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

uint64_t Get_machine_memory()
{
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    uint64_t memory = pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
    // A container's limit: "max" or a number of bytes (version 2), a number (version 1).
    for (const char* limit_file : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"})
    {
        std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(limit_file, "r"), &std::fclose);
        unsigned long long limit = 0;
        if (stream && std::fscanf(stream.get(), "%llu", &limit) == 1 && limit > 0 && (memory == 0 || limit < memory))
            memory = limit;
    }
    return memory;
}
