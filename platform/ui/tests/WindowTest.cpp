#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

#include "platform/ui/Dialog.h"
#include "platform/ui/UiLoop.h"
#include "UiTestSupport.h"

namespace
{
const SDialogItemTemplate plain_items[] = {
    {IDOK, WC_BUTTON, 10, 10, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 70, 10, 50, 14, WS_VISIBLE | WS_TABSTOP, "Cancel"},
    {1000, WC_EDIT, 10, 30, 100, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER, ""},
};
const SDialogTemplate plain_dialog{1, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, "Plain", 8, "MS Shell Dlg", plain_items, 3};

constexpr UINT WM_ASK = WM_APP + 1;
constexpr UINT WM_DONE = WM_APP + 2;

// Answers WM_ASK with 41 + wparam and notes the thread it answered on.
class CAskDialog : public CDialog
{
public:
    std::thread::id answered_on;
    std::function<void(CAskDialog*)> on_init;

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (on_init)
            on_init(this);
        return TRUE;
    }
    LRESULT OnAsk(WPARAM wparam, LPARAM)
    {
        answered_on = std::this_thread::get_id();
        return 41 + static_cast<LRESULT>(wparam);
    }
    LRESULT OnDone(WPARAM wparam, LPARAM)
    {
        EndDialog(static_cast<int>(wparam));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CAskDialog, CDialog)
    ON_MESSAGE(WM_ASK, OnAsk)
    ON_MESSAGE(WM_DONE, OnDone)
END_MESSAGE_MAP()

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override { Ui_test_start(); }
};
}  // namespace

TEST_F(WindowTest, SendMessageFromAWorkerIsAnsweredInsideTheModalLoop)
{
    CAskDialog dialog;
    dialog.InitModalIndirect(&plain_dialog);
    std::atomic<LRESULT> answer{0};
    std::thread worker;
    dialog.on_init = [&](CAskDialog* d) {
        HWND h = d->m_hWnd;
        worker = std::thread([&answer, h] {
            answer = SendMessageA(h, WM_ASK, 1, 0);
            PostMessageA(h, WM_DONE, 1234, 0);
        });
    };
    QObject deadline;  // ends with the test: its timer cannot reach a later one
    QTimer::singleShot(10000, &deadline, [&] { dialog.EndDialog(-2); });  // a deadline, never a wait
    INT_PTR result = dialog.DoModal();
    worker.join();
    EXPECT_EQ(result, 1234);  // EndDialog with any code
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(dialog.answered_on, std::this_thread::get_id());
}

