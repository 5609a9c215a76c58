// The geometry kinds on real photos read from files: what Apply makes of portrait and
// landscape photos, against the image library's own call, and the panels' unit and ratio rules.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSized.h"
#include "Tessaloom/imagefilters/FilterRotate.h"
#include "Tessaloom/imagefilters/ReducedLoad.h"
#include "Tessaloom/resources/AdjustmentPanels.h"
#include "Tessaloom/resources/GeometryPanels.h"
#include "Tessaloom/tests/gui/FilterTestSupport.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/tests/TempFolder.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiLoop.h"

using libzorvel::CXmlNode;

namespace
{
// Fixture for the tests below. The framework builds a new object for each test, so both photos are
// made afresh and no test sees another's edits. They have the same two side lengths swapped, which
// lets a case show whether a filter worked from the photo it was given or from some fixed size.
class GeometryFilters : public CFilterTest
{
protected:
    // This replaces the base class's set-up rather than adding to it, so the base has to be called
    // by name.
    void SetUp() override
    {
        // Must come first: it starts the window layer and the image library, and the next lines
        // already make, write and load images.
        CFilterTest::SetUp();
        portrait = Photo(600, 800);
        landscape = Photo(800, 600);
    }

    // A photo as the run gets one: written as a JPEG and read back through a loader.
    Magick::Image Photo(size_t columns, size_t rows)
    {
        // Reading the JPEG back matters because its compression is lossy. The tests compare pixels
        // between images that both start from the decoded photo, so the loss is on both sides and
        // exact comparison still works.
        Magick::Image image = Make_test_image(columns, rows);
        image.blur(0, 3);  // soft edges, as a camera gives
        // The name comes from the size alone, so a second call with the same size in one test
        // writes over the first file. The pixels already returned are in memory and do not depend
        // on it.
        const std::string path = folder / (std::to_string(columns) + "x" + std::to_string(rows) + ".jpg");
        image.write(path);
        Magick::Image photo;
        CImageLoader(new CImageLoaderCoreImageMagick).Load(photo, path.c_str());
        return photo;
    }

    // A filter as a loaded profile makes it, edited with a 1024 x 768 preview.
    std::unique_ptr<CFilter> Filter(const char* key, const CAttributes& attributes)
    {
        // The key has to name a registered filter type, because the result of the lookup is used
        // at once. The caller owns the new filter through the unique_ptr.
        std::unique_ptr<CFilter> filter(CPallworthManager::Instance().Find_filter_type(key)->Create());
        // The preview is what the panels convert units against: 1024 pixels of width become 100
        // percent. It is not the photo a filter is later applied to. Tests that need another
        // preview call Set_image again on the returned filter.
        filter->Set_image(Magick::Image(Magick::Geometry(1024, 768), Magick::Color("white")));
        filter->Load(Element(key, attributes));
        filter->Update_labels();
        return filter;
    }

    // Apply changes the image it is given. Working on a copy leaves the fixture's photos intact,
    // so several cases can use the same one. Magick++ images share their pixels until one of them
    // is modified, so the copy itself costs little.
    static Magick::Image Applied(CFilter& filter, const Magick::Image& photo)
    {
        Magick::Image copy = photo;
        filter.Apply(copy);
        return copy;
    }

    // Both dimensions go in one string, so a case can hold its expected size as a literal and a
    // failure prints the whole size.
    static std::string Size(const Magick::Image& image)
    {
        return std::to_string(image.columns()) + "x" + std::to_string(image.rows());
    }

    // Sizes are compared first, then digests of the pixels. Passing true makes the library work
    // the digest out again instead of returning one stored before an edit. The digest covers
    // pixels only, so the orientation tag has to be checked separately.
    static bool Same_pixels(const Magick::Image& a, const Magick::Image& b)
    {
        return a.columns() == b.columns() && a.rows() == b.rows() && a.signature(true) == b.signature(true);
    }

