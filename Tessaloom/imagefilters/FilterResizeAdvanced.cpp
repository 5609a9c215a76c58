/*
 * Scales photos to an exact pixel size and keeps that size in step with a print size and a
 * resolution. Pixels and resolutions are the stored settings; the print size is derived from them,
 * and typing one in is turned back into pixels. An edit runs the rule for its side, then
 * Update_labels, then On_setting_changed, so the labels and the preview see the final numbers.
 * m_busy marks writes made by the code itself.
 */
#include "Tessaloom/imagefilters/FilterResizeAdvanced.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Magick++/Geometry.h>
#include <Magick++/Image.h>

#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
// Positions of the rows in settings; the two orders must stay the same.
enum : size_t { width, height, dpi_x, dpi_y, maintain_ratio, uniform_dpi };

const SFilterSetting settings[] = {
    {ESettingControl::spin, IDC_ADVANCED_SPIN_WIDTH, "width", 1, 32767},
    {ESettingControl::spin, IDC_ADVANCED_SPIN_HEIGHT, "height", 1, 32767},
    {ESettingControl::spin, IDC_ADVANCED_SPIN_DPI_X, "dpi_ppi_x", 1, 32767, 72},
    {ESettingControl::spin, IDC_ADVANCED_SPIN_DPI_Y, "dpi_ppi_y", 1, 32767, 72},
    {ESettingControl::check, IDC_CHECK_MAINTAIN_RATIO, "maintain_ratio", 0, 0, 1},
    {ESettingControl::check, IDC_ADVANCED_CHECK_UNIFORM_DPI, "use_uniform_dpi", 0, 0, 1},
};

const SFilterText texts[] = {
    {IDC_ADVANCED_STATIC_IMAGE_SIZE, "static_image_size"},
    {IDC_ADVANCED_STATIC_DOCUMENT_SIZE, "static_document_size"},
    {IDC_ADVANCED_STATIC_DPI, "static_dpi_ppi"},
    {IDC_CHECK_MAINTAIN_RATIO, "check_maintain_aspect_ratio"},
    {IDC_ADVANCED_CHECK_UNIFORM_DPI, "check_use_uniform_dpi"},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterResizeAdvanced, CFilterSized)
    ON_EN_CHANGE(IDC_ADVANCED_EDIT_WIDTH, On_width_side_changed)
    ON_NOTIFY(UDN_DELTAPOS, IDC_ADVANCED_SPIN_WIDTH, On_width_side_delta)
    ON_EN_CHANGE(IDC_ADVANCED_EDIT_DPI_X, On_width_side_changed)
    ON_NOTIFY(UDN_DELTAPOS, IDC_ADVANCED_SPIN_DPI_X, On_width_side_delta)
    ON_EN_CHANGE(IDC_ADVANCED_EDIT_HEIGHT, On_height_side_changed)
    ON_NOTIFY(UDN_DELTAPOS, IDC_ADVANCED_SPIN_HEIGHT, On_height_side_delta)
    ON_EN_CHANGE(IDC_ADVANCED_EDIT_DPI_Y, On_height_side_changed)
    ON_NOTIFY(UDN_DELTAPOS, IDC_ADVANCED_SPIN_DPI_Y, On_height_side_delta)
    ON_EN_CHANGE(IDC_ADVANCED_EDIT_DOCUMENT_WIDTH, On_document_width)
    ON_EN_CHANGE(IDC_ADVANCED_EDIT_DOCUMENT_HEIGHT, On_document_height)
    ON_BN_CLICKED(IDC_CHECK_MAINTAIN_RATIO, On_maintain_ratio)
    ON_BN_CLICKED(IDC_ADVANCED_CHECK_UNIFORM_DPI, On_uniform_dpi)
END_MESSAGE_MAP()

CFilterResizeAdvanced::CFilterResizeAdvanced(CFilterType* type)
    : CFilterSized(type, IDD_FILTER_RESIZE_ADVANCED, Table(settings), Table(texts))
{
    Bind(IDC_ADVANCED_SPIN_WIDTH, m_width);
    Bind(IDC_ADVANCED_SPIN_HEIGHT, m_height);
    Bind(IDC_ADVANCED_SPIN_DPI_X, m_dpi_x);
    Bind(IDC_ADVANCED_SPIN_DPI_Y, m_dpi_y);
    Bind(IDC_ADVANCED_EDIT_DOCUMENT_WIDTH, m_document_width);
    Bind(IDC_ADVANCED_EDIT_DOCUMENT_HEIGHT, m_document_height);
    Bind(IDC_CHECK_MAINTAIN_RATIO, m_maintain_ratio);
    Bind(IDC_ADVANCED_CHECK_UNIFORM_DPI, m_uniform_dpi);
    Create_panel();
}

void CFilterResizeAdvanced::Apply(Magick::Image& image)
{
    Magick::Geometry size(static_cast<size_t>(Get_setting(width)), static_cast<size_t>(Get_setting(height)));
    // Makes the library take both sides as given. Proportions are kept by the panel's rules alone,
    // so photos of different shapes all get this same size.
    size.aspect(true);
    image.scale(size);
}

