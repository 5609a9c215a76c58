/*
 * Turns a kind's table of parts into working settings: edit texts, typeface and size, and colour.
 * The edit texts and the colour live in the panel's controls, not in members, so saving reads them
 * from the controls and loading or resetting writes them there. Typeface and size are plain
 * members. Save, Load, Reset and Copy_extra_to call or follow the base's part and then walk the
 * same m_parts, so a new setting has to be handled in all four.
 */
#include "Tessaloom/imagefilters/AnnotationFilter.h"

#include <cstdio>
#include <cstdlib>

#include "Tessaloom/imagefilters/FontChooserDialog.h"
#include "Tessaloom/imagefilters/TextDrawing.h"
#include "Tessaloom/resources/AnnotationPanels.h"

using libzorvel::CXmlNode;

CAnnotationFilter::CAnnotationFilter(CFilterType* type, int template_id, CSettings settings, CTexts texts,
                                     const SAnnotationParts& parts)
    : CFilter(type, template_id, settings, texts), m_parts(parts)
{
    // A button id of 0 or a false colour flag means the kind lacks that part, and its member stays
    // unbound.
    if (m_parts.colour)
        Bind(IDC_COLOR_BUTTON, m_colour_button);
    if (m_parts.font_button)
        Bind(m_parts.font_button, m_font_button);
    if (m_parts.keyword_button)
    {
        Bind(m_parts.keyword_button, m_keyword_button);
        Add_annotation_keywords(m_keywords);
    }
}

void CAnnotationFilter::Create_annotation_panel(std::initializer_list<SSpinRange> ranges)
{
    Create_panel();
    if (m_parts.font_button)
        Skin_button(m_font_button);
    if (m_parts.keyword_button)
        Skin_button(m_keyword_button);
    // The message takes the minimum in wParam and the maximum in lParam. A negative minimum
    // survives the cast, as the control reads it back as a signed int.
    for (const SSpinRange& range : ranges)
        ::SendMessageA(::GetDlgItem(m_hWnd, range.id), UDM_SETRANGE32, static_cast<WPARAM>(range.minimum), range.maximum);
}

// Asks for the length, then fetches that much. For "abc" the length is 3, the buffer holds 4 with
// the terminator, and 3 characters are reported copied.
std::string CAnnotationFilter::Get_edit_text(int id) const
{
    HWND edit = ::GetDlgItem(m_hWnd, id);
    const int length = static_cast<int>(::SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int copied = static_cast<int>(::SendMessageA(edit, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data())));
    // Cuts off the terminator and whatever was not filled. A negative result is held to 0, since
    // as a size_t it would ask for an enormous string.
    text.resize(static_cast<size_t>(std::max(0, copied)));
    return text;
}

void CAnnotationFilter::Set_edit_text(int id, const std::string& text)
{
    ::SendMessageA(::GetDlgItem(m_hWnd, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// CB_GETCURSEL answers -1 when nothing is selected, which is when the fallback index is used.
LRESULT CAnnotationFilter::Get_selected_datum(int id, int fallback) const
{
    HWND list = ::GetDlgItem(m_hWnd, id);
    LRESULT index = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (index < 0)
        index = fallback;
    return ::SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

CXmlNode CAnnotationFilter::Save()
{
    CXmlNode element = CFilter::Save();
    for (size_t i = 0; i < m_parts.edits.second; ++i)
    {
        const SFilterEditSetting& edit = m_parts.edits.first[i];
        element.Set_attribute(edit.attribute, Get_edit_text(edit.id).c_str());
    }
    // Room for either format: the longest is "-2147483648", 11 characters and the terminator.
    char number[16];
    if (m_parts.default_face)
    {
        element.Set_attribute("face_name", m_face_name.c_str());
        snprintf(number, sizeof number, "%d", m_font_size);
        element.Set_attribute("font_size", number);
    }
    if (m_parts.colour)
    {
        snprintf(number, sizeof number, "%u", Get_colour());
        element.Set_attribute("color", number);
    }
    return element;
}

// A null element changes nothing, not even the base's settings. An attribute that is present but
// empty does clear its field.
void CAnnotationFilter::Load(CXmlNode element)
{
    if (!element)
        return;
    CFilter::Load(element);
    // An attribute the element lacks leaves its setting as it is.
    for (size_t i = 0; i < m_parts.edits.second; ++i)
    {
        const SFilterEditSetting& edit = m_parts.edits.first[i];
        if (const char* text = element.Get_attribute(edit.attribute))
            Set_edit_text(edit.id, text);
    }
    if (m_parts.default_face)
    {
        if (const char* face = element.Get_attribute("face_name"))
            m_face_name = face;
        if (const char* size = element.Get_attribute("font_size"))
            m_font_size = atoi(size);
    }
    // Decimal, as Save writes it: 0xFFBBBB is stored as 16759739.
    if (m_parts.colour)
        if (const char* colour = element.Get_attribute("color"))
            m_colour_button.SetColor(static_cast<COLORREF>(strtoul(colour, nullptr, 10)));
}

void CAnnotationFilter::Reset(const Magick::Image& image)
{
    CFilter::Reset(image);
    CXmlNode node = Get_language_node();
    for (size_t i = 0; i < m_parts.edits.second; ++i)
    {
        const SFilterEditSetting& edit = m_parts.edits.first[i];
        // An empty default_text is a default of its own and clears the field; only null turns to
        // the language node, and a missing node or attribute gives an empty field.
        const char* initial = edit.default_text ? edit.default_text : (node ? node.Get_attribute("text_initial") : nullptr);
        Set_edit_text(edit.id, initial ? initial : "");
    }
    if (m_parts.default_face)
    {
        m_face_name = m_parts.default_face;
        m_font_size = m_parts.default_font_size;
    }
    if (m_parts.colour)
        m_colour_button.SetColor(m_parts.default_colour);
}

// The cast is unchecked, so the copy must be of the same kind: the ids come from this filter's
// table and are looked up in the copy's panel. m_parts is not copied, as the copy got its own when
// constructed.
void CAnnotationFilter::Copy_extra_to(CFilter& copy) const
{
    auto& target = static_cast<CAnnotationFilter&>(copy);
    for (size_t i = 0; i < m_parts.edits.second; ++i)
        target.Set_edit_text(m_parts.edits.first[i].id, Get_edit_text(m_parts.edits.first[i].id));
    target.m_face_name = m_face_name;
    target.m_font_size = m_font_size;
    if (m_parts.colour)
        target.m_colour_button.SetColor(Get_colour());
}

void CAnnotationFilter::On_font()
{
    if (Choose_font(m_face_name, m_font_size, this))
        On_setting_changed();
}

// Data go by position, so the list must already hold its entries in the order none to very high;
// entry 2, medium, gets 120. Get_selected_datum reads these values back.
void CAnnotationFilter::Set_transparency_data(int list_id)
{
    static constexpr LPARAM opacities[] = {0, 70, 120, 170, 220};
    HWND list = ::GetDlgItem(m_hWnd, list_id);
    for (size_t i = 0; i < sizeof opacities / sizeof opacities[0]; ++i)
        ::SendMessageA(list, CB_SETITEMDATA, i, opacities[i]);
}

// An empty result means no keyword was picked, so no change is reported. The keyword goes to the
// end of the text, wherever the caret is.
void CAnnotationFilter::On_add_keyword()
{
    const std::string keyword = m_keywords.Choose_keyword(&m_keyword_button);
    if (keyword.empty())
        return;
    Set_edit_text(IDC_EDIT_TEXT, Get_edit_text(IDC_EDIT_TEXT) + keyword);
    On_setting_changed();
}