    CTempFolder folder;
    // Portrait is 600 x 800 and landscape 800 x 600; the expected sizes and offsets in the tests
    // are worked out from these numbers.
    Magick::Image portrait, landscape;
};

// Reads what the control displays, which may differ from what Save writes; some tests check both.
std::string Text(CWnd& panel, int id)
{
    std::string text;
    panel.GetDlgItem(id)->GetWindowTextA(text);
    return text;
}

// Chooses by position in the list, not by text.
void Select(CWnd& panel, int id, int index)
{
    // Setting the selection by message does not notify the parent, unlike a choice made by the
    // user. The CBN_SELCHANGE command is therefore sent by hand; without it the panel would not
    // learn of the new choice.
    HWND combo = ::GetDlgItem(panel.m_hWnd, id);
    ::SendMessageA(combo, CB_SETCURSEL, index, 0);
    panel.SendMessageA(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Reads a panel's state through Save, as a stored profile would hold it. The map makes comparisons
// independent of attribute order. An attribute that was not saved reads as an empty string through
// the index operator, so a check against a number then fails instead of crashing.
CAttributes Saved(CFilter& filter)
{
    return Attributes(filter.Save());
}
}  // namespace

TEST_F(GeometryFilters, ResizeTakesPercentagesAndProportionsFromEachPhoto)
{
    // One row is one setting of the filter with the size expected from each of the two photos.
    struct SCase
    {
        const char* what;
        CAttributes settings;
        const char* portrait;
        const char* landscape;
    };
    // The rows show the codes in use: resize_by 0 takes both sides, 1 the width, 2 the height;
    // dimensions 0 means pixels, 1 percent. Where one side is fixed the other is set to 1, so a
    // filter that used it by mistake would give a tiny picture. Fixed width 300 on 800 x 600 gives
    // 300 * 600 / 800 = 225 rows. A 400 x 400 box on 600 x 800 scales by the smaller factor, 400 /
    // 800, to 300 x 400.
    const SCase cases[] = {
        {"50 %", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "50"}, {"height", "50"}, {"maintain_ratio", "true"}},
         "300x400", "400x300"},
        {"fixed width, pixels", {{"resize_by", "1"}, {"dimensions", "0"}, {"width", "300"}, {"height", "1"}}, "300x400", "300x225"},
        {"fixed height, pixels", {{"resize_by", "2"}, {"dimensions", "0"}, {"width", "1"}, {"height", "300"}}, "225x300", "400x300"},
        {"fixed width, percent", {{"resize_by", "1"}, {"dimensions", "1"}, {"width", "25"}, {"height", "1"}}, "150x200", "200x150"},
        {"box with proportions kept", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "400"}, {"height", "400"}, {"maintain_ratio", "true"}},
         "300x400", "400x300"},
        {"box stretched", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "400"}, {"height", "100"}, {"maintain_ratio", "false"}},
         "400x100", "400x100"},
        {"1 % of a photo never empties it", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "1"}, {"height", "1"}, {"maintain_ratio", "false"}},
         "6x8", "8x6"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The same filter object handles both photos, so a size worked out for the portrait and
        // kept would show up as a wrong landscape.
        std::unique_ptr<CFilter> resize = Filter("resize", c.settings);
        EXPECT_EQ(Size(Applied(*resize, portrait)), c.portrait);
        EXPECT_EQ(Size(Applied(*resize, landscape)), c.landscape);
    }

    // The same call as the image library's exact scale, pixel for pixel.
    std::unique_ptr<CFilter> resize = Filter("resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "333"}, {"height", "222"}, {"maintain_ratio", "false"}});
    Magick::Image expected = portrait;
    Magick::Geometry size(333, 222);
    // Tells the library to take 333 x 222 literally. Without it the geometry is a box to fit
    // inside, and the 600 x 800 portrait would come out about 166 pixels wide.
    size.aspect(true);
    expected.scale(size);
    EXPECT_TRUE(Same_pixels(Applied(*resize, portrait), expected));
}

