/*
 * Computes a target size from two numbers, a unit and a choice of leading side, then scales the
 * photo to it. Apply passes the photo's own columns and rows to Get_scale_geometry, while the
 * panel's handlers work from the reference size. The handlers share m_busy, which keeps fields
 * written by code from setting them off again. m_pixels records the unit of the numbers shown and
 * has to follow the dimensions combo.
 */
#include "Tessaloom/imagefilters/FilterResize.h"

#include <cstdlib>

#include <Magick++/Geometry.h>
#include <Magick++/Image.h>

#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
// Positions of the rows in settings; the two orders must stay the same.
enum : size_t { resize_by, dimensions, width, height, maintain_ratio };
// Combo indexes, so they must match the order of the three resize_by texts below.
enum : int { by_width_and_height, by_fixed_width, by_fixed_height };
constexpr int in_percent = 1;

const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_RESIZE_COMBO_RESIZE_BY, "resize_by", 0, 0, by_width_and_height},
    {ESettingControl::combo, IDC_RESIZE_COMBO_DIMENSIONS, "dimensions", 0, 0, 0},
    {ESettingControl::spin, IDC_RESIZE_SPIN_WIDTH, "width", 1, 32767},
    {ESettingControl::spin, IDC_RESIZE_SPIN_HEIGHT, "height", 1, 32767},
    {ESettingControl::check_text, IDC_CHECK_MAINTAIN_RATIO, "maintain_ratio", 0, 0, 1},
};

const SFilterText texts[] = {
    {IDC_STATIC_ORIGINAL_SIZE, "static_original_image_size"},
    {IDC_RESIZE_STATIC_RESIZE_BY, "static_resize_by"},
    {IDC_RESIZE_COMBO_RESIZE_BY, "combo_width_height", true},
    {IDC_RESIZE_COMBO_RESIZE_BY, "combo_fixed_width", true},
    {IDC_RESIZE_COMBO_RESIZE_BY, "combo_fixed_height", true},
    {IDC_RESIZE_STATIC_DIMENSIONS, "static_dimensions"},
    {IDC_RESIZE_COMBO_DIMENSIONS, "combo_in_pixels", true},
    {IDC_RESIZE_COMBO_DIMENSIONS, "combo_in_percents", true},
    {IDC_STATIC_WIDTH, "static_width"},
    {IDC_STATIC_HEIGHT, "static_height"},
    {IDC_CHECK_MAINTAIN_RATIO, "check_maintain_aspect_ratio"},
};

// Never 0: the image library refuses an empty size.
size_t at_least_one(unsigned long long value)
{
    return value ? static_cast<size_t>(value) : 1;
}
}  // namespace

BEGIN_MESSAGE_MAP(CFilterResize, CFilterSized)
    ON_CBN_SELCHANGE(IDC_RESIZE_COMBO_DIMENSIONS, On_dimensions_changed)
    ON_CBN_SELCHANGE(IDC_RESIZE_COMBO_RESIZE_BY, On_resize_by_changed)
    ON_EN_CHANGE(IDC_RESIZE_EDIT_WIDTH, On_width_changed)
    ON_NOTIFY(UDN_DELTAPOS, IDC_RESIZE_SPIN_WIDTH, On_width_delta)
    ON_EN_CHANGE(IDC_RESIZE_EDIT_HEIGHT, On_height_changed)
    ON_NOTIFY(UDN_DELTAPOS, IDC_RESIZE_SPIN_HEIGHT, On_height_delta)
    ON_BN_CLICKED(IDC_CHECK_MAINTAIN_RATIO, On_maintain_ratio)
END_MESSAGE_MAP()

CFilterResize::CFilterResize(CFilterType* type) : CFilterSized(type, IDD_FILTER_RESIZE, Table(settings), Table(texts))
{
    Bind(IDC_RESIZE_COMBO_RESIZE_BY, m_resize_by);
    Bind(IDC_RESIZE_COMBO_DIMENSIONS, m_dimensions);
    Bind(IDC_RESIZE_SPIN_WIDTH, m_width);
    Bind(IDC_RESIZE_SPIN_HEIGHT, m_height);
    Bind(IDC_CHECK_MAINTAIN_RATIO, m_maintain_ratio);
    Create_panel();
}

void CFilterResize::Apply(Magick::Image& image)
{
    Magick::Geometry size;
    Get_scale_geometry(image.columns(), image.rows(), size);
    image.scale(size);
}

// Percentages become pixels before one side is derived from the other. For a 4000 by 3000 photo at
// 50 percent with fixed width, w becomes 2000 and h 2000 * 3000 / 4000 = 1500.
bool CFilterResize::Get_scale_geometry(size_t columns, size_t rows, Magick::Geometry& geometry)
{
    const unsigned long long photo_width = columns, photo_height = rows;
    unsigned long long w = static_cast<unsigned>(Get_setting(width));
    unsigned long long h = static_cast<unsigned>(Get_setting(height));
    if (Get_setting(dimensions) == in_percent)
    {
        w = w * photo_width / 100;
        h = h * photo_height / 100;
    }
    bool exact = true;
    switch (Get_setting(resize_by))
    {
    case by_fixed_width:
        h = w * photo_height / photo_width;
        break;
    case by_fixed_height:
        w = h * photo_width / photo_height;
        break;
    default:
        // With the proportions kept the photo keeps its own: it fits inside the box.
        exact = Get_setting(maintain_ratio) != BST_CHECKED;
        break;
    }
    // A true aspect flag forces the exact size; with false, a 4000 by 3000 photo in an 800 by 800
    // box becomes 800 by 600.
    geometry = Magick::Geometry(at_least_one(w), at_least_one(h));
    geometry.aspect(exact);
    return true;
}

