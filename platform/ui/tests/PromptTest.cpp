#include <gtest/gtest.h>

#include <QTimer>

#include <memory>

#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"
#include "UiTestSupport.h"

namespace
{
const SMenuItemTemplate menu_items[] = {
    {MF_POPUP, 0, "File"},
    {MF_STRING, 57600, "New"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 32774, "Exit"},
    {MF_POPUP | MF_END, 0, "Help"},
    {MF_STRING, 32783, "Download plug-in"},
    {MF_STRING | MF_END, 32771, "About"},
};
const SMenuTemplate menus[] = {{129, menu_items, sizeof menu_items / sizeof menu_items[0]}};
CResourceRegistrar registrar("", nullptr, 0, menus, 1);

int s_ticks = 0;
bool s_fail_tick = false;
bool count_tick(void*)
{
    ++s_ticks;
    return !s_fail_tick;
}

// Waits, with the prompt's loop running, until the tick has run three more times, then
// answers with the given result. Its poll ends with it, so that a prompt that ended some other
// way cannot be answered after its test.
class CTickAnswerer : public IPromptAnswerer
{
public:
    explicit CTickAnswerer(int answer) : m_answer(answer) {}
    std::vector<SPromptMenuItem> items;
    int ticks_while_shown = 0;

    void Prompt_shown(CPrompt& prompt) override
    {
        items = prompt.Get_menu_items();
        const int start = s_ticks;
        m_poll = std::make_unique<CUiTestTimer>(5, [this, start, &prompt] {
            if (ticks_while_shown || s_ticks - start < 3)
                return;
            ticks_while_shown = s_ticks - start;
            prompt.Answer(m_answer);
        });
    }

private:
    int m_answer;
    std::unique_ptr<CUiTestTimer> m_poll;
};

class PromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Ui_test_start();
        s_ticks = 0;
        s_fail_tick = false;
        Ui_set_tick(count_tick, nullptr);
    }
    void TearDown() override
    {
        Ui_set_tick(nullptr, nullptr);
        Ui_test_set_tick_interval(0);
        s_fail_tick = false;
        Set_prompt_answerer(nullptr);
    }
};
}  // namespace

TEST_F(PromptTest, TickRunsInsideAMessageBox)
{
    CTickAnswerer answerer(IDYES);
    Set_prompt_answerer(&answerer);
    EXPECT_EQ(MessageBoxA(nullptr, "Install plugin?", "Tessaloom", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_GE(answerer.ticks_while_shown, 3);
}

TEST_F(PromptTest, TickRunsInsideAPopupMenuThatReturnsTheCommand)
{
    CTickAnswerer answerer(32771);
    Set_prompt_answerer(&answerer);
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(129));
    menu.GetSubMenu(1)->ModifyMenu(32783, MF_BYCOMMAND | MF_STRING | MF_GRAYED | MF_DISABLED, 32783, "Plug-in");
    UINT chosen = menu.GetSubMenu(1)->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, nullptr);
    EXPECT_EQ(chosen, 32771u);
    EXPECT_GE(answerer.ticks_while_shown, 3);
    ASSERT_EQ(answerer.items.size(), 2u);
    EXPECT_EQ(answerer.items[0].text, "Plug-in");
    EXPECT_FALSE(answerer.items[0].enabled);
    EXPECT_TRUE(answerer.items[1].enabled);
}

TEST_F(PromptTest, MenuCommandIsPostedToTheOwnerWithoutReturnCommand)
{
    CTickAnswerer answerer(57600);
    Set_prompt_answerer(&answerer);
    struct CWindow : public CWnd
    {
        UINT command = 0;
        BOOL OnCommand(WPARAM wparam, LPARAM) override
        {
            command = LOWORD(wparam);
            return TRUE;
        }
    } owner;
    ASSERT_TRUE(owner.CreateEx(0, WC_DIALOG, "", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
    CMenu menu;
    menu.LoadMenu(129);
    // Not answered, the menu leaves the answerer's poll waiting on it: stop before the loop runs.
    ASSERT_TRUE(menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTBUTTON, 0, 0, &owner));
    EXPECT_TRUE(Ui_test_run_until([&] { return owner.command != 0; }));
    EXPECT_EQ(owner.command, 57600u);
}

// A looper whose updatee keeps failing asks to quit at every tick. The menu, which nobody
// answers, takes one WM_QUIT and ends; the main loop around it goes on. A tick every
// millisecond makes one fall due while the menu's loop is ending.
TEST_F(PromptTest, TickAskingToQuitEndsTheInnermostPromptOnly)
{
    Ui_test_set_tick_interval(1);
    CMenu menu;
    menu.LoadMenu(129);
    UINT chosen = 1;
    int ticks_after = -1;
    std::unique_ptr<CUiTestTimer> watch;  // the main loop's ticks after the menu
    QObject scope;  // what it runs ends with the test, whatever the outcome
    QTimer::singleShot(0, &scope, [&] {
        s_fail_tick = true;
        chosen = menu.GetSubMenu(0)->TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr);
        s_fail_tick = false;
        const int start = s_ticks;
        watch = std::make_unique<CUiTestTimer>(1, [&ticks_after, start] {
            if (ticks_after >= 3)
                return;  // asked once: a second quit would be the next loop's
            ticks_after = s_ticks - start;
            if (ticks_after >= 3)
                Ui_post_quit(7);
        });
    });
    bool timed_out = false;
    QTimer::singleShot(10000, &scope, [&timed_out] {
        timed_out = true;
        Ui_post_quit(-2);
    });
    EXPECT_EQ(Ui_run_message_loop(), 7);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(chosen, 0u);
    EXPECT_GE(ticks_after, 3);
}

TEST_F(PromptTest, FileDialogTakesFilterStringsAndReturnsEveryChosenPath)
{
    EXPECT_EQ(Ui_name_filters("Tessaloom Profile(*.qzf)|*.qzf||"), std::vector<std::string>{"Tessaloom Profile(*.qzf) (*.qzf)"});
    EXPECT_EQ(Ui_name_filters("Images|*.jpg;*.png|All files|*.*|"),
              (std::vector<std::string>{"Images (*.jpg *.png)", "All files (*.*)"}));

    struct CPaths : public IPromptAnswerer
    {
        EPromptKind kind{};
        void Prompt_shown(CPrompt& prompt) override
        {
            kind = prompt.Get_kind();
            prompt.Answer_paths({"/tmp/a/one.jpg", "/tmp/a/two.png"});
        }
    } answerer;
    Set_prompt_answerer(&answerer);
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR, "Images|*.jpg;*.png||");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(answerer.kind, EPromptKind::open_file);
    POSITION pos = dialog.GetStartPosition();
    EXPECT_EQ(dialog.GetNextPathName(pos), "/tmp/a/one.jpg");
    EXPECT_EQ(dialog.GetNextPathName(pos), "/tmp/a/two.png");
    EXPECT_EQ(pos, nullptr);
}

TEST_F(PromptTest, SpecialFoldersComeFromTheDesktopsPlaces)
{
    char path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_MYPICTURES, FALSE));
    EXPECT_NE(std::string(path), "");
    EXPECT_EQ(ShellExecuteA(nullptr, "open", "/no/such/file.jpg", nullptr, nullptr, SW_SHOW), reinterpret_cast<HINSTANCE>(SE_ERR_FNF));
}
