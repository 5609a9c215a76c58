// The annotation kinds (comment, date, text and picture watermarks) and the red-eye kind as
// filters: settings kept through Save, Load and Clone (faces, regions and text in several
// scripts), the defaults of Reset, and what Apply draws on real photos read from files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterDate.h"
#include "Tessaloom/imagefilters/FilterRedEye.h"
#include "Tessaloom/imagefilters/FilterWatermarkImage.h"
#include "Tessaloom/tests/FilterTestSupport.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/tests/TempFolder.h"
#include "platform/ui/UiLoop.h"

using libzorvel::CXmlNode;

namespace
{
using CAttributes = std::map<std::string, std::string>;

// Gathers an element's own attributes into a map sorted by name, so a comparison takes no account
// of the order they were written in. Child elements, such as the red-eye regions, are left out.
CAttributes Attributes(const CXmlNode& element)
{
    CAttributes attributes;
    for (const auto& [name, value] : element.Get_all_attributes())
        attributes[name] = value;
    return attributes;
}

// The stricter comparison: the element written out whole, with its children and the order of
// everything in it. The returned string is a copy made while the buffer is still alive.
std::string Text(const CXmlNode& element)
{
    CDynamicBufferBase<char> text = element.ToString();
    return text.Get_data();
}

// Gives each test a temporary folder and a photo of its own, and short ways to build a filter from
// a key and attributes. A typical test passes Configured to Applied and measures the result
// against the untouched photo.
class AnnotationFilters : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before Ui_startup, as Qt picks its platform when the application is made. The
        // 0 leaves a platform already set in the environment as it is, so a run on a real display
        // stays possible.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Ui_startup();
        CLooper::Instance();
        Initialize_image_library();
        // The boxes and positions expected in the tests are worked out for 1000 x 800, and the
        // date test sets the time of the file by this same name.
        photo = Make_photo(folder / "photo.png", 1000, 800);
    }

    // The key must be one the manager knows, since the type found is used without a check. The
    // caller owns the new filter.
    static std::unique_ptr<CFilter> Create(const char* key)
    {
        return std::unique_ptr<CFilter>(CPallworthManager::Instance().Find_filter_type(key)->Create());
    }

    // A filter as a loaded profile makes it.
    static std::unique_ptr<CFilter> Loaded(const CXmlNode& element)
    {
        // The tag name is the key, so an element made by Save can be passed straight back in.
        std::unique_ptr<CFilter> filter = Create(element.Get_tag_name());
        filter->Load(element);
        filter->Update_labels();
        return filter;
    }

    // Sets attributes in the map's sorted order and adds no children; a test that needs regions
    // appends them itself.
    static CXmlNode Element(const char* key, const CAttributes& attributes)
    {
        CXmlNode element(key);
        for (const auto& [name, value] : attributes)
            element.Set_attribute(name.c_str(), value.c_str());
        return element;
    }

    // A filter reset to its defaults, with some settings then loaded over them.
    static std::unique_ptr<CFilter> Configured(const char* key, const CAttributes& attributes)
    {
        std::unique_ptr<CFilter> filter = Create(key);
        // Reset has to go before Load, or it would put the defaults back over the given settings.
        // Attributes left out keep their defaults: a watermark given only a text is still expected
        // at placement 7, the bottom center.
        filter->Reset(Magick::Image());
        filter->Load(Element(key, attributes));
        filter->Update_labels();
        return filter;
    }

    Magick::Image Applied(CFilter& filter) const
    {
        // Magick++ images share their pixels until one of them is changed, so drawing on the copy
        // leaves the photo as the reference for the comparison.
        Magick::Image copy = photo;
        filter.Apply(copy);
        return copy;
    }

    CTempFolder folder;
    // The reference that Applied copies and the changed boxes are measured against. A test may
    // replace it before calling Applied, as the red-eye preview test does.
    Magick::Image photo;
};
}  // namespace

