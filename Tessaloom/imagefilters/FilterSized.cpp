/*
 * Keeps a reference size for geometry panels and converts their spin boxes between pixels and
 * percent of it. To_pixels and To_percent open the spin ranges, rewrite the values, refit the
 * ranges and then flip m_pixels, which records the unit the boxes hold. Reset forces pixels, Load
 * takes the unit from the stored radio row, and Copy_extra_to carries ranges and unit to a copy.
 */
#include "Tessaloom/imagefilters/FilterSized.h"

#include <algorithm>
#include <cstdio>

#include <Magick++/Image.h>

#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
constexpr size_t mode_row = 0;
}  // namespace

int CFilterSized::Reference_size(bool vertical) const
{
    // The minimum is taken while still unsigned, so a huge width cannot turn negative in the cast;
    // 40000 gives 32767.
    return static_cast<int>(std::min(vertical ? m_reference_height : m_reference_width, unsigned{largest_size}));
}

void CFilterSized::Set_image(const Magick::Image& image)
{
    m_reference_width = static_cast<unsigned>(image.columns());
    m_reference_height = static_cast<unsigned>(image.rows());
    char text[64];
    // Two ten-digit numbers, the separator and the terminator need 24 bytes, so 64 hold any size.
    snprintf(text, sizeof text, "%u x %u", m_reference_width, m_reference_height);
    SetDlgItemTextA(IDC_STATIC_SIZE, text);
}

BEGIN_MESSAGE_MAP(CFilterPixelsOrPercent, CFilterSized)
    ON_BN_CLICKED(IDC_RADIO_PIXELS, To_pixels)
    ON_BN_CLICKED(IDC_RADIO_PERCENTS, To_percent)
END_MESSAGE_MAP()

CFilterPixelsOrPercent::CFilterPixelsOrPercent(CFilterType* type, int template_id, CSettings settings, CTexts texts,
                                               const SUnitValue* values, size_t value_count, bool fit_ranges)
    : CFilterSized(type, template_id, settings, texts), m_values(values), m_value_count(value_count), m_fit_ranges(fit_ranges)
{
}

HWND CFilterPixelsOrPercent::spin(const SUnitValue& value) const
{
    return ::GetDlgItem(m_hWnd, Get_table().first[value.row].id);
}

void CFilterPixelsOrPercent::set_full_ranges()
{
    for (size_t i = 0; i < m_value_count; ++i)
        ::SendMessageA(spin(m_values[i]), UDM_SETRANGE32, 0, largest_size);
}

void CFilterPixelsOrPercent::set_ranges(bool pixels)
{
    // Without fitting, both units share the full range, so there is nothing to narrow.
    if (!m_fit_ranges)
        return;  // still the full range that the conversion opened
    for (size_t i = 0; i < m_value_count; ++i)
    {
        const SUnitValue& value = m_values[i];
        const int whole = pixels ? Reference_size(value.vertical) : 100;
        // For a width of 1024, a size runs from 1 to 1024 pixels and an offset from 0 to 1023; in
        // percent they run from 1 to 100 and from 0 to 99.
        const int lower = value.extent ? 1 : 0;
        const int upper = value.extent ? whole : whole - 1;
        ::SendMessageA(spin(value), UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    }
}

void CFilterPixelsOrPercent::To_pixels()
{
    // A second click on the chosen radio button must not convert values that are already pixels.
    if (m_pixels)
        return;
    // The old percent range would cut the results: 50 percent of 1024 is 512, far above 100.
    set_full_ranges();
    for (size_t i = 0; i < m_value_count; ++i)
    {
        const SUnitValue& value = m_values[i];
        const double whole = value.vertical ? m_reference_height : m_reference_width;
        // Percent may go far beyond 100 where the ranges stay full: the pixels stop at the
        // largest position instead of wrapping to a negative one.
        Set_size_setting(value.row, Get_setting(value.row) / 100.0 * whole + 0.5);
    }
    set_ranges(true);
    m_pixels = true;
}

void CFilterPixelsOrPercent::To_percent()
{
    if (!m_pixels)
        return;
    set_full_ranges();
    for (size_t i = 0; i < m_value_count; ++i)
    {
        const SUnitValue& value = m_values[i];
        const double whole = value.vertical ? m_reference_height : m_reference_width;
        // With a width of 1024, 512 pixels give 50.5, the added half being there to round when the
        // fraction is dropped.
        Set_size_setting(value.row, Get_setting(value.row) * 100.0 / whole + 0.5);
    }
    set_ranges(false);
    m_pixels = false;
}

void CFilterPixelsOrPercent::Reset(const Magick::Image& image)
{
    Set_setting(mode_row, 0);
    // Claiming percent keeps To_pixels from returning early, so the ranges are fitted to the
    // current reference size before the base class resets.
    m_pixels = false;
    To_pixels();
    CFilterSized::Reset(image);
}

void CFilterPixelsOrPercent::Load(libzorvel::CXmlNode element)
{
    // A fresh filter's spin boxes have the platform's narrow default range: open them to the
    // whole 16-bit range first so that no stored value is cut.
    set_full_ranges();
    CFilterSized::Load(element);
    // The stored values are already in the stored unit, so the flag is set without converting; row
    // value 0 means pixels.
    m_pixels = Get_setting(mode_row) == 0;
}

// The copy must be of the same kind, as the cast is unchecked and this filter's value table is
// used for both panels. Ranges are copied as they stand because after Load they may be full rather
// than fitted to the unit.
void CFilterPixelsOrPercent::Copy_extra_to(CFilter& copy) const
{
    auto& target = static_cast<CFilterPixelsOrPercent&>(copy);
    for (size_t i = 0; i < m_value_count; ++i)
    {
        int lower = 0, upper = 0;
        ::SendMessageA(spin(m_values[i]), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
        ::SendMessageA(target.spin(m_values[i]), UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    }
    target.m_pixels = m_pixels;
}

// The value must not be negative, since it is cast to unsigned. The product is formed in 64 bits
// so that a large percentage of a large photo does not overflow before the division; 33 percent of
// 50 is 16.
unsigned CFilterPixelsOrPercent::Pixels_of(int value, bool percent, unsigned photo_size)
{
    if (!percent)
        return static_cast<unsigned>(value);
    return static_cast<unsigned>(static_cast<unsigned long long>(static_cast<unsigned>(value)) * photo_size / 100);
}
