// A list view with a see-through background that shows no normal-size icons. It paints
// itself; a skinned dialog prints it into its composition like any plain control.
#pragma once

#include "platform/ui/Controls.h"

class CUIList : public CListCtrl
{
public:
    CUIList();
    ~CUIList() override;

protected:
    void PreSubclassWindow() override;

private:
    CImageList m_image_list;  // never created: the list shows no normal icons
};
