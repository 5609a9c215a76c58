// The output setup step: where each output goes, how it is named (three parts with naming
// keywords, optional case change, the format's extension), in which format it is written and
// what happens around the write. The batch run reads it for every photo; projects keep it.
#pragma once

#include <string>

#include "Tessaloom/formats/StringEscaperGroup.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/XmlNode.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIEdit.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/Controls.h"

class CFileType;

class CDialogSetup : public CUIDialogBase, public CSingleton<CDialogSetup, 128>
{
    friend class CSingleton<CDialogSetup, 128>;

public:
    using CSingleton<CDialogSetup, 128>::Instance;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // The full output path of one photo: the output folder (or the source's own folder), "/"
    // and the built name.
    std::string Get_output_path(const char* source);
    // The folder the run creates and opens: the folder of the first photo the run takes with
    // "use source folder" ticked, otherwise the output-folder text.
    std::string Get_output_folder();
    // Left, middle and right part expanded for the source, case-changed when the case list is
    // enabled, then "." and the extension (lower case when the box says so, else upper case).
    std::string Build_name(const char* extension, const char* source);
    // Appends a writable type; the first entry and the "png" entry become the selection.
    void Add_format_entry(CFileType* type);
    // The selected output type; null when the list is empty.
    CFileType* Get_output_type() const;

    CStringEscaperGroup& Get_keywords() { return m_keywords; }
    bool Is_open_folder() const { return m_open_folder.GetCheck() == BST_CHECKED; }
    bool Is_keep_dates() const { return m_keep_dates.GetCheck() == BST_CHECKED; }
    bool Is_delete_source() const { return m_delete_source.GetCheck() == BST_CHECKED; }

    libzorvel::CXmlNode Save_setup() const;
    void Load_setup(const libzorvel::CXmlNode& node);

    // id: the keyword button of the part.
    void OnInsertKeyword(UINT id);
    void OnInsertKeywordLeft();
    void OnInsertKeywordMiddle();
    void OnInsertKeywordRight();
    void Refresh_sample();
    void OnChangeCase();
    void OnUseSourceFolder();
    void OnSelectFolder();
    void OnSettingChanged();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CDialogSetup();
    ~CDialogSetup() override = default;

    CUIEdit m_left;
    CUIEdit m_middle;
    CUIEdit m_right;
    CUIEdit m_preview;
    CButton m_change_case;
    CComboBox m_case;
    CButton m_lowercase_extension;
    CUIEdit m_sample;
    CStringEscaperGroup m_keywords;
    CButton m_open_folder;
    CButton m_keep_dates;
    CButton m_delete_source;
    CButton m_use_source_folder;
    CEdit m_output_folder;
    CUIButton m_select_folder;
    CComboBox m_format;
    CUIButton m_keyword_left;
    CUIButton m_keyword_middle;
    CUIButton m_keyword_right;
    bool m_initialised = false;
};
