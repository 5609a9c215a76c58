// A tree view whose items the dialog's composition draws, each with its own background and
// icons from the skin, and whose double clicks go to a handler.
#pragma once

#include <map>

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Controls.h"

class CUITreeCtrl;

// The skin images of one item of a tree; a value the tree keeps per platform item.
class CTreeItem
{
public:
    CTreeItem(CUITreeCtrl* tree, HTREEITEM item, const char* normal_icon, const char* expanded_icon, const char* background);
    CTreeItem(const CTreeItem&) = default;
    CTreeItem& operator=(const CTreeItem&) = default;
    ~CTreeItem() = default;

    HTREEITEM GetHTREEITEM() const { return m_item; }
    CZImage GetBackgroundImage() const { return m_background; }
    CZImage GetNormalIcon() const { return m_normal_icon; }
    CZImage GetExpendedIcon() const { return m_expanded_icon; }
    void SetBackgroundImageResource(const char* name);
    // Asks for the item's line to be drawn again.
    void SetNormalIconResource(const char* name);
    void SetExpendedIconResource(const char* name);

private:
    // Raises the tree's item height (for all items) to fit the image with a pixel each way.
    void TestItemHeight(CZImage image);

    HTREEITEM m_item;
    CZImage m_background;
    CZImage m_normal_icon;
    CZImage m_expanded_icon;
    CUITreeCtrl* m_tree;  // not owned
};

class ITreeEventHandler
{
public:
    virtual ~ITreeEventHandler() = default;
    virtual void OnTreeItemDblClk(CTreeItem* item) = 0;
};

class CUITreeCtrl : public CTreeCtrl, public CUIControlBase
{
public:
    CUITreeCtrl();
    ~CUITreeCtrl() override;

    // The stored item, valid until it or an ancestor is deleted; null when the platform
    // refused the item.
    CTreeItem* AddTreeItem(const char* text, CTreeItem* parent, const char* normal_icon, const char* expanded_icon,
                           const char* background);
    // Deletes the item with its subtree and forgets the entries of all of them.
    void DeleteTreeItem(CTreeItem* item);
    void SetSelectedItemBackColor(COLORREF colour) { m_selected_colour = colour; }
    void SetTreeEventHandler(ITreeEventHandler* handler) { m_handler = handler; }
    // The entry of a platform item; null for none.
    CTreeItem* Find_item(HTREEITEM item);

    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;

    BOOL OnClick(NMHDR* header, LRESULT* result);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnPaint();
    void OnSetFocus(CWnd* old);
    BOOL OnEraseBkgnd(CDC* dc);

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()

private:
    void forget_subtree(HTREEITEM item);
    void toggle(HTREEITEM item);

    std::map<HTREEITEM, CTreeItem> m_items;
    COLORREF m_selected_colour = RGB(120, 120, 255);
    ITreeEventHandler* m_handler = nullptr;  // not owned
};
