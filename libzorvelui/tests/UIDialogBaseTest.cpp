// The skinned dialog: composition read back as pixels (background, then children from the
// bottom of the Z order up, edit boxes after the picture), the paint area, docking, moving by
// a click anywhere, the caption mirror and the keyboard's OK and Cancel keys.
#include <gtest/gtest.h>

#include "UiSkinTestSupport.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIEdit.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/Resource.h"

namespace
{
constexpr uint32_t blue = 0xFF0000FFu, red = 0xFFFF0000u, green = 0xFF00FF00u, yellow = 0xFFFFFF00u, grey = 0xFF808080u;
enum : WORD
{
    main_dialog = 500,
    overlap_dialog = 501,
    child_dialog = 502,
    id_button = 1001,
    id_edit = 1002,
    id_title = 1003,
    id_upper = 1004,
};
// Tests do not take pixel positions from these coordinates. They ask Centre_of, which reads where
// the created control really is.
const SDialogItemTemplate main_items[] = {
    {id_button, WC_BUTTON, 10, 10, 30, 12, WS_CHILD | WS_VISIBLE, ""},
    {id_edit, WC_EDIT, 10, 40, 60, 12, WS_CHILD | WS_VISIBLE | WS_BORDER, "typed"},
    {id_title, WC_STATIC, 80, 10, 60, 10, WS_CHILD | WS_VISIBLE, ""},
};
// The first control is the top of the Z order.
const SDialogItemTemplate overlap_items[] = {
    {id_upper, WC_BUTTON, 10, 10, 30, 12, WS_CHILD | WS_VISIBLE, ""},
    {id_button, WC_BUTTON, 10, 10, 30, 12, WS_CHILD | WS_VISIBLE, ""},
};
// The last number in each row is the length of its item array and has to be changed along with it.
// The child dialog has no items, hence the null pointer and 0.
const SDialogTemplate dialogs[] = {
    {main_dialog, WS_POPUP, 0, 0, 150, 80, "Skinned", 0, nullptr, main_items, 3},
    {overlap_dialog, WS_POPUP, 0, 0, 150, 80, "Overlap", 0, nullptr, overlap_items, 2},
    {child_dialog, WS_CHILD | WS_VISIBLE, 5, 5, 60, 30, "", 0, nullptr, nullptr, 0},
};
// An object at namespace scope, so its constructor registers the templates before a test creates a
// dialog from them.
const CResourceRegistrar registrar("", dialogs, sizeof dialogs / sizeof dialogs[0]);

// A skinned dialog that records what reaches its virtual methods. Draw counts and notes its clip
// before passing the call on, so the picture is still composed. StartMove records and stops there,
// so a press on the dialog does not start a real move in the middle of a test.
class CTestDialog : public CUIDialogBase
{
public:
    explicit CTestDialog(int template_id, const char* background = "background")
        : CUIDialogBase(nullptr, template_id, background, nullptr)
    {
        // The images are assigned while the controls have no windows yet; DoDataExchange attaches
        // the windows later. The names must match those that the fixture loads into the skin.
        m_button.SetImageResource("normal", true);
        m_button.SetPressedDownResource("pressed");
        m_button.Set_hot_item_image("hot");
        m_button.SetDisabledBackResource("disabled");
        m_upper.SetImageResource("upper", true);
    }
    // One class serves two templates with different controls, so those not present in both are
    // looked up before they are attached. The button is in both templates and needs no check.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, id_button, m_button);
        if (GetDlgItem(id_edit))
            DDX_Control(dx, id_edit, m_edit);
        if (GetDlgItem(id_title))
            DDX_Control(dx, id_title, m_title);
        if (GetDlgItem(id_upper))
            DDX_Control(dx, id_upper, m_upper);
    }
    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override
    {
        ++draws;
        // A draw without a clip leaves the value from an earlier call, so last_clip is meaningful
        // only right after a paint that passes one.
        if (clip)
            last_clip = *clip;
        return CUIDialogBase::Draw(dc, x, y, clip, not_drawn);
    }
    void StartMove(CPoint& point) override
    {
        ++moves;
        move_point = point;
    }
    // The centre of a child in this dialog's client coordinates.
    CPoint Centre_of(CWnd& child) const
    {
        // GetWindowRect answers in screen coordinates, and the conversion makes the result usable
        // both for a composed surface and for a shot of the dialog.
        CRect r;
        child.GetWindowRect(r);
        ScreenToClient(r);
        return r.CenterPoint();
    }