// Width and height default to the reference size. Rows are recognised by address, so the argument
// must be the element of settings itself, not a copy.
int CFilterResize::Get_default(const SFilterSetting& setting) const
{
    if (&setting == &settings[width])
        return Reference_size(false);
    if (&setting == &settings[height])
        return Reference_size(true);
    return setting.default_value;
}

void CFilterResize::Reset(const Magick::Image& image)
{
    // The unit defaults to pixels. If the flag stayed at percent, the next switch to percent would
    // look like no change and skip the conversion.
    m_pixels = true;
    CFilterSized::Reset(image);
}

void CFilterResize::Load(libzorvel::CXmlNode element)
{
    CFilterSized::Load(element);
    if (const char* text = element ? element.Get_attribute("dimensions") : nullptr)
        m_pixels = atoi(text) == 0;
}

// m_pixels is not a row of settings, so it is copied here. The cast requires copy to be a
// CFilterResize.
void CFilterResize::Copy_extra_to(CFilter& copy) const
{
    static_cast<CFilterResize&>(copy).m_pixels = m_pixels;
}

void CFilterResize::Set_image(const Magick::Image& image)
{
    CFilterSized::Set_image(image);
    ratio_from_width();
}

// Disables the side that the chosen mode derives, and the ratio box unless both sides are entered.
// An index outside the three modes changes nothing.
void CFilterResize::Update_labels()
{
    const int by = Get_setting(resize_by);
    if (by < by_width_and_height || by > by_fixed_height)
        return;
    const BOOL width_on = by != by_fixed_height, height_on = by != by_fixed_width, ratio_on = by == by_width_and_height;
    GetDlgItem(IDC_RESIZE_EDIT_WIDTH)->EnableWindow(width_on);
    m_width.EnableWindow(width_on);
    GetDlgItem(IDC_RESIZE_EDIT_HEIGHT)->EnableWindow(height_on);
    m_height.EnableWindow(height_on);
    m_maintain_ratio.EnableWindow(ratio_on);
}

// Height per unit of width, 0.75 for an 800 by 600 reference. In percent it is 1, since equal
// percentages keep the proportions.
float CFilterResize::ratio() const
{
    if (Get_setting(dimensions) == in_percent)
        return 1.0f;
    return static_cast<float>(static_cast<double>(m_reference_height) / m_reference_width);
}

void CFilterResize::ratio_from_width()
{
    if (!IsWindow(m_maintain_ratio.m_hWnd) || Get_setting(maintain_ratio) != BST_CHECKED)
        return;
    Set_size_setting(height, Get_setting(width) * ratio());
}

void CFilterResize::ratio_from_height()
{
    if (!IsWindow(m_maintain_ratio.m_hWnd) || Get_setting(maintain_ratio) != BST_CHECKED)
        return;
    Set_size_setting(width, Get_setting(height) / ratio());
}

// Writing a field can raise the change message of its edit box and re-enter a handler. m_busy
// stops that, so width and height do not keep rewriting each other.
template <class F>
void CFilterResize::guarded(F step)
{
    if (m_busy)
        return;
    m_busy = true;
    step();
    On_setting_changed();
    m_busy = false;
}

// The combo already holds the new unit, so m_pixels tells the old one. With a reference 800 wide,
// 400 pixels become 50 percent, and 50 percent becomes 400 pixels.
void CFilterResize::On_dimensions_changed()
{
    const bool to_pixels = Get_setting(dimensions) != in_percent;
    if (to_pixels == m_pixels || m_busy)
        return;
    // Keeps the ratio rules out while each side is converted against its own reference side.
    m_busy = true;
    const double w = Get_setting(width), h = Get_setting(height);
    if (to_pixels)
    {
        Set_size_setting(width, w / 100 * m_reference_width);
        Set_size_setting(height, h / 100 * m_reference_height);
    }
    else
    {
        Set_size_setting(width, w * 100 / m_reference_width);
        Set_size_setting(height, h * 100 / m_reference_height);
    }
    m_pixels = to_pixels;
    m_busy = false;
}

void CFilterResize::On_resize_by_changed()
{
    guarded([this] { Update_labels(); });
}

void CFilterResize::On_width_changed()
{
    guarded([this] { ratio_from_width(); });
}

void CFilterResize::On_height_changed()
{
    guarded([this] { ratio_from_height(); });
}

// The zero result lets the spin control go ahead with its step.
void CFilterResize::On_width_delta(NMHDR*, LRESULT* result)
{
    On_width_changed();
    *result = 0;
}

void CFilterResize::On_height_delta(NMHDR*, LRESULT* result)
{
    On_height_changed();
    *result = 0;
}

void CFilterResize::On_maintain_ratio()
{
    if (Get_setting(maintain_ratio) == BST_CHECKED)
        guarded([this] { ratio_from_width(); });
}
