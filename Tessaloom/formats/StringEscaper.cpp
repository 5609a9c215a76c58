#include "Tessaloom/formats/StringEscaper.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "Tessaloom/formats/DocumentText.h"
#include "Tessaloom/formats/LanguageManager.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/KeywordDialogs.h"
#include "libzorvel/Utilities/CharsetConverter.h"
#include "libzorvel/Utilities/Directory.h"
#include "platform/base/FilePath.h"

namespace
{
constexpr const char* language_section = "string_escaper";
// Hours and minutes are joined by a hyphen, so five past two in the afternoon gives "14-05".
constexpr const char* time_format = "%H-%M";
constexpr const char* default_date_format = "%b-%d-%Y";


// "string_escaper"/<item>/<key> of the language file; "" when the file lacks it.
std::string language_text(const char* item, const char* key)
{
    const libzorvel::CXmlNode root = CLanguageManager::Instance().Get_root();
    const libzorvel::CXmlNode section = root.Get_child(language_section);
    if (!section)
        return std::string();
    const libzorvel::CXmlNode node = section.Get_child(item);
    if (!node)
        return std::string();
    const char* text = node.Get_attribute(key);
    // A missing attribute comes back as null, which std::string must not be built from, so it
    // becomes empty text here.
    return text ? text : std::string();
}

// One row of a dialog's label table: the control to fill and the language file attribute that
// holds its text.
struct SDialogText
{
    int id;  // 0: the window's title
    const char* key;
};

// N is deduced from the array, so a table can gain or lose rows without a count to keep in step. A
// key the language file lacks yields "", and that empty text is still set on the control.
template <size_t N>
void apply_language_texts(CWnd& dialog, const char* item, const SDialogText (&texts)[N])
{
    for (const SDialogText& text : texts)
    {
        const std::string value = language_text(item, text.key);
        if (text.id == 0)
            dialog.SetWindowTextA(value.c_str());
        else
            dialog.SetDlgItemTextA(text.id, value.c_str());
    }
}

std::string format_time(const char* source, bool use_original, const char* format)
{
    return Format_local_time(Get_file_time(source, use_original), format);
}

void set_bool_attribute(libzorvel::CXmlNode& element, const char* name, bool value)
{
    element.Set_attribute(name, value ? "true" : "false");
}

// Missing attributes keep the current setting.
void read_bool_attribute(const libzorvel::CXmlNode& element, const char* name, bool& value)
{
    // Looks at the first letter alone, which is enough to tell the "true" and "false" that
    // set_bool_attribute writes. An empty value, or one starting with anything but a small t,
    // reads as false.
    if (const char* text = element.Get_attribute(name))
        value = text[0] == 't';
}

std::string unsigned_text(unsigned value)
{
    // The largest 32-bit value, 4294967295, takes ten digits and a terminator, so 16 bytes hold
    // it.
    char text[16];
    snprintf(text, sizeof text, "%u", value);
    return text;
}

// The number at the start of the control's text: strtoul stops at the first character that is no
// digit, so "12ab" gives 12, and an empty field gives 0.
uint32_t window_number(const CWnd& control)
{
    std::string text;
    control.GetWindowTextA(text);
    return static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
}
}  // namespace

// Pairs the label shown in the date dialog with the strftime format behind it: "DD-MMM-YY" stands
// for "%d-%b-%y", which turns 5 March 2024 into "05-Mar-24". The dialog's list keeps pointers to
// these rows, so they must stay at fixed addresses.
const SDateFormat date_formats[12] = {
    {"MMM-DD-YYYY", "%b-%d-%Y"}, {"MMM-DD-YY", "%b-%d-%y"}, {"DD-MMM-YYYY", "%d-%b-%Y"},
    {"DD-MMM-YY", "%d-%b-%y"},   {"YYYY-MMM-DD", "%Y-%b-%d"}, {"YY-MMM-DD", "%y-%b-%d"},
    {"MM-DD-YYYY", "%m-%d-%Y"},  {"MM-DD-YY", "%m-%d-%y"},   {"DD-MM-YYYY", "%d-%m-%Y"},
    {"DD-MM-YY", "%d-%m-%y"},    {"YYYY-MM-DD", "%Y-%m-%d"}, {"YY-MM-DD", "%y-%m-%d"},
};

