#include "Tessaloom/formats/ImageLibrary.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include <Magick++.h>
#include <magick/policy.h>
#include <magick/resource_.h>

#include "libzorvel/Utilities/System.h"

namespace
{
constexpr const char* magick_config_folder = "magick";
// The coders that run the PostScript interpreter; the shipped policy refuses them.
constexpr const char* postscript_family[] = {"PS",   "PS2",  "PS3", "EPS", "EPS2", "EPS3",
                                             "EPSF", "EPSI", "EPI", "EPT", "EPDF", "PDF"};
}

bool Is_postscript_family(const std::string& format)
{
    return std::find(std::begin(postscript_family), std::end(postscript_family), format) != std::end(postscript_family);
}

std::string Get_image_library_temporary_folder()
{
    // As the library looks for it: its policy first, then its environment, then the system's.
    if (char* value = MagickCore::GetPolicyValue("temporary-path"))
    {
        const std::string folder = value;
        MagickCore::DestroyString(value);
        if (!folder.empty())
            return folder;
    }
    for (const char* name : {"MAGICK_TEMPORARY_PATH", "MAGICK_TMPDIR", "TMPDIR"})
        if (const char* folder = getenv(name); folder && *folder)
            return folder;
    return P_tmpdir;
}

namespace
{
void bound_disk_cache()
{
    // The policy's bound, as the library read it before anything lowered it.
    static const MagickCore::MagickSizeType policy_bound = MagickCore::GetMagickResourceLimit(MagickCore::DiskResource);
    MagickCore::MagickSizeType bound = policy_bound;
    struct statvfs disk{};
    if (statvfs(Get_image_library_temporary_folder().c_str(), &disk) == 0)
        bound = std::min<MagickCore::MagickSizeType>(bound, static_cast<MagickCore::MagickSizeType>(disk.f_bavail) *
                                                                disk.f_frsize);
    MagickCore::SetMagickResourceLimit(MagickCore::DiskResource, bound);
}
}

void Bound_disk_cache()
{
    Initialize_image_library();
    bound_disk_cache();
}

uint64_t Image_bytes(size_t columns, size_t rows)
{
    return static_cast<uint64_t>(columns) * rows * sizeof(MagickCore::PixelPacket);
}

CImageLibraryMemoryBound::CImageLibraryMemoryBound(uint64_t total, uint64_t per_image)
    : m_memory(MagickCore::GetMagickResourceLimit(MagickCore::MemoryResource)),
      m_map(MagickCore::GetMagickResourceLimit(MagickCore::MapResource)),
      m_area(MagickCore::GetMagickResourceLimit(MagickCore::AreaResource))
{
    MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, std::min<uint64_t>(m_memory, total));
    // A disk cache mapped into memory is memory too, as the kernel counts it against a limit.
    MagickCore::SetMagickResourceLimit(MagickCore::MapResource, 0);
    MagickCore::SetMagickResourceLimit(MagickCore::AreaResource, std::min<uint64_t>(m_area, per_image / Image_bytes(1, 1)));
}

CImageLibraryMemoryBound::~CImageLibraryMemoryBound()
{
    MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, m_memory);
    MagickCore::SetMagickResourceLimit(MagickCore::MapResource, m_map);
    MagickCore::SetMagickResourceLimit(MagickCore::AreaResource, m_area);
}

void Initialize_image_library()
{
    // Ours alone: a path from the environment could bring a policy that lifts the denials.
    // Put back on every call, since the library reads its type map and policies lazily.
    static const std::string path = CSystem::GetWorkingDirectory() + "/" + magick_config_folder;
    const char* current = getenv("MAGICK_CONFIGURE_PATH");
    if (!current || path != current)
        setenv("MAGICK_CONFIGURE_PATH", path.c_str(), 1);
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(CSystem::Get_executable_filepath().c_str());
        bound_disk_cache();
    });
}

void Allow_postscript_family()
{
    Initialize_image_library();
    static std::once_flag once;
    std::call_once(once, [] {
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        std::string pattern;
        for (const char* format : postscript_family)
        {
            pattern += pattern.empty() ? '{' : ',';
            pattern += format;
        }
        const std::string policy =
            "<policymap><policy domain=\"coder\" rights=\"read|write\" pattern=\"" + pattern + "}\"/></policymap>";
        MagickCore::SetMagickSecurityPolicy(policy.c_str(), exception);
        MagickCore::DestroyExceptionInfo(exception);
    });
}
