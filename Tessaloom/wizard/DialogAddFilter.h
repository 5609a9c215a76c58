// The filter step: the ordered chain of configured filters every photo of a run passes
// through (the list rows own their filters), filter profiles saved and loaded as "filters"
// elements, and a preview of one listed photo before and after the whole chain, refreshed
// half a second after the last change.
#pragma once

#include <string>
#include <vector>

#include <Magick++/Image.h>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/imagefilters/CtrlImagePreview.h"
#include "Tessaloom/wizard/DialogCreateFilter.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/Utilities/XmlNode.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIListCtrl.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/Controls.h"

class CFilter;

class CDialogAddFilter : public CUIDialogBase,
                         public CSingleton<CDialogAddFilter, 128>,
                         public ITimerCallback,
                         public IImageLoaderCallback
{
    friend class CSingleton<CDialogAddFilter, 128>;

public:
    using CSingleton<CDialogAddFilter, 128>::Instance;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // The preview photo list: full paths in the order the photos were added.
    void Add_preview_photo(const char* path);
    // Removes the first entry equal to the path byte for byte; nothing when there is none.
    void Remove_preview_photo(const char* path);
    std::vector<std::string> Get_preview_photos() const;
    void Refresh_preview_source();
    void Load_preview_source();
    void Update_photo_buttons();

    // Appends a row that takes the filter (what Add Filter does once the editor said OK).
    void Add_filter(CFilter* filter);
    // The chain in row order; the rows own the filters.
    std::vector<CFilter*> Get_filters() const;
    void Apply_all(Magick::Image& image);
    libzorvel::CXmlNode Save_filters() const;
    // Replaces the chain; unknown elements are skipped.
    void Load_filters(const libzorvel::CXmlNode& node);
    void Clear();
    // False (and a message box) when the file could not be written; an existing file stays.
    bool Save_profile(const std::string& path);
    // False (and a message box) when the file holds no element; the chain stays.
    bool Load_profile(const std::string& path);

    CUIListCtrl& Get_list() { return m_list; }
    CDialogCreateFilter& Get_chooser() { return m_chooser; }
    const CCtrlImagePreview& Get_original() const { return m_original; }
    const CCtrlImagePreview& Get_modified() const { return m_modified; }
    unsigned Get_refresh_count() const { return m_refresh_count; }

    void OnAddFilter();
    void OnEditFilter();
    void OnRemoveFilter();
    void OnDuplicateFilter();
    void OnMoveUp();
    void OnMoveDown();
    void OnPreviousPhoto();
    void OnNextPhoto();
    void OnTabChanged(NMHDR* header, LRESULT* result);
    void OnShowOriginal();
    void OnShowModified();
    void OnSaveProfile();
    void OnLoadProfile();
    void OnShowPreview();
    void Time_out(CSimpleTimer* timer) override;
    void On_image_loaded(Magick::Image image) override;
    // The list owns the filters through its rows: they go before the list's window does.
    void OnDestroy();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CDialogAddFilter();
    ~CDialogAddFilter() override;

    CFilter* row_filter(int row) const;
    // The first selected row, or -1 after telling the user to select one.
    int selected_row();
    void insert_row(int row, CFilter* filter);
    void swap_rows(int upper);
    void restart_preview_delay();
    void clear_pictures();
    void show_modified(bool modified);

    CDialogCreateFilter m_chooser;
    Magick::Image m_preview_source;
    CSimpleTimer m_preview_delay;
    CImageLoader m_preview_loader;
    CTabCtrl m_tab;
    CCtrlImagePreview m_original;
    CCtrlImagePreview m_modified;
    CComboBox m_preview_photos;
    // The paths of its rows, as added: its texts show a name that is no UTF-8 as another name.
    std::vector<std::string> m_preview_paths;
    CUIListCtrl m_list;
    CButton m_show_preview;
    CUIButton m_add;
    CUIButton m_edit;
    CUIButton m_remove;
    CUIButton m_duplicate;
    CUIButton m_up;
    CUIButton m_down;
    CUIButton m_save_profile;
    CUIButton m_load_profile;
    CUIButton m_previous;
    CUIButton m_next;
    CUIButton m_show_original_button;
    CUIButton m_show_modified_button;
    unsigned m_refresh_count = 0;
};
