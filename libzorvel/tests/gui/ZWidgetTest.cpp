// The widget toolkit on the offscreen platform: the "ZDialog" window and its routing, the
// drawing order of a widget tree, hit tests through a widget's children, and what a dialog's
// paint puts on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkinTestSupport.h"
#include "libzorvel/ui/ZButton.h"
#include "libzorvel/ui/ZDialog.h"
#include "libzorvel/ui/ZUiManager.h"
#include "platform/ui/WinGdi.h"
#include "platform/ui/UiTesting.h"

namespace
{
// Shared by all boxes and by the tests, which run in one process, so SetUp empties it before each
// test.
std::vector<std::string> s_drawn;

// A widget that fills itself with one colour and logs its draws with their origins.
class CBox : public CZWidget
{
public:
    CBox(const char* name, int x, int y, unsigned w, unsigned h, COLORREF colour) : m_name(name), m_colour(colour)
    {
        Set_rect(x, y, w, h);
    }
    // The origin is the parent's place in the window, and the box adds its own position to find
    // where to draw. Draw_children gets the origin as received and adds this widget's place
    // itself: a box at 5,5 inside one at 10,10 logs 15,15.
    void Draw(HDC dc, int x_origin, int y_origin) override
    {
        s_drawn.push_back(m_name + "@" + std::to_string(Get_x() + x_origin) + "," + std::to_string(Get_y() + y_origin));
        FillSolidRect(dc, Get_x() + x_origin, Get_y() + y_origin, static_cast<int>(Get_width()), static_cast<int>(Get_height()), m_colour);
        if (m_draw_children)
            Draw_children(dc, x_origin, y_origin);
    }
    // Off by default, which shows that a widget's children appear only if its own Draw asks for
    // them.
    bool m_draw_children = false;

private:
    std::string m_name;
    COLORREF m_colour;
};

// Grabs the window anew for each pixel, so the value reflects what is on the screen at the time of
// the call.
COLORREF pixel(HWND hwnd, int x, int y) { return Ui_test_grab(hwnd).Pixel(x, y); }

class ZWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Start_ui();
        s_drawn.clear();
    }
};
}

TEST_F(ZWidgetTest, DialogPaintsItsBackgroundThenItsChildrenInTreeOrder)
{
    CZDialog dialog("Widgets", WS_POPUP);
    ASSERT_TRUE(IsWindow(dialog.Get_hwnd()));
    // With no buffer to fill, the call reports 0 characters instead of the name's length.
    EXPECT_EQ(GetClassNameA(dialog.Get_hwnd(), nullptr, 0), 0);
    char name[16] = {};
    GetClassNameA(dialog.Get_hwnd(), name, sizeof name);
    EXPECT_STREQ(name, "ZDialog");
    EXPECT_GT(dialog.Get_width(), 0u);
    dialog.Set_rect(0, 0, 300, 200);
    // The widgets are declared after the dialog, so they are destroyed before it and each leaves a
    // tree that still exists.
    CBox second("second", 100, 100, 60, 60, RGB(0, 0, 255));
    CBox corner("corner", 10, 10, 40, 40, RGB(0, 255, 0));
    CBox nested("nested", 5, 5, 10, 10, RGB(255, 255, 0));
    dialog.Add_child(&corner);
    dialog.Add_child(&second);
    corner.Add_child(&nested);
    dialog.Show();

    // (250, 190) is clear of both children, the farther of which ends before 160 in each
    // direction.
    COLORREF background = pixel(dialog.Get_hwnd(), 250, 190);
    EXPECT_EQ(background, RGB(221, 0, 0));
    // Both children lie in quadrant 0 of the root square; the second arrival split it, so
    // the order is the tree's pre-order, not the order of adding.
    ASSERT_EQ(s_drawn.size(), 2u) << "a child's own children are drawn only by the child";
    EXPECT_EQ(pixel(dialog.Get_hwnd(), 30, 30), RGB(0, 255, 0));
    // Inside the place of "nested", which covers 15 to 24, but still the green of "corner", since
    // "corner" has not drawn its children.
    EXPECT_EQ(pixel(dialog.Get_hwnd(), 16, 16), RGB(0, 255, 0));

    s_drawn.clear();
    corner.m_draw_children = true;
    // Both calls are needed: UpdateWindow paints at once, but only if some part of the window has
    // been marked invalid.
    InvalidateRect(dialog.Get_hwnd(), nullptr, TRUE);
    UpdateWindow(dialog.Get_hwnd());
    EXPECT_EQ(pixel(dialog.Get_hwnd(), 16, 16), RGB(255, 255, 0)) << "nested: its parent's origin plus its own place";
    EXPECT_NE(std::find(s_drawn.begin(), s_drawn.end(), "nested@15,15"), s_drawn.end());
}

