// The filter kinds whose panels work with the size of the editor's preview photo (the
// reference size, 1024 x 768 until the editor tells them) and show it in their size label.
// Apply never uses the reference size: a photo's sizes are taken from the photo itself.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"

class CFilterSized : public CFilter
{
public:
    using CFilter::CFilter;

    // Stores the image's size as the reference size and shows it.
    void Set_image(const Magick::Image& image) override;

    unsigned Get_reference_width() const { return m_reference_width; }
    unsigned Get_reference_height() const { return m_reference_height; }

protected:
    // The largest position of a size setting: its spin box holds 16 bits.
    static constexpr int largest_size = 32767;
    // The reference width or height as a size setting, stopped at the largest size.
    int Reference_size(bool vertical) const;

    unsigned m_reference_width = 1024;
    unsigned m_reference_height = 768;
};

// Crop, roll and border: spin boxes that hold pixels or percent of the reference size,
// switched by a radio pair (the table's first row); each value belongs to the width or the height.
struct SUnitValue
{
    size_t row;      // the setting's row in the kind's table
    bool vertical;   // measured against the height
    bool extent;     // a size (1 to the whole) rather than an offset (0 to one less)
};

class CFilterPixelsOrPercent : public CFilterSized
{
public:
    // fit_ranges: the spin ranges follow the unit (up to the reference size or 100); otherwise
    // they stay 0 to 32767 in both units.
    CFilterPixelsOrPercent(CFilterType* type, int template_id, CSettings settings, CTexts texts,
                           const SUnitValue* values, size_t value_count, bool fit_ranges = true);

    void Load(libzorvel::CXmlNode element) override;
    void Reset(const Magick::Image& image) override;

    void To_pixels();
    void To_percent();
    bool In_pixels() const { return m_pixels; }

protected:
    // A value of the table in pixels of a photo of that size (percent: truncated share).
    static unsigned Pixels_of(int value, bool percent, unsigned photo_size);
    void Copy_extra_to(CFilter& copy) const override;

    DECLARE_MESSAGE_MAP()

private:
    void set_ranges(bool pixels);
    void set_full_ranges();
    HWND spin(const SUnitValue& value) const;

    const SUnitValue* m_values;  // not owned: the kind's static table
    size_t m_value_count;
    bool m_fit_ranges;
    bool m_pixels = true;
};