// Compares two routes to the same result: loading the whole JPEG and applying the filter, and
// letting Load_for_chain decode a smaller picture that Apply_reduced then brings to the final
// size.
TEST_F(GeometryFilters, AChainStartingByScalingDownDecodesAJpegSmallerToTheSameSize)
{
    // The sides are chosen so that 50 percent is exact, 950 x 500, while other cases leave a
    // fraction that is dropped: width 300 gives 300 * 1000 / 1900 = 157.9, expected as 157.
    Magick::Image picture = Make_test_image(1900, 1000);
    picture.blur(0, 3);
    // The same picture in two formats, so the format is the only difference when the PNG is tried
    // at the end.
    const std::string jpeg = folder / "photo.jpg", png = folder / "photo.png";
    picture.write(jpeg);
    picture.write(png);
    CImageLoader loader(new CImageLoaderCoreImageMagick);

    struct SCase
    {
        const char* what;
        const char* key;
        CAttributes settings;
        // Left empty in the second table, whose loop compares with a plain load and does not read
        // it.
        const char* size;
    };
    // Scaling to exactly half still counts as reducible, as the first row shows; the second table
    // has 60 percent, which does not.
    const SCase reduced_cases[] = {
        {"50 %", "resize", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "50"}, {"height", "50"}, {"maintain_ratio", "true"}}, "950x500"},
        {"fixed width", "resize", {{"resize_by", "1"}, {"dimensions", "0"}, {"width", "300"}, {"height", "1"}}, "300x157"},
        {"box, proportions kept", "resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "800"}, {"height", "800"}, {"maintain_ratio", "true"}}, "800x421"},
        {"box stretched", "resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "400"}, {"height", "100"}, {"maintain_ratio", "false"}}, "400x100"},
        {"thumbnail", "thumbnail", {{"width", "120"}, {"height", "120"}, {"resize_method", "0"}}, "120x63"},
    };
    for (const SCase& c : reduced_cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CFilter> filter = Filter(c.key, c.settings);
        Magick::Image whole;
        loader.Load(whole, jpeg.c_str());
        filter->Apply(whole);
        Magick::Image image;
        // Load_for_chain looks at the filter the chain starts with, fills the image and reports
        // the size still to be reached. That size is carried in the returned value because the
        // photo's own dimensions can no longer be read from the smaller image.
        const SReducedLoad reduced = Load_for_chain(loader, jpeg.c_str(), filter.get(), image);
        // An assertion that ends the test, since the columns and rows used below mean something
        // only for a reduced load.
        ASSERT_TRUE(reduced.Is_reduced());
        EXPECT_LT(image.columns(), 1900u);
        // Takes the place of the filter's Apply. Applying the filter itself to the smaller image
        // would scale by 50 percent a second time.
        CFilter::Apply_reduced(image, reduced.columns, reduced.rows);
        EXPECT_EQ(Size(image), c.size);
        EXPECT_EQ(Size(whole), c.size);
        // The two routes round differently, so their pixels need not be equal. A higher ratio
        // means closer pictures; 35 dB corresponds to a root mean square difference of about 1.8
        // percent of the full range.
        EXPECT_GE(image.compare(whole, MagickCore::PeakSignalToNoiseRatioMetric), 35.0);
    }

    // Anything else loads the whole photo, exactly as a plain load.
    const SCase whole_cases[] = {
        {"a chain that starts with another kind", "flip", {{"vertically", "true"}, {"horizontally", "false"}}, ""},
        {"enlarging", "resize", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "200"}, {"height", "200"}, {"maintain_ratio", "true"}}, ""},
        {"less than half", "resize", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "60"}, {"height", "60"}, {"maintain_ratio", "true"}}, ""},
        {"box larger one way", "resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "100"}, {"height", "2000"}, {"maintain_ratio", "false"}}, ""},
    };
    // The reference for the cases that must not be reduced: here the comparison is exact, pixel
    // for pixel.
    Magick::Image plain;
    loader.Load(plain, jpeg.c_str());
    for (const SCase& c : whole_cases)
    {
        SCOPED_TRACE(c.what);
        Magick::Image image;
        // The filter is a temporary that lives until the end of this statement, long enough for
        // the pointer passed to the call.
        EXPECT_FALSE(Load_for_chain(loader, jpeg.c_str(), Filter(c.key, c.settings).get(), image).Is_reduced());
        EXPECT_TRUE(Same_pixels(image, plain));
    }
    Magick::Image image;
    // A null filter stands for a chain with nothing in it and must load the whole photo.
    EXPECT_FALSE(Load_for_chain(loader, jpeg.c_str(), nullptr, image).Is_reduced());
    EXPECT_TRUE(Same_pixels(image, plain));
    // The reference is replaced by the PNG's pixels before the last comparison. The settings are
    // those of the 50 percent row that was reduced for the JPEG, so it is the format that decides
    // here.
    loader.Load(plain, png.c_str());
    EXPECT_FALSE(Load_for_chain(loader, png.c_str(), Filter("resize", reduced_cases[0].settings).get(), image).Is_reduced());
    EXPECT_TRUE(Same_pixels(image, plain));
}

TEST_F(GeometryFilters, CropAndRollPercentagesReferToEachPhoto)
{
    std::unique_ptr<CFilter> crop = Filter("crop", {{"values_mode", "1"}, {"left", "10"}, {"top", "20"}, {"width", "50"}, {"height", "25"}});
    Magick::Image expected = portrait;
    // The geometry takes width, height, then the offsets. On 600 x 800 the percentages give left
    // 60, top 160, width 300 and height 200; on the landscape the same filter gives 80, 120, 400
    // and 150.
    expected.crop(Magick::Geometry(300, 200, 60, 160));
    EXPECT_TRUE(Same_pixels(Applied(*crop, portrait), expected));
    expected = landscape;
    expected.crop(Magick::Geometry(400, 150, 80, 120));
    EXPECT_TRUE(Same_pixels(Applied(*crop, landscape), expected));

    std::unique_ptr<CFilter> pixels = Filter("crop", {{"values_mode", "0"}, {"left", "5"}, {"top", "7"}, {"width", "1000"}, {"height", "90"}});
    expected = landscape;
    // The region is wider than the photo, so the library cuts it at the right edge: from column 5
    // of 800, 795 columns remain.
    expected.crop(Magick::Geometry(1000, 90, 5, 7));
    EXPECT_TRUE(Same_pixels(Applied(*pixels, landscape), expected));

    std::unique_ptr<CFilter> roll = Filter("roll", {{"values_mode", "1"}, {"columns", "25"}, {"rows", "50"}});
    expected = portrait;
    // 25 percent of 600 columns is 150 and 50 percent of 800 rows is 400; the landscape gives 200
    // and 300 from the same settings.
    expected.roll(150, 400);
    EXPECT_TRUE(Same_pixels(Applied(*roll, portrait), expected));
    expected = landscape;
    expected.roll(200, 300);
    EXPECT_TRUE(Same_pixels(Applied(*roll, landscape), expected));
}

