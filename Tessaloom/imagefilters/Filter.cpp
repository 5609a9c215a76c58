/*
 * Keeps an image filter's settings in the controls of a hidden panel and moves them between
 * controls, XML and copies by walking one table. A derived constructor registers its members with
 * Bind or Use_sliders, then calls Create_panel, which creates the window, attaches the members,
 * fills in texts and ranges and caches the window handles. From then on Get_setting and
 * Set_setting are the common path to a value: Save, Load, Clone, Reset and the slider labels go
 * through them. User changes end in On_setting_changed. A second group of methods predicts the
 * size and memory of a result from the scale geometry a kind may supply.
 */
#include "Tessaloom/imagefilters/Filter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <Magick++/Geometry.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/DocumentText.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/LanguageManager.h"
#include "Tessaloom/imagefilters/FilterSliders.h"
#include "Tessaloom/imagefilters/FilterTypes.h"
#include "Tessaloom/resources/FilterPanels.h"
#include "Tessaloom/wizard/DialogEditFilter.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UISliderCtrl.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/ColorButton.h"
#include "platform/ui/Controls.h"

using libzorvel::CXmlNode;

namespace
{
// An empty node and a missing attribute both give empty text, so callers need no check of their
// own before using the result.
std::string attribute_text(const CXmlNode& node, const char* name)
{
    if (!node)
        return {};
    const char* value = node.Get_attribute(name);
    return value ? value : "";
}

// Each level is tested before the next is looked up; a gap gives an empty node, which
// attribute_text turns into empty text.
CXmlNode language_node(const std::string& key)
{
    CXmlNode root = CLanguageManager::Instance().Get_root();
    if (!root)
        return {};
    CXmlNode filters = root.Get_child("filter");
    return filters ? filters.Get_child(key.c_str()) : CXmlNode();
}

HFONT arial_font(int points)
{
    CFont font;
    // CreatePointFont counts in tenths of a point, so 6 points are passed as 60.
    font.CreatePointFont(points * 10, "Arial");
    return static_cast<HFONT>(font.Detach());  // the control that receives it owns it
}
}  // namespace

std::string CFilterType::Get_display_name()
{
    return attribute_text(language_node(Get_name()), "name");
}

std::string CFilterType::Get_description()
{
    return attribute_text(language_node(Get_name()), "description");
}

BEGIN_MESSAGE_MAP(CFilter, CUIDialogBase)
    ON_WM_CTLCOLOR()
    AFX_MSG_ENTRY(WM_HSCROLL, 0, 0, 0, self_->On_slider_moved())
    AFX_MSG_ENTRY(WM_NOTIFY, UDN_DELTAPOS, 0, 0xFFFF, self_->On_spin_delta(reinterpret_cast<NMHDR*>(lParam_), result_))
END_MESSAGE_MAP()

CFilter::CFilter(CFilterType* type, int template_id, CSettings settings, CTexts texts)
    : CUIDialogBase(nullptr, template_id, nullptr, nullptr), m_type(type), m_settings(settings), m_texts(texts)
{
}

CFilter::~CFilter() = default;

// The panel sits on the editor's white settings card: its plain controls draw on white.
HBRUSH CFilter::OnCtlColor(CDC* dc, CWnd*, UINT)
{
    dc->SetBkMode(OPAQUE);
    dc->SetBkColor(RGB(255, 255, 255));
    // A stock brush is owned by the system, so it can be returned on every call without being
    // deleted.
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void CFilter::Bind(int id, CWnd& control)
{
    // Only the address is kept, so the control has to live as long as the filter; in practice it
    // is a member of the derived class.
    m_bindings.emplace_back(id, &control);
}

void CFilter::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    for (auto& [id, control] : m_bindings)
        DDX_Control(dx, id, *control);
}

