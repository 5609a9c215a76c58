// A filter is one configured image operation of the batch's chain and, at the same time, its
// own skinned settings panel: the settings are the panel's controls, and every operation
// reads them with window messages, so Apply may run on several worker threads at once while
// the UI thread answers. A filter type makes filters of one kind and names the kind.
//
// How to add a kind (one header/source pair per kind, Tessaloom/imagefilters/Filter<Kind>):
// 1. Panel: a dialog template in Tessaloom/resources (a group file such as GeometryPanels.cpp,
//    registered from Register_filter_panels in FilterPanels.cpp); its ids in the group's header.
//    Child style without WS_VISIBLE, placed where the editor's settings card is (the
//    Filter_panel_* constants of FilterPanels.h).
// 2. Class: CFilter<Kind> : CFilter with `static constexpr int group` and `static constexpr
//    const char* key`, and `class CFilterType<Kind> final : public CFilterTypeOf<CFilter<Kind>> {}`.
// 3. Settings: one static table of SFilterSetting (control, XML attribute, range, default) in
//    XML order, and one of SFilterText (caption statics, list entries, check and button texts).
//    Save, Load, Clone and Reset come from the tables; write as code only the rules that differ
//    (a size-dependent default through Get_default, Apply, Update_labels, own handlers).
// 4. Constructor: Bind every member control, then Create_panel(); skin sliders, push buttons
//    and range labels with Skin_slider, Skin_button and Skin_range_label.
//    A colour setting is a CMFCColorButton member bound to the row's id.
//    Sliders with a value label and range labels: Use_sliders before Create_panel does all three.
// 5. Message map: route each control to On_setting_changed (or the kind's own handler);
//    WM_HSCROLL and UDN_DELTAPOS already reach On_slider_moved and On_spin_delta.
// 6. Register the type in the kind table of Tessaloom/imagefilters/FilterTypes.cpp, at its
//    place in the registration order.
// 7. Tests: a row of sample settings in the round-trip table (Tessaloom/tests/gui/FilterTest.cpp),
//    Apply against the image library's own call on a real photo, and the panel in the contact
//    sheet (tools/filter-panels/screenshot shows every registered kind by itself).
// Values on an 8-bit scale go to the quantum range through Tessaloom/formats/Quantum.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libzorvel/Utilities/XmlNode.h"
#include "libzorvelui/UIDialogBase.h"

namespace Magick
{
class Geometry;
class Image;
}

class CFilter;
class CMFCColorButton;
struct SSliderControls;
struct SSliderIds;
class CUIButton;
class CUISliderCtrl;
class CUIStatic;

class CFilterType
{
public:
    CFilterType() = default;
    CFilterType(const CFilterType&) = delete;
    CFilterType& operator=(const CFilterType&) = delete;
    virtual ~CFilterType() = default;

    // A new filter of this kind with its hidden panel, owned by the caller.
    virtual CFilter* Create() = 0;
    // 0 annotate, 1 touch up, 2 transform, 3 effects.
    virtual int Get_group() = 0;
    // The kind's key: its XML element and its language node.
    virtual std::string Get_name() = 0;

    std::string Get_display_name();
    std::string Get_description();
};

// The type class of a kind: CFilterTypeX final : public CFilterTypeOf<CFilterX> {}.
template <class TFilter>
class CFilterTypeOf : public CFilterType
{
public:
    using Filter = TFilter;

    CFilter* Create() override { return new TFilter(this); }
    int Get_group() override { return TFilter::group; }
    std::string Get_name() override { return TFilter::key; }
};

enum class ESettingControl : unsigned char
{
    slider,      // position
    spin,        // the up-down's 16-bit position
    check,       // "%d" of the check state
    check_text,  // "true" / "false", on when the text begins with 't'
    radio_pair,  // 1 when the second radio button (id2) is on
    combo,       // the selected index
    custom,      // read and written by the kind (Get_custom_setting / Set_custom_setting)
    colour,      // a bound colour button's packed colour (red in the low byte), "%u"
};

// One setting of a kind, declared once: Save, Load, Clone and Reset are driven by it. The
// kinds' tables are static data, and so are the texts they point at.
struct SFilterSetting
{
    ESettingControl control;
    int id;
    const char* attribute;
    int minimum = 0;  // range set when the panel is created; none when both are 0
    int maximum = 0;
    int default_value = 0;
    int id2 = 0;           // the second radio button of a pair
    bool redraw = true;    // sliders: whether setting the range redraws
};

// A text of the panel from the kind's language node: a caption, a check box's or button's
// text, or (entry) the next entry of a drop-down list.
struct SFilterText
{
    int id;
    const char* attribute;
    bool entry = false;
};

template <class T, size_t N>
constexpr std::pair<const T*, size_t> Table(const T (&rows)[N])
{
    return {rows, N};
}

class CFilter : public CUIDialogBase
{
public:
    using CSettings = std::pair<const SFilterSetting*, size_t>;
    using CTexts = std::pair<const SFilterText*, size_t>;

    CFilter(CFilterType* type, int template_id, CSettings settings, CTexts texts);
    ~CFilter() override;

