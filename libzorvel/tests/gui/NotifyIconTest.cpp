// The tray icon where the desktop has no tray (offscreen, like Xvfb): states, balloons, the
// context menu and the callback, and the re-add after the taskbar comes back. What the icon
// asked of the notification area is read back from the window layer's record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkinTestSupport.h"
#include "libzorvel/ui/NotifyIcon.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Prompt.h"

namespace
{
// One log for menus and callbacks alike, so a test can check their order as well as their number.
// It outlives each test, so SetUp clears it.
std::vector<std::string> s_log;

class CRecorder : public INotifyIconCallback, public IPromptAnswerer
{
public:
    void State_changed(int old_state, int new_state) override
    {
        s_log.push_back("state " + std::to_string(old_state) + "->" + std::to_string(new_state));
    }
    void Mouse_event(unsigned int message) override { s_log.push_back("mouse " + std::to_string(message)); }
    // Answers from inside the notification, so a menu opened by a test needs no user to close it.
    void Prompt_shown(CPrompt& prompt) override
    {
        s_log.push_back("menu " + std::to_string(prompt.Get_menu_items().size()));
        prompt.Answer(0);
    }
};

// Gives the record of this icon's window, or null if there is none. The pointer leads into a
// static copy that the next call replaces, so a result must not be used after another call.
const SNotifyIconState* shown(const CNotifyIcon& icon)
{
    static std::vector<SNotifyIconState> states;
    states = Ui_notify_icons();
    for (const SNotifyIconState& s : states)
        if (s.hwnd == icon.Get_hwnd())
            return &s;
    return nullptr;
}

class NotifyIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Start_ui();
        s_log.clear();
        // The two pictures differ in size, so the width of a recorded icon, 16 or 24, tells which
        // file it was loaded from.
        m_folder.Write("green.png", Png_filled(16, 16, 0xFF00FF00u));
        m_folder.Write("red.png", Png_filled(24, 24, 0xFFFF0000u));
        m_green = m_folder.Path() + "/green.png";
        m_red = m_folder.Path() + "/red.png";
    }
    // The answerer is a member of the fixture, so it must be unregistered before the fixture is
    // destroyed.
    void TearDown() override { Set_prompt_answerer(nullptr); }

    CSkinFolder m_folder;
    std::string m_green, m_red;
    CRecorder m_recorder;
};
}

TEST_F(NotifyIconTest, StatesAreRegisteredOnceAndUnknownOnesChangeNothing)
{
    CNotifyIcon icon;
    ASSERT_TRUE(IsWindow(icon.Get_hwnd()));
    EXPECT_FALSE(icon.Add_state(-1, m_green.c_str(), "negative"));
    EXPECT_TRUE(icon.Add_state(0, m_green.c_str(), "first"));
    EXPECT_FALSE(icon.Add_state(0, m_red.c_str(), "second"));
    // A picture that can't be loaded doesn't stop the state from being registered.
    EXPECT_TRUE(icon.Add_state(1, "/no/such/icon.ico", "missing file"));
    // Set before the refused calls, so that the empty log below proves they report nothing.
    icon.Set_callback(&m_recorder);
    EXPECT_FALSE(icon.Set_state(7));
    EXPECT_FALSE(icon.Show_icon(7, "t", "b"));
    EXPECT_EQ(shown(icon), nullptr);
    EXPECT_TRUE(s_log.empty());

    EXPECT_TRUE(icon.Show_icon(0, "Title", "Balloon text"));
    const SNotifyIconState* s = shown(icon);
    ASSERT_NE(s, nullptr) << "recorded even though no tray shows it";
    EXPECT_FALSE(s->in_tray);
    EXPECT_EQ(s->tip, "first");
    // 16 is the width of green.png; had the refused second registration replaced the first, this
    // would be 24.
    EXPECT_EQ(Ui_icon_size(s->icon).cx, 16) << "the first registration's icon";
    EXPECT_EQ(s->balloon_title, "Title");
    EXPECT_EQ(s->balloon_text, "Balloon text");
    EXPECT_EQ(s->balloon_timeout, 10000u);
    EXPECT_EQ(s->balloons, 1);
    EXPECT_EQ(s->callback_message, WM_USER + 1);
    EXPECT_EQ(icon.Get_state(), 0) << "showing does not change the state";
    EXPECT_TRUE(s_log.empty());
}

