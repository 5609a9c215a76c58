#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <Magick++.h>
#include <magick/cache.h>

#include "Tessaloom/tests/FormatsTestSupport.h"
#include "libzorvel/Utilities/System.h"

namespace mc = MagickCore;

TEST(ImageLibrary, ShippedConfigurationIsInForce)
{
    // The test programs start the library with a path from outside in the environment (as
    // the application may be started); the policies checked below are ours all the same, and
    // the path is put back on every call.
    setenv("MAGICK_CONFIGURE_PATH", "/nowhere", 1);
    Initialize_image_library();
    EXPECT_EQ(std::string(getenv("MAGICK_CONFIGURE_PATH")), CSystem::GetWorkingDirectory() + "/magick");

    // A 100-megapixel photo stays in memory, with room for one copy of it.
    const double photo_pixels = 100e6;
    EXPECT_GE(mc::GetMagickResourceLimit(mc::AreaResource), photo_pixels);
    EXPECT_GE(mc::GetMagickResourceLimit(mc::MemoryResource), 2 * photo_pixels * 4 * sizeof(Magick::Quantum));
    EXPECT_GE(mc::GetMagickResourceLimit(mc::WidthResource), 20000u);
    EXPECT_GE(mc::GetMagickResourceLimit(mc::HeightResource), 20000u);
    EXPECT_EQ(mc::GetMagickResourceLimit(mc::ThreadResource), 1u);

    // The PostScript family too: nothing in this process has the plug-in.
    for (const char* coder : {"MSL", "MVG", "TEXT", "EPHEMERAL", "URL", "HTTP", "HTTPS", "PS", "EPS", "EPSI", "PDF", "EPDF"})
        EXPECT_FALSE(mc::IsRightsAuthorized(mc::CoderPolicyDomain, mc::ReadPolicyRights, coder)) << coder;
    EXPECT_TRUE(mc::IsRightsAuthorized(mc::CoderPolicyDomain, mc::ReadPolicyRights, "JPEG"));
}

TEST(ImageLibrary, PixelsGoToDiskOnlyWithinAFewGigabytesAndTheTemporaryFoldersFreeSpace)
{
    Bound_disk_cache();
    const mc::MagickSizeType bound = mc::GetMagickResourceLimit(mc::DiskResource);
    EXPECT_LE(bound, 4ull << 30);
    EXPECT_GT(bound, 0u);
    struct statvfs disk{};
    ASSERT_EQ(statvfs(Get_image_library_temporary_folder().c_str(), &disk), 0);
    // Others may have written to that disk since: a little leeway.
    EXPECT_LE(bound, static_cast<mc::MagickSizeType>(disk.f_bavail) * disk.f_frsize + (64u << 20));
}

TEST(ImageLibrary, ARunsMemoryBoundSendsPixelsThatDoNotFitToTheDiskUnmappedAndPutsTheLimitsBack)
{
    Initialize_image_library();
    constexpr uint64_t megabyte = 1024 * 1024;
    const mc::ResourceType kinds[] = {mc::MemoryResource, mc::MapResource, mc::AreaResource};
    std::vector<mc::MagickSizeType> before;
    for (mc::ResourceType kind : kinds)
        before.push_back(mc::GetMagickResourceLimit(kind));
    // Touched, so that the library makes the image's pixels somewhere.
    auto made = [](size_t columns, size_t rows) {
        Magick::Image image(Magick::Geometry(columns, rows), Magick::Color("red"));
        image.modifyImage();
        image.getPixels(0, 0, 1, 1);
        image.syncPixels();
        return image;
    };
    {
        // 40 MiB more for the pixels of all images than what they hold now, 24 MiB for any one.
        const mc::MagickSizeType in_memory_before = mc::GetMagickResource(mc::MemoryResource);
        CImageLibraryMemoryBound bound(in_memory_before + 40 * megabyte, 24 * megabyte);
        EXPECT_EQ(mc::GetMagickResourceLimit(mc::MemoryResource), in_memory_before + 40 * megabyte);
        EXPECT_EQ(mc::GetMagickResourceLimit(mc::MapResource), 0u);
        EXPECT_EQ(mc::GetMagickResourceLimit(mc::AreaResource), 3 * megabyte);
        // 2000 x 1200 pixels take 18.3 MiB: two stay in memory, the third goes to disk.
        const std::vector<Magick::Image> within = {made(2000, 1200), made(2000, 1200), made(2000, 1200)};
        EXPECT_EQ(mc::GetImagePixelCacheType(within[0].constImage()), mc::MemoryCache);
        EXPECT_EQ(mc::GetImagePixelCacheType(within[1].constImage()), mc::MemoryCache);
        EXPECT_EQ(mc::GetImagePixelCacheType(within[2].constImage()), mc::DiskCache);
        // 2000 x 2000 pixels (30.5 MiB) are more than one image may take.
        EXPECT_EQ(mc::GetImagePixelCacheType(made(2000, 2000).constImage()), mc::DiskCache);
        EXPECT_LE(mc::GetMagickResource(mc::MemoryResource) - in_memory_before, 40 * megabyte);
    }
    for (size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(mc::GetMagickResourceLimit(kinds[i]), before[i]) << i;
}

TEST(ImageLibrary, ArialIsDrawnWithLiberationSans)
{
    Initialize_image_library();
    mc::ExceptionInfo* exception = mc::AcquireExceptionInfo();
    const struct
    {
        const char* name;
        const char* file;
    } faces[] = {{"Arial", "LiberationSans-Regular.ttf"},
                 {"Arial-Bold", "LiberationSans-Bold.ttf"},
                 {"Arial-Italic", "LiberationSans-Italic.ttf"},
                 {"Arial-Bold-Italic", "LiberationSans-BoldItalic.ttf"}};
    for (const auto& face : faces)
    {
        const mc::TypeInfo* type = mc::GetTypeInfo(face.name, exception);
        ASSERT_NE(type, nullptr) << face.name;
        EXPECT_NE(std::string(type->glyphs).find(face.file), std::string::npos) << face.name << ": " << type->glyphs;
    }
    mc::DestroyExceptionInfo(exception);
}
