// The skinned list box and the plain list: items and the control's own selection, clicks
// that select without reaching the platform, the composition drawing items and selection,
// and the list's see-through background.
#include "UiControlsPanel.h"

namespace
{
// The fixture behind this one supplies m_panel, a dialog that holds the list box and the plain
// list. Each test fills these controls itself.
class UIListBoxTest : public CControlsPanelTest
{
protected:
    // The rectangle is relative to the list box. Adding the corner that In_client returns turns it
    // into a position in the panel's picture.
    CRect item_rect(int index)
    {
        CRect r;
        m_panel->m_list_box.GetItemRect(index, r);
        return r;
    }
};
}

TEST_F(UIListBoxTest, ItemsAreAppendedUnsortedAndTakeTheHeightSetBeforehand)
{
    CUIListBox& box = m_panel->m_list_box;
    EXPECT_TRUE(box.GetStyle() & LBS_OWNERDRAWFIXED);
    // "pear" comes before "apple" and the two keep indices 0 and 1, so the box does not sort.
    EXPECT_EQ(box.AddString("pear"), 0);
    EXPECT_EQ(box.AddString("apple"), 1);
    box.SetItemHeight(24);
    // Inserting at 0 moves "pear" from index 0 to 1, and the new item has the height of 24 set
    // just before.
    EXPECT_EQ(box.InsertString(0, "fig"), 0);
    EXPECT_EQ(box.GetText(1), "pear");
    EXPECT_EQ(box.GetCount(), 3);
    EXPECT_EQ(item_rect(0).Height(), 24);
    EXPECT_EQ(box.GetCurSel(), -1);
}

TEST_F(UIListBoxTest, SetCurSelKeepsOnlyIndicesBelowTheCount)
{
    CUIListBox& box = m_panel->m_list_box;
    box.AddString("a");
    box.AddString("b");
    // The box holds two items and each row starts from the selection of the row before. Index 2 is
    // refused with -1, so the selection stays at 1. Success returns 0 and not the index. Only the
    // upper bound counts: -1 clears the selection, and -5 is stored as it is.
    struct
    {
        int index, result, selection;
    } cases[] = {{1, 0, 1}, {2, -1, 1}, {-1, 0, -1}, {0, 0, 0}, {-5, 0, -5}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(box.SetCurSel(c.index), c.result) << c.index;
        EXPECT_EQ(box.GetCurSel(), c.selection) << c.index;
    }
    // The qualified call skips the box's own GetCurSel and asks the platform control, which keeps
    // a separate selection.
    EXPECT_EQ(box.CListBox::GetCurSel(), -1) << "the platform's own selection is untouched";
}

TEST_F(UIListBoxTest, PressSelectsTheItemUnderItOnceAndRecomposes)
{
    CUIListBox& box = m_panel->m_list_box;
    for (const char* t : {"one", "two", "three"})
        box.AddString(t);
    const CRect second = item_rect(1);
    // Filling the box may have left updates pending, so they are cleared to make sure that what is
    // found later comes from the click.
    m_panel->ValidateRect(nullptr);
    Ui_test_click(box.m_hWnd, CPoint(second.left + 5, second.CenterPoint().y));
    EXPECT_EQ(box.GetCurSel(), 1);
    EXPECT_EQ(box.CListBox::GetCurSel(), -1) << "the press does not reach the platform";
    CRect pending;
    ASSERT_TRUE(m_panel->GetUpdateRect(pending));
    // The whole list box is marked on the panel, not just the item, because the panel composes the
    // picture in which the selection appears.
    EXPECT_EQ(pending, m_panel->In_client(box));

    m_panel->ValidateRect(nullptr);
    Ui_test_click(box.m_hWnd, CPoint(second.left + 5, second.CenterPoint().y));
    EXPECT_FALSE(m_panel->GetUpdateRect(nullptr)) << "a click on the selected item changes nothing";
    EXPECT_EQ(box.GetCurSel(), 1);
}

TEST_F(UIListBoxTest, CompositionDrawsTheSelectionBandAndLeavesOthersOnTheBackground)
{
    CUIListBox& box = m_panel->m_list_box;
    box.SetItemHeight(20);
    for (const char* t : {"one", "two"})
        box.AddString(t);
    box.SetCurSel(1);
    const CRect at = m_panel->In_client(box);
    const CRect first = item_rect(0), second = item_rect(1);
    auto surface = m_panel->Compose();
    // Sampled close to the right end and the top of the item, away from its short text, so the
    // pixel shows the band.
    EXPECT_EQ(surface->Pixel(at.left + second.right - 3, at.top + second.top + 2), RGB(100, 100, 200));
    // The item that is not selected has no fill of its own, so the panel's blue background remains
    // visible.
    EXPECT_EQ(surface->Pixel(at.left + first.right - 3, at.top + first.top + 2), RGB(0, 0, 255));
    EXPECT_EQ(std::find(m_panel->m_not_drawn.begin(), m_panel->m_not_drawn.end(), &box), m_panel->m_not_drawn.end());
    // The live list box paints nothing of its own: the composed picture shows through.
    SUiTestImage shot = Shot_of(m_panel->m_hWnd);
    EXPECT_EQ(shot.Pixel(at.left + second.right - 3, at.top + second.top + 2), RGB(100, 100, 200));
}

TEST_F(UIListBoxTest, TransparentBackgroundWashesBlueOverWhatIsThere)
{
    CTestSurface surface(20, 20, RGB(0, 0, 0));
    CRect r(2, 2, 11, 11);
    m_panel->m_list_box.DrawTransparentBackground(surface.Dc(), &r);
    const COLORREF washed = surface.Pixel(11, 11);  // the right and bottom edges are included
    // Over black, the wash of colour (200, 100 or other, 255) at 130 of 255 leaves about 101 red
    // and 130 blue; the tolerance of 2 allows for rounding in the blend.
    EXPECT_NEAR(GetRValue(washed), 200 * 130 / 255, 2);
    EXPECT_NEAR(GetBValue(washed), 255 * 130 / 255, 2);
    EXPECT_EQ(surface.Pixel(12, 12), RGB(0, 0, 0));
}

TEST_F(UIListBoxTest, PlainListIsRegionalAndPrintedIntoTheComposition)
{
    CUIList& list = m_panel->m_list;
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_REGIONAL);
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    list.InsertItem(0, "row");
    EXPECT_EQ(list.GetItemCount(), 1);
    m_panel->Compose();
    // The list is missing from the controls left for later, so it became part of the composed
    // picture.
    EXPECT_EQ(std::find(m_panel->m_not_drawn.begin(), m_panel->m_not_drawn.end(), &list), m_panel->m_not_drawn.end());
}