// A crop made on a larger preview, applied to a smaller photo: what of its region lies on the
// photo is cut out, as the size the filter is said to give has it.
TEST_F(GeometryFilters, ACropReachingPastThePhotoCutsOutWhatLiesOnIt)
{
    // Small enough that the regions below pass its edges. The differently coloured quarters make a
    // cut from the wrong place change the pixels.
    const Magick::Image photo = Make_test_image(64, 48);  // red, blue / lime, red
    struct SCase
    {
        const char* what;
        CAttributes settings;
        // A start beyond the photo moves back to the last column or row and keeps one pixel: left
        // 100 on 64 columns becomes 63, with width 1. A start inside keeps what remains: 64 - 16 =
        // 48 columns and 48 - 12 = 36 rows.
        size_t x, y, columns, rows;  // the part of the photo expected
    } const cases[] = {
        {"past the right and bottom edges", {{"left", "16"}, {"top", "12"}, {"width", "1000"}, {"height", "1000"}}, 16, 12, 48, 36},
        {"beyond the right edge", {{"left", "100"}, {"top", "0"}, {"width", "10"}, {"height", "30"}}, 63, 0, 1, 30},
        {"beyond both edges", {{"left", "500"}, {"top", "500"}, {"width", "300"}, {"height", "300"}}, 63, 47, 1, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CAttributes settings = c.settings;
        // The offsets and sizes in all three rows are pixels, so the mode is added here once.
        settings["values_mode"] = "0";
        std::unique_ptr<CFilter> crop = Filter("crop", settings);
        Magick::Image result;
        // The image library reports a region that misses the picture by throwing. Stopping the
        // test here avoids comparing an empty result.
        ASSERT_NO_THROW(result = Applied(*crop, photo));
        Magick::Image expected = photo;
        expected.crop(Magick::Geometry(c.columns, c.rows, static_cast<ssize_t>(c.x), static_cast<ssize_t>(c.y)));
        EXPECT_EQ(Size(result), Size(expected));
        EXPECT_TRUE(Same_pixels(result, expected));
        // The size goes in as the photo's and comes back as the result's, in the same two
        // variables. The predicted size has to follow the same cutting rule as Apply.
        size_t columns = photo.columns(), rows = photo.rows();
        crop->Get_output_size(columns, rows);
        EXPECT_EQ(std::to_string(columns) + "x" + std::to_string(rows), Size(result));
    }
}

TEST_F(GeometryFilters, ThumbnailRotateAndFlipMakeTheLibrarysOwnCalls)
{
    // Plain white is enough here because only the sizes of the thumbnails are checked. Fitting
    // 1024 x 768 into 120 x 120 gives 120 * 768 / 1024 = 90 rows with method 0, while method 1
    // fills the whole square.
    Magick::Image photo(Magick::Geometry(1024, 768), Magick::Color("white"));
    EXPECT_EQ(Size(Applied(*Filter("thumbnail", {{"width", "120"}, {"height", "120"}, {"resize_method", "0"}}), photo)), "120x90");
    EXPECT_EQ(Size(Applied(*Filter("thumbnail", {{"width", "120"}, {"height", "120"}, {"resize_method", "1"}}), photo)), "120x120");

    Magick::Image expected = landscape;
    expected.rotate(30);
    EXPECT_TRUE(Same_pixels(Applied(*Filter("rotate", {{"degrees", "30"}}), landscape), expected));

    expected = landscape;
    // In the library flip mirrors top to bottom and flop left to right, so these calls pin down
    // which attribute belongs to which direction. The case with only one of them set would catch
    // the two being swapped.
    expected.flip();
    expected.flop();
    EXPECT_TRUE(Same_pixels(Applied(*Filter("flip", {{"vertically", "true"}, {"horizontally", "true"}}), landscape), expected));
    expected = landscape;
    expected.flop();
    EXPECT_TRUE(Same_pixels(Applied(*Filter("flip", {{"vertically", "false"}, {"horizontally", "true"}}), landscape), expected));
}

TEST_F(GeometryFilters, AutoRotateTurnsEveryOrientationUprightAndResetsTheTag)
{
    // The upright picture, and how a camera would have stored it for each orientation: the
    // inverse of what a viewer does to show it upright.
    const Magick::Image upright = Photo(60, 40);
    struct SCase
    {
        MagickCore::OrientationType orientation;
        void (*stored)(Magick::Image&);
    };
    // For RightTop a viewer turns the picture 90 degrees clockwise, so the stored form is the
    // upright one turned by 270: 60 x 40 becomes 40 x 60, and the viewer's quarter turn brings it
    // back. The mirrored forms, transpose and transverse undo themselves, so there the stored form
    // uses the viewer's own operation.
    const SCase cases[] = {
        {MagickCore::TopLeftOrientation, [](Magick::Image&) {}},
        {MagickCore::TopRightOrientation, [](Magick::Image& i) { i.flop(); }},
        {MagickCore::BottomRightOrientation, [](Magick::Image& i) { i.rotate(180); }},
        {MagickCore::BottomLeftOrientation, [](Magick::Image& i) { i.flip(); }},
        {MagickCore::LeftTopOrientation, [](Magick::Image& i) { i.transpose(); }},
        {MagickCore::RightTopOrientation, [](Magick::Image& i) { i.rotate(270); }},
        {MagickCore::RightBottomOrientation, [](Magick::Image& i) { i.transverse(); }},
        {MagickCore::LeftBottomOrientation, [](Magick::Image& i) { i.rotate(90); }},
    };
    std::unique_ptr<CFilter> auto_rotate = Filter("auto_rotate", {});
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        Magick::Image stored = upright;
        c.stored(stored);
        // The tag is set explicitly after the pixels are moved, so that each row pairs the pixels
        // with exactly the orientation it names.
        stored.orientation(c.orientation);
        Magick::Image shown = Applied(*auto_rotate, stored);
        EXPECT_TRUE(Same_pixels(shown, upright));
        // If the old tag stayed, a viewer would turn the already upright picture once more.
        EXPECT_EQ(shown.orientation(), MagickCore::TopLeftOrientation);
    }

    // With no orientation known there is nothing to undo, and the pixels must stay as they are.
    Magick::Image untagged = upright;
    untagged.orientation(MagickCore::UndefinedOrientation);
    EXPECT_TRUE(Same_pixels(Applied(*auto_rotate, untagged), upright));
}

