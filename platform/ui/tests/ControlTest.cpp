/*
 * Checks how controls deal with their parent and with each other on a small dialog built from a
 * template in memory. SetUp creates the form and fills it; the form's message handlers count
 * notifications, so a test acts on a control and then compares the counters with the control's
 * state. Changes made by the program go through the control objects, while user input is sent to
 * the underlying Qt widgets. Several tests follow the up-down and its buddy edit, which share one
 * number: what is typed, the position taken from it and the text shown afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "UiTestSupport.h"

namespace
{
// Order matters here: UDS_AUTOBUDDY pairs the up-down with the control just before it, so the edit
// must stay directly ahead of it. The ids are repeated in DoDataExchange and in the message map.
const SDialogItemTemplate items[] = {
    {10, WC_BUTTON, 5, 5, 60, 10, WS_VISIBLE | BS_AUTOCHECKBOX, "Check"},
    {11, WC_COMBOBOX, 5, 20, 60, 50, WS_VISIBLE | CBS_DROPDOWNLIST, nullptr},
    {12, TRACKBAR_CLASS, 5, 40, 100, 15, WS_VISIBLE, nullptr},
    {13, WC_EDIT, 5, 60, 40, 14, WS_VISIBLE | WS_BORDER, nullptr},
    {14, UPDOWN_CLASS, 0, 0, 10, 14, WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, nullptr},
};
const SDialogTemplate form{1, WS_POPUP | WS_VISIBLE, 0, 0, 150, 90, "", 8, "MS Shell Dlg", items, sizeof items / sizeof items[0]};

class CForm : public CDialog
{
public:
    CButton m_check;
    CComboBox m_combo;
    CSliderCtrl m_slider;
    CEdit m_edit;
    CSpinButtonCtrl m_spin;
    int clicked = 0, selchange = 0, scrolled = 0, changed = 0, deltas = 0;
    bool refuse_delta = false;

    // Ties each member to the window with that id while the dialog is being created, which is why
    // SetUp can use the members straight after CreateIndirect.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, 10, m_check);
        DDX_Control(dx, 11, m_combo);
        DDX_Control(dx, 12, m_slider);
        DDX_Control(dx, 13, m_edit);
        DDX_Control(dx, 14, m_spin);
    }
    void OnClicked() { ++clicked; }
    void OnSelChange() { ++selchange; }
    void OnChange() { ++changed; }
    void OnHScroll(UINT, UINT, CScrollBar*) { ++scrolled; }
    // A non-zero result turns down the change that UDN_DELTAPOS announces. With refuse_delta set
    // the call is still counted, but the position must stay as it was.
    void OnDelta(NMHDR*, LRESULT* result)
    {
        ++deltas;
        *result = refuse_delta;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CForm, CDialog)
    ON_BN_CLICKED(10, OnClicked)
    ON_CBN_SELCHANGE(11, OnSelChange)
    ON_EN_CHANGE(13, OnChange)
    ON_WM_HSCROLL()
    ON_NOTIFY(UDN_DELTAPOS, 14, OnDelta)
END_MESSAGE_MAP()

class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Ui_test_start();
        ASSERT_TRUE(form_.CreateIndirect(&form));
        form_.m_combo.AddString("one");
        form_.m_combo.AddString("two");
        form_.m_combo.AddString("three");
        form_.m_spin.SetRange(0, 10);
        // Filling the form may already have changed the edit's text, so counting starts from here.
        form_.changed = 0;
    }
    CForm form_;
};
}  // namespace

TEST_F(ControlTest, ProgrammaticSetsNotifyNothingButTheEditsChange)
{
    form_.m_check.SetCheck(BST_CHECKED);
    form_.m_combo.SetCurSel(2);
    form_.m_slider.SetPos(40);
    form_.m_edit.SetWindowTextA("abc");
    form_.m_spin.SetPos(5);  // rewrites the buddy's text
    EXPECT_EQ(form_.clicked, 0);
    EXPECT_EQ(form_.selchange, 0);
    EXPECT_EQ(form_.scrolled, 0);
    EXPECT_EQ(form_.deltas, 0);
    // One change for the text "abc" and one for the 5 that SetPos writes into the buddy. The edit
    // reports a new text whoever set it, unlike the other controls.
    EXPECT_EQ(form_.changed, 2);
    EXPECT_EQ(form_.m_check.GetCheck(), BST_CHECKED);
    EXPECT_EQ(form_.m_combo.GetCurSel(), 2);
    EXPECT_EQ(form_.m_slider.GetPos(), 40);
    EXPECT_EQ(form_.m_spin.GetPos(), 5);
}

TEST_F(ControlTest, UserActionsNotifyTheParent)
{
    QTest::mouseClick(Widget_of(form_.m_check), Qt::LeftButton);
    EXPECT_EQ(form_.clicked, 1);
    EXPECT_EQ(form_.m_check.GetCheck(), BST_CHECKED);

    auto* combo = static_cast<QComboBox*>(Widget_of(form_.m_combo));
    // Setting the selection from code sends no notification, so the single selchange below comes
    // from the key, which moves the selection from 0 to 1.
    form_.m_combo.SetCurSel(0);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(form_.selchange, 1);
    EXPECT_EQ(form_.m_combo.GetCurSel(), 1);

    QTest::keyClick(Widget_of(form_.m_slider), Qt::Key_Right);
    // At least one, since a single key press may be reported by more than one scroll message.
    EXPECT_GE(form_.scrolled, 1);
    EXPECT_EQ(form_.m_slider.GetPos(), 1);

    auto arrows = Widget_of(form_.m_spin)->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // Chosen by the direction of the arrow, so the test does not depend on the order in which the
    // two buttons are found.
    QToolButton* up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
    // The click moves the position from 0 to 1 and rewrites the buddy once, so one delta and one
    // edit change are expected.
    form_.changed = 0;
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(form_.deltas, 1);
    EXPECT_EQ(form_.m_spin.GetPos(), 1);
    EXPECT_EQ(form_.changed, 1);

    form_.refuse_delta = true;
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(form_.deltas, 2);
    EXPECT_EQ(form_.m_spin.GetPos(), 1);  // the parent refused the change
}

// A number typed into an up-down's buddy is taken within the range; the buddy then shows the
// number taken, but not while more digits could still bring what is typed into the range.
TEST_F(ControlTest, AnUpDownsBuddyShowsTheNumberTakenOnceTypingCannotBringItIntoRange)
{
    form_.m_spin.SetRange(4, 10);
    QWidget* edit = Widget_of(form_.m_edit);
    auto shown = [&] {
        std::string text;
        form_.m_edit.GetWindowTextA(text);
        return text;
    };
    // The case "1" must stay last. It is the one whose shown text differs from the number taken,
    // and the focus-out after the loop needs that difference to show that the text is brought into
    // line.
    const struct
    {
        const char* typed;
        int taken;
        const char* shown;
    } cases[] = {
        {"7", 7, "7"},
        {"99999", 10, "10"},  // past the top: more digits only go further
        {"-3", 4, "4"},       // below zero and the bottom
        {"1", 4, "1"},        // on the way to 10
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // Emptied first, or the keys would be added to the text left by the case before.
        form_.m_edit.SetWindowTextA("");
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(form_.m_spin.GetPos(), c.taken);
        EXPECT_EQ(shown(), c.shown);
    }
    // Editing done: what is shown is what was taken.
    QFocusEvent leave(QEvent::FocusOut);
    // Sent straight to the edit, so the test does not need the window to be active. With no reason
    // given it counts as editing being done, and the 1 still shown gives way to the 4 that was
    // taken.
    QApplication::sendEvent(edit, &leave);
    EXPECT_EQ(shown(), "4");
    EXPECT_EQ(form_.m_spin.GetPos(), 4);
}

// A text that is no number leaves the position as it was; once editing is done, the buddy
// shows that position rather than the text, so what is shown is what will be used.
TEST_F(ControlTest, AnUpDownsBuddyShowsThePositionKeptWhenEditingEndsOnTextThatIsNoNumber)
{
    form_.m_spin.SetRange(4, 10);
    QWidget* edit = Widget_of(form_.m_edit);
    // Each case starts from 7. Where a number is typed first, that number becomes the position to
    // keep: "5" followed by "x" leaves "5x", which is no number, so 5 stays.
    const struct
    {
        const char* number;  // typed first, and read as a dialog reads its field on a change
        const char* rest;    // typed after it
        int kept;
    } cases[] = {
        {"", "", 7},  // emptied
        {"5", "x", 5},
        {"", "-", 7},
        {"", "x", 7},
        {"6", "\b", 6},  // typed, then deleted again
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.number) + c.rest);
        // Inside the range, but neither of its ends nor a number typed below, so a kept 7 cannot
        // be mistaken for a clamped or typed value.
        form_.m_spin.SetPos(7);
        form_.m_edit.SetWindowTextA("");
        QTest::keyClicks(edit, c.number);
        // Called for its timing, with the result dropped: the field is read after the number and
        // before the rest is typed.
        form_.m_spin.GetPos();
        // The "\b" in the table is a marker for the Backspace key, sent as a key press and not as
        // text.
        if (std::string(c.rest) == "\b")
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, c.rest);
        QFocusEvent leave(QEvent::FocusOut);
        QApplication::sendEvent(edit, &leave);
        std::string shown;
        // The text is fetched before the position is asked for, so it shows what the focus change
        // did and not what GetPos might do.
        form_.m_edit.GetWindowTextA(shown);
        EXPECT_EQ(form_.m_spin.GetPos(), c.kept);
        EXPECT_EQ(shown, std::to_string(c.kept));
    }
}

// Focus away from the field for a while, to its context menu or another window, does not end
// editing: the field keeps the text as typed, so a paste from that menu lands in it as it is.
// Focus moving on to another control of the window does end it.
TEST_F(ControlTest, AnUpDownsBuddyKeepsItsTextWhileFocusIsAwayForAMenuOrAnotherWindow)
{
    form_.m_spin.SetRange(0, 100);
    // The cast to QLineEdit is needed for paste further down.
    auto* edit = qobject_cast<QLineEdit*>(Widget_of(form_.m_edit));
    ASSERT_TRUE(edit);
    const struct
    {
        const char* what;
        Qt::FocusReason reason;
        bool ends_editing;
    } cases[] = {
        {"context menu", Qt::PopupFocusReason, false},
        {"window switch", Qt::ActiveWindowFocusReason, false},
        {"tab to another control", Qt::TabFocusReason, true},
        {"click on another control", Qt::MouseFocusReason, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        form_.m_spin.SetPos(70);
        // Empties the field by keys, as a user would, while the position is still 70.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QFocusEvent leave(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(edit, &leave);
        std::string shown;
        form_.m_edit.GetWindowTextA(shown);
        // If editing ended, the kept 70 is written back; if not, the field stays empty. Were 70
        // restored while the menu is open, the pasted 12 could join it, as in 7012, instead of
        // standing alone.
        EXPECT_EQ(shown, c.ends_editing ? "70" : "");
        if (c.ends_editing)
            continue;
        // Focus comes back for the same reason it left, which completes the trip to the menu or
        // the other window before the paste.
        QFocusEvent back(QEvent::FocusIn, c.reason);
        QApplication::sendEvent(edit, &back);
        Ui_test_set_clipboard_text("12");
        edit->paste();
        form_.m_edit.GetWindowTextA(shown);
        EXPECT_EQ(shown, "12");
        EXPECT_EQ(form_.m_spin.GetPos(), 12);
    }
}

TEST_F(ControlTest, ListsKeepItemDataAndSelection)
{
    form_.m_combo.SetItemData(1, 77);
    EXPECT_EQ(form_.m_combo.GetItemData(1), 77u);
    EXPECT_EQ(form_.m_combo.GetLBText(2), "three");
    // The three entries have indexes 0 to 2, so 3 is out of range. The failed call also clears the
    // selection, hence the -1 below.
    EXPECT_EQ(form_.m_combo.SetCurSel(3), CB_ERR);
    EXPECT_EQ(form_.m_combo.GetCurSel(), -1);

    CListCtrl list;
    ASSERT_TRUE(list.Create(WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 100), &form_, 20));
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, "Type", LVCFMT_LEFT, 50);
    EXPECT_EQ(list.InsertItem(0, "b.jpg"), 0);
    // Inserting at 0 again pushes "b.jpg" down to row 1, the row the following calls work on.
    EXPECT_EQ(list.InsertItem(0, "a.png"), 0);
    list.SetItemText(1, 1, "JPG");
    list.SetItemData(1, 5);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetItemText(1, 0), "b.jpg");
    EXPECT_EQ(list.GetItemText(1, 1), "JPG");
    EXPECT_EQ(list.GetItemData(1), 5u);
    POSITION pos = list.GetFirstSelectedItemPosition();
    // Returns the row at pos and moves pos on. Null afterwards means that no other row is
    // selected.
    EXPECT_EQ(list.GetNextSelectedItem(pos), 1);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);

    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WC_TREEVIEW, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &form_, 21));
    HTREEITEM root = tree.InsertItem("All");
    HTREEITEM child = tree.InsertItem("Annotate", root);
    tree.SetItemData(child, 3);
    EXPECT_EQ(tree.GetChildItem(root), child);
    EXPECT_EQ(tree.GetParentItem(child), root);
    EXPECT_EQ(tree.GetItemData(child), 3u);
    EXPECT_EQ(tree.GetItemText(child), "Annotate");
    EXPECT_EQ(tree.GetCount(), 2u);
}

TEST_F(ControlTest, AWindowNoObjectOwnsIsReachedAsItsControlClass)
{
    HWND combo = CreateWindowExA(0, WC_COMBOBOX, "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 60, 50, form_.m_hWnd, nullptr,
                                 nullptr, nullptr);
    // The counter-case: its class is not a combo box, so the object found for it must not pass as
    // one.
    HWND plain = CreateWindowExA(0, WC_DIALOG, "", WS_CHILD, 0, 0, 60, 50, form_.m_hWnd, nullptr, nullptr, nullptr);
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("only"));
    // No C++ object was attached to this window, so FromHandle has to supply one, of a type chosen
    // by the window's class.
    auto* list = dynamic_cast<CComboBox*>(CWnd::FromHandle(combo));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetLBText(0), "only");
    EXPECT_EQ(CWnd::FromHandle(combo), list) << "one stand-in per window";
    EXPECT_EQ(dynamic_cast<CComboBox*>(CWnd::FromHandle(plain)), nullptr);
    DestroyWindow(combo);
    DestroyWindow(plain);
}
