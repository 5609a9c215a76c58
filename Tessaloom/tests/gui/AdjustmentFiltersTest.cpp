// The tone and colour, sharpen, blur and noise, and effect kinds on a small real photo: each
// kind's Apply against the image library's own call made here, its default settings and two
// others, and the ends of every slider's range.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/tests/gui/FilterTestSupport.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/tests/TempFolder.h"
#include "platform/ui/Controls.h"

namespace
{
using CCall = std::function<void(Magick::Image&)>;

// One kind's setting against the library call it must make; empty settings mean the defaults.
struct SApplyCase
{
    // Key under which the manager finds the filter type; it also goes into the settings element.
    const char* key;
    CAttributes settings;
    // Gets its own copy of the photo and must change it exactly as the filter does, down to the
    // last pixel.
    CCall call;
};

// Fixture that builds filters the way saved settings do, through an XML element, and compares
// their result with a direct library call on the same photo.
class AdjustmentFilters : public CFilterTest
{
protected:
    void SetUp() override
    {
        // An override replaces the base set-up, so it has to be called by hand, and first, before
        // images and filters are made.
        CFilterTest::SetUp();
        // A photo as the run gets one: soft edges, written as a JPEG and read back.
        Magick::Image image = Make_test_image(96, 64);
        // A radius of 0 lets the library choose one that suits the sigma of 3.
        image.blur(0, 3);
        const std::string path = folder / "photo.jpg";
        image.write(path);
        CImageLoader(new CImageLoaderCoreImageMagick).Load(photo, path.c_str());
    }

    // Makes a filter of the kind named by the key and hands it to the caller, who owns it. The
    // lookup result is used unchecked, so the key must be a registered one. Reset comes before
    // Load, so the values from the element are applied last, and the labels are refreshed once
    // those values are in.
    std::unique_ptr<CFilter> Filter(const char* key, const CAttributes& settings)
    {
        std::unique_ptr<CFilter> filter(CPallworthManager::Instance().Find_filter_type(key)->Create());
        filter->Reset(Magick::Image());
        filter->Load(Element(key, settings));
        filter->Update_labels();
        return filter;
    }

    // Apply and the direct call, each on its own copy, from the same random sequence.
    void Expect_same_as_call(const SApplyCase& c)
    {
        // All cases share the checks below, so the trace is what tells which kind and settings
        // failed.
        SCOPED_TRACE(std::string(c.key) + " " + testing::PrintToString(c.settings));
        std::unique_ptr<CFilter> filter = Filter(c.key, c.settings);
        // Magick++ images share pixels until one is written to, so both copies start equal and
        // photo stays untouched for the next case.
        Magick::Image applied = photo, expected = photo;
        // Noise and spread draw random numbers. Without the same seed before both calls, the
        // second would go on from where the first stopped and the pixels would differ.
        Magick::SetRandomSeed(7);
        filter->Apply(applied);
        Magick::SetRandomSeed(7);
        c.call(expected);
        EXPECT_EQ(applied.columns(), expected.columns());
        EXPECT_EQ(applied.rows(), expected.rows());
        // The signature is a digest of the pixels; true forces it to be computed afresh instead of
        // taken from an earlier result.
        EXPECT_EQ(applied.signature(true), expected.signature(true));
    }

    // Holds the JPEG that SetUp writes; like the photo it is new for each test, since the
    // framework builds a fresh fixture object.
    CTempFolder folder;
    Magick::Image photo;
};

// A slider's attribute loaded beyond both ends of its range stops at the ends.
struct SRangeCase
{
    const char* key;
    const char* attribute;
    // Both ends are inclusive: they are the values Save gives back after loading one far too low
    // or too high.
    int minimum;
    int maximum;
};

}  // namespace

