/*
 * Takes the red out of eyes, in the whole photo or only inside the circles that the panel's region
 * control holds. For each pixel row, Reduce_red_eye gets the covered columns from row_spans and
 * gives their pixels to reduce_pixel, which changes nothing but red. The circles are kept in
 * m_regions, not in the settings table, so saving, loading, resetting and copying them each take a
 * step of their own beside the base class.
 */
#include "Tessaloom/imagefilters/FilterRedEye.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <Magick++/Image.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/resources/AnnotationPanels.h"

namespace
{
// The columns of one row inside any region, as sorted, merged [first, last] spans.
struct SSpan
{
    long first;
    long last;
};

// A photo pixel (x, y) lies in a region when its point in reference pixels,
// (x / sx, y / sy), is within the radius of the centre; on the circle counts as inside.
void row_spans(const std::list<SRedEyeRegion>& regions, double sx, double sy, long y, long columns,
               std::vector<SSpan>& spans)
{
    spans.clear();
    const double ry = static_cast<double>(y) / sy;
    for (const SRedEyeRegion& region : regions)
    {
        const double dy = ry - region.y;
        const double r = region.radius;
        // Besides skipping circles that miss this row, this keeps the square root's argument from
        // going negative.
        if (std::fabs(dy) > r)
            continue;
        const double half = std::sqrt(r * r - dy * dy);
        // Rounding inwards keeps only columns inside the circle, and the 1e-9 saves those exactly
        // on it from floating-point error. With x 10, radius 5, dy 3 and sx 2, half is 4 and the
        // span is 12 to 28. The limits cut off what lies outside the photo.
        const long first = std::max(0L, static_cast<long>(std::ceil((region.x - half) * sx - 1e-9)));
        const long last = std::min(columns - 1, static_cast<long>(std::floor((region.x + half) * sx + 1e-9)));
        if (first <= last)
            spans.push_back({first, last});
    }
    std::sort(spans.begin(), spans.end(), [](const SSpan& a, const SSpan& b) { return a.first < b.first; });
    size_t merged = 0;
    // Joins overlapping and touching spans in place: 2 to 5 and 6 to 9 become 2 to 9. This relies
    // on the sort by first column, and lets the caller visit each pixel once.
    for (size_t i = 0; i < spans.size(); ++i)
    {
        if (merged > 0 && spans[i].first <= spans[merged - 1].last + 1)
            spans[merged - 1].last = std::max(spans[merged - 1].last, spans[i].last);
        else
            spans[merged++] = spans[i];
    }
    spans.resize(merged);
}

// Lowers red where it outweighs green and blue; a higher a lets more pixels qualify. At a = 50 the
// offsets cancel out, so weighted red must reach both g and b1. For red 200, green 60 and blue 60,
// r1 is 102 and b1 is 11, and red becomes 71 / 1.0266666, cut to 69. That divisor is twice red's
// weight, so the new weighted red is about the mean of g and b1.
void reduce_pixel(Magick::PixelPacket& pixel, int a)
{
    const int r = Scale_quantum_to_char(pixel.red);
    const int g = Scale_quantum_to_char(pixel.green);
    const int b = Scale_quantum_to_char(pixel.blue);
    const int r1 = static_cast<int>(r * 0.5133333);
    const int b1 = static_cast<int>(b * 0.1933333);
    if (r1 >= g - 2 * a + 100 && r1 >= b1 - 2 * a + 100)
    {
        // A high threshold lets pixels with much green through, whose quotient can pass 255.
        const int red = std::min(255, static_cast<int>((g + b1) / 1.0266666));
        pixel.red = Scale_char_to_quantum(static_cast<unsigned char>(red));
    }
}
}  // namespace

void Reduce_red_eye(Magick::Image& image, int threshold, const std::list<SRedEyeRegion>& regions,
                    int reference_width, int reference_height)
{
    const int a = std::clamp(threshold, 0, 100);
    const long columns = static_cast<long>(image.columns());
    const long rows = static_cast<long>(image.rows());
    if (columns == 0 || rows == 0)
        return;
    // Both calls precede getPixels: true colour gives each pixel its own colour instead of a
    // palette entry, and modifyImage detaches the image from copies that share its data.
    image.type(Magick::TrueColorType);
    image.modifyImage();
    Magick::PixelPacket* pixels = image.getPixels(0, 0, static_cast<size_t>(columns), static_cast<size_t>(rows));
    if (!pixels)
        return;
    if (regions.empty())
    {
        for (long i = 0; i < columns * rows; ++i)
            reduce_pixel(pixels[i], a);
    }
    else
    {
        // Circles are given in pixels of the reference picture. A photo 1600 wide with a reference
        // width of 400 has sx = 4; without a reference size they count as photo pixels.
        const double sx = reference_width > 0 ? static_cast<double>(columns) / reference_width : 1.0;
        const double sy = reference_height > 0 ? static_cast<double>(rows) / reference_height : 1.0;
        std::vector<SSpan> spans;
        for (long y = 0; y < rows; ++y)
        {
            row_spans(regions, sx, sy, y, columns, spans);
            for (const SSpan& span : spans)
                for (long x = span.first; x <= span.last; ++x)
                    reduce_pixel(pixels[y * columns + x], a);
        }
    }
    // Writes the changed pixels back to the image; without it the edits could be lost.
    image.syncPixels();
}

