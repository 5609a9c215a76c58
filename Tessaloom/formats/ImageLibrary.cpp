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
    // Ours alone: a path from the environment could bring a policy that lifts the denials.
    // Set on every call, not only the first: the library reads some files (the type map) on
    // first use, long after start-up, and nothing may have changed the path in between.
    const std::string folder = CSystem::GetWorkingDirectory();
    setenv("MAGICK_CONFIGURE_PATH", (folder + "/" + magick_config_folder).c_str(), 1);
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(CSystem::Get_executable_filepath().c_str()); });
}