TEST_F(AdjustmentFilters, SharpenBlurAndNoiseMakeTheLibrarysCalls)
{
    // Sliders hold whole numbers that are scaled down for the library. Sharpen's amount and blur's
    // value are divided by 20, so 30 becomes 1.5. In sharpen_advanced the radius 30 becomes a
    // sigma of 30 / 20 = 1.5 and the amount 15 a strength of 15 / 10 = 1.5, while the threshold 10
    // becomes 10 / 255. Both gaussian_blur values are divided by 10. noise_type is a position in
    // the panel's list, not the library's own number for the noise.
    const SApplyCase cases[] = {
        {"sharpen", {}, [](Magick::Image& i) { i.sharpen(0.0, 1.0); }},
        {"sharpen", {{"amount", "30"}}, [](Magick::Image& i) { i.sharpen(1.5, 1.0); }},
        {"sharpen", {{"amount", "100"}}, [](Magick::Image& i) { i.sharpen(5.0, 1.0); }},
        {"sharpen_advanced", {}, [](Magick::Image& i) { i.unsharpmask(0.0, 0.0, 0.0, 0.0); }},
        {"sharpen_advanced", {{"amount", "15"}, {"radius", "30"}, {"threshold", "0"}},
         [](Magick::Image& i) { i.unsharpmask(0.0, 1.5, 1.5, 0.0); }},
        {"sharpen_advanced", {{"amount", "100"}, {"radius", "100"}, {"threshold", "10"}},
         [](Magick::Image& i) { i.unsharpmask(0.0, 5.0, 10.0, 10.0 / 255); }},
        {"blur", {}, [](Magick::Image& i) { i.blur(0.0, 0.0); }},
        {"blur", {{"value", "30"}}, [](Magick::Image& i) { i.blur(0.0, 1.5); }},
        {"blur", {{"value", "100"}}, [](Magick::Image& i) { i.blur(0.0, 5.0); }},
        {"gaussian_blur", {}, [](Magick::Image& i) { i.gaussianBlur(0.0, 0.0); }},
        {"gaussian_blur", {{"width", "30"}, {"sigma", "15"}}, [](Magick::Image& i) { i.gaussianBlur(3.0, 1.5); }},
        {"gaussian_blur", {{"width", "0"}, {"sigma", "100"}}, [](Magick::Image& i) { i.gaussianBlur(0.0, 10.0); }},
        {"reduce_noise", {}, [](Magick::Image& i) { i.enhance(); }},
        {"reduce_noise", {{"algorithm", "1"}}, [](Magick::Image& i) { i.despeckle(); }},
        {"noise", {}, [](Magick::Image& i) { i.addNoise(MagickCore::PoissonNoise); }},
        {"noise", {{"noise_type", "2"}}, [](Magick::Image& i) { i.addNoise(MagickCore::ImpulseNoise); }},
        {"noise", {{"noise_type", "0"}}, [](Magick::Image& i) { i.addNoise(MagickCore::GaussianNoise); }},
    };
    for (const SApplyCase& c : cases)
        Expect_same_as_call(c);
}