namespace
{
enum : size_t { threshold };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_RED_EYE_SLIDER_THRESHOLD, "threshold", 0, 100, 50},
};

const SFilterText texts[] = {
    {IDC_RED_EYE_STATIC_THRESHOLD, "static_threshold"},
    {IDC_RED_EYE_STATIC_USAGE, "usage_description"},
    {IDC_RED_EYE_BUTTON_CLEAR, "button_clear"},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterRedEye, CFilter)
    ON_BN_CLICKED(IDC_RED_EYE_BUTTON_CLEAR, On_clear)
END_MESSAGE_MAP()

CFilterRedEye::CFilterRedEye(CFilterType* type) : CFilter(type, IDD_FILTER_RED_EYE, Table(settings), Table(texts))
{
    Bind(IDC_RED_EYE_SLIDER_THRESHOLD, m_threshold);
    Bind(IDC_RED_EYE_STATIC_VALUE, m_value);
    Bind(IDC_RED_EYE_STATIC_MIN, m_minimum);
    Bind(IDC_RED_EYE_STATIC_MAX, m_maximum);
    Bind(IDC_RED_EYE_REGIONS, m_regions);
    Bind(IDC_RED_EYE_BUTTON_CLEAR, m_clear);
    Create_panel();
    Skin_slider(m_threshold);
    Skin_range_label(m_minimum);
    Skin_range_label(m_maximum);
    Skin_button(m_clear);
}

void CFilterRedEye::Apply(Magick::Image& image)
{
    Reduce_red_eye(image, Get_setting(threshold), m_regions.Regions(), m_regions.Get_reference_width(),
                   m_regions.Get_reference_height());
}

libzorvel::CXmlNode CFilterRedEye::Save()
{
    libzorvel::CXmlNode element = CFilter::Save();
    libzorvel::CXmlNode list = element.Create_child("regions");
    for (const SRedEyeRegion& region : m_regions.Regions())
    {
        libzorvel::CXmlNode item = list.Create_child("region");
        // Enough for any 32-bit number: at most 11 characters with the sign, and the terminator.
        char number[16];
        snprintf(number, sizeof number, "%d", region.x);
        item.Set_attribute("x", number);
        snprintf(number, sizeof number, "%d", region.y);
        item.Set_attribute("y", number);
        snprintf(number, sizeof number, "%u", static_cast<unsigned>(region.radius));
        item.Set_attribute("radius", number);
    }
    return element;
}

void CFilterRedEye::Load(libzorvel::CXmlNode element)
{
    if (!element)
        return;
    CFilter::Load(element);
    // Collected apart and then put in place of the old circles, so an element without a regions
    // child leaves none.
    std::list<SRedEyeRegion> regions;
    if (libzorvel::CXmlNode list = element.Get_child("regions"))
        for (const libzorvel::CXmlNode& item : list.Get_children())
        {
            auto number = [&](const char* name) {
                const char* text = item.Get_attribute(name);
                // A missing attribute counts as 0, and so does text that does not start with a
                // number.
                return text ? atoi(text) : 0;
            };
            regions.push_back({number("x"), number("y"), CCtrlRedEyeRegion::Radius_of(number("radius"))});
        }
    m_regions.Regions() = std::move(regions);
    m_regions.Invalidate_area();
}

void CFilterRedEye::Reset(const Magick::Image& image)
{
    CFilter::Reset(image);
    // The circles are no row of the settings table, so the base class does not cover them.
    m_regions.Clear_regions();
}

void CFilterRedEye::Set_image(const Magick::Image& image)
{
    m_regions.Set_image(image);
}

void CFilterRedEye::Update_labels()
{
    char text[16];
    Format_label_text(text, "%d", Get_setting(threshold));
    m_value.SetWindowTextA(text);
}

void CFilterRedEye::On_regions_changed()
{
    On_setting_changed();
}

void CFilterRedEye::On_clear()
{
    // With no circles left, Apply works on the whole photo again.
    m_regions.Clear_regions();
    On_setting_changed();
}

void CFilterRedEye::Copy_extra_to(CFilter& copy) const
{
    // The cast requires copy to be a CFilterRedEye too.
    CCtrlRedEyeRegion& target = static_cast<CFilterRedEye&>(copy).m_regions;
    target.Regions() = m_regions.Regions();
    target.Invalidate_area();
}