// The incoming size is ignored, as the result does not depend on the photo. Negatives are raised
// to 0 before the cast, which would otherwise make them huge.
void CFilterResizeAdvanced::Get_output_size(size_t& columns, size_t& rows)
{
    columns = std::max<size_t>(1, static_cast<size_t>(std::max(0, Get_setting(width))));
    rows = std::max<size_t>(1, static_cast<size_t>(std::max(0, Get_setting(height))));
}

// Rows are recognised by address, so the argument must be the element of settings itself, not a
// copy.
int CFilterResizeAdvanced::Get_default(const SFilterSetting& setting) const
{
    if (&setting == &settings[width])
        return Reference_size(false);
    if (&setting == &settings[height])
        return Reference_size(true);
    return setting.default_value;
}

void CFilterResizeAdvanced::Set_image(const Magick::Image& image)
{
    CFilterSized::Set_image(image);
    width_rule();
}

float CFilterResizeAdvanced::ratio() const
{
    return static_cast<float>(static_cast<double>(m_reference_height) / m_reference_width);
}

void CFilterResizeAdvanced::width_rule()
{
    if (m_busy || !IsWindow(m_maintain_ratio.m_hWnd))
        return;
    m_busy = true;
    if (Get_setting(maintain_ratio) == BST_CHECKED)
        Set_size_setting(height, ratio() * Get_setting(width));
    if (Get_setting(uniform_dpi) == BST_CHECKED)
        Set_setting(dpi_y, Get_setting(dpi_x));
    m_busy = false;
}

// The inverse of width_rule: a height of 300 gives a width of 300 / 0.75 = 400. Resolutions are
// left alone.
void CFilterResizeAdvanced::height_rule()
{
    if (m_busy)
        return;
    m_busy = true;
    if (Get_setting(maintain_ratio) == BST_CHECKED)
        Set_size_setting(width, Get_setting(height) / ratio());
    m_busy = false;
}

// Print size is pixels over resolution: 720 at 72 shows 10.000. m_busy is needed because setting
// the text raises the edit's change message, and document_edited would then compute pixels from
// rounded text: 1000 at 300 shows 3.333, which gives back 999.9.
void CFilterResizeAdvanced::Update_labels()
{
    if (m_busy || !IsWindow(m_width.m_hWnd))
        return;
    m_busy = true;
    char text[32];
    snprintf(text, sizeof text, "%.3f", static_cast<double>(Get_setting(width)) / Get_setting(dpi_x));
    m_document_width.SetWindowTextA(text);
    snprintf(text, sizeof text, "%.3f", static_cast<double>(Get_setting(height)) / Get_setting(dpi_y));
    m_document_height.SetWindowTextA(text);
    const BOOL separate_dpi = Get_setting(uniform_dpi) != BST_CHECKED;
    m_dpi_y.EnableWindow(separate_dpi);
    GetDlgItem(IDC_ADVANCED_EDIT_DPI_Y)->EnableWindow(separate_dpi);
    m_busy = false;
}

// width_rule and Update_labels both set and clear m_busy themselves and return early if it is set,
// so it is only tested here.
void CFilterResizeAdvanced::On_width_side_changed()
{
    if (m_busy)
        return;
    width_rule();
    Update_labels();
    On_setting_changed();
}

void CFilterResizeAdvanced::On_height_side_changed()
{
    if (m_busy)
        return;
    height_rule();
    Update_labels();
    On_setting_changed();
}

void CFilterResizeAdvanced::On_width_side_delta(NMHDR*, LRESULT* result)
{
    On_width_side_changed();
    *result = 0;
}

void CFilterResizeAdvanced::On_height_side_delta(NMHDR*, LRESULT* result)
{
    On_height_side_changed();
    *result = 0;
}

// Pixels are the typed size times the resolution: 5 at 72 gives 360. atof yields 0 for text that
// does not start with a number.
void CFilterResizeAdvanced::document_edited(CEdit& edit, size_t size_row, size_t dpi_row)
{
    if (m_busy)
        return;
    m_busy = true;
    std::string text;
    edit.GetWindowTextA(text);
    Set_size_setting(size_row, Get_setting(dpi_row) * atof(text.c_str()));
    // Must be cleared before the rule below, which would return at once while the flag is set.
    m_busy = false;
    if (size_row == width)
        width_rule();
    else
        height_rule();
    Update_labels();
    On_setting_changed();
}

void CFilterResizeAdvanced::On_document_width()
{
    document_edited(m_document_width, width, dpi_x);
}

void CFilterResizeAdvanced::On_document_height()
{
    document_edited(m_document_height, height, dpi_y);
}

// Ticking the box recomputes the height from the current width; clearing it does nothing here.
void CFilterResizeAdvanced::On_maintain_ratio()
{
    if (Get_setting(maintain_ratio) != BST_CHECKED || m_busy)
        return;
    width_rule();
    Update_labels();
    On_setting_changed();
}

// Pixel sizes stay as they are, but the print height may change: 720 rows going from 72 to 144
// show 5.000 instead of 10.000. Update_labels also enables or disables the vertical resolution.
void CFilterResizeAdvanced::On_uniform_dpi()
{
    if (m_busy)
        return;
    m_busy = true;
    if (Get_setting(uniform_dpi) == BST_CHECKED)
        Set_setting(dpi_y, Get_setting(dpi_x));
    m_busy = false;
    Update_labels();
    On_setting_changed();
}
