// Face names resolved to the font files that draw them, and lines in several scripts laid
// out in runs of fonts that have their characters, measured and drawn on real images.
#include <gtest/gtest.h>

#include <string>

#include <Magick++.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/imagefilters/TextDrawing.h"
#include "Tessaloom/tests/FormatsTestSupport.h"

namespace
{
// With no slash in the path, rfind gives npos, and npos + 1 wraps to 0, so the whole string comes
// back.
std::string File_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Pixels of the box that differ from white.
int Changed_pixels(const Magick::Image& image, long x0, long y0, long x1, long y1)
{
    // The box is half-open, so x1 and y1 lie outside it. It is clipped to the image, and a box
    // wholly outside gives 0 and reads no pixel.
    int changed = 0;
    for (long y = std::max(0L, y0); y < std::min<long>(y1, static_cast<long>(image.rows())); ++y)
        for (long x = std::max(0L, x0); x < std::min<long>(x1, static_cast<long>(image.columns())); ++x)
        {
            const Magick::PixelPacket p = *image.getConstPixels(x, y, 1, 1);
            // The comparisons join into one bool, so a pixel adds 1 however many channels differ.
            // Opacity is not compared.
            changed += p.red != quantum_max || p.green != quantum_max || p.blue != quantum_max;
        }
    return changed;
}

class TextDrawing : public testing::Test
{
protected:
    // Runs before each test body, so the library is ready before the first Magick image is made.
    void SetUp() override { Initialize_image_library(); }
};
}  // namespace

TEST_F(TextDrawing, FaceNamesResolveToTheFontsThatDrawThem)
{
    const struct
    {
        const char* face;
        const char* file;
    } cases[] = {
        {"Arial", "LiberationSans-Regular.ttf"},
        {"Times-New-Roman", "LiberationSerif-Regular.ttf"},
        {"Courier-New", "LiberationMono-Regular.ttf"},
        {"DejaVu-Sans", "DejaVuSans.ttf"},
        {"DejaVu Sans Mono", "DejaVuSansMono.ttf"},
        {"WenQuanYi-Micro-Hei", "wqy-microhei.ttc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(File_name(Resolve_font_file(c.face)), c.file) << c.face;
    // A face the system lacks still draws, with fontconfig's substitute.
    EXPECT_FALSE(Resolve_font_file("No-Such-Face-Anywhere").empty());
    EXPECT_FALSE(Resolve_font_file("").empty());
}

TEST_F(TextDrawing, LinesInOtherScriptsAreDrawnWithFontsThatHaveThem)
{
    Magick::Image image(Magick::Geometry(900, 120), Magick::Color("white"));
    const std::string latin = "Photo ", chinese = "中文字 ", cyrillic = "Привет ", emoji = "😀";
    const CTextLine line = CTextLine::Measure(image, "Arial", 40, latin + chinese + cyrillic + emoji);

    // Latin and Cyrillic stay with the face; the Chinese and the emoji get their own fonts.
    ASSERT_EQ(line.runs.size(), 4u);
    // The runs can be indexed from here on because the ASSERT above ends the test unless there are
    // exactly four.
    EXPECT_EQ(line.runs[0].text, latin);
    EXPECT_EQ(File_name(line.runs[0].font_file), "LiberationSans-Regular.ttf");
    EXPECT_EQ(line.runs[1].text, chinese);
    EXPECT_EQ(File_name(line.runs[1].font_file), "wqy-microhei.ttc");
    EXPECT_EQ(line.runs[2].text, cyrillic);
    EXPECT_EQ(line.runs[2].font_file, line.runs[0].font_file);
    EXPECT_EQ(line.runs[3].text, emoji);
    // The emoji font is not pinned by name; it must just differ from the one that drew the
    // Chinese.
    EXPECT_NE(line.runs[3].font_file, line.runs[1].font_file);
    for (size_t i = 1; i < line.runs.size(); ++i)
        EXPECT_GT(line.runs[i].x, line.runs[i - 1].x);
    EXPECT_GT(line.width, line.runs[3].x);
    EXPECT_GT(line.ascent, 0);
    EXPECT_LT(line.descent, 0);

    std::list<Magick::Drawable> drawables;
    // Run positions count from the start of the line, so the 10 given here is added again to every
    // x checked below.
    line.Append_drawables(drawables, 10, 80);
    image.fillColor("black");
    image.draw(drawables);
    // Every run leaves ink in its own part of the line.
    for (size_t i = 0; i < line.runs.size(); ++i)
    {
        // A run ends where the next begins, and the last one at the line's width.
        const double end = i + 1 < line.runs.size() ? line.runs[i + 1].x : line.width;
        // Asking for more than 20 pixels keeps a few edge pixels spilling over from a neighbouring
        // run from passing as this run's own ink.
        EXPECT_GT(Changed_pixels(image, static_cast<long>(10 + line.runs[i].x), 20, static_cast<long>(10 + end), 100), 20)
            << "run " << i;
    }
    // Starts two pixels past the measured end, 10 + width, and covers the full height. Ink here
    // would mean that Measure gave too small a width.
    EXPECT_EQ(Changed_pixels(image, static_cast<long>(12 + line.width), 0, 900, 120), 0);
}

TEST_F(TextDrawing, EmptyLineHasTheFacesHeightAndNoWidth)
{
    Magick::Image image(Magick::Geometry(10, 10), Magick::Color("white"));
    const CTextLine empty = CTextLine::Measure(image, "Arial", 40, "");
    // "Ag" has both a tall letter and one that hangs below the baseline. Equal heights show that
    // the height comes from the face, not from the characters in the line.
    const CTextLine full = CTextLine::Measure(image, "Arial", 40, "Ag");
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(empty.runs.empty());
    EXPECT_EQ(empty.height, full.height);
    EXPECT_EQ(empty.ascent, full.ascent);
}

TEST_F(TextDrawing, AnnotationColoursCarryTheOpacityOnFillAndStroke)
{
    Magick::Image image(Magick::Geometry(10, 10), Magick::Color("white"));
    // The lowest byte is red, so 0xFFBBBB unpacks to red 0xBB, green 0xBB and blue 0xFF. The
    // opacity is a separate 8-bit argument.
    Set_annotation_colours(image, 0xFFBBBB, 120);
    const Magick::Color fill = image.fillColor(), stroke = image.strokeColor();
    EXPECT_EQ(Scale_quantum_to_char(fill.redQuantum()), 0xBB);
    EXPECT_EQ(Scale_quantum_to_char(fill.greenQuantum()), 0xBB);
    EXPECT_EQ(Scale_quantum_to_char(fill.blueQuantum()), 0xFF);
    EXPECT_EQ(Scale_quantum_to_char(fill.alphaQuantum()), 120);
    // The outline is black whatever the fill, but fades with it through the same opacity of 120.
    EXPECT_EQ(Scale_quantum_to_char(stroke.redQuantum()), 0);
    EXPECT_EQ(Scale_quantum_to_char(stroke.alphaQuantum()), 120);
    EXPECT_EQ(image.strokeWidth(), 1);
    EXPECT_TRUE(image.strokeAntiAlias());
}
