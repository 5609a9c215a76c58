// Keywords of output-name patterns and of the annotation filters' texts: each stands for a
// property of the source photo (file name, folder, path, extension, the file's date or time),
// a running counter or a copyright sign. A keyword group owns them and expands patterns.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "libzorvel/Utilities/XmlNode.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

// The twelve date formats that the date keyword and the date filter offer, in their order
// (static texts).
struct SDateFormat
{
    const char* label;
    const char* format;  // strftime
};
extern const SDateFormat date_formats[12];

// The source file's modification time when asked for and the file can be examined, else now.
time_t Get_file_time(const char* source, bool use_original);
// The moment in local time through the strftime format, with the C locale's (English)
// month names whatever the user's locale; "" when it cannot be formatted.
std::string Format_local_time(time_t moment, const char* format);

class CStringEscaper
{
public:
    virtual ~CStringEscaper() = default;
    // The entry of the keyword menu.
    virtual std::string Get_name() = 0;
    // The keyword as written in patterns.
    virtual std::string Get_keyword() = 0;
    // Shows the settings dialog modally (UI thread); true when confirmed or when there are
    // no settings.
    virtual bool Configure() = 0;
    // The replacement for one source file. Any thread, as long as no settings change.
    virtual std::string Escape(const char* source) = 0;
    // After each processed file, and before a run.
    virtual void Step() {}
    virtual void Reset() {}
    // A new element "escaper" without attributes, for kinds without settings.
    virtual libzorvel::CXmlNode Save();
    virtual void Load(libzorvel::CXmlNode element) {}
};

// The source's file name before its last dot.
class CStringEscaperFilenameWithoutExtension : public CStringEscaper
{
public:
    std::string Get_name() override { return "Source Filename"; }
    std::string Get_keyword() override { return "[Filename]"; }
    bool Configure() override { return true; }
    std::string Escape(const char* source) override;
};

class CStringEscaperPath : public CStringEscaper
{
public:
    std::string Get_name() override { return "Source Path"; }
    std::string Get_keyword() override { return "[Path]"; }
    bool Configure() override { return true; }
    std::string Escape(const char* source) override { return source; }
};

// The name of the folder that holds the source.
class CStringEscaperFolder : public CStringEscaper
{
public:
    std::string Get_name() override { return "Source Folder"; }
    std::string Get_keyword() override { return "[Folder]"; }
    bool Configure() override { return true; }
    std::string Escape(const char* source) override;
};

// The source's extension, case unchanged.
class CStringEscaperExtension : public CStringEscaper
{
public:
    std::string Get_name() override { return "Source Extension"; }
    std::string Get_keyword() override { return "[Ext]"; }
    bool Configure() override { return true; }
    std::string Escape(const char* source) override;
};

// The copyright sign in UTF-8.
class CStringEscaperCopyrightSign : public CStringEscaper
{
public:
    std::string Get_name() override { return "Copyright Sign"; }
    std::string Get_keyword() override { return "[Copyright]"; }
    bool Configure() override { return true; }
    std::string Escape(const char* source) override;
};

// A keyword that is its own plain modal settings dialog.
class CStringEscaperDialog : public CDialogEx, public CStringEscaper
{
public:
    explicit CStringEscaperDialog(UINT template_id);
    // True when the dialog ended with OK.
    bool Configure() override;
};

// The source file's modification time, or the current time, as "%H-%M".
class CStringEscaperTime : public CStringEscaperDialog
{
public:
    CStringEscaperTime();
    std::string Get_name() override;
    std::string Get_keyword() override;
    std::string Escape(const char* source) override;
    libzorvel::CXmlNode Save() override;
    void Load(libzorvel::CXmlNode element) override;

    bool Uses_original_time() const { return m_use_original_time; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    bool m_use_original_time = true;
};

// The source file's modification date, or the current date, in a chosen strftime format.
class CStringEscaperDate : public CStringEscaperDialog
{
public:
    CStringEscaperDate();
    std::string Get_name() override;
    std::string Get_keyword() override;
    std::string Escape(const char* source) override;
    libzorvel::CXmlNode Save() override;
    void Load(libzorvel::CXmlNode element) override;

    bool Uses_original_date() const { return m_use_original_date; }
    const std::string& Get_format() const { return m_format; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    bool m_use_original_date = true;
    std::string m_format;
    CComboBox m_format_list;
};

// A running number, zero-padded to a digit count; the n-th file of a run gets start + n.
class CStringEscaperCounter : public CStringEscaperDialog
{
public:
    CStringEscaperCounter();
    std::string Get_name() override { return "Counter"; }
    std::string Get_keyword() override { return "[Counter]"; }
    std::string Escape(const char* source) override;
    void Step() override { ++m_current_value; }
    void Reset() override { m_current_value = m_start_value; }
    libzorvel::CXmlNode Save() override;
    void Load(libzorvel::CXmlNode element) override;

    unsigned Get_digits() const { return m_digits; }
    uint32_t Get_start_value() const { return m_start_value; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDigitsRadio(UINT id);

    DECLARE_MESSAGE_MAP()

private:
    uint8_t m_digits = 2;
    uint32_t m_start_value = 1;
    uint32_t m_current_value = 1;
    CEdit m_digits_edit;
    CSpinButtonCtrl m_digits_spin;
    CEdit m_start_edit;
    CSpinButtonCtrl m_start_spin;
};