TEST_F(AdjustmentFilters, ToneAndColourMakeTheLibrarysCalls)
{
    // 8-bit points and thresholds reach the library in its quantum range.
    const double q = quantum_max / 255.0;
    // Minus one sets every bit of the channel mask, so no channel is left out.
    const auto all = static_cast<MagickCore::ChannelType>(-1);
    // Colours as the filter gives them to the library: with their opacity (0, opaque), which makes
    // the library give the photo an alpha channel; first the colour buttons' default.
    const Magick::Color bluish(187 * quantum_max / 255, 187 * quantum_max / 255, quantum_max, 0);
    // The fourth value is the opacity, with the maximum meaning fully transparent. In the
    // color_replace cases a colour type of 1 stands for transparent, 2 for white and 3 for black.
    const Magick::Color red(quantum_max, 0, 0, 0), green(0, quantum_max, 0, 0), white(quantum_max, quantum_max, quantum_max, 0),
        black(0, 0, 0, 0), transparent(0, 0, 0, quantum_max);
    // Builds the expected call for sepia from an 8-bit threshold and a saturation percentage. Tone
    // 0 gives the threshold 155 and tone 100 gives 255.
    const auto sepia = [q](double threshold, double saturation) {
        // Captures by value, because the returned function runs after threshold and saturation
        // have gone out of scope.
        return [=](Magick::Image& i) {
            i.sepiaTone(threshold * q);
            i.modulate(100, saturation, 100);
        };
    };
    // Levels turns percent into 8-bit points, with white counted down from the top: black 20 is
    // 51, white 10 is 255 - 25.5, and middle 15 is a gamma of 1.5. Brightness gamma is 1 + value /
    // 100, so -50 gives 0.5. Colour balance uses 1 + value / 10, so -5 gives 0.5, 90 gives 10 and
    // -10 gives 0. modulate takes lightness, saturation and hue in that order, as offsets from
    // 100. Solarize lowers its threshold from 255 to 0 as the amount rises. Packed colours have
    // red lowest: 255 is red, 65280 green.
    const SApplyCase cases[] = {
        {"levels", {}, [&](Magick::Image& i) { i.levelChannel(all, 0, 255 * q, 1.0); }},
        {"levels", {{"channel", "3"}, {"black", "20"}, {"middle", "15"}, {"white", "10"}},
         [&](Magick::Image& i) { i.levelChannel(MagickCore::BlueChannel, 51 * q, (255 - 25.5) * q, 1.5); }},
        {"levels", {{"channel", "0"}, {"black", "100"}, {"middle", "100"}, {"white", "100"}},
         [&](Magick::Image& i) { i.levelChannel(all, 255 * q, 0, 10.0); }},
        {"brightness", {}, [](Magick::Image& i) { i.modulate(100, 100, 100); }},
        {"brightness", {{"lightness", "30"}, {"gamma", "-50"}}, [](Magick::Image& i) { i.modulate(130, 100, 100); i.gamma(0.5); }},
        {"brightness", {{"lightness", "-100"}, {"gamma", "100"}}, [](Magick::Image& i) { i.modulate(0, 100, 100); i.gamma(2.0); }},
        {"contrast", {}, [](Magick::Image& i) { i.brightnessContrast(0, 0); }},
        {"contrast", {{"lightness", "-20"}, {"contrast", "35"}}, [](Magick::Image& i) { i.brightnessContrast(-20, 35); }},
        {"contrast", {{"lightness", "50"}, {"contrast", "-50"}}, [](Magick::Image& i) { i.brightnessContrast(50, -50); }},
        {"hue_saturation", {}, [](Magick::Image& i) { i.modulate(100, 100, 100); }},
        {"hue_saturation", {{"hue", "40"}, {"saturation", "-30"}, {"lightness", "10"}}, [](Magick::Image& i) { i.modulate(110, 70, 140); }},
        {"hue_saturation", {{"hue", "-100"}, {"saturation", "100"}, {"lightness", "-100"}}, [](Magick::Image& i) { i.modulate(0, 200, 0); }},
        {"color_balance", {}, [](Magick::Image& i) { i.gamma(1, 1, 1); }},
        {"color_balance", {{"red", "-5"}, {"green", "20"}, {"blue", "0"}}, [](Magick::Image& i) { i.gamma(0.5, 3, 1); }},
        {"color_balance", {{"red", "90"}, {"green", "90"}, {"blue", "-10"}}, [](Magick::Image& i) { i.gamma(10, 10, 0); }},
        {"sepia", {}, sepia(205, 50)},
        {"sepia", {{"tone", "0"}, {"saturation", "100"}}, sepia(155, 100)},
        {"sepia", {{"tone", "100"}, {"saturation", "0"}}, sepia(255, 0)},
        {"solarize", {}, [&](Magick::Image& i) { i.solarize((255 - 127.5) * q); }},
        {"solarize", {{"amount", "0"}}, [&](Magick::Image& i) { i.solarize(255 * q); }},
        {"solarize", {{"amount", "100"}}, [&](Magick::Image& i) { i.solarize(0); }},
        {"equalize", {}, [](Magick::Image& i) { i.equalize(); }},
        {"auto_contrast", {}, [](Magick::Image& i) { i.normalize(); }},
        {"black_white", {}, [](Magick::Image& i) { i.modulate(100, 0, 100); }},
        {"negate", {}, [](Magick::Image& i) { i.negate(false); }},
        {"color_replace", {}, [&](Magick::Image& i) { i.colorFuzz(0); i.opaque(bluish, bluish); }},
        {"color_replace", {{"original_color", "255"}, {"new_color", "65280"}, {"tolerance", "30"}},
         [&](Magick::Image& i) { i.colorFuzz(30 * q); i.opaque(red, green); }},
        {"color_replace", {{"original_color_type", "2"}, {"new_color_type", "3"}, {"tolerance", "100"}},
         [&](Magick::Image& i) { i.colorFuzz(100 * q); i.opaque(white, black); }},
        // A transparent source sets no fuzz.
        {"color_replace", {{"original_color_type", "1"}, {"new_color_type", "2"}, {"tolerance", "50"}},
         [&](Magick::Image& i) { i.opaque(transparent, white); }},
        {"color_replace", {{"original_color_type", "3"}, {"new_color_type", "1"}, {"tolerance", "60"}},
         [&](Magick::Image& i) { i.colorFuzz(60 * q); i.opaque(black, transparent); }},
    };
    for (const SApplyCase& c : cases)
        Expect_same_as_call(c);

    // Default levels, brightness and colour balance leave the photo as it was.
    for (const char* key : {"levels", "brightness", "color_balance", "hue_saturation"})
    {
        Magick::Image applied = photo;
        // The temporary filter lives until the end of the statement, so it still exists while
        // Apply runs.
        Filter(key, {})->Apply(applied);
        // Taken with the default cases above, this also shows that the neutral library calls
        // change no pixel of this photo.
        EXPECT_EQ(applied.signature(true), photo.signature(true)) << key;
    }
}

