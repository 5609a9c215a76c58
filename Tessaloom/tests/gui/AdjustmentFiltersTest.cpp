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
    const char* key;
    CAttributes settings;
    CCall call;
};

class AdjustmentFilters : public CFilterTest
{
protected:
    void SetUp() override
    {
        CFilterTest::SetUp();
        // A photo as the run gets one: soft edges, written as a JPEG and read back.
        Magick::Image image = Make_test_image(96, 64);
        image.blur(0, 3);
        const std::string path = folder / "photo.jpg";
        image.write(path);
        CImageLoader(new CImageLoaderCoreImageMagick).Load(photo, path.c_str());
    }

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
        SCOPED_TRACE(std::string(c.key) + " " + testing::PrintToString(c.settings));
        std::unique_ptr<CFilter> filter = Filter(c.key, c.settings);
        Magick::Image applied = photo, expected = photo;
        Magick::SetRandomSeed(7);
        filter->Apply(applied);
        Magick::SetRandomSeed(7);
        c.call(expected);
        EXPECT_EQ(applied.columns(), expected.columns());
        EXPECT_EQ(applied.rows(), expected.rows());
        EXPECT_EQ(applied.signature(true), expected.signature(true));
    }

    CTempFolder folder;
    Magick::Image photo;
};

// A slider's attribute loaded beyond both ends of its range stops at the ends.
struct SRangeCase
{
    const char* key;
    const char* attribute;
    int minimum;
    int maximum;
};

}  // namespace

TEST_F(AdjustmentFilters, SharpenBlurAndNoiseMakeTheLibrarysCalls)
{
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
    const auto all = static_cast<MagickCore::ChannelType>(-1);
    const auto sepia = [q](double threshold, double saturation) {
        return [=](Magick::Image& i) {
            i.sepiaTone(threshold * q);
            i.modulate(100, saturation, 100);
        };
    };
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
    };
    for (const SApplyCase& c : cases)
        Expect_same_as_call(c);

    // Default levels, brightness and colour balance leave the photo as it was.
    for (const char* key : {"levels", "brightness", "color_balance", "hue_saturation"})
    {
        Magick::Image applied = photo;
        Filter(key, {})->Apply(applied);
        EXPECT_EQ(applied.signature(true), photo.signature(true)) << key;
    }
}

TEST_F(AdjustmentFilters, EffectsMakeTheLibrarysCalls)
{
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
    };
    for (const SApplyCase& c : cases)
        Expect_same_as_call(c);
}

TEST_F(AdjustmentFilters, EffectsStayWholeAtTheEndsOfTheirRanges)
{
    // No wave length: one pixel, the shortest wave the library draws, not its division by zero.
    Magick::Image waved = photo, expected = photo;
    Filter("wave", {{"amplitude", "10"}, {"length", "0"}})->Apply(waved);
    expected.wave(10, 1);
    EXPECT_EQ(waved.signature(true), expected.signature(true));

    // Spread by no pixels leaves the photo as it was.
    Magick::Image spread = photo;
    Filter("spread", {{"amount", "1"}})->Apply(spread);
    EXPECT_EQ(spread.signature(true), photo.signature(true));

    // A frame wider than half the photo is narrowed to fit instead of failing.
    Magick::Image raised = photo;
    EXPECT_NO_THROW(Filter("raise", {{"border", "100"}, {"effect", "0"}})->Apply(raised));
    expected = photo;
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
        SCOPED_TRACE(std::string(c.key) + "." + c.attribute);
        EXPECT_EQ(Attributes(Filter(c.key, {{c.attribute, "-32000"}})->Save())[c.attribute], std::to_string(c.minimum));
        EXPECT_EQ(Attributes(Filter(c.key, {{c.attribute, "32000"}})->Save())[c.attribute], std::to_string(c.maximum));
    }
}

TEST_F(AdjustmentFilters, ValueLabelsShowTheSliderPositions)
{
    std::unique_ptr<CFilter> sharpen = Filter("sharpen_advanced", {{"amount", "40"}, {"radius", "25"}, {"threshold", "7"}});
    const std::pair<int, const char*> labels[] = {{1165, "40"}, {1172, "25"}, {1169, "7"}};
    for (const auto& [id, text] : labels)
    {
        std::string shown;
        sharpen->GetDlgItem(id)->GetWindowTextA(shown);
        EXPECT_EQ(shown, text) << id;
    }
}

TEST_F(AdjustmentFilters, PanelsTakeTheirTextsFromTheLanguageFile)
{
    struct SText
    {
        const char* key;
        int id;
        const char* text;
    };
    const SText texts[] = {
        {"levels", 1142, "Channel"},
        {"shade", 1007, "Black and white"},
        {"negate", 1118, "This filter has no settings."},
        {"sharpen_advanced", 1167, "Threshold"},
    };
    for (const SText& t : texts)
    {
        std::string shown;
        Filter(t.key, {})->GetDlgItem(t.id)->GetWindowTextA(shown);
        EXPECT_EQ(shown, t.text) << t.key;
    }

    // Noise's entries in list order, each with the library's noise type as its datum.
    std::unique_ptr<CFilter> noise = Filter("noise", {});
    auto* list = static_cast<CComboBox*>(noise->GetDlgItem(1055));
    ASSERT_EQ(list->GetCount(), 5);
    EXPECT_EQ(list->GetLBText(2), "Salt and pepper");
    EXPECT_EQ(list->GetCurSel(), 4);
    EXPECT_EQ(list->GetItemData(2), static_cast<DWORD_PTR>(MagickCore::ImpulseNoise));
}
