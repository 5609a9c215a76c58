// The filter step: for now the page and its preview photo list, which the photo step keeps
// in step with its own list. The filter chain, its previews and the profiles come with the
// step itself.
#pragma once

#include <string>
#include <vector>

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvelui/UIDialogBase.h"
#include "platform/ui/Controls.h"

class CDialogAddFilter : public CUIDialogBase, public CSingleton<CDialogAddFilter, 128>
{
    friend class CSingleton<CDialogAddFilter, 128>;

public:
    using CSingleton<CDialogAddFilter, 128>::Instance;

    void DoDataExchange(CDataExchange* dx) override;

    // The preview photo list: full paths in the order the photos were added.
    void Add_preview_photo(const char* path);
    // Removes the first entry equal to the path byte for byte; nothing when there is none.
    void Remove_preview_photo(const char* path);
    std::vector<std::string> Get_preview_photos() const;
    // Selects the first photo when none is selected.
    void Refresh_preview_source();

private:
    CDialogAddFilter();
    ~CDialogAddFilter() override = default;

    CComboBox m_preview_photos;
};
