// The filter editor: a modal skinned dialog that hosts one filter's own settings panel
// between the original preview photo and the filter's result, and refreshes the result half a
// second after the last change of a setting (one refresh for a burst of changes).
#pragma once

#include <Magick++/Image.h>

#include "Tessaloom/imagefilters/CtrlImagePreview.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/Controls.h"

class CFilter;

class CDialogEditFilter : public CUIDialogBase, public CSingleton<CDialogEditFilter, 128>, public ITimerCallback
{
    friend class CSingleton<CDialogEditFilter, 128>;

public:
    using CSingleton<CDialogEditFilter, 128>::Instance;

    // Before Do_modal: the filter to edit (not owned) and whether it was just added.
    void Set_filter(CFilter* filter, bool new_filter);
    CFilter* Get_filter() const { return m_filter; }
    // The filter step's preview photo, also while the editor is closed.
    void Set_image(const Magick::Image& image);

    // Restarts the preview delay when running, else starts it single-shot for 500 ms; only
    // while the window exists and Show preview is ticked.
    void Restart_preview_delay();
    void Time_out(CSimpleTimer* timer) override;

    // How many times the result was computed, and whether the pictures show anything.
    unsigned Get_refresh_count() const { return m_refresh_count; }
    bool Shows_pictures() const { return m_showing; }
    const CCtrlImagePreview& Get_original_picture() const { return m_original; }
    const CCtrlImagePreview& Get_modified_picture() const { return m_modified; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnShowPreview();
    void OnReset();

protected:
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()

private:
    CDialogEditFilter();
    ~CDialogEditFilter() override;

    void show_original();
    void show_result(Magick::Image* result);
    void clear_pictures();
    void release_panel(int result);

    bool m_new_filter = false;
    CFilter* m_filter = nullptr;  // not owned: the filter step decides its fate
    Magick::Image m_preview;
    CSimpleTimer m_preview_delay;
    CCtrlImagePreview m_original;
    CCtrlImagePreview m_modified;
    CButton m_show_preview;
    CUIStatic m_description;
    CUIStatic m_title;
    CUIButton m_close;
    CUIButton m_reset;
    CUIButton m_ok;
    CUIButton m_cancel;
    CUIStatic m_original_label;
    CUIStatic m_modified_label;
    unsigned m_refresh_count = 0;
    bool m_showing = false;
};
