// The image loaders under the application's own ImageMagick policy: any file, named as a
// photo of any of the types the application reads, loads or gives an empty image.
#include <Magick++.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
// What a photo may be called: the loader is chosen by the name, the decoder by the content.
const char* const extensions[] = {".jpg", ".png", ".tif", ".webp", ".nef", ".cr2", ".dng", ".bmp", ".gif", ".orf"};
constexpr unsigned extension_count = sizeof(extensions) / sizeof(extensions[0]);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Initialize_image_library();
    // The policy lets a photo have 256 megapixels: a few bytes claiming that many make the
    // library fill gigabytes, which takes the sanitizers minutes. Below the policy's limits
    // (they can only be lowered), such a claim is refused at once and the rest is the same.
    Magick::ResourceLimits::area(16 * 1000 * 1000);
    Magick::ResourceLimits::memory(512 << 20);
    Magick::ResourceLimits::map(1024 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = fuzz::Text(data, size);
    const char* extension = extensions[fuzz::Take_byte(input) % extension_count];
    const std::string& path = fuzz::Write_file(input, extension);
    CImageLoader loader = CPallworthManager::Instance().CreateLoader(path.c_str());
    Magick::Image image;
    loader.Load(image, path.c_str());
    fuzz::Check(image.columns() == 0 || image.rows() != 0, "a loaded photo has both sides or none");
    return 0;
}