    // Applies the filter to the image in place; image library failures throw through.
    virtual void Apply(Magick::Image& image) = 0;
    // Kinds that only scale the photo (resize, thumbnail) give the geometry of that scale for
    // a photo of columns × rows, so that a run can decode the photo smaller to begin with.
    virtual bool Get_scale_geometry(size_t columns, size_t rows, Magick::Geometry& geometry);
    // The size this filter gives a photo of columns × rows, for the memory a run sets aside:
    // the same size for most kinds; never smaller than what Apply gives. Kinds that change
    // the size say so.
    virtual void Get_output_size(size_t& columns, size_t& rows);
    // The memory this filter holds beside the image it is given while it works on a photo of
    // columns × rows, for the memory a run sets aside: its kind's working images (the filter
    // table, Filter_working_images) of the size Get_output_size gives.
    uint64_t Get_working_bytes(size_t columns, size_t rows);
    // The exact size this filter gives a photo of columns × rows when it only scales it and
    // makes it no larger in either direction; false otherwise.
    bool Get_reduced_size(size_t columns, size_t rows, size_t& out_columns, size_t& out_rows);
    // For such a filter: gives an image decoded smaller than its photo the size that
    // Get_reduced_size gave for the photo, which Apply gives the whole photo.
    static void Apply_reduced(Magick::Image& image, size_t columns, size_t rows);
    // Gives an image copied from another pixels of its own. A copy shares its source's pixels
    // until one is written, and some operations (a rotate by a free angle) change a setting
    // of those shared pixels, the edge handling, for the source too.
    static void Own_pixels(Magick::Image& image);
    // A new filter of the same kind with the same settings, owned by the caller.
    virtual CFilter* Clone();
    // A new element named by the key with one attribute per setting, in table order.
    virtual libzorvel::CXmlNode Save();
    // Sets the controls from such an element; labels are the caller's to refresh.
    virtual void Load(libzorvel::CXmlNode element);
    // Every control to the kind's default.
    virtual void Reset(const Magick::Image& image);
    // The size of the image that the editor previews.
    virtual void Set_image(const Magick::Image& image);
    virtual void Update_labels();

    CFilterType* Get_type() const { return m_type; }
    // The language file's filter/<key> node (empty when the file lacks it).
    libzorvel::CXmlNode Get_language_node();
    static void Format_label_text(char* buffer, const char* format, ...);

    // Whenever the user changes a setting: restarts the editor's preview delay.
    void On_setting_changed();
    void On_slider_moved();
    void On_spin_delta(NMHDR* header, LRESULT* result);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);

    // The current value of the setting at that row of the table, read with messages.
    int Get_setting(size_t row) const;
    // A value beyond a spin setting's range stops at its end.
    void Set_setting(size_t row, int value);
    // A spin setting worked out in floating point (from other settings, the preview's size):
    // truncated, and however large, stopped at the range's end rather than wrapped round.
    void Set_size_setting(size_t row, double value);

protected:
    // Binds the member to the template's control of that id when the panel is created.
    void Bind(int id, CWnd& control);
    // Creates the hidden, parentless panel, binds the members, sets texts and ranges.
    void Create_panel();
    void Skin_slider(CUISliderCtrl& slider);
    void Skin_button(CUIButton& button, int font_points = 0);
    void Skin_range_label(CUIStatic& label);
    // Sliders shown with a value label and two range labels (FilterSliders.h), called before
    // Create_panel: binds them; Create_panel skins them and Update_labels writes their labels.
    template <size_t N>
    void Use_sliders(const SSliderIds (&ids)[N], SSliderControls (&controls)[N])
    {
        use_sliders(ids, controls, N);
    }
    // The integer datum of the list's selected entry; the fallback when nothing is selected.
    int Get_selected_datum(size_t row, int fallback) const;

    // A default that depends on more than the table (a size, say).
    virtual int Get_default(const SFilterSetting& setting) const { return setting.default_value; }
    virtual int Get_custom_setting(const SFilterSetting& setting) const;
    virtual void Set_custom_setting(const SFilterSetting& setting, int value);
    // Copies what the kind keeps besides its settings (a unit flag, ranges) to a fresh copy,
    // before the settings are copied.
    virtual void Copy_extra_to(CFilter& copy) const;
    const CSettings& Get_table() const { return m_settings; }

    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()

private:
    HWND setting_window(size_t row, bool second = false) const;
    CMFCColorButton* colour_button(size_t row) const;
    void use_sliders(const SSliderIds* ids, SSliderControls* controls, size_t count);

    CFilterType* m_type;  // not owned: the batch manager's type outlives every filter
    CSettings m_settings;
    CTexts m_texts;
    std::vector<std::pair<int, CWnd*>> m_bindings;  // members, not owned
    std::vector<HWND> m_setting_windows;            // two per row, found once on the UI thread
    const SSliderIds* m_slider_ids = nullptr;       // static table of the kind
    SSliderControls* m_sliders = nullptr;           // members of the kind, not owned
    size_t m_slider_count = 0;
};
