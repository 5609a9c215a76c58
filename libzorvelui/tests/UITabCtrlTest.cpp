// The skinned tab control: its styles, tabs sized to the skin image, every tab drawn with
// that image by the composition, and the platform's selection notification.
#include "UiControlsPanel.h"

namespace
{
// Counts selection notifications on their way to the panel, to tell a user's click from a change
// made by code.
class CNotifiedPanel : public CControlsPanel
{
public:
    BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override
    {
        // Counted before the base class sees the message, so its answer cannot hide a
        // notification.
        if (reinterpret_cast<NMHDR*>(lparam)->code == TCN_SELCHANGE)
            ++selection_changes;
        return CControlsPanel::OnNotify(wparam, lparam, result);
    }
    int selection_changes = 0;
};

// Adds nothing to the shared fixture, but gives these tests a suite name of their own.
class UITabCtrlTest : public CControlsPanelTest
{
};
}

TEST_F(UITabCtrlTest, TabsTakeTheImagesSizeAndAreAllDrawnWithIt)
{
    CUITabCtrl& tab = m_panel->m_tab;
    EXPECT_EQ(tab.GetStyle() & (TCS_FIXEDWIDTH | TCS_OWNERDRAWFIXED | TCS_FOCUSNEVER), TCS_FIXEDWIDTH | TCS_OWNERDRAWFIXED | TCS_FOCUSNEVER);
    EXPECT_FALSE(tab.GetStyle() & TCS_FOCUSONBUTTONDOWN);
    tab.InsertItem(0, "First");
    tab.InsertItem(1, "Second");
    // Set after the tabs exist: the size has to reach tabs that are already there.
    tab.SetTabImageResource("tab_face");
    CRect first, second;
    ASSERT_TRUE(tab.GetItemRect(0, first));
    ASSERT_TRUE(tab.GetItemRect(1, second));
    // SetItemSize is used as a getter. Its return value is the size the skin image imposed, 40 by
    // 18, and passing the same numbers leaves the tabs as they were.
    const CSize asked = tab.SetItemSize(CSize(40, 18));  // answers the size set before
    EXPECT_EQ(asked.cx, 40);
    EXPECT_EQ(asked.cy, 18);
    // Selects the second tab so that the loop below compares one selected and one unselected tab.
    tab.SetCurSel(1);

    const CRect at = m_panel->In_client(tab);
    auto surface = m_panel->Compose();
    for (const CRect& r : {first, second})  // the selected tab looks like the others, no text
    {
        // The corner shows that the image fills the tab from its edge, and the centre that no text
        // was drawn over it.
        EXPECT_EQ(surface->Pixel(at.left + r.left + 1, at.top + r.top + 1), RGB(255, 0, 0));
        EXPECT_EQ(surface->Pixel(at.left + r.CenterPoint().x, at.top + r.CenterPoint().y), RGB(255, 0, 0));
    }
    EXPECT_EQ(surface->Pixel(at.left + second.right + 5, at.top + 2), RGB(0, 0, 255)) << "beyond the tabs: the background";
}

TEST_F(UITabCtrlTest, MissingImageLeavesTheTabFaceOutAndRepaintsSettle)
{
    CUITabCtrl& tab = m_panel->m_tab;
    tab.InsertItem(0, "Only");
    tab.SetTabImageResource("no_such_image");
    CRect r;
    tab.GetItemRect(0, r);
    const CRect at = m_panel->In_client(tab);
    auto surface = m_panel->Compose();
    // With no image to draw, the panel's blue background shows through where the tab face would
    // be.
    EXPECT_EQ(surface->Pixel(at.left + r.left + 2, at.top + r.top + 2), RGB(0, 0, 255));
    // The live control asks for a new composition only when its tabs change.
    Shot_of(m_panel->m_hWnd);
    EXPECT_TRUE(Ui_test_run_until([&] { return !m_panel->GetUpdateRect(nullptr); }, 2000));
}

// A plain test, because the fixture would create a CControlsPanel and this one needs the counting
// panel. It repeats the fixture's steps in the same order: UI, skin, then panel.
TEST(UITabCtrlNotifyTest, ClickOnAnotherTabTellsTheParent)
{
    Start_ui();
    CTestSkin skin;
    skin.Add_filled("background", 600, 400, controls_panel::blue);
    skin.Add_filled("tab_face", 40, 18, controls_panel::red);
    ASSERT_TRUE(skin.Load());
    CNotifiedPanel panel;
    panel.Initialize(nullptr);
    panel.ShowWindow(SW_SHOW);
    panel.m_tab.InsertItem(0, "A");
    panel.m_tab.InsertItem(1, "B");
    panel.m_tab.SetTabImageResource("tab_face");
    // Starts from a known selection, so that the click on the second tab is a real change.
    panel.m_tab.SetCurSel(0);
    EXPECT_EQ(panel.selection_changes, 0) << "a programmatic change tells nobody";
    CRect second;
    panel.m_tab.GetItemRect(1, second);
    Ui_test_click(panel.m_tab.m_hWnd, second.CenterPoint());
    EXPECT_EQ(panel.m_tab.GetCurSel(), 1);
    // Exactly one: the click must be reported, and not twice.
    EXPECT_EQ(panel.selection_changes, 1);
}