TEST_F(AdjustmentFilters, EffectsMakeTheLibrarysCalls)
{
    // Built without an opacity, unlike the colours for color_replace, so the expected border call
    // brings no alpha channel with it.
    const Magick::Color bluish(187 * quantum_max / 255, 187 * quantum_max / 255, quantum_max);
    // Wave length is a percentage of twice the width: 50 gives 96 and 100 gives 192. Spread halves
    // its amount and drops the fraction, so 9 gives 4. Raise doubles its border, so 5 gives 10,
    // but the default's height stops at 31, which is 64 / 2 - 1. Implode divides by 80, so 100
    // gives 1.25. Emboss and charcoal divide both values by 20, so 30 gives 1.5. Swirl, shade,
    // oil_paint and edge pass their numbers on unchanged.
    const SApplyCase cases[] = {
        // Wave lengths follow the photo's 96-pixel width.
        {"wave", {}, [](Magick::Image& i) { i.wave(15, 48); }},
        {"wave", {{"amplitude", "4"}, {"length", "50"}}, [](Magick::Image& i) { i.wave(4, 96); }},
        {"wave", {{"amplitude", "100"}, {"length", "100"}}, [](Magick::Image& i) { i.wave(100, 192); }},
        {"swirl", {}, [](Magick::Image& i) { i.swirl(30); }},
        {"swirl", {{"degrees", "360"}}, [](Magick::Image& i) { i.swirl(360); }},
        {"swirl", {{"degrees", "90"}}, [](Magick::Image& i) { i.swirl(90); }},
        {"spread", {}, [](Magick::Image& i) { i.spread(4); }},
        {"spread", {{"amount", "9"}}, [](Magick::Image& i) { i.spread(4); }},
        {"spread", {{"amount", "100"}}, [](Magick::Image& i) { i.spread(50); }},
        {"shade", {}, [](Magick::Image& i) { i.shade(36, 36, true); }},
        {"shade", {{"azimuth", "90"}, {"elevation", "10"}, {"grayscale", "0"}}, [](Magick::Image& i) { i.shade(90, 10, false); }},
        {"shade", {{"azimuth", "0"}, {"elevation", "100"}, {"grayscale", "1"}}, [](Magick::Image& i) { i.shade(0, 100, true); }},
        {"raise", {}, [](Magick::Image& i) { i.raise(Magick::Geometry(40, 31, 0, 0), true); }},
        {"raise", {{"border", "5"}, {"effect", "0"}}, [](Magick::Image& i) { i.raise(Magick::Geometry(10, 10, 0, 0), false); }},
        {"raise", {{"border", "10"}, {"effect", "1"}}, [](Magick::Image& i) { i.raise(Magick::Geometry(20, 20, 0, 0), true); }},
        {"oil_paint", {}, [](Magick::Image& i) { i.oilPaint(0); }},
        {"oil_paint", {{"value", "3"}}, [](Magick::Image& i) { i.oilPaint(3); }},
        {"oil_paint", {{"value", "10"}}, [](Magick::Image& i) { i.oilPaint(10); }},
        {"implode", {}, [](Magick::Image& i) { i.implode(0.525); }},
        {"implode", {{"value", "0"}}, [](Magick::Image& i) { i.implode(0); }},
        {"implode", {{"value", "100"}}, [](Magick::Image& i) { i.implode(1.25); }},
        {"emboss", {}, [](Magick::Image& i) { i.emboss(1.0, 0.4); }},
        {"emboss", {{"radius", "0"}, {"sigma", "0"}}, [](Magick::Image& i) { i.emboss(0, 0); }},
        {"emboss", {{"radius", "100"}, {"sigma", "30"}}, [](Magick::Image& i) { i.emboss(5, 1.5); }},
        {"edge", {}, [](Magick::Image& i) { i.edge(1); }},
        {"edge", {{"radius", "3"}}, [](Magick::Image& i) { i.edge(3); }},
        {"edge", {{"radius", "5"}}, [](Magick::Image& i) { i.edge(5); }},
        {"charcoal", {}, [](Magick::Image& i) { i.charcoal(1.0, 0.4); }},
        {"charcoal", {{"radius", "10"}, {"sigma", "100"}}, [](Magick::Image& i) { i.charcoal(0.5, 5); }},
        {"charcoal", {{"radius", "100"}, {"sigma", "0"}}, [](Magick::Image& i) { i.charcoal(5, 0); }},
        {"border", {}, [&](Magick::Image& i) { i.borderColor(bluish); i.border(Magick::Geometry(100, 100, 0, 0)); }},
        // Percent of the 96 x 64 photo, truncated: 9 x 6 pixels, then back to the photo's size.
        {"border", {{"dimensions_mode", "1"}, {"width", "10"}, {"height", "10"}, {"color", "65280"}, {"scale", "1"}},
         [](Magick::Image& i) {
             // The setting 65280 is 0x00FF00, which has just the green byte set.
             i.borderColor(Magick::Color(0, quantum_max, 0));
             i.border(Magick::Geometry(9, 6, 0, 0));
             // The border has made the photo 114 x 76; the exclamation mark asks for exactly 96 x
             // 64 without regard to proportions.
             i.scale(Magick::Geometry("96x64!"));
         }},
        {"border", {{"dimensions_mode", "0"}, {"width", "0"}, {"height", "5"}, {"color", "0"}, {"scale", "0"}},
         [](Magick::Image& i) { i.borderColor(Magick::Color(0, 0, 0)); i.border(Magick::Geometry(0, 5, 0, 0)); }},
    };
    for (const SApplyCase& c : cases)
        Expect_same_as_call(c);
}

