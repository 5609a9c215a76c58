// The filter chooser: a tree of the filter groups and a list of the filter kinds of the chosen
// group, by name and description. Add ends it with the chosen type.
#pragma once

#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIListCtrl.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/Controls.h"

class CFilterType;

class CDialogCreateFilter : public CUIDialogBase
{
public:
    explicit CDialogCreateFilter(CWnd* parent = nullptr);

    // The type chosen by the last Add; null before.
    CFilterType* Get_chosen_type() const { return m_chosen; }

    BOOL OnInitDialog() override;
    void OnGroupChanged(NMHDR* header, LRESULT* result);
    void OnAdd();
    void OnClose();

protected:
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()

private:
    void fill_list(int group);

    CFilterType* m_chosen = nullptr;  // not owned: the batch manager's
    CTreeCtrl m_groups;
    CUIListCtrl m_types;
    CUIButton m_close;
    CUIButton m_add;
    CUIButton m_cancel;
    CUIStatic m_title;
};
