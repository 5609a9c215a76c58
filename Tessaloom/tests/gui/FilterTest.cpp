// Every registered filter kind through the shared conventions: its panel, Save, Load, Clone
// and Reset driven by its settings table, and the defaults that depend on the preview's size.
#include <gtest/gtest.h>


#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <Magick++.h>

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSized.h"
#include "Tessaloom/tests/gui/FilterTestSupport.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiLoop.h"
#include "libzorvel/tests/SanitizerBuild.h"

using libzorvel::CXmlNode;

namespace
{
class Filters : public CFilterTest
{
protected:
    // The caller owns the new filter. EXPECT_NE reports an unknown key but goes on, so the null
    // type is tested again before it is used.
    std::unique_ptr<CFilter> Create(const char* key)
    {
        CFilterType* type = CPallworthManager::Instance().Find_filter_type(key);
        EXPECT_NE(type, nullptr) << key;
        return std::unique_ptr<CFilter>(type ? type->Create() : nullptr);
    }
};

// Settings other than the defaults, as a stored profile holds them.
const std::map<std::string, CAttributes> samples = {
    {"auto_contrast", {}},
    {"auto_rotate", {}},
    // Faces, and text in several scripts, kept as written.
    {"comment",
     {{"face_name", "WenQuanYi-Micro-Hei"}, {"font_size", "150"}, {"placement", "3"}, {"left", "12"}, {"top", "34"},
      {"text", "中文 [Filename]\r\nПривет 😀"}, {"color", "16711680"}, {"transparency", "4"}, {"align", "0"}}},
    {"date",
     {{"show", "2"}, {"placement", "5"}, {"date_format", "10"}, {"time_format", "1"}, {"face_name", "DejaVu-Sans"},
      {"font_size", "120"}, {"color", "255"}, {"transparency", "0"}}},
    {"red_eye", {{"threshold", "70"}}},
    {"watermark_image",
     {{"image_path", "/photos/ロゴ.png"}, {"placement", "4"}, {"delta_x", "-5"}, {"delta_y", "7"}, {"scale", "250"},
      {"rotation", "30"}, {"transparency", "40"}}},
    {"watermark_text",
     {{"text", "© Ёжик 😀 水印"}, {"placement", "0"}, {"delta_x", "-20"}, {"delta_y", "15"}, {"face_name", "Liberation-Serif"},
      {"font_size", "300"}, {"color", "65280"}, {"rotation", "-45"}, {"transparency", "70"}}},
    {"black_white", {}},
    {"blur", {{"value", "37"}}},
    // Percent beyond 100: the border's sizes keep their full range in both units.
    {"border", {{"dimensions_mode", "1"}, {"width", "250"}, {"height", "7"}, {"color", "255"}, {"scale", "1"}}},
    {"brightness", {{"lightness", "-40"}, {"gamma", "65"}}},
    {"charcoal", {{"radius", "33"}, {"sigma", "71"}}},
    {"color_balance", {{"red", "-7"}, {"green", "45"}, {"blue", "88"}}},
    {"color_replace",
     {{"original_color_type", "1"}, {"original_color", "65280"}, {"new_color_type", "3"}, {"new_color", "16777215"}, {"tolerance", "42"}}},
    {"contrast", {{"lightness", "-25"}, {"contrast", "44"}}},
    {"crop", {{"values_mode", "1"}, {"left", "10"}, {"top", "20"}, {"width", "50"}, {"height", "60"}}},
    {"edge", {{"radius", "4"}}},
    {"emboss", {{"radius", "3"}, {"sigma", "99"}}},
    {"equalize", {}},
    {"flip", {{"vertically", "true"}, {"horizontally", "false"}}},
    {"gaussian_blur", {{"width", "15"}, {"sigma", "80"}}},
    {"hue_saturation", {{"hue", "-90"}, {"saturation", "12"}, {"lightness", "100"}}},
    {"implode", {{"value", "77"}}},
    {"levels", {{"channel", "3"}, {"black", "12"}, {"middle", "35"}, {"white", "20"}}},
    {"negate", {}},
    {"noise", {{"noise_type", "2"}}},
    {"oil_paint", {{"value", "9"}}},
    {"raise", {{"border", "55"}, {"effect", "0"}}},
    {"reduce_noise", {{"algorithm", "1"}}},
    {"resize", {{"resize_by", "1"}, {"dimensions", "1"}, {"width", "50"}, {"height", "40"}, {"maintain_ratio", "false"}}},
    {"resize_advanced",
     {{"width", "600"}, {"height", "400"}, {"dpi_ppi_x", "300"}, {"dpi_ppi_y", "200"}, {"maintain_ratio", "0"}, {"use_uniform_dpi", "0"}}},
    {"roll", {{"values_mode", "0"}, {"columns", "3000"}, {"rows", "200"}}},
    {"rotate", {{"degrees", "123"}}},
    {"sepia", {{"tone", "5"}, {"saturation", "95"}}},
    {"shade", {{"azimuth", "80"}, {"elevation", "10"}, {"grayscale", "0"}}},
    {"sharpen", {{"amount", "55"}}},
    {"sharpen_advanced", {{"amount", "40"}, {"radius", "25"}, {"threshold", "7"}}},
    {"solarize", {{"amount", "17"}}},
    {"spread", {{"amount", "91"}}},
    {"swirl", {{"degrees", "300"}}},
    {"thumbnail", {{"width", "200"}, {"height", "150"}, {"resize_method", "1"}}},
    {"wave", {{"amplitude", "60"}, {"length", "3"}}},
};
}  // namespace