TEST_F(AdjustmentFilters, EffectsStayWholeAtTheEndsOfTheirRanges)
{
    // No wave length: one pixel, the shortest wave the library draws, not its division by zero.
    Magick::Image waved = photo, expected = photo;
    Filter("wave", {{"amplitude", "10"}, {"length", "0"}})->Apply(waved);
    // Amplitude is passed on as it is, so the length is the one value that had to be raised.
    expected.wave(10, 1);
    EXPECT_EQ(waved.signature(true), expected.signature(true));

    // Spread by no pixels leaves the photo as it was.
    Magick::Image spread = photo;
    // Half of 1 is 0 once the fraction is dropped, so 1 is the largest amount that moves nothing.
    Filter("spread", {{"amount", "1"}})->Apply(spread);
    EXPECT_EQ(spread.signature(true), photo.signature(true));

    // A frame wider than half the photo is narrowed to fit instead of failing.
    Magick::Image raised = photo;
    // Border 100 asks for a frame 200 pixels wide, far more than the 96 x 64 photo can hold, and
    // the library throws for a frame that does not fit.
    EXPECT_NO_THROW(Filter("raise", {{"border", "100"}, {"effect", "0"}})->Apply(raised));
    // The variable still holds the wave result, so it starts again from the photo.
    expected = photo;
    // The widest frame that fits leaves a middle: 96 / 2 - 1 = 47 across and 64 / 2 - 1 = 31 down.
    expected.raise(Magick::Geometry(47, 31, 0, 0), false);
    EXPECT_EQ(raised.signature(true), expected.signature(true));

    // A loaded edge radius of 0 shows as 1.
    EXPECT_EQ(Attributes(Filter("edge", {{"radius", "0"}})->Save())["radius"], "1");
}

