// The skinned tree: depths kept in the items' data, the item height raised by backgrounds,
// the composition's indent, icons and selection band, clicks that select and toggle, double
// clicks reaching the handler, and deletion forgetting whole subtrees.

#include "UiControlsPanel.h"

namespace
{
// Records the items in the order they were double-clicked. The pointers belong to the tree.
class CHandler : public ITreeEventHandler
{
public:
    void OnTreeItemDblClk(CTreeItem* item) override { clicked.push_back(item); }
    std::vector<CTreeItem*> clicked;
};

class CClickCountingPanel : public CControlsPanel
{
public:
    // Lets the panel handle the notification first and counts a click only if it comes back
    // unhandled. The count therefore shows whether the tree let its parent see the click.
    BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override
    {
        BOOL handled = CControlsPanel::OnNotify(wparam, lparam, result);
        if (!handled && reinterpret_cast<NMHDR*>(lparam)->code == NM_CLICK)
            ++clicks_seen;
        return handled;
    }
    int clicks_seen = 0;
};

class UITreeCtrlTest : public CControlsPanelTest
{
protected:
    CRect line_of(CTreeItem* item)
    {
        CRect r;
        // FALSE asks for the whole line instead of the text alone, so the rectangle starts at the
        // line's left edge whatever the item's depth.
        m_panel->m_tree.GetItemRect(item->GetHTREEITEM(), r, FALSE);
        return r;
    }
};

// Clicks the middle of an item's line with the cursor there, as the tree reads it.
void click_item(CUITreeCtrl& tree, const CRect& line, bool twice = false)
{
    // 60 pixels in from the line's left edge. The cursor is moved there as well as the click being
    // sent, because the tree looks up the item under the cursor.
    CPoint p(line.left + 60, line.CenterPoint().y);
    Ui_test_set_cursor_pos(tree.m_hWnd, p);
    Ui_test_click(tree.m_hWnd, p, twice);
}
}

TEST_F(UITreeCtrlTest, ItemsKeepTheirDepthAndTallBackgroundsRaiseEveryLine)
{
    CUITreeCtrl& tree = m_panel->m_tree;
    CTreeItem* top = tree.AddTreeItem("top", nullptr, "icon", "icon_open", nullptr);
    CTreeItem* middle = tree.AddTreeItem("middle", top, nullptr, nullptr, nullptr);
    CTreeItem* low = tree.AddTreeItem("low", middle, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && middle && low);
    // Depth counts from 1 for a root item, so the grandchild has 3.
    EXPECT_EQ(tree.GetItemData(top->GetHTREEITEM()), 1u);
    EXPECT_EQ(tree.GetItemData(low->GetHTREEITEM()), 3u);
    EXPECT_EQ(tree.Find_item(low->GetHTREEITEM()), low);
    EXPECT_TRUE(top->GetNormalIcon());
    EXPECT_FALSE(top->GetBackgroundImage());

    low->SetBackgroundImageResource("tall_back");  // 30 high
    // Two more than the 30 of the background image. Only one item has that image, yet the height
    // applies to the whole tree.
    EXPECT_EQ(tree.GetItemHeight(), 32);
    EXPECT_EQ(line_of(top).Height(), 32) << "for all items";
}

TEST_F(UITreeCtrlTest, CompositionIndentsByDepthAndDrawsIconsBackgroundsAndSelection)
{
    CUITreeCtrl& tree = m_panel->m_tree;
    // Fixes the step per level so the positions below can be worked out: an item starts at (depth
    // - 1) * 19, which is 38 for depth 3.
    tree.SetIndent(19);
    CTreeItem* top = tree.AddTreeItem("top", nullptr, "icon", "icon_open", nullptr);
    CTreeItem* middle = tree.AddTreeItem("middle", top, nullptr, nullptr, nullptr);
    CTreeItem* low = tree.AddTreeItem("low", middle, nullptr, nullptr, "tall_back");
    // Both ancestors must be open before the lines are measured, since an item inside a collapsed
    // parent has no rectangle.
    tree.Expand(top->GetHTREEITEM(), TVE_EXPAND);
    tree.Expand(middle->GetHTREEITEM(), TVE_EXPAND);
    tree.SelectItem(middle->GetHTREEITEM());
    const CRect at = m_panel->In_client(tree);
    const CRect l_top = line_of(top), l_middle = line_of(middle), l_low = line_of(low);
    const int h = l_top.Height();  // 32: raised by the background

    auto surface = m_panel->Compose();
    // Centres the 12-pixel icon in the 32-pixel line with halves rounded up: (32 - 12 + 1) / 2 =
    // 10. The probe at 11 is one pixel inside the icon.
    const int icon_offset = (h - 12 + 1) / 2;
    EXPECT_EQ(surface->Pixel(at.left + 0 + icon_offset + 1, at.top + l_top.top + icon_offset + 1), RGB(255, 255, 0)) << "expanded icon";
    // The 30-high background starts (32 - 30 + 1) / 2 = 1 pixel below the line's top. Red at x =
    // 38 and blue at 37 fix its left edge.
    EXPECT_EQ(surface->Pixel(at.left + 38, at.top + l_low.top + (h - 30 + 1) / 2 + 1), RGB(255, 0, 0)) << "depth 3 starts at 38";
    EXPECT_EQ(surface->Pixel(at.left + 37, at.top + l_low.top + (h - 30 + 1) / 2 + 1), RGB(0, 0, 255));
    // The middle item has depth 2 and would start at 19, so colour at x = 2 shows that the band
    // ignores the indent.
    EXPECT_EQ(surface->Pixel(at.left + 2, at.top + l_middle.top + 2), RGB(120, 120, 255)) << "band from x = 0";
    EXPECT_EQ(surface->Pixel(at.left + 2, at.top + l_middle.top), RGB(0, 0, 255)) << "a pixel short of the line's top";

    tree.Expand(top->GetHTREEITEM(), TVE_COLLAPSE);
    // Composes again, because the earlier surface still holds the expanded state. The top item is
    // the first line, so collapsing it leaves its rectangle valid.
    surface = m_panel->Compose();
    EXPECT_EQ(surface->Pixel(at.left + icon_offset + 1, at.top + l_top.top + icon_offset + 1), RGB(0, 255, 0)) << "normal icon";
}