TEST_F(WindowTest, SendMessageToAWindowThatIsGoneAnswersZero)
{
    HWND h = CreateWindowExA(0, WC_DIALOG, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(h);
    LRESULT answer = -1;
    std::thread([&] { answer = SendMessageA(h, WM_ASK, 0, 0); }).join();
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(PostMessageA(h, WM_ASK, 0, 0));
}

TEST_F(WindowTest, QuitEndsOnlyTheInnermostLoop)
{
    INT_PTR modal_result = 0;
    QObject scope;  // what it runs ends with the test, whatever the outcome
    QTimer::singleShot(0, &scope, [&] {
        CAskDialog dialog;
        dialog.InitModalIndirect(&plain_dialog);
        dialog.on_init = [](CAskDialog*) { std::thread([] { Ui_post_quit(7); }).detach(); };
        modal_result = dialog.DoModal();
        Ui_post_quit(5);
    });
    QTimer::singleShot(10000, &scope, [] { Ui_post_quit(-2); });
    int outer = Ui_run_message_loop();
    EXPECT_EQ(modal_result, -1);  // ended by WM_QUIT, not by EndDialog
    EXPECT_EQ(outer, 5);
}

// Wakes coalesce: those that come before the wake procedure starts make one run, one made
// while it runs makes another.
TEST_F(WindowTest, WakesFromAWorkerMakeOneRunUntilTheWakeProcedureStarts)
{
    static std::atomic<int> runs;
    runs = 0;
    Ui_set_wake([](void*) {
        if (++runs == 1)
            Ui_wake();
    }, nullptr);
    std::thread([] {
        for (int i = 0; i < 100; ++i)
            Ui_wake();
    }).join();
    EXPECT_TRUE(Ui_test_run_until([] { return runs == 2; }));
    QCoreApplication::processEvents();  // a third wake, had one been posted, would run here
    EXPECT_EQ(runs.load(), 2);
    std::thread([] { Ui_wake(); }).join();
    EXPECT_TRUE(Ui_test_run_until([] { return runs == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.load(), 3);
    Ui_set_wake(nullptr, nullptr);
}

TEST_F(WindowTest, ChildrenKeepTheirZOrderAndTheTopLevelWalkStopsAtThePopup)
{
    HWND top = CreateWindowExA(0, WC_DIALOG, "", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND inner = CreateWindowExA(0, WC_DIALOG, "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, top, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    HWND a = CreateWindowExA(0, WC_BUTTON, "a", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, inner, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    HWND b = CreateWindowExA(0, WC_BUTTON, "b", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, inner, reinterpret_cast<HMENU>(3), nullptr, nullptr);
    HWND c = CreateWindowExA(0, WC_BUTTON, "c", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, inner, reinterpret_cast<HMENU>(4), nullptr, nullptr);

    // The first child created is the top of the order.
    EXPECT_EQ(GetWindow(inner, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c);
    // Placing a after c puts it at the bottom; moving and resizing keep the order.
    SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(b, nullptr, 5, 6, 30, 31, SWP_NOZORDER);
    EXPECT_EQ(GetWindow(inner, GW_CHILD), b);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), a);
    RECT r;
    GetWindowRect(b, &r);
    POINT origin{0, 0};
    ClientToScreen(inner, &origin);
    EXPECT_EQ(r.left - origin.x, 5);
    EXPECT_EQ(r.top - origin.y, 6);
    EXPECT_EQ(r.right - r.left, 30);

    CWnd* wnd = CWnd::FromHandle(c);
    EXPECT_EQ(wnd->GetTopLevelParent()->m_hWnd, top);
    EXPECT_EQ(GetParent(c), inner);
    EXPECT_EQ(GetDlgItem(inner, 3), b);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(c));
}

namespace
{
// Notes the thread on which Qt told the widget its enabled state or visibility changed.
class CChangeThreads : public QObject
{
public:
    std::vector<std::thread::id> threads;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::EnabledChange || e->type() == QEvent::Hide)
            threads.push_back(std::this_thread::get_id());
        return false;
    }
};
}  // namespace

TEST_F(WindowTest, AWorkersWindowCallsAreMadeOnTheUiThread)
{
    HWND top = CreateWindowExA(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND box = CreateWindowExA(0, WC_BUTTON, "Keep", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_AUTOCHECKBOX, 10, 20, 80, 20, top,
                               reinterpret_cast<HMENU>(1006), nullptr, nullptr);
    CChangeThreads changes;
    Widget_of(box)->installEventFilter(&changes);

    struct
    {
        BOOL enabled, visible, enabled_after, visible_after;
        LONG_PTR style;
        HWND item;
        RECT rect;
    } seen{};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        seen.enabled = IsWindowEnabled(box);
        seen.visible = IsWindowVisible(box);
        seen.style = GetWindowLongA(box, GWL_STYLE);
        seen.item = GetDlgItem(top, 1006);
        GetWindowRect(box, &seen.rect);
        EnableWindow(box, TRUE);
        ShowWindow(box, SW_HIDE);
        seen.enabled_after = IsWindowEnabled(box);
        seen.visible_after = IsWindowVisible(box);
        done = true;
    });
    EXPECT_TRUE(Ui_test_run_until([&] { return done.load(); }));
    worker.join();

    EXPECT_FALSE(seen.enabled);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.style & (WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_TYPEMASK), WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_AUTOCHECKBOX);
    EXPECT_EQ(seen.item, box);
    EXPECT_EQ(seen.rect.right - seen.rect.left, 80);
    EXPECT_TRUE(seen.enabled_after);
    EXPECT_FALSE(seen.visible_after);
    ASSERT_FALSE(changes.threads.empty());
    for (std::thread::id id : changes.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    DestroyWindow(top);
}

TEST_F(WindowTest, ShutdownLeavesACleanLayerForTheNextStart)
{
    // A WM_QUIT that comes while no loop runs is kept for the next loop...
    Ui_post_quit(9);
    QCoreApplication::processEvents();
    HWND left_open = CreateWindowExA(0, WC_DIALOG, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Ui_shutdown();
    EXPECT_FALSE(IsWindow(left_open));

    // ...but not past a shutdown.
    Ui_test_start();
    QObject deadline;
    QTimer::singleShot(0, &deadline, [] { Ui_post_quit(3); });
    QTimer::singleShot(10000, &deadline, [] { Ui_post_quit(-2); });
    EXPECT_EQ(Ui_run_message_loop(), 3);
}

// A framework thread (a looper's timer, the log's thread) asks whether it is the UI thread at any
// moment, also while the UI starts or stops; the thread sanitizer build sees a race here if the
// layer's state is read unguarded.
TEST_F(WindowTest, AThreadAskingWhetherItIsTheUiThreadWhileTheUiStopsAndStartsIsAlwaysToldNo)
{
    std::atomic<bool> done{false};
    std::atomic<int> told_yes{0};
    std::atomic<int> asked{0};
    std::thread asker([&] {
        while (!done.load())
        {
            if (Ui_is_ui_thread())
                ++told_yes;
            ++asked;
        }
    });
    for (int cycle = 0; cycle < 10; ++cycle)
    {
        Ui_shutdown();
        EXPECT_FALSE(Ui_is_ui_thread());
        Ui_test_start();
        EXPECT_TRUE(Ui_is_ui_thread());
    }
    while (asked.load() == 0)
        std::this_thread::yield();
    done = true;
    asker.join();
    EXPECT_EQ(told_yes.load(), 0);
}