// The file's modification time when it is asked for and can be read. Without a path, or when stat
// fails, the current time is used instead, so callers get a usable moment and no sign of the
// failure. The null test must stay ahead of the dereference and of stat.
time_t Get_file_time(const char* source, bool use_original)
{
    struct stat status;
    if (use_original && source && *source && stat(Posix_path(source).c_str(), &status) == 0)
        return status.st_mtime;
    return time(nullptr);
}

std::string Format_local_time(time_t moment, const char* format)
{
    struct tm local;
    // Fails when the year does not fit struct tm; the result is then empty text.
    if (!localtime_r(&moment, &local))
        return std::string();
    // Made once and kept for the life of the program. Formatting in the "C" locale keeps %b at
    // English month names such as "Mar", whatever locale the process runs in.
    static const locale_t c_time = newlocale(LC_ALL_MASK, "C", nullptr);
    // strftime reports a text that does not fit as 0: grow rather than cut a long format.
    for (size_t size = 16; size <= 4096; size *= 4)
    {
        // The sizes tried are 16, 64, 256, 1024 and 4096. "%b-%d-%Y" gives 11 characters and fits
        // the first. An empty format also reports 0, so it goes through all five and ends as empty
        // text.
        std::string text(size, '\0');
        const size_t length = strftime_l(text.data(), size, format, &local, c_time);
        if (length)
        {
            // The length leaves out the terminator, so this drops it together with the unused rest
            // of the buffer.
            text.resize(length);
            return text;
        }
    }
    return std::string();
}

// The default for kinds with no settings of their own: an element without attributes. Those with
// settings override it.
libzorvel::CXmlNode CStringEscaper::Save()
{
    return New_document_element("escaper");
}

std::string CStringEscaperFilenameWithoutExtension::Escape(const char* source)
{
    // Up to the last dot: IMG.0001.JPG and IMG.0002.JPG must not both become IMG.
    const std::string name = CDirectory::ExtractFileName(source);
    // IMG.0001.JPG gives IMG.0001, and a name without a dot comes back whole.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CStringEscaperFolder::Escape(const char* source)
{
    return Path_name(Get_directory(source));
}

std::string CStringEscaperExtension::Escape(const char* source)
{
    return Get_extension(source);
}

std::string CStringEscaperCopyrightSign::Escape(const char*)
{
    // Converted from the wide character rather than typed as a literal, so the bytes are UTF-8 (C2
    // A9) whatever encoding the source is compiled in.
    CDynamicBufferBase<char> sign = CMBConverter::ToMBS(L"\u00A9", "UTF-8");
    return std::string(sign.Get_data(), sign.Get_length());
}

CStringEscaperDialog::CStringEscaperDialog(UINT template_id) : CDialogEx(template_id)
{
    // Done in the constructor so that it comes before any DoModal on this object.
    Register_keyword_dialogs();
}

// True only when the dialog was accepted. The derived dialogs store their controls' values in
// OnOK, so a cancelled one leaves the settings as they were.
bool CStringEscaperDialog::Configure()
{
    return DoModal() == IDOK;
}

// Time.
CStringEscaperTime::CStringEscaperTime() : CStringEscaperDialog(IDD_ESCAPER_TIME) {}

// Looked up again on each call, so the name and the keyword follow the language file in use at
// that moment; nothing is cached here.
std::string CStringEscaperTime::Get_name() { return language_text("time", "name"); }
std::string CStringEscaperTime::Get_keyword() { return language_text("time", "keyword"); }

std::string CStringEscaperTime::Escape(const char* source)
{
    return format_time(source, m_use_original_time, time_format);
}

libzorvel::CXmlNode CStringEscaperTime::Save()
{
    libzorvel::CXmlNode element = New_document_element("time");
    set_bool_attribute(element, "use_original_time", m_use_original_time);
    return element;
}

// A null element is accepted and leaves the setting unchanged.
void CStringEscaperTime::Load(libzorvel::CXmlNode element)
{
    if (element)
        read_bool_attribute(element, "use_original_time", m_use_original_time);
}

BOOL CStringEscaperTime::OnInitDialog()
{
    CStringEscaperDialog::OnInitDialog();
    static const SDialogText texts[] = {
        {0, "title"},
        {IDC_STATIC_TEXT1, "text1"},
        {IDC_RADIO_ORIGINAL_TIME, "radio_original_time"},
        {IDC_RADIO_CURRENT_TIME, "radio_current_time"},
        {IDC_GROUP_SETTINGS, "group_settings"},
        {IDOK, "button_ok"},
        {IDCANCEL, "button_cancel"},
    };
    apply_language_texts(*this, "time", texts);
    CheckRadioButton(IDC_RADIO_ORIGINAL_TIME, IDC_RADIO_CURRENT_TIME, IDC_RADIO_ORIGINAL_TIME);
    return TRUE;
}

void CStringEscaperTime::OnOK()
{
    // Read before the base OnOK, which ends the dialog.
    m_use_original_time = IsDlgButtonChecked(IDC_RADIO_ORIGINAL_TIME) == BST_CHECKED;
    CStringEscaperDialog::OnOK();
}

// Date.
CStringEscaperDate::CStringEscaperDate() : CStringEscaperDialog(IDD_ESCAPER_DATE), m_format(default_date_format) {}

std::string CStringEscaperDate::Get_name() { return language_text("date", "name"); }
std::string CStringEscaperDate::Get_keyword() { return language_text("date", "keyword"); }

std::string CStringEscaperDate::Escape(const char* source)
{
    return format_time(source, m_use_original_date, m_format.c_str());
}

libzorvel::CXmlNode CStringEscaperDate::Save()
{
    libzorvel::CXmlNode element = New_document_element("date");
    set_bool_attribute(element, "use_original_date", m_use_original_date);
    element.Set_attribute("format", m_format.c_str());
    return element;
}

void CStringEscaperDate::Load(libzorvel::CXmlNode element)
{
    if (!element)
        return;
    read_bool_attribute(element, "use_original_date", m_use_original_date);
    // Any strftime format is taken as it stands, not just those in date_formats.
    if (const char* format = element.Get_attribute("format"))
        m_format = format;
}

void CStringEscaperDate::DoDataExchange(CDataExchange* dx)
{
    CStringEscaperDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_COMBO_DATE_FORMAT, m_format_list);
}

