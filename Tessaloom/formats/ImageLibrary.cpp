#include "Tessaloom/formats/ImageLibrary.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include <Magick++.h>

#include "libzorvel/Utilities/System.h"

namespace
{
constexpr const char* magick_config_folder = "magick";
}

void Initialize_image_library()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Ours alone: a path from the environment could bring a policy that lifts the denials.
        const std::string folder = CSystem::GetWorkingDirectory();
        setenv("MAGICK_CONFIGURE_PATH", (folder + "/" + magick_config_folder).c_str(), 1);
        Magick::InitializeMagick(CSystem::Get_executable_filepath().c_str());
    });
}