TEST_F(GeometryFilters, AutoRotatedPhotoIsSavedUprightForViewers)
{
    // A camera's EXIF block with the one entry that matters: orientation 6 (turn clockwise).
    const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                  1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    Magick::Image stored = Photo(40, 60);
    // The orientation is put both in the profile and on the image, so the written file can carry
    // it in its metadata as well as in the object being saved.
    stored.profile("EXIF", Magick::Blob(exif, sizeof exif));
    stored.orientation(MagickCore::RightTopOrientation);
    const std::string camera = folder / "camera.jpg", turned = folder / "turned.jpg";
    stored.write(camera);

    Magick::Image photo;
    CImageLoader(new CImageLoaderCoreImageMagick).Load(photo, camera.c_str());
    // Confirms that the tag survived writing and loading. Without it the filter would have nothing
    // to turn and the rest of the test would not exercise the case.
    ASSERT_EQ(photo.orientation(), MagickCore::RightTopOrientation);
    Filter("auto_rotate", {})->Apply(photo);
    photo.write(turned);

    // Read into a new image so that the checks see what the file holds, not what is still in
    // memory. Pixels are not compared, since the picture has been through JPEG compression again.
    Magick::Image saved;
    CImageLoader(new CImageLoaderCoreImageMagick).Load(saved, turned.c_str());
    EXPECT_EQ(Size(saved), "60x40");
    EXPECT_EQ(saved.orientation(), MagickCore::TopLeftOrientation);
}

TEST_F(GeometryFilters, ResizeUnitSwitchAndRatioRulesWorkOnThePreviewSize)
{
    std::unique_ptr<CFilter> resize = Filter("resize", {});
    // The image passed is empty; the size shown afterwards is that of the preview Filter set.
    resize->Reset(Magick::Image());
    EXPECT_EQ(Text(*resize, 1186), "1024 x 768");
    // Index 1 of this list is percent and 0 pixels. The full preview size turns into 100 percent
    // both ways and converts back without loss.
    Select(*resize, 1056, 1);
    EXPECT_EQ(Saved(*resize)["width"], "100");
    EXPECT_EQ(Saved(*resize)["height"], "100");
    Select(*resize, 1056, 0);
    EXPECT_EQ(Saved(*resize)["width"], "1024");
    EXPECT_EQ(Saved(*resize)["height"], "768");

    // In pixels the kept ratio is the preview's; in percent the height follows the width.
    resize->GetDlgItem(1196)->SetWindowTextA("800");
    // The height follows from the preview's proportions: 800 * 768 / 1024 = 600.
    EXPECT_EQ(Saved(*resize)["height"], "600");
    Select(*resize, 1056, 1);
    resize->GetDlgItem(1196)->SetWindowTextA("40");
    EXPECT_EQ(Saved(*resize)["width"], "40");
    EXPECT_EQ(Saved(*resize)["height"], "40");

    // Resize by fixed width leaves only the width to edit.
    Select(*resize, 1194, 1);
    // The other two controls are disabled because neither has an effect once the width alone
    // decides the size.
    EXPECT_TRUE(resize->GetDlgItem(1196)->IsWindowEnabled());
    EXPECT_FALSE(resize->GetDlgItem(1195)->IsWindowEnabled());
    EXPECT_FALSE(resize->GetDlgItem(1007)->IsWindowEnabled());
}