    CUIButton m_button, m_upper;
    CUIEdit m_edit;
    CUIStatic m_title;
    int draws = 0, moves = 0;
    CRect last_clip;
    CPoint move_point;
};

// A child dialog without a background image. It counts its draws, which tells whether it was
// composed through its parent or painted by itself.
class CEmbeddedDialog : public CUIDialogBase
{
public:
    CEmbeddedDialog() : CUIDialogBase(nullptr, child_dialog, nullptr, nullptr) {}
    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override
    {
        ++draws;
        return CUIDialogBase::Draw(dc, x, y, clip, not_drawn);
    }
    int draws = 0;
};

class UIDialogBaseTest : public ::testing::Test
{
protected:
    // The skin must be loaded before a test builds its dialog. The five button faces share one
    // size; four colours are enough because "hot" and "upper" are not compared within one dialog.
    void SetUp() override
    {
        Start_ui();
        m_skin.Add_filled("background", 200, 100, blue);
        m_skin.Add_filled("normal", 40, 16, red);
        m_skin.Add_filled("pressed", 40, 16, green);
        m_skin.Add_filled("hot", 40, 16, yellow);
        m_skin.Add_filled("disabled", 40, 16, grey);
        m_skin.Add_filled("upper", 40, 16, yellow);
        ASSERT_TRUE(m_skin.Load());
    }

    // Takes a new shot at each call, so the pixel reflects the state set just before it.
    static COLORREF at(CTestDialog& dialog, CPoint point) { return Shot_of(dialog.m_hWnd).Pixel(point.x, point.y); }

    CTestSkin m_skin;
};
}

TEST_F(UIDialogBaseTest, ButtonStatesAreComposedOverTheBackground)
{
    CTestDialog dialog(main_dialog);
    ASSERT_EQ(dialog.Initialize(nullptr), 0);
    ASSERT_TRUE(IsWindow(dialog.m_hWnd));
    dialog.ShowWindow(SW_SHOW);
    const CPoint button = dialog.Centre_of(dialog.m_button);
    // The point lies to the right of the controls, so the background shows there unobstructed.
    EXPECT_EQ(at(dialog, CPoint(195, 5)), Rgb(blue));
    // Hover stays on in the pressed and disabled rows, so these also check that the pressed and
    // disabled faces win over the hot one.
    struct SCase
    {
        const char* what;
        bool enabled, pushed, hover;
        uint32_t face;
    } cases[] = {
        {"normal", true, false, false, red},
        {"hot", true, false, true, yellow},
        {"pressed", true, true, true, green},
        {"disabled", false, false, true, grey},
    };
    for (const SCase& c : cases)
    {
        dialog.m_button.EnableWindow(c.enabled);
        dialog.m_button.SetState(c.pushed);
        dialog.m_button.SendMessageA(c.hover ? WM_MOUSEMOVE : WM_MOUSELEAVE, 0, 0);
        EXPECT_EQ(at(dialog, button), Rgb(c.face)) << c.what;
    }
}

