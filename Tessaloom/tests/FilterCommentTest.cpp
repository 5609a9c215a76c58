// The comment filter's drawing on real photos: where the block lands, how its lines line
// up, keywords for the source file, text in several scripts and the transparency.
#include <gtest/gtest.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/formats/StringEscaperGroup.h"
#include "Tessaloom/imagefilters/FilterComment.h"
#include "Tessaloom/imagefilters/TextDrawing.h"
#include "Tessaloom/tests/FilterTestSupport.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
// Draws comments on a 1000 by 500 photo and checks the result by comparing pixels before and
// after. Each fixture test starts from the plain photo that SetUp writes and reloads, takes its
// settings from Settings, changes what it needs, and passes them to Drawn. Drawn works on a copy,
// so the photo stays the reference for Changed_box and Changed_pixels. Expected sizes come from
// CTextLine::Measure, called with the same face and a size of 40, rather than from fixed numbers.
// Splitting text into lines is tested without the fixture.
class FilterComment : public testing::Test
{
protected:
    void SetUp() override
    {
        Initialize_image_library();
        Add_annotation_keywords(keywords);
        // The numbers in the tests rest on this size: one percent is 10 pixels across and 5 down.
        // The file's name without its extension is what [Filename] is expected to become.
        photo = Make_photo(temp / "beach.png", 1000, 500);
    }

    Magick::Image Drawn(const SCommentSettings& settings)
    {
        Magick::Image copy = photo;
        Draw_comment(copy, settings, keywords);
        return copy;
    }

    static SCommentSettings Settings(const std::string& text)
    {
        SCommentSettings settings;
        settings.text = text;
        settings.face_name = "Arial";
        // The calls to CTextLine::Measure pass 40 to match this value, so the two must change
        // together.
        settings.font_size = 100;  // 40 points
        // 0 is fully opaque here; higher values make the text fainter.
        settings.opacity = 0;
        settings.colour = 0x0000FF;
        return settings;
    }

    CTempFolder temp;
    CStringEscaperGroup keywords;
    Magick::Image photo;
};
}  // namespace