TEST_F(GeometryFilters, ResizeKeepingProportionsAtAWidthBeyondTheRangeStopsTheHeightAtTheLargestSize)
{
    std::unique_ptr<CFilter> resize =
        Filter("resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "1080"}, {"height", "1920"}, {"maintain_ratio", "true"}});
    // The preview is replaced after loading, so the ratio used below is 1080 to 1920 and not that
    // of the 1024 x 768 preview Filter set.
    resize->Set_image(Magick::Image(Magick::Geometry(1080, 1920), Magick::Color("white")));
    resize->GetDlgItem(IDC_RESIZE_EDIT_WIDTH)->SetWindowTextA("20000");
    EXPECT_EQ(Saved(*resize)["width"], "20000");
    // Keeping the proportions would need 20000 * 1920 / 1080 = 35555 rows, past the largest size
    // of 32767, so the height stops there.
    EXPECT_EQ(Saved(*resize)["height"], "32767");

    // What a run makes of the preview's photo and of one turned: each fits the box, none is a
    // picture of a pixel or two.
    const struct
    {
        size_t columns, rows;
        // Both photos are fitted into 20000 x 32767. For 1080 x 1920 the height limits: 1080 *
        // 32767 / 1920 = 18431 columns. For 1920 x 1080 the width limits: 20000 * 1080 / 1920 =
        // 11250 rows.
        const char* size;
    } photos[] = {{1080, 1920, "18431x32767"}, {1920, 1080, "20000x11250"}};
    for (const auto& photo : photos)
    {
        size_t columns = photo.columns, rows = photo.rows;
        resize->Get_output_size(columns, rows);
        EXPECT_EQ(std::to_string(columns) + "x" + std::to_string(rows), photo.size);
    }
}

// Sizes a panel works out from its other settings or from the preview's size, where they pass
// the 16 bits its controls hold: they stop at the end of the range instead of wrapping round.
TEST_F(GeometryFilters, SizesWorkedOutBeyondTheRangeStopAtItsEnd)
{
    struct SCase
    {
        const char* what;
        const char* key;
        size_t preview_columns, preview_rows;
        CAttributes settings;
        // The user's action that makes the panel work out a new size. A plain function pointer
        // suffices because the lambdas capture nothing.
        void (*change)(CFilter& filter);
        // The leading space in the parts keeps width from matching the end of a longer attribute
        // name.
        std::vector<std::string> saved;  // in the saved element's text
    };
    // One side usually overflows while the other shows that the conversion is right: 3000 percent
    // of 1080 is 32400 and fits, of 1920 it is 57600 and stops at 32767. In percent of a 10 pixel
    // preview, 500 pixels are 5000 percent. A print width of 200 at 300 dots per inch needs 60000
    // pixels.
    const SCase cases[] = {
        {"resize: a large percentage in pixels", "resize", 1080, 1920,
         {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "3000"}, {"height", "3000"}, {"maintain_ratio", "false"}},
         [](CFilter& f) { Select(f, IDC_RESIZE_COMBO_DIMENSIONS, 0); }, {" width=\"32400\"", " height=\"32767\""}},
        {"resize: many pixels of a small preview in percent", "resize", 10, 10,
         {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "32767"}, {"height", "500"}, {"maintain_ratio", "false"}},
         [](CFilter& f) { Select(f, IDC_RESIZE_COMBO_DIMENSIONS, 1); }, {" width=\"32767\"", " height=\"5000\""}},
        {"resize: the size of a preview wider than the range", "resize", 40000, 2, {},
         [](CFilter& f) { f.Reset(Magick::Image()); }, {" width=\"32767\"", " height=\"2\""}},
        {"resize advanced: proportions kept at a width beyond the range", "resize_advanced", 1080, 1920,
         {{"width", "1080"}, {"height", "1920"}, {"maintain_ratio", "1"}},
         [](CFilter& f) { f.GetDlgItem(IDC_ADVANCED_EDIT_WIDTH)->SetWindowTextA("20000"); }, {" width=\"20000\"", " height=\"32767\""}},
        {"resize advanced: a print width beyond the range in pixels", "resize_advanced", 1080, 1920,
         {{"width", "100"}, {"height", "100"}, {"dpi_ppi_x", "300"}, {"maintain_ratio", "0"}},
         [](CFilter& f) { f.GetDlgItem(IDC_ADVANCED_EDIT_DOCUMENT_WIDTH)->SetWindowTextA("200"); }, {" width=\"32767\"", " height=\"100\""}},
        {"resize advanced: the size of a preview wider than the range", "resize_advanced", 40000, 2, {},
         [](CFilter& f) { f.Reset(Magick::Image()); }, {" width=\"32767\"", " height=\"2\""}},
        {"crop: the size of a preview wider than the range", "crop", 40000, 2, {},
         [](CFilter& f) { f.Reset(Magick::Image()); }, {" width=\"32767\"", " height=\"2\""}},
        {"border: many pixels of a small preview in percent", "border", 10, 10,
         {{"dimensions_mode", "0"}, {"width", "32767"}, {"height", "5"}},
         [](CFilter& f) { Click(f, IDC_BORDER_RADIO_PERCENTS); }, {" width=\"32767\"", " height=\"50\""}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CFilter> filter = Filter(c.key, c.settings);
        // Set after the settings are loaded and before the change, so the conversion that follows
        // uses this row's preview.
        filter->Set_image(Magick::Image(Magick::Geometry(c.preview_columns, c.preview_rows), Magick::Color("white")));
        c.change(*filter);
        // Kept in a variable because the checks below read from its memory. The text is built with
        // an explicit length instead of relying on a terminator.
        CDynamicBufferBase<char> text = filter->Save().ToString(false);
        for (const std::string& part : c.saved)
            EXPECT_NE(std::string(text.Get_data(), text.Get_length()).find(part), std::string::npos) << text.Get_data();
    }
}

