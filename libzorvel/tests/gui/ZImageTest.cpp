// Skin images: pixel reads of a known image, rectangles inside a shared bitmap, blending
// onto a surface, and the cached bitmap's life.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libzorvel/tests/gui/SkinTestSupport.h"
#include "libzorvel/ui/image/ZImageManager.h"
#include "platform/ui/WinGdi.h"

namespace
{
// They have to be constants: the braced pixel lists given to Png_bytes hold uint32_t, and where
// unsigned long is wider, only a constant that fits may be narrowed there.
constexpr unsigned long red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;

class ZImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Start_ui();
        Reset_image_manager();
    }

    void load(const std::string& xml)
    {
        m_skin.Write("skin.xml", xml);
        // ASSERT_EQ needs a function returning void, and a failure leaves only this helper; the
        // calling test runs on.
        ASSERT_EQ(CZImageManager::Instance().LoadResourceInfoFile(m_skin.Relative("skin.xml").c_str()), 0);
    }

    static CZImage image(const char* name) { return CZImageManager::Instance().Allocate_image(name); }

    CSkinFolder m_skin;
};

// A memory surface over a section filled with one colour, read back once drawing is done.
class CTargetSurface
{
public:
    // Builds a section whose pixels the test can address directly and selects it into a memory DC.
    // The fill goes straight into the bits before any drawing.
    CTargetSurface(int width, int height, uint32_t fill) : m_width(width)
    {
        BITMAPINFO info{};
        // The negative height makes the rows run from the top down, so (x, y) lies at y * width +
        // x. At 32 bits a pixel the rows need no padding.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        m_section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<uint32_t*>(bits);
        std::fill(m_bits, m_bits + width * height, fill);
        m_dc = CreateCompatibleDC(nullptr);
        // Keeps the bitmap the DC came with, which has to be selected back before the DC is
        // deleted.
        m_replaced = SelectObject(m_dc, m_section);
    }
    ~CTargetSurface()
    {
        // The section must be out of the DC before it is deleted, as a bitmap still selected into
        // one can't be. Deleting it also frees the memory behind m_bits.
        finish();
        DeleteObject(m_section);
    }

    HDC Dc() const { return m_dc; }
    // The first read ends the drawing for good: Dc() returns null from then on, so a test has to
    // do all its drawing before it reads a pixel.
    uint32_t Pixel(int x, int y)
    {
        finish();
        return m_bits[y * m_width + x];
    }

private:
    void finish()
    {
        // Makes repeated calls harmless: each Pixel call and the destructor come through here, and
        // only the first finds a DC.
        if (!m_dc)
            return;
        SelectObject(m_dc, m_replaced);
        DeleteDC(m_dc);
        m_dc = nullptr;
    }

    int m_width;
    HBITMAP m_section = nullptr;
    uint32_t* m_bits = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_replaced = nullptr;
};
}