TEST_F(NotifyIconTest, SetStateReportsThePreviousStateAndDropsTheBalloon)
{
    CNotifyIcon icon;
    icon.Set_callback(&m_recorder);
    icon.Add_state(1, m_green.c_str(), "green");
    icon.Add_state(2, m_red.c_str(), "red");
    icon.Show_icon(1, "Hello", "shown once");
    // Show_icon(1) above left the current state at 0, so this change is reported as 0->2 and not
    // 1->2.
    EXPECT_TRUE(icon.Set_state(2));
    EXPECT_TRUE(icon.Set_state(1));
    EXPECT_EQ(s_log, (std::vector<std::string>{"state 0->2", "state 2->1"})) << "0 before any state was set";
    const SNotifyIconState* s = shown(icon);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tip, "green");
    // Still the one balloon from Show_icon: two state changes updated the tip without showing it
    // again.
    EXPECT_EQ(s->balloons, 1);
    // Long texts are cut to their fields instead of running past them.
    std::string long_tip(400, 'x');
    // The tip field has room for 128 characters with the terminating null, so 127 of the 400
    // remain.
    icon.Add_state(3, m_green.c_str(), long_tip.c_str());
    icon.Set_state(3);
    EXPECT_EQ(shown(icon)->tip, std::string(127, 'x'));
}

TEST_F(NotifyIconTest, ButtonPressesShowTheMenuThenTellTheCallbackAndOthersAreIgnored)
{
    CNotifyIcon icon;
    icon.Add_state(0, m_green.c_str(), "tip");
    icon.Show_icon(0, "", "");
    HWND hwnd = icon.Get_hwnd();
    const UINT message = CNotifyIcon::callback_message;
    // The mouse message travels as the last argument. SendMessageA returns only after the window
    // has handled it, so the log can be checked straight away.
    EXPECT_EQ(SendMessageA(hwnd, message, 1, WM_LBUTTONDOWN), 0) << "no menu, no callback";

    Set_prompt_answerer(&m_recorder);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 10, "Open");
    AppendMenuA(menu, MF_STRING, 11, "Quit");
    icon.Set_context_menu(menu, hwnd);
    icon.Set_callback(&m_recorder);
    // Releases, double clicks and moves reach the same handler but must open no menu and make no
    // callback; otherwise one click would be reported more than once.
    for (UINT ignored : {WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEMOVE})
        EXPECT_EQ(SendMessageA(hwnd, message, 1, ignored), 0);
    EXPECT_TRUE(s_log.empty());
    for (UINT press : {WM_LBUTTONDOWN, WM_RBUTTONDOWN})
        EXPECT_EQ(SendMessageA(hwnd, message, 1, press), 0);
    // 513 is WM_LBUTTONDOWN and 516 is WM_RBUTTONDOWN. Either button opens the menu with its two
    // items, and the callback hears of the press only after the menu was answered.
    EXPECT_EQ(s_log, (std::vector<std::string>{"menu 2", "mouse 513", "menu 2", "mouse 516"}));
    DestroyMenu(menu);
}

TEST_F(NotifyIconTest, TaskbarComingBackAddsTheIconAgainWithItsLastLook)
{
    {
        CNotifyIcon icon;
        icon.Add_state(0, m_green.c_str(), "green");
        icon.Add_state(1, m_red.c_str(), "red");
        icon.Show_icon(0, "", "");
        icon.Set_state(1);
        // Hiding removes the record, so the one found after the message can only come from the
        // icon being added again.
        icon.Hide_icon();
        EXPECT_EQ(shown(icon), nullptr);
        // The shell sends this registered message to top-level windows when it creates the
        // taskbar; the test sends it to the icon's window directly.
        SendMessageA(icon.Get_hwnd(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
        const SNotifyIconState* s = shown(icon);
        ASSERT_NE(s, nullptr);
        // The look is that of Set_state(1), the last change, and not of the earlier Show_icon(0):
        // tip "red" and the 24 pixel picture.
        EXPECT_EQ(s->tip, "red");
        EXPECT_EQ(Ui_icon_size(s->icon).cx, 24);
    }
    EXPECT_TRUE(Ui_notify_icons().empty()) << "the destructor takes the icon away";
}