// The size fields of every kind take a number typed past their range at its end, and show
// that number rather than the one typed.
TEST_F(GeometryFilters, ASizeTypedPastItsRangeShowsTheSizeUsed)
{
    struct SCase
    {
        const char* key;
        int edit;
        const char* attribute;
        // The number expected both in the saved attribute and in the field itself.
        const char* used;
    } const cases[] = {
        {"resize", IDC_RESIZE_EDIT_WIDTH, "width", "32767"},
        {"resize", IDC_RESIZE_EDIT_HEIGHT, "height", "32767"},
        {"resize_advanced", IDC_ADVANCED_EDIT_WIDTH, "width", "32767"},
        {"resize_advanced", IDC_ADVANCED_EDIT_DPI_X, "dpi_ppi_x", "32767"},
        {"thumbnail", IDC_THUMBNAIL_EDIT_HEIGHT, "height", "32767"},
        {"border", IDC_BORDER_EDIT_WIDTH, "width", "32767"},
        {"crop", IDC_CROP_EDIT_WIDTH, "width", "1024"},  // in pixels of the 1024 x 768 preview
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + c.attribute);
        std::unique_ptr<CFilter> filter = Filter(c.key, {});
        // Gives the panel its starting values from the preview, which is why the crop row stops at
        // 1024, the preview's width, and not at the general limit.
        filter->Reset(Magick::Image());
        filter->GetDlgItem(c.edit)->SetWindowTextA("99999");
        EXPECT_EQ(Saved(*filter)[c.attribute], c.used);
        // Checking the field as well as the saved value ensures the user sees the size that will
        // really be used.
        EXPECT_EQ(Text(*filter, c.edit), c.used);
    }
}

TEST_F(GeometryFilters, CropSwitchesUnitsAgainstThePreviewSize)
{
    std::unique_ptr<CFilter> crop = Filter("crop", {});
    // Round numbers make the conversion easy to follow: 100 of 1000 columns is 10 percent, 500 is
    // 50 percent, and 500 of 500 rows is 100 percent.
    crop->Set_image(Magick::Image(Magick::Geometry(1000, 500), Magick::Color("white")));
    crop->Reset(Magick::Image());
    crop->Load(CXmlNode("crop"));  // nothing to load: the controls stay
    // Only left and width are given. The top of 0 and the height of 500 checked below come from
    // the reset, so this also shows that loading leaves absent attributes alone.
    CXmlNode element("crop");
    element.Set_attribute("left", "100");
    element.Set_attribute("width", "500");
    crop->Load(element);

    Click(*crop, 1188);
    // Comparing the whole map also fails if an unexpected attribute is saved.
    EXPECT_EQ(Saved(*crop), (CAttributes{{"values_mode", "1"}, {"left", "10"}, {"top", "0"}, {"width", "50"}, {"height", "100"}}));
    // Back to pixels, the values must be those from before the switch.
    Click(*crop, 1187);
    EXPECT_EQ(Saved(*crop), (CAttributes{{"values_mode", "0"}, {"left", "100"}, {"top", "0"}, {"width", "500"}, {"height", "500"}}));

    // A clone keeps values beyond a fresh panel's ranges.
    std::unique_ptr<CFilter> clone(crop->Clone());
    EXPECT_EQ(Saved(*clone), Saved(*crop));
}