TEST_F(Filters, EveryKindSavesLoadsAndClonesItsSettingsUnchanged)
{
    // The manager's list leads the loop and not the samples, so a newly registered kind is tested
    // at once.
    for (CFilterType* type : CPallworthManager::Instance().Get_filter_types(4))
    {
        const std::string key = type->Get_name();
        SCOPED_TRACE(key);
        auto sample = samples.find(key);
        // A kind without an entry in the samples ends the test here, since the iterator is used
        // right below. Whoever adds a filter kind has to add its sample as well.
        ASSERT_NE(sample, samples.end()) << "no sample settings for " << key;

        std::unique_ptr<CFilter> loaded(type->Create());
        // A filter makes its window as soon as it is created, hidden and with no parent until an
        // editor takes it in.
        ASSERT_TRUE(IsWindow(loaded->m_hWnd));
        EXPECT_FALSE(loaded->IsWindowVisible());
        EXPECT_EQ(loaded->GetParent(), nullptr);
        // Settings go in through Load and come back through Save, so one that was dropped or
        // limited on the way shows as a difference: the border's width of 250 has to come back as
        // 250.
        loaded->Load(Element(key.c_str(), sample->second));
        const CXmlNode saved = loaded->Save();
        EXPECT_STREQ(saved.Get_tag_name(), key.c_str());
        // The whole set of attributes is compared, so one too many fails like one missing. Kinds
        // with an empty sample must save no attribute at all.
        EXPECT_EQ(Attributes(saved), sample->second);

        std::unique_ptr<CFilter> clone(loaded->Clone());
        // The clone is asked for its own settings, which have to match the sample and not the
        // defaults of its kind.
        EXPECT_EQ(Attributes(clone->Save()), sample->second);

        // Defaults survive the same round trip.
        std::unique_ptr<CFilter> reset(type->Create());
        // Reset with an empty image gives the defaults for the case that no photo is previewed.
        reset->Reset(Magick::Image());
        const CAttributes defaults = Attributes(reset->Save());
        std::unique_ptr<CFilter> again(type->Create());
        // A second filter loads them, so that nothing left over in the first can make the
        // comparison hold.
        again->Load(reset->Save());
        EXPECT_EQ(Attributes(again->Save()), defaults);
    }
}

TEST_F(Filters, DefaultsFollowThePreviewSize)
{
    // Kinds whose defaults are a size take 1024 x 768 when there is no preview. Thumbnail keeps
    // its own 120 x 120, and roll starts with no shift.
    const std::map<std::string, CAttributes> defaults = {
        {"crop", {{"values_mode", "0"}, {"left", "0"}, {"top", "0"}, {"width", "1024"}, {"height", "768"}}},
        {"flip", {{"vertically", "false"}, {"horizontally", "false"}}},
        {"resize", {{"resize_by", "0"}, {"dimensions", "0"}, {"width", "1024"}, {"height", "768"}, {"maintain_ratio", "true"}}},
        {"resize_advanced",
         {{"width", "1024"}, {"height", "768"}, {"dpi_ppi_x", "72"}, {"dpi_ppi_y", "72"}, {"maintain_ratio", "1"}, {"use_uniform_dpi", "1"}}},
        {"roll", {{"values_mode", "0"}, {"columns", "0"}, {"rows", "0"}}},
        {"rotate", {{"degrees", "0"}}},
        {"thumbnail", {{"width", "120"}, {"height", "120"}, {"resize_method", "0"}}},
    };
    for (const auto& [key, expected] : defaults)
    {
        SCOPED_TRACE(key);
        std::unique_ptr<CFilter> filter = Create(key.c_str());
        filter->Reset(Magick::Image());
        EXPECT_EQ(Attributes(filter->Save()), expected);
    }

    // A filter added while a photo is previewed starts with the whole photo.
    Magick::Image preview(Magick::Geometry(640, 480), Magick::Color("white"));
    std::unique_ptr<CFilter> crop = Create("crop");
    // The image is handed over before Reset, the order in which the filter knows the photo when
    // its defaults are worked out.
    crop->Set_image(preview);
    crop->Reset(preview);
    EXPECT_EQ(Attributes(crop->Save())["width"], "640");
    EXPECT_EQ(Attributes(crop->Save())["height"], "480");
    std::string label;
    crop->GetDlgItem(1186)->GetWindowTextA(label);
    // The panel's label has to agree with the photo too, not only the saved settings.
    EXPECT_EQ(label, "640 x 480");
}