BOOL CStringEscaperDate::OnInitDialog()
{
    // The base call has to come first: it runs DoDataExchange, which attaches m_format_list to its
    // combo box, and the list is filled further down.
    CStringEscaperDialog::OnInitDialog();
    static const SDialogText texts[] = {
        {0, "title"},
        {IDC_STATIC_TEXT1, "text1"},
        {IDC_STATIC_TEXT2, "text2"},
        {IDC_RADIO_ORIGINAL_DATE, "radio_original_date"},
        {IDC_RADIO_CURRENT_DATE, "radio_current_date"},
        {IDC_GROUP_SETTINGS, "group_settings"},
        {IDOK, "button_ok"},
        {IDCANCEL, "button_cancel"},
    };
    apply_language_texts(*this, "date", texts);
    CheckRadioButton(IDC_RADIO_ORIGINAL_DATE, IDC_RADIO_CURRENT_DATE, IDC_RADIO_ORIGINAL_DATE);
    // Each entry carries its row of the table, which lives as long as the program.
    for (const SDateFormat& row : date_formats)
        m_format_list.SetItemData(m_format_list.AddString(row.label), reinterpret_cast<DWORD_PTR>(&row));
    m_format_list.SetCurSel(0);
    return TRUE;
}

void CStringEscaperDate::OnOK()
{
    m_use_original_date = IsDlgButtonChecked(IDC_RADIO_ORIGINAL_DATE) == BST_CHECKED;
    const int selected = m_format_list.GetCurSel();
    // The format is taken from the row pointer stored with the entry, not from its position, so
    // the list may order its entries differently from the table. With nothing selected (a negative
    // index) the earlier format stays.
    if (selected >= 0)
        m_format = reinterpret_cast<const SDateFormat*>(m_format_list.GetItemData(selected))->format;
    CStringEscaperDialog::OnOK();
}

// Counter.
BEGIN_MESSAGE_MAP(CStringEscaperCounter, CStringEscaperDialog)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_RADIO_DIGITS_1, IDC_RADIO_DIGITS_SPECIFY, OnDigitsRadio)
END_MESSAGE_MAP()

CStringEscaperCounter::CStringEscaperCounter() : CStringEscaperDialog(IDD_ESCAPER_COUNTER) {}

