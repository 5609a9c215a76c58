#include "Tessaloom/formats/ImageLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include <Magick++.h>
#include <magick/policy.h>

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

void Initialize_image_library()
{
    // Ours alone: a path from the environment could bring a policy that lifts the denials.
    // Put back on every call, since the library reads its type map and policies lazily.
    static const std::string path = CSystem::GetWorkingDirectory() + "/" + magick_config_folder;
    const char* current = getenv("MAGICK_CONFIGURE_PATH");
    if (!current || path != current)
        setenv("MAGICK_CONFIGURE_PATH", path.c_str(), 1);
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(CSystem::Get_executable_filepath().c_str()); });
}

void Allow_postscript_family()
{
    Initialize_image_library();
    static std::once_flag once;
    std::call_once(once, [] {
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        std::string pattern;
        for (const char* format : postscript_family)
            pattern += (pattern.empty() ? "{" : ",") + std::string(format);
        const std::string policy =
            "<policymap><policy domain=\"coder\" rights=\"read|write\" pattern=\"" + pattern + "}\"/></policymap>";
        MagickCore::SetMagickSecurityPolicy(policy.c_str(), exception);
        MagickCore::DestroyExceptionInfo(exception);
    });
}