TEST_F(Filters, PanelsTakeTheirTextsFromTheLanguageFile)
{
    // Neither Load nor Reset is called, so the texts checked here were put in when the filter was
    // created.
    std::unique_ptr<CFilter> resize = Create("resize");
    std::string text;
    resize->GetDlgItem(1007)->GetWindowTextA(text);
    EXPECT_EQ(text, "Keep proportions");
    EXPECT_EQ(static_cast<CComboBox*>(resize->GetDlgItem(1194))->GetCount(), 3);
    // Entries count from 0, so this is the second of the list.
    EXPECT_EQ(static_cast<CComboBox*>(resize->GetDlgItem(1056))->GetLBText(1), "Percent");

    std::unique_ptr<CFilter> auto_rotate = Create("auto_rotate");
    auto_rotate->GetDlgItem(1118)->GetWindowTextA(text);
    EXPECT_EQ(text, "This filter has no settings.");
    // A kind that says it has no settings also saves none.
    EXPECT_EQ(Attributes(auto_rotate->Save()), CAttributes{});
}

TEST_F(Filters, ApplyOnWorkersReadsTheSettingsWhileTheUiThreadPumps)
{
    std::unique_ptr<CFilter> flip = Create("flip");
    CXmlNode settings("flip");
    settings.Set_attribute("vertically", "true");
    settings.Set_attribute("horizontally", "false");
    // The settings are loaded before any worker starts, so the workers only read them.
    flip->Load(settings);
    const Magick::Image photo = Make_test_image(40, 30);
    Magick::Image expected = photo;
    // The library's own flip mirrors the picture top to bottom, which is what "vertically" alone
    // must do. A filter that mixed up its two directions would give another signature.
    expected.flip();

    // Several workers at once on the same filter, each on its own photo.
    std::atomic<int> same{0}, finished{0};
    // Four threads share the one filter and the two counters, which are atomic so that no
    // increment is lost.
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            // Each worker changes a copy of its own; the photo they all copy from is only read.
            Magick::Image copy = photo;
            flip->Apply(copy);
            // The signature is computed from the pixels, and true forces it to be worked out anew
            // instead of using a stored value.
            if (copy.signature(true) == expected.signature(true))
                ++same;
            // The increment hands each worker a different number, so exactly one sees 4 and ends
            // the loop. Quitting sooner would leave the others waiting for a UI thread that no
            // longer answers.
            if (++finished == 4)
                Ui_post_quit(0);
        });
    // The loop comes before the joins: a worker reads the settings through the UI thread, and a
    // thread blocked in join answers no messages.
    Ui_run_message_loop();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(same.load(), 4);
}

TEST_F(Filters, ApplyOnAWorkerFinishesWhileTheUiThreadWaitsForIt)
{
    std::unique_ptr<CFilter> rotate = Create("rotate");
    CXmlNode settings("rotate");
    settings.Set_attribute("degrees", "90");
    rotate->Load(settings);
    Magick::Image photo = Make_test_image(40, 30);

    libzorvel::CEvent done(false);
    std::thread worker([&] {
        // A turn by 90 degrees swaps the sides, so 40 x 30 becomes 30 x 40. This shows that the
        // worker got the loaded value and not the default of 0.
        rotate->Apply(photo);
        done.Set();
    });
    done.Wait();  // a framework wait on the UI thread: the worker's reads are answered inside it
    // By now the filter has finished and only the end of the thread is awaited. A join in place of
    // the wait above would block the UI thread while the worker still needs it.
    worker.join();
    EXPECT_EQ(photo.columns(), 30u);
    EXPECT_EQ(photo.rows(), 40u);
}