void CFilter::Create_panel()
{
    Register_filter_panels();
    Initialize(nullptr);
    // This runs DoDataExchange, which attaches each bound member to its window. A member bound
    // later would miss it, and the skinning further down needs the members attached.
    UpdateData(FALSE);

    CXmlNode node = Get_language_node();
    for (size_t i = 0; i < m_texts.second; ++i)
    {
        const SFilterText& text = m_texts.first[i];
        // A text missing from the language node still adds an empty list entry. Dropping it would
        // shift the entries after it, and combo settings are stored by index.
        const std::string value = attribute_text(node, text.attribute);
        HWND control = ::GetDlgItem(m_hWnd, text.id);
        if (text.entry)
            ::SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(value.c_str()));
        else
            ::SetWindowTextA(control, value.c_str());
    }

    // Row r uses slots 2r and 2r + 1, so row 3 has 6 and 7. The odd slot stays null unless the row
    // names a second control.
    m_setting_windows.assign(m_settings.second * 2, nullptr);
    for (size_t row = 0; row < m_settings.second; ++row)
    {
        const SFilterSetting& setting = m_settings.first[row];
        HWND control = ::GetDlgItem(m_hWnd, setting.id);
        m_setting_windows[row * 2] = control;
        if (setting.id2)
            m_setting_windows[row * 2 + 1] = ::GetDlgItem(m_hWnd, setting.id2);
        if (setting.minimum == 0 && setting.maximum == 0)
            continue;
        if (setting.control == ESettingControl::slider)
        {
            ::SendMessageA(control, TBM_SETRANGEMIN, FALSE, setting.minimum);
            ::SendMessageA(control, TBM_SETRANGEMAX, setting.redraw, setting.maximum);
        }
        else if (setting.control == ESettingControl::spin)
            ::SendMessageA(control, UDM_SETRANGE32, static_cast<WPARAM>(setting.minimum), setting.maximum);
    }
    for (size_t i = 0; i < m_slider_count; ++i)
    {
        Skin_slider(m_sliders[i].slider);
        Skin_range_label(m_sliders[i].minimum);
        Skin_range_label(m_sliders[i].maximum);
    }
}

void CFilter::Skin_slider(CUISliderCtrl& slider)
{
    slider.SetImageResource("slider_background", false);
    slider.Set_sliderbar_resource("slider_thumb");
}

void CFilter::Skin_button(CUIButton& button, int font_points)
{
    button.SetImageResource("rect_button_normal", true);
    button.SetPressedDownResource("rect_button_pressed");
    button.Set_hot_item_image("rect_button_hot");
    button.Set_text_color(RGB(255, 255, 255));
    if (font_points)
        button.Set_font(arial_font(font_points));
}

void CFilter::Skin_range_label(CUIStatic& label)
{
    label.Set_font(arial_font(6));
}

// Gives null for a row past the table's end, and for every row until Create_panel has filled the
// handles.
HWND CFilter::setting_window(size_t row, bool second) const
{
    return row < m_settings.second && !m_setting_windows.empty() ? m_setting_windows[row * 2 + (second ? 1 : 0)]
                                                                  : nullptr;
}

// Searches the bindings by control id, as the colour lives in the bound object and not in the
// window. Null when nothing is bound to the id or the bound member is of another class. The row
// must be within the table, since it is not checked here.
CMFCColorButton* CFilter::colour_button(size_t row) const
{
    const int id = m_settings.first[row].id;
    for (const auto& [bound_id, control] : m_bindings)
        if (bound_id == id)
            return dynamic_cast<CMFCColorButton*>(control);
    return nullptr;
}