TEST_F(UIDialogBaseTest, ChildrenAreComposedFromTheBottomOfTheZOrderUp)
{
    CTestDialog dialog(overlap_dialog);
    dialog.Initialize(nullptr);
    ASSERT_TRUE(IsWindow(dialog.m_hWnd));
    dialog.ShowWindow(SW_SHOW);
    // Confirms the premise of the test: the control listed first in the template is the top of the
    // Z order. Both buttons have the same rectangle, so the one drawn last hides the other.
    ASSERT_EQ(dialog.GetWindow(GW_CHILD), &dialog.m_upper);
    CRect client;
    dialog.GetClientRect(client);
    CTestSurface surface(client.Width(), client.Height(), RGB(0, 0, 0));
    std::list<CWnd*> not_drawn;
    EXPECT_TRUE(dialog.Draw(surface.Dc(), 0, 0, &client, &not_drawn));
    const CPoint centre = dialog.Centre_of(dialog.m_button);
    // Yellow is the face of the upper button. If children were drawn from the top down, the red of
    // the lower one would be left here.
    EXPECT_EQ(surface.Pixel(centre.x, centre.y), RGB(255, 255, 0));
    EXPECT_EQ(surface.Pixel(195, 95), RGB(0, 0, 255));
    // The list receives controls that were left out of the picture. This template has no edit box,
    // so nothing may be in it.
    EXPECT_TRUE(not_drawn.empty());
}

TEST_F(UIDialogBaseTest, EditBoxIsLeftOutOfThePictureAndPaintsItselfAfterIt)
{
    CTestDialog dialog(main_dialog);
    dialog.Initialize(nullptr);
    dialog.ShowWindow(SW_SHOW);
    CRect client;
    dialog.GetClientRect(client);
    CTestSurface surface(client.Width(), client.Height(), RGB(0, 0, 0));
    std::list<CWnd*> not_drawn;
    dialog.Draw(surface.Dc(), 0, 0, &client, &not_drawn);
    // The dialog hands back the edit box instead of drawing it, while the button and the static
    // are part of the picture and so are missing from the list.
    ASSERT_EQ(not_drawn, std::list<CWnd*>{&dialog.m_edit});
    const CPoint edit = dialog.Centre_of(dialog.m_edit);
    EXPECT_EQ(surface.Pixel(edit.x, edit.y), RGB(0, 0, 255)) << "the picture holds the background there";

    // On screen the edit box covers the background with its own face.
    SUiTestImage shot = Shot_of(dialog.m_hWnd);
    // The colour of the edit box's face is not fixed here; it only has to differ from the
    // background that the composed picture holds at the same point.
    EXPECT_NE(shot.Pixel(edit.x, edit.y), Rgb(blue));
    EXPECT_EQ(shot.Pixel(195, 5), Rgb(blue));
}

TEST_F(UIDialogBaseTest, FirstPaintAfterHideAndShowCoversTheWholeClientArea)
{
    CTestDialog dialog(main_dialog);
    dialog.Initialize(nullptr);
    dialog.ShowWindow(SW_SHOW);
    CRect client;
    dialog.GetClientRect(client);
    CRect small(100, 60, 110, 70);
    // Clears pending updates, marks the small square and sends WM_PAINT, so that the clip recorded
    // by Draw shows how much this paint covered. Without the ValidateRect, older updates would be
    // mixed into the area.
    auto paint_small = [&] {
        dialog.ValidateRect(nullptr);
        dialog.InvalidateRect(small, TRUE);
        dialog.SendMessageA(WM_PAINT);
        return dialog.last_clip;
    };
    paint_small();  // the first paint after creation covers everything
    EXPECT_EQ(paint_small(), small);
    dialog.ShowWindow(SW_HIDE);
    dialog.ShowWindow(SW_SHOW);
    // Showing the dialog again widens one paint to the whole client area even though just the
    // small square is marked. The next paint is back to the square, so the widening lasts for a
    // single paint.
    EXPECT_EQ(paint_small(), client);
    EXPECT_EQ(paint_small(), small);
}

