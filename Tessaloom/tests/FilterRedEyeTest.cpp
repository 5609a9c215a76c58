// The red-eye rule on real images: which pixels count as red, where the marked circles
// apply, and circles marked on the preview landing on the same place of the full photo.
#include <gtest/gtest.h>

#include <Magick++.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/imagefilters/FilterRedEye.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
struct SRgb
{
    int r, g, b;
    bool operator==(const SRgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SRgb& c) { return out << c.r << "," << c.g << "," << c.b; }

SRgb At(const Magick::Image& image, size_t x, size_t y)
{
    const Magick::PixelPacket p = *image.getConstPixels(static_cast<ssize_t>(x), static_cast<ssize_t>(y), 1, 1);
    return {Scale_quantum_to_char(p.red), Scale_quantum_to_char(p.green), Scale_quantum_to_char(p.blue)};
}

Magick::Image Filled(size_t w, size_t h, SRgb c)
{
    char name[32];
    snprintf(name, sizeof name, "rgb(%d,%d,%d)", c.r, c.g, c.b);
    return Magick::Image(Magick::Geometry(w, h), Magick::Color(name));
}

class FilterRedEye : public testing::Test
{
protected:
    void SetUp() override { Initialize_image_library(); }
};
}  // namespace

TEST_F(FilterRedEye, LowersRedOfReddishPixelsOnly)
{
    const struct
    {
        SRgb in;
        int threshold;
        SRgb out;
    } cases[] = {
        {{200, 40, 40}, 50, {45, 40, 40}},       // R' 102, B' 7: red becomes (40 + 7) / 1.0266666
        {{100, 120, 100}, 50, {100, 120, 100}},  // R' 51 < 120: not red
        {{100, 120, 100}, 100, {135, 120, 100}}, // a high threshold counts it as red
        {{200, 40, 40}, 0, {200, 40, 40}},       // bounds G + 100 and B' + 100
        {{200, 40, 40}, -40, {200, 40, 40}},     // below the range: as 0
        {{100, 120, 100}, 400, {135, 120, 100}}, // above the range: as 100
        {{255, 230, 255}, 100, {255, 230, 255}}, // (230 + 49) / 1.0266666 = 271: held at 255, not wrapped to 15
    };
    for (const auto& c : cases)
    {
        Magick::Image image = Filled(3, 2, c.in);
        Reduce_red_eye(image, c.threshold, {}, 0, 0);
        for (size_t y = 0; y < 2; ++y)
            for (size_t x = 0; x < 3; ++x)
                EXPECT_EQ(At(image, x, y), c.out) << c.in << " at threshold " << c.threshold;
    }
}

TEST_F(FilterRedEye, CirclesIncludeTheirEdge)
{
    Magick::Image image = Filled(30, 30, {200, 40, 40});
    Reduce_red_eye(image, 50, {{10, 10, 5}}, 30, 30);
    const struct
    {
        size_t x, y;
        bool inside;
    } probes[] = {{10, 10, true}, {15, 10, true}, {16, 10, false}, {10, 5, true},  {10, 4, false},
                  {13, 14, true}, {14, 14, false}, {5, 10, true},  {4, 10, false}, {25, 25, false}};
    for (const auto& p : probes)
        EXPECT_EQ(At(image, p.x, p.y).r, p.inside ? 45 : 200) << p.x << "," << p.y;
}

TEST_F(FilterRedEye, RegionsMarkedOnThePreviewApplyToTheSamePlaceOfThePhoto)
{
    // Two red eyes on a grey face, saved as a real photo and read back; the circle marked
    // on the 200 x 150 preview covers only the left eye, at preview size and at full size.
    CTempFolder temp;
    for (const size_t scale : {1u, 4u})
    {
        Magick::Image photo = Filled(200 * scale, 150 * scale, {120, 120, 120});
        photo.fillColor(Magick::Color("rgb(220,30,30)"));
        photo.strokeWidth(0);
        photo.draw(Magick::DrawableCircle(60.0 * scale, 70.0 * scale, 68.0 * scale, 70.0 * scale));
        photo.draw(Magick::DrawableCircle(140.0 * scale, 70.0 * scale, 148.0 * scale, 70.0 * scale));
        const std::string path = temp / ("eyes" + std::to_string(scale) + ".png");
        photo.write(path);
        Magick::Image image(path);

        Reduce_red_eye(image, 50, {{60, 70, 12}}, 200, 150);
        EXPECT_LT(At(image, 60 * scale, 70 * scale).r, 60) << scale;        // left eye corrected
        EXPECT_EQ(At(image, 60 * scale + 5, 70 * scale).r, At(image, 60 * scale, 70 * scale).r) << scale;
        EXPECT_EQ(At(image, 140 * scale, 70 * scale).r, 220) << scale;      // right eye untouched
        EXPECT_EQ(At(image, 60 * scale, 70 * scale).g, 30) << scale;
        EXPECT_EQ(At(image, 10 * scale, 10 * scale), (SRgb{120, 120, 120})) << scale;
    }
}