TEST_F(ZWidgetTest, OverlappingChildrenAreDrawnInHitTestOrder)
{
    CZDialog dialog("Overlap", WS_POPUP);
    dialog.Set_rect(0, 0, 600, 600);
    CBox under("under", 490, 490, 60, 60, RGB(0, 0, 255));   // straddles the root's centre lines
    CBox over("over", 520, 520, 20, 20, RGB(0, 255, 0));     // wholly in quadrant 3
    dialog.Add_child(&under);
    dialog.Add_child(&over);
    std::list<CZWidget*> hits;
    // (530, 530) lies in both boxes: "under" covers 490 to 549 and "over" 520 to 539.
    dialog.Get_children_at(530, 530, hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.back(), &over) << "the last hit is the one drawn on top";
    dialog.Get_children_at(495, 495, hits);
    // The list still held two hits from the previous call, so an exact match also shows that each
    // call replaces its contents.
    EXPECT_EQ(hits, std::list<CZWidget*>{&under});
    dialog.Get_children_at(560, 560, hits);
    EXPECT_TRUE(hits.empty()) << "right and bottom edges are exclusive";

    dialog.Show();
    // The screen agrees with the hit order: the box reported last hides the other where they
    // overlap.
    EXPECT_EQ(pixel(dialog.Get_hwnd(), 530, 530), RGB(0, 255, 0));
    EXPECT_EQ(pixel(dialog.Get_hwnd(), 495, 495), RGB(0, 0, 255));
}

TEST_F(ZWidgetTest, MovingAChildReFilesItAndDestroyingEitherSideDetaches)
{
    CZDialog dialog("Move", WS_POPUP);
    dialog.Set_rect(0, 0, 600, 600);
    std::list<CZWidget*> hits;
    {
        CBox child("child", 10, 10, 20, 20, RGB(0, 0, 255));
        dialog.Add_child(&child);
        // Only the child is told to move, and the dialog's tree follows. Had it stayed filed under
        // its old place, the search at (305, 305) could miss it.
        child.Set_position(300, 300);
        dialog.Get_children_at(305, 305, hits);
        EXPECT_EQ(hits, std::list<CZWidget*>{&child});
        dialog.Get_children_at(15, 15, hits);
        EXPECT_TRUE(hits.empty());
    }
    dialog.Get_children_at(305, 305, hits);
    EXPECT_TRUE(hits.empty()) << "a destroyed child leaves its parent's tree";

    // Declared outside the block so that it outlives its parent, the reverse of the case above.
    CBox orphan("orphan", 10, 10, 20, 20, RGB(0, 0, 255));
    {
        CBox parent("parent", 0, 0, 100, 100, RGB(0, 255, 0));
        parent.Add_child(&orphan);
    }
    orphan.Set_position(40, 40);  // in no tree now: only stored
    // The destroyed parent must have cleared this pointer; otherwise the move just made would have
    // worked on a tree that is gone.
    EXPECT_EQ(orphan.Get_tree_node(), nullptr);
    dialog.Remove_child(&orphan);  // not its child: nothing happens
}

TEST_F(ZWidgetTest, ButtonDrawsItsCaptionAtTheDialogsPlacePlusItsOwn)
{
    CZDialog dialog("Button", WS_POPUP);
    dialog.Set_rect(0, 0, 300, 200);
    CZButton button;
    // Size a button has before anyone sets one. Placed at (40, 50), it covers x 40 to 119 and y 50
    // to 74.
    EXPECT_EQ(button.Get_width(), 80u);
    EXPECT_EQ(button.Get_height(), 25u);
    button.Set_text("Go");
    button.Set_position(40, 50);
    dialog.Add_child(&button);
    dialog.Show();
    SUiTestImage shot = Ui_test_grab(dialog.Get_hwnd());
    EXPECT_EQ(shot.Pixel(20, 20), RGB(221, 0, 0));
    // Near the middle of the button. The face's exact colour depends on the theme, so the test
    // asks only that it is not the background.
    EXPECT_NE(shot.Pixel(80, 62), RGB(221, 0, 0)) << "the themed face covers the button";
    EXPECT_EQ(shot.Pixel(125, 62), RGB(221, 0, 0)) << "nothing right of the button";
}

TEST_F(ZWidgetTest, MessagesBeforeFilingAndAfterDestroyGoToTheDefaultProcedure)
{
    CZDialog dialog("Routing", WS_POPUP);
    // Kept in a variable because the dialog forgets its handle when the window is destroyed, and
    // the last check still needs the value.
    HWND hwnd = dialog.Get_hwnd();
    ASSERT_EQ(CZUiThreadManager::Instance().Find_dialog(hwnd), &dialog);
    // An unfiled window of the class: the procedure falls back to the default one.
    HWND unfiled = CreateWindowExA(0, "ZDialog", "raw", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsWindow(unfiled));
    // TRUE comes from the default procedure, which also stores the text that is read back below.
    EXPECT_EQ(SendMessageA(unfiled, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("renamed")), TRUE);
    char text[16] = {};
    GetWindowTextA(unfiled, text, sizeof text);
    EXPECT_STREQ(text, "renamed");
    DestroyWindow(unfiled);

    // Destroys the window while the dialog object lives on. The object must drop the handle and
    // the manager its entry, so that neither refers to a dead window.
    DestroyWindow(hwnd);
    EXPECT_EQ(dialog.Get_hwnd(), nullptr);
    EXPECT_EQ(CZUiThreadManager::Instance().Find_dialog(hwnd), nullptr);
}