TEST_F(UIDialogBaseTest, EnterAndEscapeLeaveTheDialogOpen)
{
    CTestDialog dialog(main_dialog);
    dialog.Initialize(nullptr);
    dialog.ShowWindow(SW_SHOW);
    SetForegroundWindow(dialog.m_hWnd);
    // Key presses go to the window with the focus, so a control inside the dialog gets it, as it
    // would when a user works there.
    dialog.m_button.SetFocus();
    Ui_test_key(dialog.m_hWnd, EUiTestKey::Return);
    Ui_test_key(dialog.m_hWnd, EUiTestKey::Escape);
    // The commands that the two keys produce are also sent directly, so the dialog must ignore
    // them whichever way they arrive.
    dialog.SendMessageA(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    dialog.SendMessageA(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    EXPECT_TRUE(dialog.IsWindowVisible());

    // The same keys do reach a plain dialog, which Escape closes.
    CDialog plain(main_dialog);
    // The counter-check uses the same template and key helper on a CDialog. If Escape did not
    // close this one, the result above would prove nothing about the skinned dialog.
    ASSERT_TRUE(plain.Create(main_dialog));
    plain.ShowWindow(SW_SHOW);
    plain.GetDlgItem(id_button)->SetFocus();
    Ui_test_key(plain.m_hWnd, EUiTestKey::Escape);
    // Cancelling a modeless CDialog may hide the window without destroying it, so either outcome
    // counts as closed.
    EXPECT_FALSE(IsWindow(plain.m_hWnd) && plain.IsWindowVisible());
}

TEST_F(UIDialogBaseTest, DockingFollowsTheEdgeDistances)
{
    CTestDialog dialog(main_dialog);
    dialog.Initialize(nullptr);
    dialog.ShowWindow(SW_SHOW);
    CRect r;
    dialog.GetWindowRect(r);
    const int w = r.Width(), h = r.Height();
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    // Plays the end of a drag. The window is put in place first, WM_MOVING then reports the same
    // rectangle, and the button-up decides about docking. It returns the corner after that
    // decision, so docking shows as a position other than the one asked for.
    auto drop_at = [&](int x, int y) {
        dialog.SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        CRect moving(x, y, x + w, y + h);
        dialog.SendMessageA(WM_MOVING, 0, reinterpret_cast<LPARAM>(&moving));
        dialog.SendMessageA(WM_LBUTTONUP);
        CRect now;
        dialog.GetWindowRect(now);
        return now.TopLeft();
    };
    // A mouse move over a docked dialog slides it back into view. For one that is not docked the
    // position must stay the same.
    auto hover = [&] {
        dialog.SendMessageA(WM_MOUSEMOVE);
        CRect now;
        dialog.GetWindowRect(now);
        return now.TopLeft();
    };

    // Both edges are enabled with a distance of 20. The steps below build on one another, as each
    // drop starts from the docked or undocked state that the previous one left.
    dialog.Set_dock(CUIDialogBase::Dock_left | CUIDialogBase::Dock_top, 20);
    // Putting x at 10 - w places the right edge at 10, within reach of the left side. Docking
    // moves x to 4 - w, so the last 4 columns remain on screen, and y is kept.
    EXPECT_EQ(drop_at(10 - w, 300), CPoint(4 - w, 300)) << "right edge at 10: docks left, 4 pixels showing";
    EXPECT_EQ(hover(), CPoint(0, 300)) << "slides back";
    EXPECT_EQ(drop_at(5 - w, 300), CPoint(4 - w, 300)) << "still docked and near: docks again";
    // At (300, 200) both enabled edges are well over 20 pixels away, so the drop stays where it
    // is, and the hover after it has nothing to slide back.
    EXPECT_EQ(drop_at(300, 200), CPoint(300, 200)) << "far away: undocked";
    EXPECT_EQ(hover(), CPoint(300, 200));
    EXPECT_EQ(drop_at(0, 0), CPoint(0, 0)) << "the origin never docks";
    // If the top had won, y would have changed. It stays at 11 and x becomes 4 - w, so only the
    // left edge acted.
    EXPECT_EQ(drop_at(10 - w, 11), CPoint(4 - w, 11)) << "left and top both 11 away: left wins";
    // No WM_MOVING precedes this button-up, so the docked state must survive it, which the slide
    // back to x = 0 then confirms.
    dialog.SendMessageA(WM_LBUTTONUP);
    EXPECT_EQ(hover(), CPoint(0, 11)) << "a button-up without a move decides nothing";

    // Ends the left and top docking before the right edge is tried alone.
    dialog.Stop_dock();
    dialog.Set_dock(CUIDialogBase::Dock_right, 20);
    // On the right the dialog starts at cx - 5, so 5 columns stay visible against 4 on the left.
    EXPECT_EQ(drop_at(cx - 10, 100), CPoint(cx - 5, 100));
    // Sliding back gives x = cx - w - 1, which leaves the right edge one pixel short of the
    // screen's.
    EXPECT_EQ(hover(), CPoint(cx - w - 1, 100));
}

TEST_F(UIDialogBaseTest, PressOnAnEmbeddedDialogMovesTheTopLevelOneAndItPaintsOnlyThroughIt)
{
    CTestDialog top(main_dialog);
    top.Initialize(nullptr);
    top.ShowWindow(SW_SHOW);
    CEmbeddedDialog embedded;
    embedded.Initialize(&top);
    ASSERT_TRUE(IsWindow(embedded.m_hWnd));
    // The press goes to the embedded dialog at (3, 4) in its own client area, but the top-level
    // one has to be told to move, with the point turned into screen coordinates.
    embedded.SendMessageA(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    EXPECT_EQ(top.moves, 1);
    CPoint expected(3, 4);
    embedded.ClientToScreen(&expected);
    EXPECT_EQ(top.move_point, expected);

    // Switching the option off on the embedded dialog alone is enough to stop a press there from
    // moving the top-level one.
    embedded.SetClickAnywhereMove(false);
    embedded.SendMessageA(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    EXPECT_EQ(top.moves, 1);

    // A paint message sent to the embedded dialog itself must not run its Draw. The count rises
    // only once the top-level window is shot and composes its children.
    embedded.SendMessageA(WM_PAINT);
    EXPECT_EQ(embedded.draws, 0);
    Shot_of(top.m_hWnd);
    // How many times a shot paints is not fixed, so any count above zero will do.
    EXPECT_GT(embedded.draws, 0);
}

TEST_F(UIDialogBaseTest, CaptionIsMirroredIntoTheTitleStatic)
{
    CTestDialog dialog(main_dialog);
    dialog.Initialize(nullptr);
    // Assigning the static copies the caption that is already there, "Skinned" from the template;
    // later changes made through SetWindowTextA follow by themselves.
    dialog.Set_title_static(&dialog.m_title);
    std::string text;
    dialog.m_title.GetWindowTextA(text);
    EXPECT_EQ(text, "Skinned");
    dialog.SetWindowTextA("Renamed");
    dialog.m_title.GetWindowTextA(text);
    EXPECT_EQ(text, "Renamed");
}

TEST_F(UIDialogBaseTest, ControlColoursGoByClassName)
{
    CTestDialog dialog(main_dialog);
    dialog.Initialize(nullptr);
    CTestSurface surface(4, 4, 0);
    struct SCase
    {
        CWnd* control;
        int mode;
        HGDIOBJ brush;
    } cases[] = {
        {&dialog.m_edit, OPAQUE, GetStockObject(WHITE_BRUSH)},
        {&dialog.m_title, OPAQUE, GetStockObject(WHITE_BRUSH)},
        {&dialog.m_button, TRANSPARENT, GetStockObject(HOLLOW_BRUSH)},
    };
    for (const SCase& c : cases)
    {
        // The same CTLCOLOR_STATIC is passed for all three controls, so the different brush and
        // mode can only come from the control itself. Stock brushes are shared handles, which is
        // why comparing them for equality works.
        HBRUSH brush = dialog.OnCtlColor(surface.Dc(), c.control, CTLCOLOR_STATIC);
        EXPECT_EQ(brush, c.brush);
        EXPECT_EQ(surface.Dc()->GetBkMode(), c.mode);
        EXPECT_EQ(surface.Dc()->GetBkColor(), RGB(255, 255, 255));
    }
}