TEST_F(AnnotationFilters, RedEyeRegionsKeepTheirOrderAndRadiiThroughSaveLoadAndClone)
{
    CXmlNode red_eye = Element("red_eye", {{"threshold", "70"}});
    // The node refers into the tree of red_eye rather than to a copy, so regions added or edited
    // through it later also show in red_eye.
    CXmlNode regions = red_eye.Create_child("regions");
    // The values take in a negative coordinate, the largest 16-bit radius and a radius of zero,
    // and are unsorted, so a filter that sorted, dropped or clamped regions would change the text.
    const char* region_values[][3] = {{"10", "20", "5"}, {"300", "-4", "65535"}, {"7", "7", "0"}};
    for (const auto& values : region_values)
    {
        CXmlNode region = regions.Create_child("region");
        region.Set_attribute("x", values[0]);
        region.Set_attribute("y", values[1]);
        region.Set_attribute("radius", values[2]);
    }
    std::unique_ptr<CFilter> filter = Loaded(red_eye);
    const CXmlNode saved = filter->Save();
    EXPECT_EQ(Text(saved), Text(red_eye));
    std::unique_ptr<CFilter> clone(filter->Clone());
    EXPECT_EQ(Text(clone->Save()), Text(saved));
    EXPECT_EQ(Text(Loaded(saved)->Save()), Text(saved));
    // A radius beyond the 16 bits a region holds stops at the largest one, not at its low bits.
    regions.Get_child(0u).Set_attribute("radius", "65541");
    // 65541 is 65536 + 5, so its low 16 bits alone would give 5, a plausible radius and the very
    // one this region had before.
    EXPECT_EQ(static_cast<CFilterRedEye&>(*Loaded(red_eye)).Get_region_control().Regions().front().radius, 65535);
}

TEST_F(AnnotationFilters, ResetGivesEachKindsDefaults)
{
    const struct
    {
        const char* key;
        // Compared as a whole map, so an attribute that Save adds or drops fails the case just as
        // a wrong value does.
        CAttributes expected;
    } cases[] = {
        {"comment", {{"face_name", "Arial"}, {"font_size", "280"}, {"placement", "0"}, {"left", "50"}, {"top", "50"},
                     {"text", "Your comment"}, {"color", "16759739"}, {"transparency", "2"}, {"align", "1"}}},
        {"date", {{"show", "0"}, {"placement", "0"}, {"date_format", "0"}, {"time_format", "0"}, {"face_name", "Arial"},
                  {"font_size", "200"}, {"color", "16759739"}, {"transparency", "2"}}},
        {"watermark_text", {{"text", "[Copyright] Your name"}, {"placement", "7"}, {"delta_x", "0"}, {"delta_y", "50"},
                            {"face_name", "Arial"}, {"font_size", "240"}, {"color", "16777215"}, {"rotation", "0"},
                            {"transparency", "50"}}},
        {"watermark_image", {{"image_path", "Samples\\Logo.png"}, {"placement", "8"}, {"delta_x", "50"}, {"delta_y", "50"},
                             {"scale", "100"}, {"rotation", "0"}, {"transparency", "15"}}},
        {"red_eye", {{"threshold", "50"}}},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<CFilter> filter = Loaded(Element(c.key, {}));
        filter->Reset(Magick::Image());
        EXPECT_EQ(Attributes(filter->Save()), c.expected) << c.key;
    }
    // The user-defined placement alone opens the comment's left and top.
    std::unique_ptr<CFilter> comment = Configured("comment", {});
    // Placement is 0 by default, which keeps the control disabled; loading placement 3 into the
    // same filter and updating its labels must enable it.
    EXPECT_FALSE(comment->GetDlgItem(1035)->IsWindowEnabled());
    comment->Load(Element("comment", {{"placement", "3"}}));
    comment->Update_labels();
    EXPECT_TRUE(comment->GetDlgItem(1035)->IsWindowEnabled());
}