// The previews apply each filter to a copy of the one preview image; a filter that changed
// the image its copy came from would change every later preview (a rotate once left the
// source's edge handling set to the background, so blurs then differed at the edges).
TEST_F(Filters, ApplyingAFilterToACopyLeavesTheSourceUnchanged)
{
    // A blur at the border takes in pixels beyond the edge, which the image's virtual pixel method
    // supplies. Two images with equal pixels but another method therefore give different
    // signatures after it.
    const auto edges = [](const Magick::Image& image) {
        Magick::Image blurred = image;
        blurred.blur(0, 3);
        return blurred.signature(true);
    };
    const Magick::Image fresh = Make_test_image(64, 48);
    // Reference from an image that no filter has come near; its size and contents match the source
    // made in each round.
    const std::string fresh_edges = edges(fresh);
    const std::list<CFilterType*> types = CPallworthManager::Instance().Get_filter_types(4);
    // The number is fixed on purpose of the check: adding or dropping a kind has to change it
    // together with the samples.
    EXPECT_EQ(types.size(), 42u);
    for (CFilterType* type : types)
    {
        const std::string key = type->Get_name();
        SCOPED_TRACE(key);
        std::unique_ptr<CFilter> filter(type->Create());
        filter->Load(Element(key.c_str(), samples.at(key)));
        const Magick::Image source = Make_test_image(64, 48);
        const std::string before = source.signature(true);
        // Magick++ images share their data on copying until one of them is changed, so this is
        // where a filter could reach the source.
        Magick::Image copy = source;
        try
        {
            filter->Apply(copy);
        }
        catch (const Magick::Exception& e)
        {
            // An exception counts as a failure, but the checks of the source and the remaining
            // kinds still run.
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(source.signature(true), before);
        // Crop, resize and rotate give the copy another size, which must not carry over to the
        // source.
        EXPECT_EQ(source.columns(), 64u);
        EXPECT_EQ(source.rows(), 48u);
        // Compared directly as well, so that a failure names the setting behind a difference in
        // the blurred edges.
        EXPECT_EQ(source.virtualPixelMethod(), fresh.virtualPixelMethod());
        EXPECT_EQ(edges(source), fresh_edges);
    }
}

TEST_F(Filters, EveryKindHoldsNoMoreBesideItsPhotoThanTheMemoryItDeclares)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are no part of what a filter holds";
    // The growth of the process's peak of resident memory while a filter works is what the
    // filter held at its most.
    constexpr size_t columns = 1200, rows = 900;
    // Each kind is measured with a filter and a photo of its own, against the figure that kind
    // gives for this size.
    for (CFilterType* type : CPallworthManager::Instance().Get_filter_types(4))
    {
        const std::string key = type->Get_name();
        SCOPED_TRACE(key);
        std::unique_ptr<CFilter> filter(type->Create());
        filter->Load(Element(key.c_str(), samples.at(key)));
        // Once on a small picture first: what the library loads on a kind's first use (the
        // text filters' font configuration, a few MiB) stays for the process, not per photo.
        Magick::Image warm_up = Make_test_image(64, 48);
        try
        {
            // An exception is passed over here, because the same filter with the same settings
            // runs again below, where one is reported.
            filter->Apply(warm_up);
        }
        catch (const Magick::Exception&)
        {
        }
        Magick::Image photo = Make_test_image(columns, rows);
        // Done before the measuring starts, as is making the photo, so that what these take is not
        // charged to the filter.
        CFilter::Own_pixels(photo);
        // Only what runs inside the lambda counts, and only where it lifts the process's peak.
        const uint64_t held = Peak_resident_growth([&] {
            try
            {
                filter->Apply(photo);
            }
            catch (const Magick::Exception& e)
            {
                ADD_FAILURE() << e.what();
            }
        });
        // Beside the images: the library's and the allocator's small change.
        constexpr uint64_t leeway = 2 * 1024 * 1024;
        // The photo has 1,080,000 pixels, so the leeway of 2,097,152 bytes is just under 2 bytes
        // for each. An undeclared buffer of 8 bytes per pixel, 8,640,000 bytes, goes well past it;
        // one of a single byte per pixel would still fit.
        EXPECT_LE(held, filter->Get_working_bytes(columns, rows) + leeway)
            << static_cast<double>(held) / (columns * rows) << " bytes per pixel of the photo";
    }
}