TEST_F(UITreeCtrlTest, ClickOnTheSelectedParentTogglesItAndLetsTheParentSeeTheClick)
{
    // The fixture's panel is replaced by a counting one. Its skin stays loaded and serves the new
    // panel too.
    m_panel.reset();
    auto panel = std::make_unique<CClickCountingPanel>();
    panel->Initialize(nullptr);
    panel->ShowWindow(SW_SHOW);
    CUITreeCtrl& tree = panel->m_tree;
    CTreeItem* top = tree.AddTreeItem("top", nullptr, nullptr, nullptr, nullptr);
    tree.AddTreeItem("child", top, nullptr, nullptr, nullptr);
    CTreeItem* leaf = tree.AddTreeItem("leaf", nullptr, nullptr, nullptr, nullptr);
    CRect top_line;
    // Measured here directly because line_of reads the fixture's panel, which is gone.
    tree.GetItemRect(top->GetHTREEITEM(), top_line, FALSE);

    // Selected beforehand, since the toggle is tested for a click on an item that already has the
    // selection.
    tree.SelectItem(top->GetHTREEITEM());
    click_item(tree, top_line);
    EXPECT_TRUE(tree.GetItemState(top->GetHTREEITEM(), TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(panel->clicks_seen, 1);
    click_item(tree, top_line);
    EXPECT_FALSE(tree.GetItemState(top->GetHTREEITEM(), TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(panel->clicks_seen, 2);

    CRect leaf_line;
    // Read only after the second click has collapsed the parent: while it was open, the child's
    // line pushed the leaf further down.
    tree.GetItemRect(leaf->GetHTREEITEM(), leaf_line, FALSE);
    click_item(tree, leaf_line);
    EXPECT_EQ(tree.GetSelectedItem(), leaf->GetHTREEITEM());
}

TEST_F(UITreeCtrlTest, DoubleClickReachesTheHandlerWithTheStoredItem)
{
    CUITreeCtrl& tree = m_panel->m_tree;
    CHandler handler;
    CTreeItem* item = tree.AddTreeItem("item", nullptr, nullptr, nullptr, nullptr);
    // The first double click must be harmless without a handler. The second, after one is set,
    // must deliver exactly one call.
    click_item(tree, line_of(item), true);
    EXPECT_TRUE(handler.clicked.empty()) << "no handler set yet";
    tree.SetTreeEventHandler(&handler);
    click_item(tree, line_of(item), true);
    ASSERT_EQ(handler.clicked.size(), 1u);
    EXPECT_EQ(handler.clicked[0], item);
}

TEST_F(UITreeCtrlTest, DeletingAnItemForgetsItsWholeSubtree)
{
    CUITreeCtrl& tree = m_panel->m_tree;
    CTreeItem* top = tree.AddTreeItem("top", nullptr, nullptr, nullptr, nullptr);
    CTreeItem* child = tree.AddTreeItem("child", top, nullptr, nullptr, nullptr);
    // The handles are copied out before the delete, so the lookups afterwards need neither item
    // object.
    HTREEITEM top_handle = top->GetHTREEITEM(), child_handle = child->GetHTREEITEM();
    CTreeItem* other = tree.AddTreeItem("other", nullptr, nullptr, nullptr, nullptr);
    // Clears older pending areas, so the last check can only be met by the deletion.
    m_panel->ValidateRect(nullptr);
    tree.DeleteTreeItem(top);
    EXPECT_EQ(tree.Find_item(top_handle), nullptr);
    EXPECT_EQ(tree.Find_item(child_handle), nullptr);
    EXPECT_NE(tree.Find_item(other->GetHTREEITEM()), nullptr);
    // Three items less the deleted parent and its child.
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_TRUE(m_panel->GetUpdateRect(nullptr));
}
