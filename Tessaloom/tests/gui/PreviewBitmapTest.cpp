// Preview bitmaps made from photos read from files, and drawn as the preview pictures draw
// them: fitted into their area on white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "libzorvel/tests/TempFolder.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiLoop.h"

namespace
{
// The loader's outcome is not passed on: for a missing file the image comes back without usable
// pixels, which ImageWithoutPixelsGivesNone relies on.
Magick::Image Load(const std::string& path)
{
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    Magick::Image image;
    loader.Load(image, path.c_str());
    return image;
}

// Rows are a pitch apart, which may be more than the width times 4 bytes, so (2, 1) lies at pitch
// + 8. The pointer reaches into the bitmap and is good only while that lives.
const unsigned char* Pixel(const CImage& bitmap, int x, int y)
{
    return static_cast<const unsigned char*>(bitmap.GetBits()) + y * bitmap.GetPitch() + x * 4;
}

class PreviewBitmap : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before Ui_startup, as Qt picks its platform when it starts. The 0 keeps a
        // value already set in the environment, so another platform can be chosen from outside.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Ui_startup();
        Initialize_image_library();
    }
    CTempFolder temp;
};
}  // namespace

TEST_F(PreviewBitmap, HoldsThePhotosEightBitSamplesAsOpaqueBlueGreenRed)
{
    // Known samples, one with transparency, kept exact by PNG; a gray PNG comes back as
    // a palette or gray image and must turn into colour.
    const unsigned char rgba[] = {0x12, 0x34, 0xAB, 0xFF, 0xFE, 0x01, 0x80, 0x40, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    // Row by row, two pixels each: (1, 0) is FE 01 80 with alpha 40 and must come out as 80 01 FE
    // FF. The colour is not blended or scaled by its alpha, which is just replaced by FF.
    Magick::Image(2, 2, "RGBA", Magick::CharPixel, rgba).write(temp / "samples.png");
    const unsigned char gray[] = {0x00, 0x40, 0xC0, 0xFF};
    Magick::Image(4, 1, "I", Magick::CharPixel, gray).write(temp / "gray.png");
    const struct
    {
        const char* file;
        int x, y;
        unsigned char blue, green, red;
    } probes[] = {
        {"samples.png", 0, 0, 0xAB, 0x34, 0x12}, {"samples.png", 1, 0, 0x80, 0x01, 0xFE},
        {"samples.png", 0, 1, 0x00, 0x00, 0x00}, {"samples.png", 1, 1, 0xFF, 0xFF, 0xFF},
        {"gray.png", 1, 0, 0x40, 0x40, 0x40},   {"gray.png", 2, 0, 0xC0, 0xC0, 0xC0},
    };
    for (const auto& p : probes)
    {
        Magick::Image image = Load(temp / p.file);
        std::unique_ptr<CImage> bitmap(Create_preview_bitmap(image));
        ASSERT_TRUE(bitmap) << p.file;
        const unsigned char* pixel = Pixel(*bitmap, p.x, p.y);
        EXPECT_EQ(pixel[0], p.blue) << p.file << " " << p.x << "," << p.y;
        EXPECT_EQ(pixel[1], p.green) << p.file << " " << p.x << "," << p.y;
        EXPECT_EQ(pixel[2], p.red) << p.file << " " << p.x << "," << p.y;
        EXPECT_EQ(pixel[3], 0xFF) << p.file << " " << p.x << "," << p.y;
    }

    // A JPEG photo: every pixel is the decoded sample brought down from sixteen bits.
    Make_test_image(37, 23).write(temp / "photo.jpg");
    // JPEG is lossy, so the expected values are taken from the photo as read back, not from the
    // image that was written.
    Magick::Image photo = Load(temp / "photo.jpg");
    std::unique_ptr<CImage> bitmap(Create_preview_bitmap(photo));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), 37);
    EXPECT_EQ(bitmap->GetHeight(), 23);
    EXPECT_EQ(bitmap->GetBPP(), 32);
    EXPECT_GE(bitmap->GetPitch(), 37 * 4);
    // The samples lie row after row without gaps, so one pointer stepped in the inner loop covers
    // all 37 x 23 = 851.
    const Magick::PixelPacket* samples = photo.getConstPixels(0, 0, 37, 23);
    int mismatches = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x, ++samples)
        {
            const unsigned char* pixel = Pixel(*bitmap, x, y);
            mismatches += pixel[0] != Scale_quantum_to_char(samples->blue) || pixel[1] != Scale_quantum_to_char(samples->green) ||
                          pixel[2] != Scale_quantum_to_char(samples->red) || pixel[3] != 0xFF;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(PreviewBitmap, ImageWithoutPixelsGivesNone)
{
    Magick::Image empty;
    EXPECT_EQ(Create_preview_bitmap(empty), nullptr);
    EXPECT_FALSE(empty.isValid());
    Magick::Image failed = Load(temp / "missing.jpg");
    EXPECT_EQ(Create_preview_bitmap(failed), nullptr);
}

TEST_F(PreviewBitmap, DrawsFittedOnWhite)
{
    Make_test_image(400, 300).write(temp / "wide.jpg");
    Magick::Image photo = Load(temp / "wide.jpg");
    std::unique_ptr<CImage> bitmap(Create_preview_bitmap(photo));
    ASSERT_TRUE(bitmap);

    // A 200 x 200 area: the 400 x 300 photo is drawn 200 x 150 at (0, 25).
    HDC area = CreateCompatibleDC(nullptr);
    HBITMAP picture = CreateCompatibleBitmap(area, 200, 200);
    HGDIOBJ previous = SelectObject(area, picture);
    const RECT whole{0, 0, 200, 200};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(area, &whole, white);
    SetStretchBltMode(area, HALFTONE);
    ASSERT_TRUE(bitmap->StretchBlt(area, 0, 25, 200, 150));

    // The coloured probes sit well inside the photo's quarters, away from the edges where scaling
    // mixes colours: (50, 60) shows the photo's point (50 x 2, (60 - 25) x 2) = (100, 70), in the
    // red top left quarter.
    const struct
    {
        int x, y;
        COLORREF colour;
    } probes[] = {
        {100, 5, RGB(255, 255, 255)}, {100, 195, RGB(255, 255, 255)},  // margins stay white
        {50, 60, RGB(255, 0, 0)},     {150, 60, RGB(0, 0, 255)},
        {50, 140, RGB(0, 255, 0)},    {150, 140, RGB(255, 0, 0)},
    };
    for (const auto& p : probes)
    {
        const COLORREF seen = GetPixel(area, p.x, p.y);
        // Red is the lowest byte of a COLORREF, then green, then blue. Each may be off by 24,
        // which leaves room for JPEG loss and scaling.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((seen >> shift) & 0xFF), static_cast<int>((p.colour >> shift) & 0xFF), 24)
                << p.x << "," << p.y << " shift " << shift;
    }
    // A bitmap must not be deleted while it is selected, so the former one goes back in first.
    SelectObject(area, previous);
    DeleteObject(picture);
    DeleteObject(white);
    DeleteDC(area);
}
