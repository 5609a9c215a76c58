/*
 * Checks how photos become Magick::Image objects through CImageLoader, a handle that holds a core
 * doing the decoding with either ImageMagick or LibRaw. The tests write small pictures, damaged
 * copies or a made-up sensor dump into the fixture's own folder, load them, and compare size,
 * colours and the error kept in the core. A load that fails shows as an image with zero columns,
 * and the core's Get_error gives the reason. Asynchronous loads hand their result to a listener
 * while the test serves events, and tracked cores show when a core is freed. Limits, environment
 * variables and the working directory belong to the whole process, so tests that change them put
 * them back.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <libraw/libraw.h>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/PngBomb.h"
#include "libzorvel/tests/SanitizerBuild.h"
#include "libzorvel/tests/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
// Quadrants of Make_test_image: red, blue / lime, red.
void Expect_test_picture(const Magick::Image& image, size_t columns, size_t rows, const std::string& what)
{
    // An ASSERT here leaves this helper but not the calling test. It still keeps the probes below
    // from reading pixels outside an image of the wrong size.
    ASSERT_EQ(image.columns(), columns) << what;
    ASSERT_EQ(image.rows(), rows) << what;
    // One probe in the middle of each quadrant, as far as possible from the edges where JPEG
    // smears colours. For 64 x 48 they fall at (16,12), (48,12), (16,36) and (48,36).
    const struct
    {
        size_t x, y;
        unsigned red, green, blue;
    } probes[] = {
        {columns / 4, rows / 4, 0xFFFF, 0, 0},
        {3 * columns / 4, rows / 4, 0, 0, 0xFFFF},
        {columns / 4, 3 * rows / 4, 0, 0xFFFF, 0},
        {3 * columns / 4, 3 * rows / 4, 0xFFFF, 0, 0},
    };
    // 0x1800 is 6144 of 65535, a little over nine percent of the range: wide enough for lossy
    // formats, far too narrow to take one of the three colours for another.
    constexpr int tolerance = 0x1800;  // JPEG's loss on flat colours
    for (const auto& p : probes)
    {
        const Magick::Color colour = Pixel_at(image, p.x, p.y);
        EXPECT_NEAR(colour.redQuantum(), p.red, tolerance) << what << " at " << p.x << "," << p.y;
        EXPECT_NEAR(colour.greenQuantum(), p.green, tolerance) << what << " at " << p.x << "," << p.y;
        EXPECT_NEAR(colour.blueQuantum(), p.blue, tolerance) << what << " at " << p.x << "," << p.y;
    }
}

// Some 786432 bytes that LibRaw takes for the sensor dump of a small industrial camera.
void Write_sensor_dump(const std::string& path)
{
    // The size matters: 786432 is 1024 x 768 at one byte a pixel, and the raw tests expect an
    // image of just those dimensions.
    std::string bytes(786432, '\0');
    // Over a row of 1024 bytes, i * 7 grows by 7168, which is 28 * 256, so that part alone would
    // repeat in each row. Adding i >> 10, the row number, makes neighbouring rows differ: byte 0
    // is 0, byte 1024 is 1.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + (i >> 10));
    Write_file(path, bytes);
}

// Takes over the core: the local handle lets go of it on return, so callers pass a freshly made
// one and must not use it afterwards. Its error goes with it; a test that wants the reason keeps a
// loader of its own.
Magick::Image Load(CImageLoaderCore* core, const std::string& path)
{
    CImageLoader loader(core);
    Magick::Image image;
    loader.Load(image, path.c_str());
    return image;
}

Magick::Image Load_magick(const std::string& path)
{
    return Load(new CImageLoaderCoreImageMagick, path);
}

// Gives each test a folder and a started image library. Files made by the tests live under temp,
// and the environment variable changed for ImageMagick is put back after each test, whether or not
// it was set before.
class ImageLoader : public testing::Test
{
protected:
    // ImageMagick's own temporary files (the link it makes to a script it then refuses)
    // go to the test's folder, not the user's.
    void SetUp() override
    {
        Initialize_image_library();
        const char* old = getenv("MAGICK_TEMPORARY_PATH");
        // The old value is copied before setenv, which may invalidate the pointer getenv gave. The
        // flag tells a variable that was not set from one set to an empty text, so TearDown can
        // restore either.
        m_had_temporary_path = old != nullptr;
        if (old)
            m_temporary_path = old;
        setenv("MAGICK_TEMPORARY_PATH", temp.Path().c_str(), 1);
    }
    void TearDown() override
    {
        // The environment outlives the fixture, so without this the variable would go on naming
        // this test's folder in whatever runs next.
        if (m_had_temporary_path)
            setenv("MAGICK_TEMPORARY_PATH", m_temporary_path.c_str(), 1);
        else
            unsetenv("MAGICK_TEMPORARY_PATH");
    }

    // Writes the test picture in the format the name's extension says.
    std::string Make_photo(const std::string& name, size_t columns = 64, size_t rows = 48)
    {
        Make_test_image(columns, rows).write(temp / name);
        return temp / name;
    }

    CTempFolder temp;
    bool m_had_temporary_path = false;
    std::string m_temporary_path;
};

// Records deliveries for the tests to look at. Both vectors grow by one in the same call, so an
// image and the thread it arrived on share an index. A test declares it before its loaders, so
// that it outlives them.
struct SListener : IImageLoaderCallback
{
    void On_image_loaded(Magick::Image image) override
    {
        images.push_back(image);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<Magick::Image> images;
    std::vector<std::thread::id> threads;
};

// Tells when the core is finally freed.
template <class Base>
class CTrackedCore : public Base
{
public:
    // Keeps a reference, not a copy: the flag must outlive the core, including a core kept alive
    // by a load still in flight after its handle has gone.
    explicit CTrackedCore(bool& destroyed) : m_destroyed(destroyed) {}
    ~CTrackedCore() override { m_destroyed = true; }

private:
    bool& m_destroyed;
};

// Stands for a decode that fails by exception instead of returning an empty image. Being tracked
// as well, it shows that the exception does not leave the core held for ever.
class CThrowingCore : public CTrackedCore<CImageLoaderCoreImageMagick>
{
public:
    using CTrackedCore::CTrackedCore;
    Magick::Image& Load(Magick::Image& out, const char* path) override
    {
        // Thrown before out is touched, so whatever the listener receives afterwards cannot have
        // come from a decode.
        throw Magick::ErrorResourceLimit("out of memory while decoding");
    }
};
}

TEST_F(ImageLoader, CommonFormatsLoadAtTheirSizeAndColours)
{
    for (const char* name : {"photo.jpg", "photo.png", "photo.tif", "photo.webp", "photo.gif", "photo.bmp"})
        Expect_test_picture(Load_magick(Make_photo(name)), 64, 48, name);
}

// A caller that needs at least that size of any photo, or (0 × 0) the whole photo.
FNeededSize Needing(size_t columns, size_t rows, size_t* asked_columns = nullptr)
{
    // Captures by copy because the lambda outlives this function; the counter behind asked_columns
    // must still exist when the load runs. It is written as soon as the loader asks, so a counter
    // left at zero means the loader never asked.
    return [=](size_t photo_columns, size_t, size_t& needed_columns, size_t& needed_rows) {
        if (asked_columns)
            *asked_columns = photo_columns;
        needed_columns = columns;
        needed_rows = rows;
        // False tells the loader that no smaller size will do, which is how Needing(0, 0) asks for
        // the whole photo.
        return columns != 0;
    };
}

// The expected scales are eighths of the photo, and none between a half and the whole is used. For
// 300 x 180 out of 1000 x 600, 2/8 gives 250 columns, too few, while 3/8 gives 375 x 225. For 600
// x 360 a scale of 5/8 would do, but the photo holds that size only 1.67 times, so it is decoded
// whole.
TEST_F(ImageLoader, ReducedLoadDecodesAJpegAtTheSmallestScaleStillAtLeastTheNeededSize)
{
    const std::string photo = Make_photo("photo.jpg", 1000, 600);
    // In the second case 400 fits 2.5 times into the width and 60 fits ten times into the height.
    // The smaller count decides; going by the height would leave the picture narrower than the 400
    // columns needed.
    const struct
    {
        size_t needed_columns, needed_rows, columns, rows;
    } cases[] = {
        {400, 240, 500, 300},    // 1/2
        {400, 60, 500, 300},     // the side that fits fewer times decides
        {300, 180, 375, 225},    // 3/8
        {200, 120, 250, 150},    // 1/4
        {100, 60, 125, 75},      // 1/8
        {600, 360, 1000, 600},   // not twice into the photo: whole
        {2000, 1200, 1000, 600}, // larger than the photo: whole, never enlarged
        {0, 0, 1000, 600},       // the caller needs the whole photo
    };
    for (const auto& c : cases)
    {
        const std::string what = std::to_string(c.needed_columns) + "x" + std::to_string(c.needed_rows);
        size_t asked = 0;
        CImageLoader loader(new CImageLoaderCoreImageMagick);
        Magick::Image image;
        loader.Load_reduced(image, photo.c_str(), Needing(c.needed_columns, c.needed_rows, &asked));
        // The callback must be told the photo's own width, not that of a scale already chosen,
        // since the caller works out its need from it.
        EXPECT_EQ(asked, 1000u) << what;
        Expect_test_picture(image, c.columns, c.rows, what);
    }
}

TEST_F(ImageLoader, WhatALoadCountsBeforeItDecodesCoversWhatTheDecodeHolds)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are no part of what a decode holds";
    // A photo's worth of noise, stored baseline and progressive, decoded whole and at a
    // quarter: the process's peak of resident memory, set back before each load, grows by no
    // more than the load asks its gate for. A progressive JPEG keeps the whole photo's
    // coefficients however small it is decoded.
    Magick::Image noise(Magick::Geometry(3000, 2000), Magick::Color("grey"));
    noise.addNoise(Magick::GaussianNoise);
    noise.quality(92);
    noise.write(temp / "baseline.jpg");
    noise.interlaceType(Magick::JPEGInterlace);
    noise.write(temp / "progressive.jpg");
    // Lets go of the source picture, some 46 MiB of pixels, so that it is not held beside the
    // decodes measured below.
    noise = Magick::Image();
    struct SCase
    {
        const char* name;
        size_t needed_columns;
    };
    // Filled by the whole load of the baseline file and read by the reduced load of the same file,
    // so the whole load has to come first in the list.
    uint64_t whole_asked = 0;
    for (const SCase& c : {SCase{"baseline.jpg", 0}, SCase{"baseline.jpg", 750}, SCase{"progressive.jpg", 0},
                           SCase{"progressive.jpg", 750}})
    {
        SCOPED_TRACE(std::string(c.name) + " needing " + std::to_string(c.needed_columns));
        CImageLoader loader(new CImageLoaderCoreImageMagick);
        uint64_t asked = 0;
        // Always lets the load go on at once and only notes the amount asked for, which is what
        // the measured growth is held against.
        loader.GetCore()->Set_memory_gate([&](uint64_t bytes, bool) {
            asked = bytes;
            return true;
        });
        Magick::Image image;
        // Needing 750 columns gives 750 * 2 / 3 = 500 rows, exactly a quarter of 3000 x 2000 each
        // way, so the reduced loads must come out 750 columns wide.
        const uint64_t held = Peak_resident_growth([&] {
            loader.Load_reduced(image, (temp / c.name).c_str(), Needing(c.needed_columns, c.needed_columns * 2 / 3));
        });
        ASSERT_EQ(image.columns(), c.needed_columns ? 750u : 3000u);
        // Beside the decode: the library's and the allocator's small change.
        constexpr uint64_t leeway = 2 * 1024 * 1024;
        EXPECT_LE(held, asked + leeway) << static_cast<double>(held) / (3000 * 2000) << " bytes per pixel of the photo";
        if (c.needed_columns == 0)
            whole_asked = asked;
        else if (std::string(c.name) == "baseline.jpg")
        {
            // A quarter each way leaves a sixteenth of the pixels, 375,000 of 6,000,000. Asking
            // for less than a fourth of the whole count leaves room for costs that do not shrink
            // with the scale. The progressive file is left out because its coefficients stay at
            // full size.
            EXPECT_LT(asked, whole_asked / 4) << "counted at its whole size";
        }
    }
}

TEST_F(ImageLoader, ALoadThatWaitsForMemoryReadsThePhotoAgainOnceItMayGoOnOrGivesUp)
{
    const std::string photo = Make_photo("photo.jpg", 400, 300);
    const std::string larger = Make_photo("larger.jpg", 800, 600);
    // Each call of the gate as it came: the bytes asked for, and whether the load was ready to
    // wait for them.
    std::vector<std::pair<uint64_t, bool>> asked;
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    // Busy at first; while it waits, the photo is replaced by a larger one.
    loader.GetCore()->Set_memory_gate([&](uint64_t bytes, bool wait) {
        // The first call does not wait and is turned down, as the list then holds one entry. The
        // second waits, swaps the file and is let through. The third comes without waiting, for
        // the photo as read again, and passes because the list is longer than one.
        asked.emplace_back(bytes, wait);
        if (wait)
        {
            // The rename puts the larger file under the same name in one step, so the loader finds
            // a complete photo there whenever it looks.
            EXPECT_EQ(rename(larger.c_str(), photo.c_str()), 0);
        }
        return wait || asked.size() > 1;
    });
    Magick::Image image;
    loader.Load(image, photo.c_str());
    EXPECT_EQ(image.columns(), 800u);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[0].second);
    // Waiting is for the same amount that was just refused; only after the wait is the file read
    // and counted anew.
    EXPECT_EQ(asked[1], std::make_pair(asked[0].first, true));
    EXPECT_FALSE(asked[2].second);
    EXPECT_GT(asked[2].first, asked[0].first) << "counted as the photo it reads";

    // A gate that will never let it go on: no image, and no reason of the photo's own.
    loader.GetCore()->Set_memory_gate([](uint64_t, bool wait) { return !wait && false; });
    // This gate answers false whether or not the load waits. The image still holds the 800 columns
    // of the load before, so finding zero shows that giving up also empties what the caller passed
    // in.
    loader.Load(image, photo.c_str());
    EXPECT_EQ(image.columns(), 0u);
    EXPECT_EQ(loader.GetCore()->Get_error().kind, EImageError::other);
}

TEST_F(ImageLoader, ReducedLoadOfAnythingButAJpegOrOfNothingIsTheWholeLoad)
{
    const std::string jpeg = Make_photo("photo.jpg", 1000, 600);
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    Magick::Image whole, reduced;
    loader.Load(whole, jpeg.c_str());
    loader.Load_reduced(reduced, jpeg.c_str(), Needing(0, 0));
    // The argument true has the signature computed afresh from the pixels, so equal signatures
    // mean the same picture and not merely the same size.
    EXPECT_EQ(reduced.signature(true), whole.signature(true));

    for (const char* name : {"photo.png", "photo.tif"})
    {
        size_t asked = 0;
        loader.Load_reduced(reduced, Make_photo(name, 1000, 600).c_str(), Needing(100, 60, &asked));
        Expect_test_picture(reduced, 1000, 600, name);
        // Still zero: for these formats the callback is not consulted at all, so a caller cannot
        // count on it to learn the photo's size.
        EXPECT_EQ(asked, 0u) << name;
    }
    // The image still holds the TIFF from the loop above, so zero columns means that a failed
    // reduced load clears it.
    loader.Load_reduced(reduced, (temp / "missing.jpg").c_str(), Needing(100, 60));
    EXPECT_EQ(reduced.columns(), 0u);
    // Starts with the bytes of a JPEG but has no header behind them, so the file looks fit for a
    // reduced decode and then gives no size to scale.
    Write_file(temp / "text.jpg", "\xFF\xD8\xFF but no picture");
    loader.Load_reduced(reduced, (temp / "text.jpg").c_str(), Needing(100, 60));
    EXPECT_EQ(reduced.columns(), 0u);

    // The raw core has no reduced decode.
    Write_sensor_dump(temp / "sensor.raw");
    CImageLoader raw(new CImageLoaderCoreLibraw);
    Magick::Image raw_whole;
    raw.Load(raw_whole, (temp / "sensor.raw").c_str());
    raw.Load_reduced(reduced, (temp / "sensor.raw").c_str(), Needing(10, 10));
    // More than twice the 10 needed, so a reduced decode would have had room to shrink the
    // picture. Without this the equal widths below would prove nothing.
    EXPECT_GT(raw_whole.columns(), 20u);
    EXPECT_EQ(reduced.columns(), raw_whole.columns());
}

TEST_F(ImageLoader, AnimatedGifLoadsAsItsFirstFrame)
{
    // The frames differ only in colour: red says the first was taken, blue the last. GIF keeps
    // both colours exactly, so the checks need no tolerance.
    std::vector<Magick::Image> frames{Magick::Image(Magick::Geometry(40, 30), Magick::Color("red")),
                                      Magick::Image(Magick::Geometry(40, 30), Magick::Color("blue"))};
    Magick::writeImages(frames.begin(), frames.end(), temp / "anim.gif");

    const Magick::Image image = Load_magick(temp / "anim.gif");
    ASSERT_EQ(image.columns(), 40u);
    EXPECT_EQ(Pixel_at(image, 20, 15).redQuantum(), 0xFFFF);
    EXPECT_EQ(Pixel_at(image, 20, 15).blueQuantum(), 0);
}

TEST_F(ImageLoader, ContentDecidesOverAMisleadingExtension)
{
    // Written under its true extension and renamed afterwards, because the extension decides the
    // format at writing.
    Make_photo("really_png.png");
    fs::rename(temp / "really_png.png", temp / "really_png.jpg");
    const Magick::Image image = Load_magick(temp / "really_png.jpg");
    Expect_test_picture(image, 64, 48, "PNG named .jpg");
    EXPECT_EQ(image.magick(), "PNG");
}

TEST_F(ImageLoader, UnreadableFilesGiveAnEmptyImage)
{
    const std::string jpeg = Make_photo("whole.jpg");
    Write_file(temp / "notes.jpg", "a text file, not a photo\n");
    // The length is given because the fifth byte is zero, where a string made from the bare
    // literal would end. What remains breaks off inside the first segment, which claims 16 bytes,
    // so the picture's size is never reached.
    Write_file(temp / "cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    fs::create_directory(temp / "folder.jpg");

    for (const char* name : {"missing.jpg", "notes.jpg", "cut.jpg", "folder.jpg"})
    {
        EXPECT_EQ(Load_magick(temp / name).columns(), 0u) << name;
        EXPECT_EQ(Load(new CImageLoaderCoreLibraw, temp / name).columns(), 0u) << name;
    }
    // A photo that is not a camera raw file is nothing to LibRaw.
    EXPECT_EQ(Load(new CImageLoaderCoreLibraw, jpeg).columns(), 0u);
}

TEST_F(ImageLoader, JpegDataCutShortOrDamagedLoadsAtItsSizeMarkedAsFromADamagedFile)
{
    const std::string whole = Make_photo("whole.jpg", 400, 300);
    const std::string bytes = Read_file(whole);
    // Unlike the ten-byte file of the test before, half a JPEG still has its header. The size is
    // known and part of the picture can be shown, so the load gives an image with a mark instead
    // of nothing.
    Write_file(temp / "half.jpg", bytes.substr(0, bytes.size() / 2));

    CImageLoader loader(new CImageLoaderCoreImageMagick);
    Magick::Image image, reduced;
    // Sound files first, into the same two images the damaged ones are loaded into: the mark has
    // to be absent here and appear later, so a mark that is always set would not pass.
    loader.Load(image, whole.c_str());
    loader.Load_reduced(reduced, whole.c_str(), Needing(100, 75));
    EXPECT_FALSE(Is_from_damaged_file(image));
    EXPECT_FALSE(Is_from_damaged_file(reduced));

    loader.Load(image, (temp / "half.jpg").c_str());
    loader.Load_reduced(reduced, (temp / "half.jpg").c_str(), Needing(100, 75));
    EXPECT_EQ(image.columns(), 400u);
    EXPECT_EQ(image.rows(), 300u);
    EXPECT_TRUE(Is_from_damaged_file(image));
    EXPECT_EQ(reduced.columns(), 100u);  // decoded at 1/4
    EXPECT_TRUE(Is_from_damaged_file(reduced));
    // An empty image carries no mark; the mark is for pictures that were decoded in spite of
    // damage, and a missing file is told by its zero columns.
    EXPECT_FALSE(Is_from_damaged_file(Load_magick(temp / "missing.jpg")));

    // The same within a TIFF, whose strips are JPEG data.
    Magick::Image picture = Make_test_image(400, 300);
    picture.compressType(Magick::JPEGCompression);
    picture.write(temp / "jpeg.tif");
    std::string tiff = Read_file(temp / "jpeg.tif");
    loader.Load(image, (temp / "jpeg.tif").c_str());
    EXPECT_FALSE(Is_from_damaged_file(image));
    // A third of the way in lies within the compressed strips. XOR with 0x55 changes every byte it
    // touches and keeps the file's length, so this is damage inside the data and not a cut.
    for (size_t i = tiff.size() / 3; i < tiff.size() / 3 + 16; ++i)
        tiff[i] = static_cast<char>(tiff[i] ^ 0x55);
    Write_file(temp / "damaged.tif", tiff);
    loader.Load(image, (temp / "damaged.tif").c_str());
    EXPECT_EQ(image.columns(), 400u);
    EXPECT_TRUE(Is_from_damaged_file(image));
}

TEST_F(ImageLoader, CoderPrefixesAndFrameSuffixesAreReadAsPlainFileNames)
{
    // Bait for a.jpg[0]: read as a frame number, that name would give this 10 x 20 picture and not
    // the 30 x 40 one really stored under it. Each file meant to be found has a size of its own,
    // which tells which one was opened.
    Make_photo("a.jpg", 10, 20);
    Make_photo("c.jpg", 10, 20);
    Make_photo("frame.png", 30, 40);
    // These names are made by renaming, since ImageMagick would read the brackets, the prefix or
    // the percent sign as instructions if asked to write to them.
    fs::rename(temp / "frame.png", temp / "a.jpg[0]");
    Make_photo("plain.jpg", 50, 30);
    fs::rename(temp / "plain.jpg", temp / "msl:x.jpg");
    Make_photo("percent.jpg", 20, 10);
    fs::rename(temp / "percent.jpg", temp / "cup%d.jpg");
    Write_file(temp / "notes.txt", "hello\n");

    // The loads use bare names so that msl: and text: stand at the very start, where a coder
    // prefix goes; a folder in front would hide them. The working directory is the whole process's
    // and is put back before the checks.
    const fs::path before = fs::current_path();
    fs::current_path(temp.Path());
    const Magick::Image prefixed = Load_magick("msl:x.jpg");
    const Magick::Image suffixed = Load_magick("a.jpg[0]");
    const Magick::Image percent = Load_magick("cup%d.jpg");
    // Neither names an existing file; ImageMagick would read them as c.jpg and notes.txt.
    const Magick::Image absent_frame = Load_magick("c.jpg[0]");
    const Magick::Image absent_prefix = Load_magick("text:notes.txt");
    fs::current_path(before);

    Expect_test_picture(prefixed, 50, 30, "msl:x.jpg");
    Expect_test_picture(suffixed, 30, 40, "a.jpg[0]");
    Expect_test_picture(percent, 20, 10, "cup%d.jpg");
    EXPECT_EQ(absent_frame.columns(), 0u);
    EXPECT_EQ(absent_prefix.columns(), 0u);
}

TEST_F(ImageLoader, IndirectCodersAreRefused)
{
    // A drawing script would pull in other files; the policy refuses its coder.
    Write_file(temp / "drawing.mvg", "viewbox 0 0 20 20\nfill red\nrectangle 0,0 19,19\n");
    Write_file(temp / "script.msl", "<?xml version=\"1.0\"?><image><read filename=\"/etc/hostname\"/></image>");
    EXPECT_EQ(Load_magick(temp / "drawing.mvg").columns(), 0u);
    EXPECT_EQ(Load_magick(temp / "script.msl").columns(), 0u);
    // Told by their content, under a photo's name.
    fs::copy_file(temp / "drawing.mvg", temp / "drawing.png");
    // The bytes are the same as before and only the extension changes, so the refusal must not
    // hang on what the file is called.
    fs::copy_file(temp / "script.msl", temp / "script.jpg");
    EXPECT_EQ(Load_magick(temp / "drawing.png").columns(), 0u);
    EXPECT_EQ(Load_magick(temp / "script.jpg").columns(), 0u);
}

TEST_F(ImageLoader, CameraRawDecodesToUprightSixteenBitRgbOfLibrawsOutput)
{
    const std::string path = temp / "sensor.raw";
    Write_sensor_dump(path);

    const Magick::Image image = Load(new CImageLoaderCoreLibraw, path);
    ASSERT_EQ(image.columns(), 1024u);
    ASSERT_EQ(image.rows(), 768u);
    EXPECT_EQ(image.fileName(), path);
    // The pixels are already upright. An orientation left on the image could make whoever shows it
    // turn it a second time.
    EXPECT_EQ(image.orientation(), Magick::UndefinedOrientation);
    EXPECT_FALSE(image.matte());

    // The same decode straight from LibRaw: every 8-bit sample must reach the full range.
    auto raw = std::make_unique<LibRaw>(0);
    // One byte a sample, which is what the index below counts on: three bytes a pixel and 1024
    // pixels a row, with no padding between rows.
    raw->imgdata.params.output_bps = 8;
    ASSERT_EQ(raw->open_file(path.c_str()), LIBRAW_SUCCESS);
    ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
    ASSERT_EQ(raw->dcraw_process(), LIBRAW_SUCCESS);
    int error = 0;
    libraw_processed_image_t* expected = raw->dcraw_make_mem_image(&error);
    ASSERT_NE(expected, nullptr);
    // First, middle and last rows and columns: a wrong row length or a shifted start would show at
    // the far end even if the first pixel agreed.
    for (size_t y : {0, 300, 767})
        for (size_t x : {0, 511, 1023})
        {
            const unsigned char* sample = expected->data + (y * 1024 + x) * 3;
            const Magick::Color colour = Pixel_at(image, x, y);
            EXPECT_EQ(colour.redQuantum(), Scale_char_to_quantum(sample[0])) << x << "," << y;
            EXPECT_EQ(colour.greenQuantum(), Scale_char_to_quantum(sample[1])) << x << "," << y;
            EXPECT_EQ(colour.blueQuantum(), Scale_char_to_quantum(sample[2])) << x << "," << y;
        }
    // The picture is a block of its own that LibRaw hands to the caller; freeing the LibRaw object
    // would not release it.
    LibRaw::dcraw_clear_mem(expected);
}

// A plain TEST needs no files and starts the library itself. It has a suite name of its own
// because GoogleTest does not let TEST and TEST_F share one.
TEST(ImageLoaderRaw, MonochromeSamplesBecomeGreyPixels)
{
    Initialize_image_library();
    const unsigned char samples[] = {10, 20, 30};  // one row of three one-byte pixels
    // Three columns, one row, one sample a pixel. The single sample has to be repeated into red,
    // green and blue, where code that took three samples a pixel would read past the array.
    const Magick::Image image = CImageLoaderCoreLibraw::Image_from_samples(3, 1, 1, samples);
    for (size_t x = 0; x < 3; ++x)
    {
        const Magick::Color colour = Pixel_at(image, x, 0);
        EXPECT_EQ(colour.redQuantum(), Scale_char_to_quantum(samples[x]));
        EXPECT_EQ(colour.greenQuantum(), Scale_char_to_quantum(samples[x]));
        EXPECT_EQ(colour.blueQuantum(), Scale_char_to_quantum(samples[x]));
    }
}

TEST_F(ImageLoader, AsynchronousLoadIsDeliveredOnTheAskingThread)
{
    const std::string path = Make_photo("preview.png");
    SListener listener;
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    loader.GetCore()->Set_listener(&listener);
    loader.GetCore()->Load_async(path.c_str());
    EXPECT_EQ(loader.GetCore()->Get_path(), path);

    // Load_async returns before there is a result, and delivery needs this thread to serve its
    // events. Checking the listener without serving would find nothing.
    ASSERT_TRUE(Serve_until([&] { return !listener.images.empty(); }));
    EXPECT_EQ(listener.threads.front(), std::this_thread::get_id());
    Expect_test_picture(listener.images.front(), 64, 48, "asynchronous");

    // A camera raw file takes the same road.
    Write_sensor_dump(temp / "sensor.raw");
    CImageLoader raw_loader(new CImageLoaderCoreLibraw);
    raw_loader.GetCore()->Set_listener(&listener);
    raw_loader.GetCore()->Load_async((temp / "sensor.raw").c_str());
    // The listener is the same as above and already holds the PNG, so the raw file is the second
    // image.
    ASSERT_TRUE(Serve_until([&] { return listener.images.size() == 2; }));
    EXPECT_EQ(listener.images.back().columns(), 1024u);
    EXPECT_EQ(listener.threads.back(), std::this_thread::get_id());
}

TEST_F(ImageLoader, ReplacedLoaderDropsItsResultAndIsFreedWhenTheResultComesBack)
{
    const std::string first_path = Make_photo("first.png", 20, 10);
    const std::string second_path = Make_photo("second.png", 30, 20);
    SListener listener;
    bool first_freed = false, second_freed = false;

    CImageLoader preview(new CTrackedCore<CImageLoaderCoreImageMagick>(first_freed));
    preview.GetCore()->Set_listener(&listener);
    preview.GetCore()->Load_async(first_path.c_str());
    // The dialog starts another load: its old core goes while its load is in flight.
    preview = new CTrackedCore<CImageLoaderCoreImageMagick>(second_freed);
    // The handle has moved on to another core, but the load in flight still holds the first one.
    // Freeing it now would pull it away from under the decoding.
    EXPECT_FALSE(first_freed);
    preview.GetCore()->Set_listener(&listener);
    preview.GetCore()->Load_async(second_path.c_str());

    // The two loads may finish in either order, so the wait is for both the first core's end and
    // the second core's image.
    ASSERT_TRUE(Serve_until([&] { return first_freed && !listener.images.empty(); }));
    // One image, 30 columns wide: the first load's 20-column picture came back and was dropped,
    // though its core had a listener set when it began.
    ASSERT_EQ(listener.images.size(), 1u);
    EXPECT_EQ(listener.images.front().columns(), 30u);
    EXPECT_FALSE(second_freed);
    // No load is in flight any more, so the handle is the last holder and giving it up frees the
    // core at once.
    preview.Release();
    EXPECT_TRUE(second_freed);
}

TEST_F(ImageLoader, LoadWithoutListenerOrThatThrowsStillReleasesTheCore)
{
    const std::string path = Make_photo("quiet.png");
    bool quiet_freed = false, throwing_freed = false;
    SListener listener;

    CImageLoaderCore* quiet = new CTrackedCore<CImageLoaderCoreImageMagick>(quiet_freed);
    CImageLoader(quiet).GetCore();  // a handle that comes and goes would free it at once
    EXPECT_TRUE(quiet_freed);

    // The flag is set again to watch a new core; the one above is already gone.
    quiet_freed = false;
    {
        CImageLoader loader(new CTrackedCore<CImageLoaderCoreImageMagick>(quiet_freed));
        // The handle goes at the end of this block, probably before the load is done. With no
        // listener to tell, the returning result must still let go of the core.
        loader.GetCore()->Load_async(path.c_str());
    }
    {
        CImageLoader loader(new CThrowingCore(throwing_freed));
        loader.GetCore()->Set_listener(&listener);
        loader.GetCore()->Load_async(path.c_str());
        // Still held: the failed load reaches the listener as an empty image.
        ASSERT_TRUE(Serve_until([&] { return !listener.images.empty(); }));
        EXPECT_EQ(listener.images.front().columns(), 0u);
    }
    // The load has ended and the handle has left its block. A hold left behind by the exception
    // would keep the flag false here.
    EXPECT_TRUE(throwing_freed);
    ASSERT_TRUE(Serve_until([&] { return quiet_freed; }));
    // Only the throwing load reported; the quiet one, which had no listener, must not have reached
    // this one.
    EXPECT_EQ(listener.images.size(), 1u);
}

TEST_F(ImageLoader, AFileThatCannotBeReadTellsWhy)
{
    const std::string png = Read_file(Make_photo("whole.png", 400, 300));
    Write_file(temp / "empty.jpg", "");
    Write_file(temp / "notes.jpg", "a text file, not a photo\n");
    // Sixty bytes take in the signature and the whole header chunk, 33 bytes together, so the file
    // is known as a PNG with a size and lacks only its data.
    Write_file(temp / "cut.png", png.substr(0, 60));
    // A picture with detail, so that its file is long enough to lose its last kilobyte.
    Magick::Image noisy = Make_test_image(400, 300);
    noisy.addNoise(Magick::GaussianNoise);
    noisy.write(temp / "noisy.png");
    const std::string noisy_png = Read_file(temp / "noisy.png");
    Write_file(temp / "third.png", noisy_png.substr(0, noisy_png.size() / 3));
    Write_file(temp / "no-end.png", noisy_png.substr(0, noisy_png.size() - 1000));
    fs::create_directory(temp / "folder.jpg");
    // One byte more than the 255 that common Linux file systems allow in a name, so opening fails
    // for the name's length and not because the file is missing.
    const std::string long_name(256, 'n');

    // The two cores may give different reasons for one file. To LibRaw a PNG is no raw file
    // however much of it is left, so only the ImageMagick core can say it was cut short.
    struct SCase
    {
        std::string name;
        EImageError magick, libraw;
    };
    const SCase cases[] = {
        {"missing.jpg", EImageError::not_found, EImageError::not_found},
        {"empty.jpg", EImageError::empty, EImageError::empty},
        {"notes.jpg", EImageError::not_an_image, EImageError::not_an_image},
        {"cut.png", EImageError::cut_short, EImageError::not_an_image},
        {"third.png", EImageError::cut_short, EImageError::not_an_image},
        {"no-end.png", EImageError::cut_short, EImageError::not_an_image},
        {"folder.jpg", EImageError::not_an_image, EImageError::not_an_image},
        {long_name, EImageError::name_too_long, EImageError::name_too_long},
    };
    // One loader of each kind serves all the cases, so a reason left over from the file before
    // would be caught by the next different one.
    CImageLoader magick(new CImageLoaderCoreImageMagick), libraw(new CImageLoaderCoreLibraw);
    for (const SCase& c : cases)
    {
        Magick::Image image;
        EXPECT_EQ(magick.Load(image, (temp / c.name).c_str()).columns(), 0u) << c.name;
        EXPECT_EQ(magick.GetCore()->Get_error().kind, c.magick) << c.name;
        EXPECT_EQ(libraw.Load(image, (temp / c.name).c_str()).columns(), 0u) << c.name;
        EXPECT_EQ(libraw.GetCore()->Get_error().kind, c.libraw) << c.name;
    }
    Magick::Image image;
    magick.Load(image, (temp / "whole.png").c_str());
    EXPECT_EQ(image.columns(), 400u);
    // The case before this left name_too_long in the same core, so a false error here means that a
    // successful load clears the old reason.
    EXPECT_FALSE(magick.GetCore()->Get_error()) << "a load that gave an image has no reason";
}

// Files of formats the library reads, as it writes them, then cut short or with bytes damaged:
// each says so, rather than that it is no picture the program reads.
TEST_F(ImageLoader, AFileOfAKnownFormatThatIsCutShortOrDamagedSaysSo)
{
    // Takes the bytes by value, leaving the original for the other cases, and changes the range
    // from from up to, but not including, to. The length stays the same.
    auto flipped = [](std::string bytes, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
        return bytes;
    };
    Magick::Image picture = Make_test_image(400, 300);
    picture.compressType(Magick::LZWCompression);
    picture.write(temp / "whole.tif");
    const std::string tiff = Read_file(temp / "whole.tif");
    const std::string png = Read_file(Make_photo("whole.png", 400, 300));
    const std::string gif = Read_file(Make_photo("whole.gif", 400, 300));
    size_t idat = 0, idat_length = 0;
    ASSERT_TRUE(Find_png_chunk(png, "IDAT", idat, idat_length));
    // In a PNG chunk the four checksum bytes follow the data directly, so the data's offset plus
    // its length is where they begin.
    const size_t idat_crc = idat + idat_length;

    // One PNG has sound data with a wrong checksum, the other a spoilt stretch of compressed data;
    // both count as damaged. The shortened GIF is expected as damaged too, not as cut_short,
    // unlike the shortened TIFF.
    const struct
    {
        const char* name;
        std::string bytes;
        EImageError reason;
    } cases[] = {
        {"cut.tif", tiff.substr(0, tiff.size() / 2), EImageError::cut_short},
        {"damaged.tif", flipped(tiff, tiff.size() / 3, tiff.size() / 2), EImageError::damaged},
        {"crc.png", flipped(png, idat_crc, idat_crc + 4), EImageError::damaged},
        {"data.png", flipped(png, idat + idat_length / 3, idat + idat_length / 2), EImageError::damaged},
        {"cut.gif", gif.substr(0, gif.size() / 2), EImageError::damaged},
    };
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write_file(temp / c.name, c.bytes);
        Magick::Image image;
        EXPECT_EQ(loader.Load(image, (temp / c.name).c_str()).columns(), 0u);
        EXPECT_EQ(loader.GetCore()->Get_error().kind, c.reason);
    }
}

TEST_F(ImageLoader, APhotoTheLibraryRefusesForItsMemoryIsRefusedWithItsSizeAndTheMemoryItMayUse)
{
    // The header passes, but the library has less memory and disk for pixels than the photo
    // takes decoded (some 31 MB): what it refuses is told like a photo refused from its header.
    Make_photo("photo.jpg", 2000, 2000);
    namespace mc = MagickCore;
    // All three are lowered, since pixels that find no room in memory may go to a mapped file or
    // to disk, and the load would then succeed.
    const mc::ResourceType kinds[] = {mc::MemoryResource, mc::MapResource, mc::DiskResource};
    std::vector<mc::MagickSizeType> kept;
    for (mc::ResourceType kind : kinds)
    {
        kept.push_back(mc::GetMagickResourceLimit(kind));
        mc::SetMagickResourceLimit(kind, 1024 * 1024);
    }
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    // One GiB is far above what 2000 x 2000 pixels need, so the core's own check lets the photo
    // through and the refusal comes from the library.
    loader.GetCore()->Set_memory_limit(uint64_t{1} << 30);
    Magick::Image image;
    loader.Load(image, (temp / "photo.jpg").c_str());
    // The limits hold for the whole process, so they go back before the checks, whatever those
    // find.
    for (size_t i = 0; i < std::size(kinds); ++i)
        mc::SetMagickResourceLimit(kinds[i], kept[i]);
    const SImageError error = loader.GetCore()->Get_error();
    EXPECT_EQ(image.columns(), 0u);
    EXPECT_EQ(error.kind, EImageError::too_large);
    EXPECT_EQ(error.columns, 2000u);
    EXPECT_EQ(error.rows, 2000u);
    // The limit told is the one set on the core, not the 1 MiB the library was held to.
    EXPECT_EQ(error.memory_limit, uint64_t{1} << 30);
}

TEST_F(ImageLoader, APhotoTooLargeToDecodeIsRefusedFromItsHeaderQuicklyAndWithoutItsMemory)
{
    constexpr uint64_t megabyte = 1024 * 1024;
    // Claims 30000 × 30000 pixels: 6.7 GiB once decoded, whatever memory a photo is given.
    Write_file(temp / "bomb.png", Make_png_bomb(30000, 30000, false));
    Write_file(temp / "full-bomb.png", Make_png_bomb(30000, 30000, true));
    for (const char* name : {"bomb.png", "full-bomb.png"})
    {
        SCOPED_TRACE(name);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        CImageLoader loader(new CImageLoaderCoreImageMagick);
        // 64 GiB, well above the 6.7 GiB claimed, so it is not this limit that refuses the photo.
        loader.GetCore()->Set_memory_limit(64 * 1024 * megabyte);
        Magick::Image image, reduced;
        loader.Load(image, (temp / name).c_str());
        // Copied now, because the reduced load that follows puts its own reason in the core.
        const SImageError error = loader.GetCore()->Get_error();
        loader.Load_reduced(reduced, (temp / name).c_str(), Needing(100, 100));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss counts in kilobytes on Linux, so the bound is 256 MiB, a small part of what
        // the claimed pixels would take.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes more at the peak";
        EXPECT_EQ(image.columns(), 0u);
        EXPECT_EQ(reduced.columns(), 0u);
        EXPECT_EQ(error.kind, EImageError::too_large);
        EXPECT_EQ(error.columns, 30000u);
        EXPECT_EQ(error.rows, 30000u);
        EXPECT_EQ(loader.GetCore()->Get_error().kind, EImageError::too_large);
    }

    // Within the library's in-memory pixels, the memory given decides, and the decoder's own
    // counts beside the pixels: a 2000 × 2000 PNG takes some 31 MiB decoded and its decoder up
    // to 34 MiB more; a 1024 × 768 camera raw file 6 MiB, and LibRaw 10 MiB more beside it.
    Make_photo("photo.png", 2000, 2000);
    const std::string raw = temp / "sensor.raw";
    Write_sensor_dump(raw);
    // Three limits for each core. For the PNG, 16 MiB is less than the pixels, 48 holds the pixels
    // but not the decoder as well, and 80 covers both, some 65. For the raw file, 4, 12 and 24 MiB
    // stand in the same way to 6 and 6 + 10. Zero columns means a refusal is expected.
    struct SCase
    {
        CImageLoaderCore* core;
        std::string path;
        uint64_t limit;
        size_t columns;
    };
    for (const SCase& c : {SCase{new CImageLoaderCoreImageMagick, temp / "photo.png", 16 * megabyte, 0},
                           SCase{new CImageLoaderCoreImageMagick, temp / "photo.png", 48 * megabyte, 0},
                           SCase{new CImageLoaderCoreImageMagick, temp / "photo.png", 80 * megabyte, 2000},
                           SCase{new CImageLoaderCoreLibraw, raw, 4 * megabyte, 0},
                           SCase{new CImageLoaderCoreLibraw, raw, 12 * megabyte, 0},
                           SCase{new CImageLoaderCoreLibraw, raw, 24 * megabyte, 1024}})
    {
        // The cores are made with the list and each gets its owner here, which frees it at the end
        // of the round.
        CImageLoader loader(c.core);
        loader.GetCore()->Set_memory_limit(c.limit);
        Magick::Image image;
        EXPECT_EQ(loader.Load(image, c.path.c_str()).columns(), c.columns) << c.path << " in " << c.limit;
        EXPECT_EQ(loader.GetCore()->Get_error().kind, c.columns ? EImageError::none : EImageError::too_large);
        if (!c.columns)
        {
            EXPECT_EQ(loader.GetCore()->Get_error().memory_limit, c.limit);
        }
    }
    // A file larger than the memory given is not even read in.
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    // One byte less than the file itself, so the refusal can come from the file's length alone.
    loader.GetCore()->Set_memory_limit(fs::file_size(temp / "photo.png") - 1);
    Magick::Image image;
    EXPECT_EQ(loader.Load(image, (temp / "photo.png").c_str()).columns(), 0u);
    EXPECT_EQ(loader.GetCore()->Get_error().kind, EImageError::too_large);
    // No header was read, so the reason has no picture size to give, unlike the refusals above;
    // whoever shows the error must expect zero here.
    EXPECT_EQ(loader.GetCore()->Get_error().columns, 0u);
}