// From a worker thread each SendMessage waits until the thread that owns the panel handles it.
// That thread must therefore keep processing messages while workers read settings; if it blocked
// waiting for them, both sides would hang.
int CFilter::Get_setting(size_t row) const
{
    const SFilterSetting& setting = m_settings.first[row];
    HWND control = setting_window(row);
    switch (setting.control)
    {
    case ESettingControl::slider:
        return static_cast<int>(::SendMessageA(control, TBM_GETPOS, 0, 0));
    case ESettingControl::spin:
        // The low word is the position and the high word an error flag. The cast to short restores
        // the sign: a low word of 0xFFFB is 65531 unsigned and becomes -5.
        return static_cast<short>(LOWORD(::SendMessageA(control, UDM_GETPOS, 0, 0)));
    case ESettingControl::check:
    case ESettingControl::check_text:
        return static_cast<int>(::SendMessageA(control, BM_GETCHECK, 0, 0));
    case ESettingControl::radio_pair:
        // Only the second button is asked, so a pair with neither button on reads as 0.
        return ::SendMessageA(setting_window(row, true), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    case ESettingControl::combo:
        // With nothing selected this is -1, which Set_setting can pass back to clear the selection
        // again.
        return static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
    case ESettingControl::custom:
        return Get_custom_setting(setting);
    case ESettingControl::colour:
        // The button keeps its colour in the object, so no message is needed from a worker.
        if (const CMFCColorButton* button = colour_button(row))
            return static_cast<int>(button->GetColor());
        return 0;
    }
    return 0;
}

void CFilter::Set_setting(size_t row, int value)
{
    const SFilterSetting& setting = m_settings.first[row];
    HWND control = setting_window(row);
    switch (setting.control)
    {
    case ESettingControl::slider:
        ::SendMessageA(control, TBM_SETPOS, TRUE, value);
        break;
    case ESettingControl::spin:
        // The whole value: the 16-bit message would wrap one beyond the range round to its far end.
        ::SendMessageA(control, UDM_SETPOS32, 0, value);
        break;
    case ESettingControl::check:
    case ESettingControl::check_text:
        ::SendMessageA(control, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    // BM_SETCHECK does not clear the other button of a group as a click does, so both are set
    // explicitly.
    case ESettingControl::radio_pair:
        ::SendMessageA(control, BM_SETCHECK, value ? BST_UNCHECKED : BST_CHECKED, 0);
        ::SendMessageA(setting_window(row, true), BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case ESettingControl::combo:
        ::SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
        break;
    case ESettingControl::custom:
        Set_custom_setting(setting, value);
        break;
    case ESettingControl::colour:
        if (CMFCColorButton* button = colour_button(row))
            button->SetColor(static_cast<COLORREF>(value));
        break;
    }
}

void CFilter::Set_size_setting(size_t row, double value)
{
    // Within int first; NaN (from a preview of no size) goes to the lower end.
    constexpr double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    // For example 12.9 gives 12, -12.9 gives -12 and 1e12 gives 2147483647. Converting an
    // out-of-range double to int directly would be undefined, so the limits are applied before the
    // cast; the control's own range applies after it.
    Set_setting(row, static_cast<int>(value >= highest ? highest : value > lowest ? std::trunc(value) : lowest));
}

// A kind with a custom row in its table overrides this and Set_custom_setting; otherwise the row
// reads as 0 and values written to it are dropped.
int CFilter::Get_custom_setting(const SFilterSetting&) const { return 0; }

void CFilter::Set_custom_setting(const SFilterSetting&, int) {}

void CFilter::Copy_extra_to(CFilter&) const {}

// False means the kind is no plain scale: Get_output_size then leaves the size as it is and
// Get_reduced_size declines.
bool CFilter::Get_scale_geometry(size_t, size_t, Magick::Geometry&)
{
    return false;
}

void CFilter::Get_output_size(size_t& columns, size_t& rows)
{
    Magick::Geometry geometry;
    if (!Get_scale_geometry(columns, rows, geometry))
        return;
    ssize_t x = 0, y = 0;
    // The photo's size goes in and the scaled size comes out in the same variables: 4000 × 3000
    // with the geometry 800x800 becomes 800 × 600.
    MagickCore::ParseMetaGeometry(std::string(geometry).c_str(), &x, &y, &columns, &rows);
}

uint64_t CFilter::Get_working_bytes(size_t columns, size_t rows)
{
    // The parameters are copies, so overwriting them with the output size does not reach the
    // caller.
    Get_output_size(columns, rows);
    return Filter_working_images(m_type->Get_name()) * Image_bytes(columns, rows);
}

bool CFilter::Get_reduced_size(size_t columns, size_t rows, size_t& out_columns, size_t& out_rows)
{
    Magick::Geometry geometry;
    if (!Get_scale_geometry(columns, rows, geometry))
        return false;
    // The size the image library's scale derives from the geometry for that photo.
    ssize_t x = 0, y = 0;
    out_columns = columns;
    out_rows = rows;
    MagickCore::ParseMetaGeometry(std::string(geometry).c_str(), &x, &y, &out_columns, &out_rows);
    // An unchanged size passes; a zero side or growth in either direction fails. The outputs have
    // been overwritten by then, so a caller uses them only when the result is true.
    return out_columns > 0 && out_rows > 0 && out_columns <= columns && out_rows <= rows;
}

void CFilter::Apply_reduced(Magick::Image& image, size_t columns, size_t rows)
{
    Magick::Geometry exact(columns, rows);
    // Makes the scale take both sides literally. Otherwise the image's own proportions would be
    // kept, and rounding in the smaller decode could leave a side a pixel off.
    exact.aspect(true);
    image.scale(exact);
}

void CFilter::Own_pixels(Magick::Image& image)
{
    if (!image.isValid() || image.columns() == 0 || image.rows() == 0)
        return;
    // Separates the image object from other holders of it, but the new object can still share the
    // pixel store. The one-pixel request below is enough to separate that too, because the store
    // is copied as a whole.
    image.modifyImage();
    // Asking for writable pixels copies shared ones.
    if (image.getPixels(0, 0, 1, 1))
        image.syncPixels();
}

CFilter* CFilter::Clone()
{
    CFilter* copy = m_type->Create();  // owned by the caller
    // Has to precede the settings: if the kind's ranges were still the defaults, a spin value
    // beyond them would stop at the wrong end.
    Copy_extra_to(*copy);
    for (size_t row = 0; row < m_settings.second; ++row)
        copy->Set_setting(row, Get_setting(row));
    return copy;
}

CXmlNode CFilter::Save()
{
    CXmlNode element = New_document_element(m_type->Get_name().c_str());
    for (size_t row = 0; row < m_settings.second; ++row)
    {
        const SFilterSetting& setting = m_settings.first[row];
        const int value = Get_setting(row);
        // Long enough for the longest value, -2147483648, which takes 12 bytes with its
        // terminator.
        char text[16];
        if (setting.control == ESettingControl::check_text)
            snprintf(text, sizeof text, "%s", value == BST_CHECKED ? "true" : "false");
        else if (setting.control == ESettingControl::colour)
            snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
        else
            snprintf(text, sizeof text, "%d", value);
        element.Set_attribute(setting.attribute, text);
    }
    return element;
}

// An empty element changes nothing. Numbers are read leniently: text that does not start with one
// gives 0, which is then set like any other value.
void CFilter::Load(CXmlNode element)
{
    if (!element)
        return;
    for (size_t row = 0; row < m_settings.second; ++row)
    {
        const SFilterSetting& setting = m_settings.first[row];
        // An attribute the element lacks leaves its control as it is.
        const char* text = element.Get_attribute(setting.attribute);
        if (!text)
            continue;
        // Only the first character counts and case matters, so "true" switches the box on while
        // "True" or "1" switches it off.
        if (setting.control == ESettingControl::check_text)
            Set_setting(row, text[0] == 't' ? 1 : 0);
        else if (setting.control == ESettingControl::colour)
            Set_setting(row, static_cast<int>(strtoul(text, nullptr, 10)));  // the button keeps the low 24 bits
        else
            Set_setting(row, atoi(text));
    }
}

void CFilter::Reset(const Magick::Image&)
{
    // Defaults go through the virtual Get_default, so a kind can compute one. Slider labels are
    // not rewritten here; that takes a call to Update_labels.
    for (size_t row = 0; row < m_settings.second; ++row)
        Set_setting(row, Get_default(m_settings.first[row]));
}

void CFilter::Set_image(const Magick::Image&) {}

void CFilter::Update_labels()
{
    for (size_t i = 0; i < m_slider_count; ++i)
    {
        char text[16];
        // The row is looked up because a slider's place in its own list can differ from its row in
        // the settings table.
        Format_label_text(text, "%d", Get_setting(m_slider_ids[i].row));
        m_sliders[i].value.SetWindowTextA(text);
    }
}

CXmlNode CFilter::Get_language_node()
{
    return language_node(m_type->Get_name());
}

// The buffer must have room for 16 bytes; longer text is cut to 15 characters and still
// terminated.
void CFilter::Format_label_text(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, 16, format, args);
    va_end(args);
}

void CFilter::On_setting_changed()
{
    CDialogEditFilter::Instance().Restart_preview_delay();
}

void CFilter::On_slider_moved()
{
    Update_labels();
    On_setting_changed();
}

// The notification comes before the position changes, so Get_setting would still return the old
// value here. Only the delay is restarted.
void CFilter::On_spin_delta(NMHDR*, LRESULT* result)
{
    On_setting_changed();
    *result = 0;  // the change happens
}

// Both arrays are kept by address and must outlive the filter. The slider's own control id comes
// from its settings row, those of the three labels from the ids entry.
void CFilter::use_sliders(const SSliderIds* ids, SSliderControls* controls, size_t count)
{
    m_slider_ids = ids;
    m_sliders = controls;
    m_slider_count = count;
    for (size_t i = 0; i < count; ++i)
    {
        Bind(m_settings.first[ids[i].row].id, controls[i].slider);
        Bind(ids[i].value, controls[i].value);
        Bind(ids[i].minimum, controls[i].minimum);
        Bind(ids[i].maximum, controls[i].maximum);
    }
}

int CFilter::Get_selected_datum(size_t row, int fallback) const
{
    HWND list = setting_window(row);
    const LRESULT index = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers -1 when no entry is selected, and asking for the datum of that index
    // would not give a usable value.
    if (index < 0)
        return fallback;
    return static_cast<int>(::SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
