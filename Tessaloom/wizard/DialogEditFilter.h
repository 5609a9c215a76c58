// The filter editor: a modal skinned dialog that hosts one filter's own settings panel
// between the original preview photo and the filter's result, and refreshes the result half a
// second after the last change of a setting (one refresh for a burst of changes).
#pragma once

#include <Magick++/Image.h>

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvelui/UIDialogBase.h"
#include "platform/ui/Controls.h"

class CFilter;

class CDialogEditFilter : public CUIDialogBase, public CSingleton<CDialogEditFilter, 128>, public ITimerCallback
{
    friend class CSingleton<CDialogEditFilter, 128>;

public:
    using CSingleton<CDialogEditFilter, 128>::Instance;

    // Restarts the preview delay when running, else starts it single-shot for 500 ms; only
    // while the window exists and Show preview is ticked.
    void Restart_preview_delay();
    void Time_out(CSimpleTimer* timer) override;

    // How many times the result was recomputed (the refresh of the preview).
    unsigned Get_refresh_count() const { return m_refresh_count; }

private:
    CDialogEditFilter();
    ~CDialogEditFilter() override;

    bool m_new_filter = false;
    CFilter* m_filter = nullptr;  // not owned: the filter step decides its fate
    Magick::Image m_preview;
    CSimpleTimer m_preview_delay;
    CButton m_show_preview;
    unsigned m_refresh_count = 0;
};