TEST_F(AdjustmentFilters, SlidersStopAtTheEndsOfTheirRanges)
{
    const SRangeCase cases[] = {
        {"sharpen", "amount", 0, 100},
        {"sharpen_advanced", "amount", 0, 100},
        {"sharpen_advanced", "radius", 0, 100},
        {"sharpen_advanced", "threshold", 0, 10},
        {"blur", "value", 0, 100},
        {"gaussian_blur", "width", 0, 100},
        {"gaussian_blur", "sigma", 0, 100},
        {"levels", "black", 0, 100},
        {"levels", "middle", 0, 100},
        {"levels", "white", 0, 100},
        {"brightness", "lightness", -100, 100},
        {"brightness", "gamma", -100, 100},
        {"contrast", "lightness", -50, 50},
        {"contrast", "contrast", -50, 50},
        {"hue_saturation", "hue", -100, 100},
        {"hue_saturation", "saturation", -100, 100},
        {"hue_saturation", "lightness", -100, 100},
        {"color_balance", "red", -10, 90},
        {"color_balance", "green", -10, 90},
        {"color_balance", "blue", -10, 90},
        {"sepia", "tone", 0, 100},
        {"sepia", "saturation", 0, 100},
        {"solarize", "amount", 0, 100},
        {"color_replace", "tolerance", 0, 100},
        {"wave", "amplitude", 0, 100},
        {"wave", "length", 0, 100},
        {"swirl", "degrees", 0, 360},
        {"spread", "amount", 0, 100},
        {"shade", "azimuth", 0, 100},
        {"shade", "elevation", 0, 100},
        {"raise", "border", 0, 100},
        {"oil_paint", "value", 0, 10},
        {"implode", "value", 0, 100},
        {"emboss", "radius", 0, 100},
        {"emboss", "sigma", 0, 100},
        {"edge", "radius", 1, 5},
        {"charcoal", "radius", 0, 100},
        {"charcoal", "sigma", 0, 100},
    };
    for (const SRangeCase& c : cases)
    {
        // Names the slider on failure, as the two checks below are the same for the whole table.
        SCOPED_TRACE(std::string(c.key) + "." + c.attribute);
        // The value travels from text through Load into the control and back out through Save, so
        // the stop is checked where it matters to saved settings. -32000 lies below every minimum
        // listed yet still fits in 16 bits, so the number itself does not wrap.
        EXPECT_EQ(Attributes(Filter(c.key, {{c.attribute, "-32000"}})->Save())[c.attribute], std::to_string(c.minimum));
        EXPECT_EQ(Attributes(Filter(c.key, {{c.attribute, "32000"}})->Save())[c.attribute], std::to_string(c.maximum));
    }
}

TEST_F(AdjustmentFilters, ValueLabelsShowTheSliderPositions)
{
    // Three different values, so labels wired to the wrong slider would show up.
    std::unique_ptr<CFilter> sharpen = Filter("sharpen_advanced", {{"amount", "40"}, {"radius", "25"}, {"threshold", "7"}});
    // Control ids of the value labels, paired with the amount, radius and threshold they must
    // show.
    const std::pair<int, const char*> labels[] = {{1165, "40"}, {1172, "25"}, {1169, "7"}};
    for (const auto& [id, text] : labels)
    {
        std::string shown;
        // The control is used without a null check, so an id missing from the panel would crash
        // here instead of failing an expectation.
        sharpen->GetDlgItem(id)->GetWindowTextA(shown);
        EXPECT_EQ(shown, text) << id;
    }
}