TEST(CommentLines, SplitAtEveryLineEndWithTheRestAsTheLastLine)
{
    // A line ends at "\n", and a "\r" just before it goes too, while a "\r" elsewhere stays in the
    // text. A line end at the very end leaves an empty last line.
    const struct
    {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one", {"one"}},
        {"one\r\ntwo", {"one", "two"}},
        {"one\r\n", {"one", ""}},
        {"one\ntwo\r\n\r\nthree", {"one", "two", "", "three"}},
        {"a\rb", {"a\rb"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split_comment_lines(c.text), c.lines) << c.text;
}

TEST_F(FilterComment, EmptyTextLeavesThePhotoUnchanged)
{
    EXPECT_EQ(Changed_pixels(photo, Drawn(Settings("")), {0, 0, 1000, 500}), 0);
}

TEST_F(FilterComment, BlockIsCentredOnTheAnchorAndExpandsKeywords)
{
    // Top: 50 % across, 20 % down puts the anchor at (500, 100).
    SCommentSettings settings = Settings("[Filename]");
    settings.left = 50, settings.top = 20;
    const Magick::Image drawn = Drawn(settings);
    const SBox box = Changed_box(photo, drawn);
    // With nothing drawn, Changed_box gives x0 = 1 << 30 and x1 = -1, so this stops the test
    // before it takes the middle of an empty box.
    ASSERT_LT(box.x0, box.x1);
    EXPECT_NEAR((box.x0 + box.x1) / 2.0, 500, 6);
    EXPECT_NEAR((box.y0 + box.y1) / 2.0, 100, 12);
    // "beach", not the keyword: five letters are far narrower than ten.
    Magick::Image measure = photo;
    const CTextLine keyword = CTextLine::Measure(measure, "Arial", 40, "[Filename]");
    const CTextLine beach = CTextLine::Measure(measure, "Arial", 40, "beach");
    EXPECT_NEAR(box.x1 - box.x0, beach.width, 6);
    // Shows that the width check above can tell the two texts apart: the unexpanded keyword would
    // be more than 30 pixels wider, far outside the tolerance of 6.
    EXPECT_LT(beach.width, keyword.width - 30);

    // Out-of-range percentages are held at the edge, not wrapped.
    settings.left = 250, settings.top = -30;
    const SBox held = Changed_box(photo, Drawn(settings));
    // Held at 100 % and 0 %, the anchor is the corner (1000, 0). The photo's edges cut the block
    // there, leaving its left half across and its lower half down.
    EXPECT_EQ(held.x1, 1000);
    EXPECT_NEAR(held.x0, 1000 - beach.width / 2, 6);
    EXPECT_LT(held.y1, 40);
}

TEST_F(FilterComment, LinesAlignLeftOrCentred)
{
    for (const bool centred : {false, true})
    {
        SCommentSettings settings = Settings("ii\r\nWIDE LINE WWW");
        settings.centred = centred;
        const Magick::Image drawn = Drawn(settings);
        // The anchor (500, 400) parts the two lines.
        const SBox whole = Changed_box(photo, drawn);
        // Cutting both the drawn and the plain photo at row 400 gives each line a box of its own.
        // The crops start at column 0, so their x values compare directly.
        Magick::Image top = drawn, bottom = drawn;
        top.crop(Magick::Geometry(1000, 400, 0, 0));
        bottom.crop(Magick::Geometry(1000, 100, 0, 400));
        Magick::Image top_before = photo, bottom_before = photo;
        top_before.crop(Magick::Geometry(1000, 400, 0, 0));
        bottom_before.crop(Magick::Geometry(1000, 100, 0, 400));
        const SBox short_line = Changed_box(top_before, top), wide_line = Changed_box(bottom_before, bottom);
        ASSERT_LT(short_line.x0, short_line.x1);
        ASSERT_LT(wide_line.x0, wide_line.x1);
        if (centred)
            EXPECT_NEAR((short_line.x0 + short_line.x1) / 2.0, (wide_line.x0 + wide_line.x1) / 2.0, 4);
        else
            EXPECT_NEAR(short_line.x0, wide_line.x0, 4);
        // Holds for both alignments: the setting moves lines within the block, while the block
        // itself stays centred on the anchor.
        EXPECT_NEAR((whole.x0 + whole.x1) / 2.0, 500, 6);
    }
}

TEST_F(FilterComment, TrailingLineEndMovesTheBlockUpByHalfALine)
{
    const SBox one = Changed_box(photo, Drawn(Settings("Text")));
    const SBox two = Changed_box(photo, Drawn(Settings("Text\r\n")));
    Magick::Image measure = photo;
    const double line = CTextLine::Measure(measure, "Arial", 40, "Text").height;
    // The empty second line doubles the block's height from h to 2h. Centred on row 400, its top
    // goes from 400 - h/2 to 400 - h, a rise of h/2.
    EXPECT_NEAR(one.y0 - two.y0, line / 2, 1.5);
}

TEST_F(FilterComment, TextInOtherScriptsIsDrawnWhole)
{
    const SBox box = Changed_box(photo, Drawn(Settings("中文 Привет 😀")));
    Magick::Image measure = photo;
    const double width = CTextLine::Measure(measure, "Arial", 40, "中文 Привет 😀").width;
    EXPECT_NEAR(box.x1 - box.x0, width, 8);
}

TEST_F(FilterComment, TransparencyWeakensTextAndOutlineAlike)
{
    // Gives the largest change in blue, from the photo's 130, in a window around the anchor. White
    // text changes it by up to 125 and black outline by up to 130, so whichever is stronger
    // decides.
    auto strongest = [&](unsigned char opacity) {
        SCommentSettings settings = Settings("MMMM");
        settings.colour = 0xFFFFFF;
        settings.opacity = opacity;
        const Magick::Image drawn = Drawn(settings);
        int most = 0;
        for (long y = 300; y < 500; ++y)
            for (long x = 300; x < 700; ++x)
            {
                const Magick::PixelPacket p = *drawn.getConstPixels(x, y, 1, 1);
                most = std::max(most, std::abs(static_cast<int>(Scale_quantum_to_char(p.blue)) - 130));
            }
        return most;
    };
    const int opaque = strongest(0), faint = strongest(220);
    EXPECT_GT(opaque, 100);       // white text (or its black outline) on the grey-blue photo
    // At 220, a change of 130 shrinks to about 130 * 35 / 255 = 18, well below a third of the
    // opaque one. If either text or outline ignored the setting, its change would stay near full
    // and fail here.
    EXPECT_LT(faint, opaque / 3);  // 35 of 255 left
    EXPECT_GT(faint, 0);
}