std::string CStringEscaperCounter::Escape(const char*)
{
    // Room for the widest padding a digit count can ask for.
    char text[std::numeric_limits<uint8_t>::max() + 16];
    // Pads with zeros to m_digits and never cuts: 7 with three digits gives "007", while 12345
    // with three stays "12345". The value is not advanced here, so repeated calls give the same
    // text.
    snprintf(text, sizeof text, "%0*u", static_cast<int>(m_digits), static_cast<unsigned>(m_current_value));
    return text;
}

libzorvel::CXmlNode CStringEscaperCounter::Save()
{
    libzorvel::CXmlNode element = New_document_element("counter");
    element.Set_attribute("digits", unsigned_text(m_digits).c_str());
    // The start value is saved, not the current one, so a counter loaded from this element begins
    // again from its start.
    element.Set_attribute("start_value", unsigned_text(m_start_value).c_str());
    return element;
}

void CStringEscaperCounter::Load(libzorvel::CXmlNode element)
{
    if (!element)
        return;
    // The digit count is kept in eight bits, which bounds the padding at 255 characters; the
    // buffer in Escape is sized from that same limit.
    if (const char* digits = element.Get_attribute("digits"))
        m_digits = static_cast<uint8_t>(strtoul(digits, nullptr, 10));
    if (const char* start = element.Get_attribute("start_value"))
        m_start_value = static_cast<uint32_t>(strtoul(start, nullptr, 10));
    // Runs even when the element has no start value, so loading any element restarts the counting.
    m_current_value = m_start_value;
}

void CStringEscaperCounter::DoDataExchange(CDataExchange* dx)
{
    CStringEscaperDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_EDIT_DIGITS, m_digits_edit);
    DDX_Control(dx, IDC_SPIN_DIGITS, m_digits_spin);
    DDX_Control(dx, IDC_EDIT_START_VALUE, m_start_edit);
    DDX_Control(dx, IDC_SPIN_START_VALUE, m_start_spin);
}

BOOL CStringEscaperCounter::OnInitDialog()
{
    CStringEscaperDialog::OnInitDialog();
    // The 32-bit call is needed because this upper bound is beyond what the 16-bit SetRange can
    // take.
    m_start_spin.SetRange32(0, 99999999);
    // Counts of 1 to 3 have radio buttons of their own, so the spin control begins at 4.
    m_digits_spin.SetRange(4, 10);
    // A count of 2 selects IDC_RADIO_DIGITS_1 + 1. This arithmetic, its reverse in OnOK and the
    // message map's range all need the digit buttons' ids to be consecutive, with the "specify"
    // one last.
    if (m_digits >= 1 && m_digits <= 3)
        CheckRadioButton(IDC_RADIO_DIGITS_1, IDC_RADIO_DIGITS_SPECIFY, IDC_RADIO_DIGITS_1 + m_digits - 1);
    else
    {
        CheckRadioButton(IDC_RADIO_DIGITS_1, IDC_RADIO_DIGITS_SPECIFY, IDC_RADIO_DIGITS_SPECIFY);
        m_digits_edit.SetWindowTextA(unsigned_text(m_digits).c_str());
        // Checking a button from code sends no click, so OnDigitsRadio does not run and the field
        // has to be enabled here.
        m_digits_edit.EnableWindow(TRUE);
    }
    m_start_edit.SetWindowTextA(unsigned_text(m_start_value).c_str());
    return TRUE;
}

void CStringEscaperCounter::OnDigitsRadio(UINT id)
{
    // The field accepts input only while the "specify" button is the one chosen; clicking a fixed
    // count disables it again.
    m_digits_edit.EnableWindow(id == IDC_RADIO_DIGITS_SPECIFY);
}

void CStringEscaperCounter::OnOK()
{
    if (IsDlgButtonChecked(IDC_RADIO_DIGITS_SPECIFY) == BST_CHECKED)
        m_digits = static_cast<uint8_t>(window_number(m_digits_edit));
    else
        for (int id = IDC_RADIO_DIGITS_1; id <= IDC_RADIO_DIGITS_3; ++id)
            if (IsDlgButtonChecked(id) == BST_CHECKED)
                m_digits = static_cast<uint8_t>(id - IDC_RADIO_DIGITS_1 + 1);
    // Accepting the dialog also restarts the counting, as Load does.
    m_start_value = m_current_value = window_number(m_start_edit);
    CStringEscaperDialog::OnOK();
}