TEST_F(AdjustmentFilters, PanelsTakeTheirTextsFromTheLanguageFile)
{
    // One control's expected text; the id has meaning just within the panel of the given key.
    struct SText
    {
        const char* key;
        int id;
        const char* text;
    };
    // Ids repeat between panels: 1007 is one text in shade and another in border, so a text must
    // be looked up in its own filter.
    const SText texts[] = {
        {"levels", 1142, "Channel"},
        {"shade", 1007, "Black and white"},
        {"negate", 1118, "This filter has no settings."},
        {"sharpen_advanced", 1167, "Threshold"},
        {"color_replace", 1177, "Tolerance"},
        {"border", 1007, "Keep the photo's size"},
    };
    for (const SText& t : texts)
    {
        std::string shown;
        // The text is copied into shown within this statement, while the temporary filter and its
        // window still exist.
        Filter(t.key, {})->GetDlgItem(t.id)->GetWindowTextA(shown);
        EXPECT_EQ(shown, t.text) << t.key;
    }

    // Noise's entries in list order, each with the library's noise type as its datum.
    std::unique_ptr<CFilter> noise = Filter("noise", {});
    // The cast is unchecked and relies on 1055 being a combo box in this panel.
    auto* list = static_cast<CComboBox*>(noise->GetDlgItem(1055));
    ASSERT_EQ(list->GetCount(), 5);
    EXPECT_EQ(list->GetLBText(2), "Salt and pepper");
    // The fifth entry is preselected, in keeping with the default noise case above, which adds
    // Poisson noise.
    EXPECT_EQ(list->GetCurSel(), 4);
    // Position and datum differ: the entry at position 2 carries the library's own number for
    // impulse noise, and the saved noise_type of 2 refers to the position.
    EXPECT_EQ(list->GetItemData(2), static_cast<DWORD_PTR>(MagickCore::ImpulseNoise));
}

TEST_F(AdjustmentFilters, ColorReplaceMatchesOnlyTheChosenColourAndShowsTheControlsItUses)
{
    // White to black without tolerance: the pure white pixel only, not the one a step off.
    const unsigned char rgb[] = {255, 255, 255, 254, 254, 254, 255, 0, 0};
    // Builds a 3 x 1 image straight from the bytes, three to a pixel: pure white, white less one
    // step, and red. No JPEG is involved, so the values stay exact.
    Magick::Image strip(3, 1, "RGB", Magick::CharPixel, rgb);
    Filter("color_replace", {{"original_color_type", "2"}, {"new_color_type", "3"}, {"tolerance", "0"}})->Apply(strip);
    EXPECT_EQ(Magick::ColorRGB(strip.pixelColor(0, 0)).red(), 0.0);
    EXPECT_EQ(Magick::ColorRGB(strip.pixelColor(1, 0)).red(), 254.0 / 255);
    // Red shares white's full red channel, so it must be told apart by green and blue and stay as
    // it was.
    EXPECT_EQ(Magick::ColorRGB(strip.pixelColor(2, 0)).red(), 1.0);
    EXPECT_EQ(Magick::ColorRGB(strip.pixelColor(2, 0)).green(), 0.0);

    // A transparent source keeps the photo's own fuzz and greys out the tolerance.
    std::unique_ptr<CFilter> filter = Filter("color_replace", {{"original_color_type", "1"}, {"new_color_type", "0"}, {"tolerance", "50"}});
    Magick::Image image = photo;
    // 7 is a marker that differs from what tolerance 50 would set, 50 * 257 = 12850, so a filter
    // that touched the fuzz would be noticed.
    image.colorFuzz(7);
    filter->Apply(image);
    EXPECT_EQ(image.colorFuzz(), 7);
    // Asks the window itself by control id, so the checks see the state the user would see.
    const auto enabled = [&](int id) { return ::IsWindowEnabled(::GetDlgItem(filter->m_hWnd, id)) != FALSE; };
    // These are the tolerance controls, which have no effect while the source is transparent.
    for (int id : {1177, 1178, 1179, 1180, 1181})
        EXPECT_FALSE(enabled(id)) << id;
    // 1173 is the button for the source colour, off because transparent is fixed; 1174, for the
    // new colour, is on because type 0 is a custom colour.
    EXPECT_FALSE(enabled(1173));
    EXPECT_TRUE(enabled(1174));

    // Choosing a custom source, as the user does, brings them back; a fixed new colour needs no button.
    const auto choose = [&](int list, int entry) {
        ::SendMessageA(::GetDlgItem(filter->m_hWnd, list), CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
        // Setting a combo box's selection from code sends no change notice to its parent, so the
        // notice is sent by hand; without it the panel would not update its controls.
        filter->SendMessage(WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), reinterpret_cast<LPARAM>(::GetDlgItem(filter->m_hWnd, list)));
    };
    // 1055 lists the source colours and 1056 the new ones: the source becomes custom, and the new
    // colour white.
    choose(1055, 0);
    choose(1056, 2);
    for (int id : {1177, 1178, 1179, 1180, 1181, 1173})
        EXPECT_TRUE(enabled(id)) << id;
    EXPECT_FALSE(enabled(1174));
}