TEST_F(GeometryFilters, RotateButtonsTurnByQuarterTurnsAroundTheCircle)
{
    std::unique_ptr<CFilter> rotate = Filter("rotate", {{"degrees", "0"}});
    // A quarter turn back from 0 gives -90, which has to be stored as 270.
    Click(*rotate, 1207);
    EXPECT_EQ(Saved(*rotate)["degrees"], "270");
    EXPECT_EQ(Text(*rotate, 1211), "270");
    // Loads a new angle into the same panel. From 300 the other button reaches 390, which becomes
    // 30 after a full circle is taken off.
    rotate->Load([] { CXmlNode e("rotate"); e.Set_attribute("degrees", "300"); return e; }());
    Click(*rotate, 1208);
    EXPECT_EQ(Saved(*rotate)["degrees"], "30");
    EXPECT_EQ(Text(*rotate, 1211), "30");
}

TEST_F(GeometryFilters, ResizeAdvancedShowsThePrintSize)
{
    std::unique_ptr<CFilter> advanced = Filter("resize_advanced", {{"width", "600"}, {"height", "450"}, {"dpi_ppi_x", "300"}, {"dpi_ppi_y", "300"},
                                                                   {"maintain_ratio", "0"}, {"use_uniform_dpi", "1"}});
    // Print size is pixels divided by resolution: 600 / 300 = 2.000 and 450 / 300 = 1.500, shown
    // with three decimals.
    EXPECT_EQ(Text(*advanced, 1204), "2.000");
    EXPECT_EQ(Text(*advanced, 1206), "1.500");
    // Control numbers are reused between panels: 1211 holds the angle in the rotate panel but is a
    // different control here, disabled in these settings with one resolution for both directions.
    EXPECT_FALSE(advanced->GetDlgItem(1211)->IsWindowEnabled());
    Magick::Image resized = Applied(*advanced, portrait);
    // The photo is 600 x 800, so this also shows that proportions are given up when maintain_ratio
    // is 0.
    EXPECT_EQ(Size(resized), "600x450");
}

TEST_F(GeometryFilters, TheSizeAFilterIsSaidToGiveIsNeverSmallerThanWhatItGives)
{
    struct SCase
    {
        const char* what;
        const char* key;
        CAttributes settings;
        // True where the predicted size must match the result. False where it is only an upper
        // bound, as for turns that are not a multiple of 90 degrees.
        bool exact;
    };
    // The two photos take different paths through some rows. The crop at 500, 500 with size 300 x
    // 300 leaves 100 x 300 of the portrait and 300 x 100 of the landscape.
    const SCase cases[] = {
        {"flip", "flip", {{"vertically", "true"}}, true},
        {"resize up", "resize", {{"resize_by", "0"}, {"dimensions", "1"}, {"width", "250"}, {"height", "250"}, {"maintain_ratio", "true"}}, true},
        {"resize to a box", "resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "300"}, {"height", "300"}, {"maintain_ratio", "true"}}, true},
        {"thumbnail", "thumbnail", {{"width", "120"}, {"height", "90"}, {"resize_method", "0"}}, true},
        {"resize advanced", "resize_advanced", {{"width", "1500"}, {"height", "40"}, {"maintain_ratio", "false"}}, true},
        {"crop inside", "crop", {{"values_mode", "0"}, {"left", "10"}, {"top", "20"}, {"width", "300"}, {"height", "200"}}, true},
        {"crop past the edge", "crop", {{"values_mode", "0"}, {"left", "500"}, {"top", "500"}, {"width", "300"}, {"height", "300"}}, true},
        {"crop in percent", "crop", {{"values_mode", "1"}, {"left", "10"}, {"top", "10"}, {"width", "50"}, {"height", "25"}}, true},
        {"border", "border", {{"dimensions_mode", "0"}, {"width", "30"}, {"height", "10"}, {"scale", "false"}}, true},
        {"border kept to size", "border", {{"dimensions_mode", "1"}, {"width", "10"}, {"height", "10"}, {"scale", "true"}}, false},
        {"quarter turn", "rotate", {{"degrees", "90"}}, true},
        {"half turn", "rotate", {{"degrees", "180"}}, true},
        {"free angle", "rotate", {{"degrees", "30"}}, false},
        {"steep angle", "rotate", {{"degrees", "135"}}, false},
        {"wave", "wave", {{"amplitude", "40"}, {"length", "25"}}, true},
    };
    for (const SCase& c : cases)
        for (const Magick::Image* photo : {&portrait, &landscape})
        {
            SCOPED_TRACE(std::string(c.what) + " on " + Size(*photo));
            std::unique_ptr<CFilter> filter = Filter(c.key, c.settings);
            size_t columns = photo->columns(), rows = photo->rows();
            // Asked before the filter is applied, from the photo's dimensions alone, so the
            // prediction cannot borrow anything from the result.
            filter->Get_output_size(columns, rows);
            const Magick::Image applied = Applied(*filter, *photo);
            if (c.exact)
            {
                EXPECT_EQ(std::to_string(columns) + "x" + std::to_string(rows), Size(applied));
            }
            else
            {
                // An estimate that is too large passes; one that is too small in either direction
                // fails.
                EXPECT_GE(columns, applied.columns());
                EXPECT_GE(rows, applied.rows());
            }
        }
}
