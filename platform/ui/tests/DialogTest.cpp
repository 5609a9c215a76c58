/*
 * Checks dialogs built from a registered template: members bound to controls by id, dialog units
 * turned into pixels, and Enter and Escape ending a modal dialog. CPanel is the dialog under test,
 * with switches that let a test change its start-up or make OK and Cancel do nothing. The keyboard
 * tests go through run_with_key, which blocks in DoModal while a timer presses the key from inside
 * the dialog's own loop. Its result tells a dialog ended by the key from one that had to be
 * closed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "UiTestSupport.h"

namespace
{
// The edit must stay directly before the up-down, which takes its buddy from that place. OK
// carries the default-button style, so it is the button Enter goes for.
const SDialogItemTemplate items[] = {
    {1001, WC_STATIC, 7, 7, 100, 8, WS_VISIBLE | SS_RIGHT, "Amplitude"},
    {1002, WC_EDIT, 7, 20, 60, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER, "12"},
    {1003, UPDOWN_CLASS, 0, 0, 10, 14, WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, nullptr},
    {1004, TRACKBAR_CLASS, 7, 40, 120, 15, WS_VISIBLE | WS_TABSTOP, nullptr},
    {1005, WC_COMBOBOX, 7, 60, 80, 60, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
    {1006, WC_BUTTON, 7, 80, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, "Keep size"},
    {IDOK, WC_BUTTON, 100, 100, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 160, 100, 50, 14, WS_VISIBLE | WS_TABSTOP, "Cancel"},
};
const SDialogTemplate panel{143, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 220, 120, "Panel", 8, "MS Shell Dlg", items, sizeof items / sizeof items[0]};
// Registers the template before the tests run, so that CPanel can name it by its id, 143, alone.
CResourceRegistrar registrar("", &panel, 1);

class CAttachedButton : public CButton
{
public:
    bool attached = false;
    // Runs as the member is attached to its window. The style bits are added to the check box's
    // own: 0x3 for BS_AUTOCHECKBOX combined with 0xB gives 0xB, which is BS_OWNERDRAW.
    void PreSubclassWindow() override
    {
        attached = true;
        ModifyStyle(0, BS_OWNERDRAW);
    }
};

class CPanel : public CDialog
{
public:
    CPanel() : CDialog(143) {}
    CStatic m_label;
    CEdit m_edit;
    CSpinButtonCtrl m_spin;
    CSliderCtrl m_slider;
    CComboBox m_list;
    CAttachedButton m_keep;
    bool initialised = false;
    // When false, OnOK and OnCancel skip the base class, so neither ends the dialog.
    bool keys_close = true;
    void (*on_init)(CPanel& panel) = nullptr;

    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, 1001, m_label);
        DDX_Control(dx, 1002, m_edit);
        DDX_Control(dx, 1003, m_spin);
        DDX_Control(dx, 1004, m_slider);
        DDX_Control(dx, 1005, m_list);
        DDX_Control(dx, 1006, m_keep);
    }
    BOOL OnInitDialog() override
    {
        // The base call comes first because it runs the data exchange; on_init then finds the
        // controls in place.
        CDialog::OnInitDialog();
        initialised = true;
        if (on_init)
            on_init(*this);
        return TRUE;
    }
    void OnOK() override
    {
        if (keys_close)
            CDialog::OnOK();
    }
    void OnCancel() override
    {
        if (keys_close)
            CDialog::OnCancel();
    }
};

class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override { Ui_test_start(); }
};

// Presses a key on the dialog's edit as the user would: once the dialog's loop runs and the
// dialog, shown, has become the active window with the edit focused (activation comes a little
// after the show). A key that did not end the dialog ends it with -2 in the same call: a later
// end would also overwrite the result of a key that did, were the loop slow to return. -3 says
// the edit never had the keyboard.
INT_PTR run_with_key(CPanel& panel, Qt::Key key)
{
    bool pressed = false;
    // Started on the first tick that finds the dialog visible, so a slow creation does not use up
    // the waiting time.
    QElapsedTimer waiting;
    // Declared after the locals its callback refers to, so it is destroyed before them.
    CUiTestTimer press(1, [&] {
        const HWND h = panel.m_hWnd;
        // Early ticks can come before the window exists or is shown; they just wait for the next
        // one.
        if (pressed || !IsWindow(h) || !IsWindowVisible(h))
            return;
        if (!waiting.isValid())
            waiting.start();
        QWidget* edit = Widget_of(GetDlgItem(h, 1002));
        // Repeated on every tick, since the edit becomes the application's focus widget only once
        // its window is active.
        edit->setFocus();
        const bool has_keyboard = QApplication::focusWidget() == edit;
        // After ten seconds without the keyboard the dialog is ended with -3, so that a test fails
        // instead of hanging.
        if (!has_keyboard && waiting.elapsed() < 10000)
            return;
        // Set before the key goes out, so a tick that arrives while the key is being handled
        // cannot press it again.
        pressed = true;
        if (has_keyboard)
            QTest::keyClick(edit, key);
        if (panel.ContinueModal())
            EndDialog(h, has_keyboard ? -2 : -3);
    });
    return panel.DoModal();
}
}  // namespace

TEST_F(DialogTest, TemplateBuildsItsControlsAndBindsMembersById)
{
    CPanel panel;
    ASSERT_TRUE(panel.Create(143));
    EXPECT_TRUE(panel.initialised);
    for (CWnd* member : std::initializer_list<CWnd*>{&panel.m_label, &panel.m_edit, &panel.m_spin, &panel.m_slider, &panel.m_list, &panel.m_keep})
    {
        ASSERT_NE(member->m_hWnd, nullptr);
        EXPECT_EQ(member->m_hWnd, GetDlgItem(panel.m_hWnd, member->GetDlgCtrlID()));
        EXPECT_EQ(CWnd::FromHandle(member->m_hWnd), member);
    }
    char name[32];
    GetClassNameA(panel.m_edit, name, sizeof name);
    EXPECT_STREQ(name, "Edit");
    EXPECT_TRUE(panel.m_keep.attached);
    EXPECT_EQ(panel.m_keep.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_OWNERDRAW));
    std::string text;
    panel.m_label.GetWindowTextA(text);
    EXPECT_EQ(text, "Amplitude");

    // Controls sit where their dialog-unit rectangles say.
    CRect edit_rect(7, 20, 67, 34), actual;
    // The edit's template entry, at 7, 20 and sized 60 by 14, written as corners and converted in
    // place. Width is not compared below, because the up-down sits at the edit's right edge.
    MapDialogRect(panel.m_hWnd, edit_rect);
    panel.m_edit.GetWindowRect(actual);
    panel.ScreenToClient(actual);
    EXPECT_EQ(actual.left, edit_rect.left);
    EXPECT_EQ(actual.top, edit_rect.top);
    EXPECT_EQ(actual.Height(), edit_rect.Height());
    // The up-down took the edit before it as buddy, at its right edge, and writes its number.
    EXPECT_EQ(panel.m_spin.GetBuddy(), &panel.m_edit);
    panel.m_spin.SetRange(0, 100);
    panel.m_spin.SetPos(33);
    panel.m_edit.GetWindowTextA(text);
    EXPECT_EQ(text, "33");
    panel.m_edit.SetWindowTextA("not a number");
    EXPECT_EQ(panel.m_spin.GetPos(), 33);  // the last valid position
    panel.m_edit.SetWindowTextA("70000");
    EXPECT_EQ(panel.m_spin.GetPos(), 100);  // clamped to the range
}

TEST_F(DialogTest, DialogUnitsConvertByTheTemplateFont)
{
    SIZE base = Ui_dialog_base_units(&panel);
    ASSERT_GT(base.cx, 0);
    ASSERT_GT(base.cy, base.cx);
    CPanel dialog;
    ASSERT_TRUE(dialog.Create(143));
    // Four horizontal and eight vertical units make up one base unit each way, so this rectangle
    // must map to exactly the base size.
    CRect unit(0, 0, 4, 8);
    MapDialogRect(dialog.m_hWnd, unit);
    EXPECT_EQ(unit, CRect(0, 0, base.cx, base.cy));
    CRect client;
    dialog.GetClientRect(client);
    // The 2 and the 4 added are half of each divisor, for rounding to nearest. Here 220 / 4 is 55
    // and 120 / 8 is 15, so the division is even: a base width of 7 gives 385.
    EXPECT_EQ(client.Width(), (220 * base.cx + 2) / 4);
    EXPECT_EQ(client.Height(), (120 * base.cy + 4) / 8);

    // A copy that differs only in point size, so larger units can come only from the font.
    SDialogTemplate larger = panel;
    larger.point_size = 16;
    SIZE big = Ui_dialog_base_units(&larger);
    EXPECT_GT(big.cx, base.cx);
    EXPECT_GT(big.cy, base.cy);
}

TEST_F(DialogTest, EnterAndEscapeEndTheDialogAsOkAndCancel)
{
    CPanel enter;
    EXPECT_EQ(run_with_key(enter, Qt::Key_Return), IDOK);
    CPanel escape;
    EXPECT_EQ(run_with_key(escape, Qt::Key_Escape), IDCANCEL);
}

TEST_F(DialogTest, EnterPressesNoDefaultButtonThatIsHiddenOrDisabled)
{
    struct SCase
    {
        const char* what;
        void (*on_init)(CPanel& panel);
    };
    const SCase cases[] = {
        {"hidden", [](CPanel& panel) { panel.GetDlgItem(IDOK)->ShowWindow(SW_HIDE); }},
        {"disabled", [](CPanel& panel) { panel.GetDlgItem(IDOK)->EnableWindow(FALSE); }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CPanel enter;
        enter.on_init = c.on_init;
        // The key reached the edit, yet the dialog was still running: -2 and not IDOK. Escape
        // needs no default button and still cancels.
        EXPECT_EQ(run_with_key(enter, Qt::Key_Return), -2);
        CPanel escape;
        escape.on_init = c.on_init;
        EXPECT_EQ(run_with_key(escape, Qt::Key_Escape), IDCANCEL);
    }
}

TEST_F(DialogTest, DialogWhoseOkAndCancelDoNothingStaysOpenOnEnterAndEscape)
{
    CPanel enter;
    enter.keys_close = false;
    // Here -2 also proves that the key was delivered, as an edit without the keyboard would have
    // given -3.
    EXPECT_EQ(run_with_key(enter, Qt::Key_Return), -2);
    CPanel escape;
    escape.keys_close = false;
    EXPECT_EQ(run_with_key(escape, Qt::Key_Escape), -2);
}