TEST_F(AnnotationFilters, TextKindsDrawNearTheirPlaceOnly)
{
    const struct
    {
        const char* what;
        const char* key;
        CAttributes settings;
        SBox inside;  // every changed pixel lies here
        SBox touches;  // and some lie here
    } cases[] = {
        {"comment at the top", "comment", {{"text", "Beach"}, {"placement", "2"}, {"transparency", "0"}},
         {330, 80, 670, 260}, {480, 140, 520, 180}},
        {"comment left-aligned, user-defined", "comment",
         {{"text", "Two\r\nlines here"}, {"placement", "3"}, {"left", "30"}, {"top", "80"}, {"align", "0"}, {"font_size", "100"}},
         {200, 590, 420, 690}, {205, 600, 240, 690}},
        {"date top left", "date", {{"placement", "5"}, {"show", "1"}, {"transparency", "0"}}, {45, 35, 520, 140}, {48, 38, 100, 120}},
        {"date bottom right", "date", {{"placement", "0"}, {"show", "3"}}, {480, 640, 955, 765}, {900, 700, 955, 765}},
        {"watermark top left", "watermark_text", {{"text", "Mark"}, {"placement", "0"}, {"delta_x", "10"}, {"delta_y", "10"}},
         {8, 8, 300, 140}, {8, 8, 40, 40}},
        {"watermark bottom center", "watermark_text", {{"text", "[Filename]"}}, {300, 620, 700, 755}, {480, 700, 520, 750}},
        {"watermark turned", "watermark_text", {{"text", "MMMM"}, {"placement", "4"}, {"rotation", "90"}},
         {380, 180, 620, 620}, {480, 250, 520, 350}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Magick::Image drawn = Applied(*Configured(c.key, c.settings));
        const SBox box = Changed_box(photo, drawn);
        // Equal edges would mean that nothing was drawn. ASSERT ends the whole test here, so the
        // remaining cases are not run.
        ASSERT_LT(box.x0, box.x1);
        EXPECT_GE(box.x0, c.inside.x0);
        EXPECT_GE(box.y0, c.inside.y0);
        EXPECT_LE(box.x1, c.inside.x1);
        EXPECT_LE(box.y1, c.inside.y1);
        // The outer box alone would accept text at the wrong end of it. For the turned watermark,
        // this area spans y 250 to 350, above the photo's middle at 400, where a centred line
        // reaches only if it runs upright.
        EXPECT_GT(Changed_pixels(photo, drawn, c.touches), 0);
    }
    // An empty text leaves the photo as it is.
    EXPECT_EQ(Changed_pixels(photo, Applied(*Configured("watermark_text", {{"text", ""}})), {0, 0, 1000, 800}), 0);
    // The empty text has to be given explicitly, as leaving it out would draw the default "Your
    // comment".
    EXPECT_EQ(Changed_pixels(photo, Applied(*Configured("comment", {{"text", ""}})), {0, 0, 1000, 800}), 0);
    // Fully transparent text leaves nothing visible.
    EXPECT_EQ(Changed_pixels(photo, Applied(*Configured("watermark_text", {{"transparency", "100"}})), {0, 0, 1000, 800}), 0);
}

TEST_F(AnnotationFilters, DateStampsTheSourceFilesTimeOrNow)
{
    struct tm local{};
    // Years count from 1900 and months from 0, so 6 is July. With tm_isdst at -1, mktime works out
    // daylight saving itself, and the stamp reads 14:05 in whatever time zone the test runs.
    local.tm_year = 2011 - 1900, local.tm_mon = 6, local.tm_mday = 6, local.tm_hour = 14, local.tm_min = 5, local.tm_isdst = -1;
    const time_t moment = mktime(&local);
    // Access and modification time are set alike.
    const timespec times[2] = {{moment, 0}, {moment, 0}};
    const std::string source = folder / "photo.png";
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    const struct
    {
        CAttributes settings;
        // The hour 14 tells the two clocks apart (02:05 PM against 14:05), and day 6 in month 7
        // shows up a swapped day and month.
        std::string expected;
    } cases[] = {
        {{}, "Jul-06-2011 02:05 PM"},
        {{{"time_format", "1"}}, "Jul-06-2011 14:05"},
        {{{"show", "1"}, {"date_format", "3"}}, "06-Jul-11"},
        {{{"show", "1"}, {"date_format", "1"}}, "Jul-06-11"},
        {{{"show", "1"}, {"date_format", "10"}}, "2011-07-06"},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<CFilter> filter = Configured("date", c.settings);
        EXPECT_EQ(Date_stamp_text(static_cast<CFilterDate&>(*filter).Get_settings(), source.c_str()), c.expected);
    }
    // The current date for a source that does not exist, and when asked for.
    char year[8];
    const time_t now = time(nullptr);
    strftime(year, sizeof year, "%Y", localtime(&now));
    // Format 10 writes the year first with four digits, so the first four characters can be
    // compared with the year alone, whatever the day.
    std::unique_ptr<CFilter> filter = Configured("date", {{"show", "1"}, {"date_format", "10"}});
    const SDateSettings settings = static_cast<CFilterDate&>(*filter).Get_settings();
    EXPECT_EQ(Date_stamp_text(settings, (folder / "missing.jpg").c_str()).substr(0, 4), year);
    EXPECT_EQ(Date_stamp_text(settings, "").substr(0, 4), year);
}

TEST_F(AnnotationFilters, PictureWatermarkLandsAtEachPlacementWithItsTransparency)
{
    // A 200 x 100 logo: its left half opaque red, its right half fully transparent.
    std::vector<unsigned char> rgba(200 * 100 * 4, 0);
    // Four bytes a pixel, 200 pixels a row: pixel (1, 1) starts at byte 804, with its red there
    // and its alpha at 807. Columns from 100 on keep an alpha of 0.
    for (size_t y = 0; y < 100; ++y)
        for (size_t x = 0; x < 100; ++x)
            rgba[(y * 200 + x) * 4] = 255, rgba[(y * 200 + x) * 4 + 3] = 255;
    Magick::Image logo(200, 100, "RGBA", Magick::CharPixel, rgba.data());
    const std::string path = folder / "logo.png";
    logo.write(path);

    // Both offsets are 50 by default. Across: 50 from the left, (1000 - 200) / 2 + 50 = 450 in the
    // middle, 1000 - 200 - 50 = 750 from the right. Down, with a height of 100: 50, 400 and 650.
    const long expected_x[] = {50, 450, 750}, expected_y[] = {50, 400, 650};
    for (int placement = 0; placement < 9; ++placement)
    {
        SCOPED_TRACE(placement);
        std::unique_ptr<CFilter> filter = Configured("watermark_image", {{"image_path", path}, {"placement", std::to_string(placement)}});
        const Magick::Image drawn = Applied(*filter);
        const SBox box = Changed_box(photo, drawn);
        // Placements run row by row: 5 is column 2 of row 1, so x is 750 and y is 400.
        const long x = expected_x[placement % 3], y = expected_y[placement / 3];
        EXPECT_EQ(box.x0, x);
        EXPECT_EQ(box.y0, y);
        EXPECT_EQ(box.x1, x + 100);  // the transparent half changes nothing
        EXPECT_EQ(box.y1, y + 100);
        if (placement == 8)
        {
            // 85 % of the logo's alpha is kept: red over the photo's (90, 110, 130).
            const Magick::PixelPacket p = *drawn.getConstPixels(x + 10, y + 10, 1, 1);
            // The default transparency is 15, so red comes to 216.75 + 13.5, about 230, and green
            // to 16.5. The tolerance of 2 allows for rounding.
            EXPECT_NEAR(Scale_quantum_to_char(p.red), 0.85 * 255 + 0.15 * 90, 2);
            EXPECT_NEAR(Scale_quantum_to_char(p.green), 0.15 * 110, 2);
        }
    }

    // Transparency 100, an empty or missing path, a folder and a coder prefix leave the photo.
    const CAttributes unchanged[] = {
        {{"image_path", path}, {"transparency", "100"}},
        {{"image_path", ""}},
        {{"image_path", folder / "missing.png"}},
        {{"image_path", folder.Path()}},
        {{"image_path", "png:" + path}},
    };
    // The prefixed path names the same logo that was drawn above, so only the prefix can keep it
    // off the photo. Each case must hold an image_path, as at() throws without one.
    for (const CAttributes& settings : unchanged)
        EXPECT_EQ(Changed_pixels(photo, Applied(*Configured("watermark_image", settings)), {0, 0, 1000, 800}), 0)
            << settings.at("image_path");

    // Scaled, with the aspect kept, and centred with negative offsets pushing it past the edge.
    const Magick::Image scaled = Applied(*Configured("watermark_image", {{"image_path", path}, {"placement", "4"}, {"scale", "50"}}));
    // At 50 % the logo is 100 x 50, and its opaque left half is 50 x 50.
    const SBox half = Changed_box(photo, scaled);
    EXPECT_EQ(half.x1 - half.x0, 50);
    EXPECT_EQ(half.y1 - half.y0, 50);
    const Magick::Image pushed = Applied(*Configured("watermark_image", {{"image_path", path}, {"placement", "0"}, {"delta_x", "-60"}}));
    // The logo starts at x = -60, so its red half runs from -60 to 40 and only 0 to 40 falls on
    // the photo.
    EXPECT_EQ(Changed_box(photo, pushed).x0, 0);
    EXPECT_EQ(Changed_box(photo, pushed).x1, 40);
}

TEST(WatermarkScale, AsksForNoMoreThanTheImageLibraryAllows)
{
    Initialize_image_library();
    size_t columns = 0, rows = 0;
    // The exact halves are 100.5 and 50.5; neither is rounded up.
    Watermark_scaled_size(201, 101, 50, columns, rows);
    EXPECT_EQ(columns, 100u);
    EXPECT_EQ(rows, 50u);
    Watermark_scaled_size(3, 3, 1, columns, rows);
    EXPECT_EQ(columns, 1u);  // never empty
    EXPECT_EQ(rows, 1u);
    Watermark_scaled_size(2000, 1000, 32767, columns, rows);
    // Unlimited, the scale would ask for 655340 x 327670 pixels. At two columns to a row, the
    // bound allows 16000 x 8000 at most, and the 2:1 shape must survive the cut.
    EXPECT_LE(columns * rows * 2, 256u * 1000 * 1000);
    EXPECT_EQ(columns, rows * 2);
}

TEST_F(AnnotationFilters, RedEyeCirclesFromThePreviewLandOnTheFullPhoto)
{
    // Two red eyes; the circle is marked on a 250 x 200 preview around the left one only.
    Magick::Image eyes(Magick::Geometry(1000, 800), Magick::Color("rgb(120,120,120)"));
    eyes.fillColor(Magick::Color("rgb(220,30,30)"));
    eyes.strokeWidth(0);
    // The second point lies on the rim, so each eye has a radius of 30.
    eyes.draw(Magick::DrawableCircle(300, 400, 330, 400));
    eyes.draw(Magick::DrawableCircle(700, 400, 730, 400));
    eyes.write(folder / "eyes.png");
    // Applied works on the fixture's photo, so the eyes take its place for this test.
    photo = Magick::Image(folder / "eyes.png");

    std::unique_ptr<CFilter> filter = Create("red_eye");
    filter->Reset(Magick::Image());
    filter->Set_image(Magick::Image(Magick::Geometry(250, 200), Magick::Color("white")));
    // The photo is four times the preview's size, so this circle becomes centre (300, 400) with
    // radius 40. That covers the left eye, radius 30, and stays far from the right one at x = 700.
    static_cast<CFilterRedEye&>(*filter).Get_region_control().Regions().push_back({75, 100, 10});
    const Magick::Image corrected = Applied(*filter);
    EXPECT_LT(Scale_quantum_to_char(corrected.getConstPixels(300, 400, 1, 1)->red), 60);
    // 25 pixels from the centre, still inside the eye, so the correction must reach towards its
    // rim.
    EXPECT_LT(Scale_quantum_to_char(corrected.getConstPixels(325, 400, 1, 1)->red), 60);
    EXPECT_EQ(Scale_quantum_to_char(corrected.getConstPixels(700, 400, 1, 1)->red), 220);

    // Cleared: every reddish pixel of the photo.
    static_cast<CFilterRedEye&>(*filter).On_clear();
    // Applied starts again from the uncorrected photo, so the change in the right eye comes from
    // this run alone.
    EXPECT_LT(Scale_quantum_to_char(Applied(*filter).getConstPixels(700, 400, 1, 1)->red), 60);
}

TEST_F(AnnotationFilters, TextKindsApplyOnSeveralWorkersAsOnTheUiThread)
{
    // Text in three scripts, so that the workers also share the fallback fonts.
    std::unique_ptr<CFilter> filters[] = {
        Configured("comment", {{"text", "中文\r\nПривет [Filename]"}}),
        Configured("watermark_text", {{"text", "© 😀 Mark"}, {"rotation", "30"}}),
    };
    for (std::unique_ptr<CFilter>& filter : filters)
    {
        // Taken on this thread before a worker starts. Passing true makes Magick++ compute the
        // signature afresh from the pixels instead of returning a stored one.
        const std::string expected = Applied(*filter).signature(true);
        std::atomic<int> same{0}, finished{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 3; ++i)
            workers.emplace_back([&] {
                // Each worker draws on its own copy, while the filter itself is shared by all
                // three at once.
                Magick::Image copy = photo;
                filter->Apply(copy);
                if (copy.signature(true) == expected)
                    ++same;
                // The increment is atomic, so exactly one worker sees 3 and ends the loop, after
                // all three have made their comparison.
                if (++finished == 3)
                    Ui_post_quit(0);
            });
        // Keeps the UI thread handling its messages while the workers draw; going straight to join
        // would block it until they were done. The joins then make sure that no worker still uses
        // the locals it captured by reference.
        Ui_run_message_loop();
        for (std::thread& worker : workers)
            worker.join();
        EXPECT_EQ(same.load(), 3) << filter->Get_type()->Get_name();
    }
}