TEST_F(AdjustmentFilters, BorderGrowsEachPhotoOrKeepsItsSize)
{
    // Constant, so both filters below start from their own copy of the same plain white photo.
    const Magick::Image landscape(Magick::Geometry(400, 300), Magick::Color("white"));

    // Percent of each photo: 40 and 30 pixels a side, the 480 x 360 result scaled back.
    Magick::Image kept = landscape;
    Filter("border", {{"dimensions_mode", "1"}, {"width", "10"}, {"height", "10"}, {"color", "255"}, {"scale", "1"}})->Apply(kept);
    EXPECT_EQ(kept.columns(), 400u);
    EXPECT_EQ(kept.rows(), 300u);
    // The corner lies in the scaled border, so it must show the chosen colour, and 255 is pure
    // red.
    EXPECT_EQ(Magick::ColorRGB(kept.pixelColor(0, 0)).red(), 1.0);
    EXPECT_EQ(Magick::ColorRGB(kept.pixelColor(0, 0)).green(), 0.0);

    Magick::Image grown = landscape;
    // In pixels the border is added on both sides: 400 + 2 * 100 = 600 and 300 + 2 * 100 = 500,
    // with no scaling back.
    Filter("border", {{"dimensions_mode", "0"}, {"width", "100"}, {"height", "100"}})->Apply(grown);
    EXPECT_EQ(grown.columns(), 600u);
    EXPECT_EQ(grown.rows(), 500u);
}

TEST_F(AdjustmentFilters, BorderSwitchesUnitsAgainstThePreviewSizeWithinTheFullRange)
{
    std::unique_ptr<CFilter> border = Filter("border", {{"width", "100"}, {"height", "60"}});
    // Must come before the clicks, because pixels and percent are converted against this 400 x 300
    // size.
    border->Set_image(Magick::Image(Magick::Geometry(400, 300), Magick::Color("white")));
    // Switches to percent: 100 of 400 pixels is 25 and 60 of 300 is 20.
    Click(*border, 1219);
    CAttributes saved = Attributes(border->Save());
    EXPECT_EQ(saved["dimensions_mode"], "1");
    EXPECT_EQ(saved["width"], "25");
    EXPECT_EQ(saved["height"], "20");
    // Back to pixels. The percentages came out whole, so the round trip returns exactly 100 and
    // 60.
    Click(*border, 1218);
    saved = Attributes(border->Save());
    EXPECT_EQ(saved["dimensions_mode"], "0");
    EXPECT_EQ(saved["width"], "100");
    EXPECT_EQ(saved["height"], "60");

    // Percent is not cut at 100, and in pixels the largest position holds instead of wrapping.
    border->Load(Element("border", {{"dimensions_mode", "1"}, {"width", "32767"}, {"height", "500"}}));
    EXPECT_EQ(Attributes(border->Save())["width"], "32767");
    Click(*border, 1218);
    saved = Attributes(border->Save());
    // 32767 percent of 400 is 131068, which would wrap to -4 in 16 bits; the width stays at the
    // largest position instead.
    EXPECT_EQ(saved["width"], "32767");
    // 500 percent of 300 fits and is converted as usual, so the held width does not affect the
    // height.
    EXPECT_EQ(saved["height"], "1500");
}
