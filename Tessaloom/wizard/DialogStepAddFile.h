// The photo step: the photos a run will process. Rows of the list are in the order of adding;
// the photo set keeps the same full paths in byte order, which is the run's and the saved
// order. A click on a row previews that photo, loaded on a worker thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "Tessaloom/formats/ImageLoader.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/XmlNode.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIListCtrl.h"
#include "libzorvelui/UIStatic.h"
#include "Tessaloom/imagefilters/CtrlImagePreview.h"

class CDialogStepAddFile : public CUIDialogBase,
                           public CSingleton<CDialogStepAddFile, 128>,
                           public IImageLoaderCallback
{
    friend class CSingleton<CDialogStepAddFile, 128>;

public:
    using CSingleton<CDialogStepAddFile, 128>::Instance;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // Adds folder/name once; a path listed already (byte for byte) changes nothing.
    void Add_path(const char* folder, const char* name);
    void Clear();
    libzorvel::CXmlNode Save_files() const;
    // Replaces the photos by the "file" attributes of the node's children.
    void Load_files(const libzorvel::CXmlNode& node);

    const std::set<std::string>& Get_photos() const { return m_photos; }
    // The photos a run takes, in byte order, and into refused those it refuses: a path that
    // holds a '\' would reach the system as another file (Path_holds_backslash).
    std::vector<std::string> Get_run_photos(std::vector<std::string>* refused = nullptr) const;
    // The folders the user added whole since the list was last cleared, but those whose paths
    // hold a '\': a run settles what a run that ended early left in them, though it holds no
    // photo of theirs any more.
    const std::set<std::string>& Get_folders() const { return m_folders; }
    // The photo list's row count.
    int Get_photo_count() const;
    CUIListCtrl& Get_list() { return m_list; }
    CButton& Get_show_preview() { return m_show_preview; }
    const CCtrlImagePreview& Get_preview() const { return m_preview; }

    void OnAddPhotos();
    void OnAddFolder();
    void OnRemove();
    void OnRemoveAll();
    void OnShowPreview();
    void OnListClick(NMHDR* header, LRESULT* result);
    void On_image_loaded(Magick::Image image) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CDialogStepAddFile();
    ~CDialogStepAddFile() override;

    // Asks to install the plug-in for a file that needs it, while it is missing.
    void Plugin_prompt(const char* name);
    void Remove_row(int index);
    // The path of the photo the row stands for, as it was added.
    std::string row_path(int index) const;
    void preview_row(int index);
    void clear_preview();
    void refresh_step_bar();

    CUIListCtrl m_list;  // each row's data: its photo's entry in m_photos
    CCtrlImagePreview m_preview;
    std::set<std::string> m_photos;
    std::set<std::string> m_folders;
    CImageLoader m_preview_loader;
    CUIStatic m_group;
    CUIButton m_add_photos;
    CUIButton m_add_folder;
    CUIButton m_remove;
    CUIButton m_remove_all;
    CButton m_show_preview;
};