TEST_F(ZImageTest, KnownSkinImageReadsAsPremultipliedBgraWithAlphaOnTop)
{
    // Opaque red, white at alpha 0x80, fully transparent, and an opaque mixed colour. Only the
    // second is changed by premultiplying.
    m_skin.Write("known.png", Png_bytes(4, 1, {0xFFFF0000u, 0x80FFFFFFu, 0x00000000u, 0xFF336699u}));
    load("<skin><r name='known' file='known.png'><i name='known'/></r></skin>");
    CZImage known = image("known");
    ASSERT_TRUE(known);
    EXPECT_EQ(known.Get_width(), 4u);
    EXPECT_EQ(known.Get_height(), 1u);
    EXPECT_EQ(known.Get_pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(known.Get_pixel(2, 0), 0u);
    EXPECT_EQ(known.Get_pixel(3, 0), 0xFF336699u);

    unsigned long half = known.Get_pixel(1, 0);
    unsigned long alpha = half >> 24, r = (half >> 16) & 0xFF, g = (half >> 8) & 0xFF, b = half & 0xFF;
    // White at alpha 128 premultiplies to 255 * 128 / 255 = 128 in each channel. A result of 127
    // is allowed for rounding, but the channels must agree and never exceed alpha.
    EXPECT_TRUE(alpha == 127 || alpha == 128) << std::hex << half;
    EXPECT_TRUE(r == g && g == b && b <= alpha) << std::hex << half;

    // One step past each edge of the 4 x 1 image: coordinates outside the bitmap read as 0 and
    // negative ones do not wrap.
    for (auto [x, y] : {std::pair{4, 0}, {0, 1}, {-1, 0}, {0, -1}})
        EXPECT_EQ(known.Get_pixel(x, y), 0u) << x << "," << y;
}

TEST_F(ZImageTest, SubImageReadsThroughToItsBitmapAndZeroOnlyOutsideIt)
{
    // Every pixel tells its place: red is the column, green the row.
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 50; ++x)
            pixels.push_back(0xFF000000u | x << 16 | y << 8);
    m_skin.Write("grid.png", Png_bytes(50, 50, pixels));
    // The rectangle runs to row 20 + 40 = 60 of a bitmap with 50 rows, and its height is still
    // reported as 40, not cut to fit.
    load("<skin><r name='grid' file='grid.png'><i name='part' left='10' top='20' width='30' height='40'/></r></skin>");
    CZImage part = image("part");
    ASSERT_TRUE(part);
    EXPECT_EQ(part.Get_left(), 10);
    EXPECT_EQ(part.Get_top(), 20);
    EXPECT_EQ(part.Get_width(), 30u);
    EXPECT_EQ(part.Get_height(), 40u);

    // The colour expected at a bitmap position: at(10, 20) is 0xFF0A1400.
    auto at = [](uint32_t x, uint32_t y) { return static_cast<unsigned long>(0xFF000000u | x << 16 | y << 8); };
    // The image's offset is added before the bounds are checked, and the bounds are the bitmap's:
    // (30, 0) is past the image's width but reads column 40. (-11, 0) gives column -1, (40, 0)
    // column 50 and (0, 30) row 50, all outside, so 0.
    const struct
    {
        int x, y;
        unsigned long expected;
    } cases[] = {
        {0, 0, at(10, 20)},  {-1, 0, at(9, 20)}, {30, 0, at(40, 20)}, {0, -20, at(10, 0)},
        {29, 29, at(39, 49)}, {-11, 0, 0},        {40, 0, 0},          {0, 30, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(part.Get_pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(ZImageTest, RectangleAttributesReadAsAtoiReadsThem)
{
    m_skin.Write("sheet.png", Png_filled(50, 40, red));
    // A missing or empty width or height takes the bitmap's 50 or 40, while a written 0 stays 0.
    // Otherwise the leading number counts: ' 12px' is 12, '3.9' is 3, 'abc' is 0. A width of -1 is
    // stored unsigned as 0xFFFFFFFF.
    load("<skin><r name='sheet' file='sheet.png'>"
         "<i name='bare'/>"
         "<i name='empty' left='' top='' width='' height=''/>"
         "<i name='zero' width='0' height='0'/>"
         "<i name='text' left='+7' top='abc' width=' 12px' height='3.9'/>"
         "<i name='negative' left='-3' width='-1' height='-2'/>"
         "</r></skin>");
    const struct
    {
        const char* name;
        int left, top;
        unsigned width, height;
    } cases[] = {
        {"bare", 0, 0, 50, 40},
        {"empty", 0, 0, 50, 40},
        {"zero", 0, 0, 0, 0},
        {"text", 7, 0, 12, 3},
        {"negative", -3, 0, 0xFFFFFFFFu, 0xFFFFFFFEu},
    };
    for (const auto& c : cases)
    {
        CZImage i = image(c.name);
        // An image is true when its bitmap decoded, whatever its rectangle, so the zero and
        // negative sizes pass here too.
        ASSERT_TRUE(i) << c.name;
        EXPECT_EQ(i.Get_left(), c.left) << c.name;
        EXPECT_EQ(i.Get_top(), c.top) << c.name;
        EXPECT_EQ(i.Get_width(), c.width) << c.name;
        EXPECT_EQ(i.Get_height(), c.height) << c.name;
    }
}

TEST_F(ZImageTest, DrawBlendsTheRectangleAtItsNaturalOrAGivenSize)
{
    // Columns: transparent, red, red, green.
    m_skin.Write("strip.png", Png_bytes(4, 2, {0, red, red, green, 0, red, red, green}));
    // "edge" covers the transparent and the first red column, "middle" the two red ones. With
    // transparent and green right beside "middle", stretching must not mix in pixels from outside
    // the rectangle.
    load("<skin><r name='strip' file='strip.png'>"
         "<i name='edge' width='2'/>"
         "<i name='middle' left='1' width='2'/>"
         "<i name='none' width='0'/>"
         "<i name='negative' width='-1'/>"
         "</r></skin>");
    CTargetSurface target(20, 10, blue);
    // The arguments after the DC are x, y, width and height; 0 for both sizes asks for the image's
    // own.
    image("edge").Draw(target.Dc(), 3, 1, 0, 0);
    image("middle").Draw(target.Dc(), 10, 2, 6, 4);
    image("none").Draw(target.Dc(), 0, 0, 0, 0);
    image("negative").Draw(target.Dc(), 0, 0, 0, 0);
    CZImage().Draw(target.Dc(), 0, 0, 0, 0);

    // The natural 2 x 2: the transparent column leaves the surface as it was.
    EXPECT_EQ(target.Pixel(3, 1), blue);
    // "edge" starts at x = 3 with its transparent column, so its red column falls on x = 4, rows 1
    // and 2. The pixels at (5, 1) and (4, 3) lie just outside.
    EXPECT_EQ(target.Pixel(4, 1), red);
    EXPECT_EQ(target.Pixel(4, 2), red);
    EXPECT_EQ(target.Pixel(5, 1), blue);
    EXPECT_EQ(target.Pixel(4, 3), blue);
    // The 2 x 2 stretched to 6 x 4, and nothing beside it.
    for (int y = 2; y < 6; ++y)
        for (int x = 10; x < 16; ++x)
            EXPECT_EQ(target.Pixel(x, y), red) << x << "," << y;
    EXPECT_EQ(target.Pixel(9, 2), blue);
    EXPECT_EQ(target.Pixel(16, 2), blue);
    EXPECT_EQ(target.Pixel(10, 6), blue);
    // A zero or negative width drew nothing at the origin.
    EXPECT_EQ(target.Pixel(0, 0), blue);
    EXPECT_EQ(target.Pixel(1, 0), blue);
}

TEST_F(ZImageTest, DecodedBitmapIsSharedAndStaysCachedUntilItExpires)
{
    m_skin.Write("sheet.png", Png_filled(2, 2, red));
    load("<skin><r name='sheet' file='sheet.png'><i name='a'/><i name='b' left='1'/></r></skin>");
    CZImage a = image("a"), b = image("b");
    ASSERT_TRUE(a && b);
    // A bare pointer, which holds no reference. It serves to recognise the core after both images
    // are gone, and must not be used once the core has expired.
    const CZBitmapCore* core = a.Get_bitmap().GetCore();
    EXPECT_EQ(b.Get_bitmap().GetCore(), core);

    m_skin.Write("sheet.png", Png_filled(2, 2, green));  // what a new decoding would find
    a = CZImage();
    b = CZImage();  // the last handle: the core now waits
    CZImage revived = image("a");
    EXPECT_EQ(revived.Get_bitmap().GetCore(), core);
    // Red although the file now holds green: the waiting core was taken up again without a new
    // decoding.
    EXPECT_EQ(revived.Get_pixel(0, 0), red);

    // Expire_resource requires a core without handles, so the image has to be let go first.
    revived = CZImage();
    Expire_resource("sheet");
    EXPECT_EQ(image("a").Get_pixel(0, 0), green);
}
