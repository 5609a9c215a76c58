// The main window and its start-up: the skinned window with its texts and menu, page
// switching, the keys that must not close it, and the clean end on Ctrl+C.
#include <csignal>
#include <filesystem>
#include <thread>

#include "Tessaloom/formats/LanguageManager.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/Thread.h"

namespace
{
// The item is found by its command id, wherever it stands in the menus, so moving it does not
// upset the tests. File and Help themselves are read by position instead.
std::string menu_text(CMenu& menu, UINT command)
{
    return menu.GetMenuString(command, MF_BYCOMMAND);
}

std::string window_text(CWnd* wnd)
{
    std::string text;
    wnd->GetWindowTextA(text);
    return text;
}

// Which of the four page areas show.
std::vector<std::string> visible_pages()
{
    // The names come in a fixed order and the tests compare the whole list, so equality with a
    // single name proves two things at once: that page shows, and the other three are hidden.
    std::vector<std::string> shown;
    if (CPallworthDlg::Instance().Get_welcome().IsWindowVisible())
        shown.push_back("welcome");
    if (CDialogStepAddFile::Instance().IsWindowVisible())
        shown.push_back("photos");
    if (CDialogAddFilter::Instance().IsWindowVisible())
        shown.push_back("filters");
    if (CDialogSetup::Instance().IsWindowVisible())
        shown.push_back("setup");
    return shown;
}

// Runs the action once inside the next modal loop.
class CSoon
{
public:
    // The lambda keeps a copy of the action and a bare pointer to this object, so the object, and
    // whatever the action captured by reference, must outlive the loop. Declare it before the call
    // that blocks, which is where the timer gets to fire.
    explicit CSoon(std::function<void()> action)
        : m_timer(Call([this, action] {
                      // Stopped first because the action may open a modal loop of its own, as the
                      // question box in the Ctrl+C test does, and a timer still running could fire
                      // there and repeat the action.
                      m_timer.Stop();
                      action();
                  }),
                  30)
    {
        m_timer.Start(false);
    }

private:
    CTimer m_timer;
};
}

using PallworthDlg = CWizardTest;

TEST_F(PallworthDlg, OpensOnTheWelcomePageWithTheSkinTextsAndMenu)
{
    CPallworthDlg& main = Open_main_window();
    EXPECT_EQ(m_skin_result, 0);
    ASSERT_TRUE(IsWindow(main.m_hWnd));
    CRect client;
    main.GetClientRect(client);
    // The size of the welcome background (the control base ends a window one pixel short).
    EXPECT_NEAR(client.Width(), 800, 1);
    EXPECT_NEAR(client.Height(), 580, 1);
    EXPECT_EQ(visible_pages(), std::vector<std::string>{"welcome"});
    EXPECT_FALSE(CDialogNavigator::Instance().IsWindowVisible());

    EXPECT_EQ(window_text(main.GetDlgItem(IDC_STATIC_TITLE)), "Tessaloom");
    EXPECT_EQ(window_text(main.GetDlgItem(IDC_BUTTON_FILE)), "File");
    EXPECT_EQ(window_text(main.GetDlgItem(IDC_BUTTON_HELP)), "Help");
    EXPECT_EQ(window_text(main.Get_welcome().GetDlgItem(IDC_STATIC_START)), "Start");
    // The step bar is still hidden here, yet its texts must already be set.
    EXPECT_EQ(window_text(CDialogNavigator::Instance().GetDlgItem(IDC_BUTTON_NAV_SETUP)), "Output");

    CMenu& menu = main.Get_menu();
    EXPECT_EQ(menu.GetMenuString(0, MF_BYPOSITION), "File");
    EXPECT_EQ(menu.GetMenuString(1, MF_BYPOSITION), "Help");
    EXPECT_EQ(menu_text(menu, ID_FILE_NEW), "New project");
    EXPECT_EQ(menu_text(menu, ID_FILE_EXIT), "Exit");
    EXPECT_EQ(menu_text(menu, ID_HELP_DOWNLOAD_PLUGIN), "Download the PDF plug-in");
    EXPECT_EQ(menu_text(menu, ID_HELP_ABOUT), "About Tessaloom...");
    // A missing item would fail here too: GetMenuState then answers with all bits set, the grey
    // one among them.
    EXPECT_EQ(menu.GetMenuState(ID_HELP_DOWNLOAD_PLUGIN, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // Whatever the pages' initialisation marked is forgotten.
    EXPECT_FALSE(CPallworthManager::Instance().Is_modified());
}

TEST_F(PallworthDlg, WorksWithoutItsSkinDescription)
{
    CPallworthDlg& main = Open_main_window("skin/no-such-skin.xml");
    // Loading the skin gives 9 here where the good skin gives 0, but the window must still open
    // and its pages still switch.
    EXPECT_EQ(m_skin_result, 9);
    ASSERT_TRUE(IsWindow(main.m_hWnd));
    EXPECT_TRUE(main.IsWindowVisible());
    main.Get_welcome().OnStart();
    EXPECT_EQ(visible_pages(), std::vector<std::string>{"photos"});
    EXPECT_TRUE(CDialogNavigator::Instance().IsWindowVisible());
}

TEST_F(PallworthDlg, EachSwitchShowsExactlyOnePage)
{
    CPallworthDlg& main = Open_main_window();
    CScriptedAnswerer answerer;  // Load Project's file dialog is cancelled
    // The rows run in order on one window, so each starts from the page the row before left:
    // welcome, photos, filters, setup, photos, setup. Moving a row changes which switch it tests.
    const struct
    {
        const char* operation;
        std::function<void()> run;
        const char* shown;
    } switches[] = {
        {"welcome Start", [&] { main.Get_welcome().OnStart(); }, "photos"},
        {"step bar Add Filters", [] { CDialogNavigator::Instance().OnAddFilters(); }, "filters"},
        {"step bar Setup", [] { CDialogNavigator::Instance().OnSetup(); }, "setup"},
        {"step bar Add Photos", [] { CDialogNavigator::Instance().OnAddPhotos(); }, "photos"},
        {"step bar Setup again", [] { CDialogNavigator::Instance().OnSetup(); }, "setup"},
        {"main window photo step", [&] { main.ShowAddPhotosStep(); }, "photos"},
    };
    for (const auto& s : switches)
    {
        s.run();
        EXPECT_EQ(visible_pages(), std::vector<std::string>{s.shown}) << s.operation;
        EXPECT_TRUE(CDialogNavigator::Instance().IsWindowVisible()) << s.operation;
        CRect client;
        main.GetClientRect(client);
        EXPECT_NEAR(client.Width(), 800, 1) << s.operation;
    }
}

TEST_F(PallworthDlg, LoadProjectLeavesTheWelcomePageWhateverTheAnswer)
{
    CPallworthDlg& main = Open_main_window();
    CScriptedAnswerer answers;  // the file dialog is cancelled
    main.Get_welcome().OnLoadProject();
    EXPECT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(visible_pages(), std::vector<std::string>{"photos"});
}

TEST_F(PallworthDlg, DownloadPluginItemCanBeGreyed)
{
    CPallworthDlg& main = Open_main_window();
    main.DisableDownloadPluginMenu();
    CMenu& menu = main.Get_menu();
    // Here a missing item would pass, its state having all bits set, so the text is checked as
    // well.
    EXPECT_NE(menu.GetMenuState(ID_HELP_DOWNLOAD_PLUGIN, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(menu_text(menu, ID_HELP_DOWNLOAD_PLUGIN), "Download the PDF plug-in");
}

TEST_F(PallworthDlg, EnterAndEscapeLeaveItOpenAndTheCloseButtonEndsIt)
{
    m_skin_result = CPallworthApp::Load_skin("skin/skin.xml");
    CPallworthDlg& main = CPallworthDlg::Instance();
    bool open_after_keys = false;
    CSoon soon([&] {
        // Enter and Escape reach a dialog as the commands IDOK and IDCANCEL. SendMessage returns
        // only when the window has handled them, so the state read next is the one they left.
        main.SendMessageA(WM_COMMAND, IDOK);
        main.SendMessageA(WM_COMMAND, IDCANCEL);
        open_after_keys = IsWindow(main.m_hWnd) && main.IsWindowVisible();
        // A click as the button itself reports it: control id in the low word, BN_CLICKED in the
        // high word, and the button's handle as the other parameter.
        main.SendMessageA(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_CLOSE, BN_CLICKED),
                          reinterpret_cast<LPARAM>(main.GetDlgItem(IDC_BUTTON_CLOSE)->m_hWnd));
    });
    EXPECT_EQ(main.Do_modal(), IDCANCEL);
    EXPECT_TRUE(open_after_keys);
}

TEST_F(PallworthDlg, StartUpRunsTheMainWindowAndMakesTheRegistryKey)
{
    CPallworthApp app;
    bool shown = false;
    // Set before InitInstance, which does not return until the main window ends. What shows has to
    // be noted inside the loop; closing the window then lets the start-up return.
    CSoon soon([&] {
        CPallworthDlg& main = CPallworthDlg::Instance();
        shown = main.IsWindowVisible() && AfxGetMainWnd() == &main;
        main.OnCloseButton();
    });
    // FALSE is the normal answer: to MFC it means that the program is done and needs no further
    // message loop.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(std::filesystem::is_directory(
        std::filesystem::path(m_home.Path()) / "libzorvel/registry"));
}

// Ctrl+C stops every looper of the process, so it runs in a process of its own.
TEST_F(PallworthDlg, CtrlCEndsTheProgramEvenWithABoxOpen)
{
    // This style runs the test program afresh for the child instead of only forking, which would
    // copy the process without its other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CPallworthApp app;
            // The box stays open: nobody answers it, only the quit may end it.
            class CSilent : public IPromptAnswerer
            {
            public:
                void Prompt_shown(CPrompt&) override {}
            } silent;
            Set_prompt_answerer(&silent);
            CSoon soon([] {
                // The signal comes from a second thread, as the next call does not return while
                // its box is open.
                std::thread([] { kill(getpid(), SIGINT); }).detach();
                // The box's loop runs inside the timer's action, itself inside the main window's
                // loop, so the quit has to end both before InitInstance can return.
                CDialogStepAddFile::Instance().OnRemoveAll();  // a question box
            });
            const BOOL result = app.InitInstance();  // returns once the box and the window ended
            fprintf(stderr, "start-up returned %d\n", result);
            fflush(nullptr);
            TerminateCurrentProcess(result == FALSE ? 0 : 1);
        },
        testing::ExitedWithCode(0), "start-up returned 0");
}

TEST_F(PallworthDlg, MissingLanguageFileIsShownInABoxAndEndsWithCode1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            class CTellingAnswerer : public IPromptAnswerer
            {
            public:
                void Prompt_shown(CPrompt& prompt) override
                {
                    // The parent sees only the child's exit code and its error output, so the
                    // box's text goes there to be matched.
                    fprintf(stderr, "box: %s\n", prompt.Get_text().c_str());
                    // The answer lets Load_file go on to end the process; if it returned instead,
                    // the test would fail.
                    prompt.Answer(IDOK);
                }
            } answerer;
            Set_prompt_answerer(&answerer);
            CLanguageManager::Load_file((m_home / "language.xml").c_str());
        },
        testing::ExitedWithCode(1), "box: can not open language file");
}

TEST_F(PallworthDlg, CarriesTheApplicationIconAndMinimisesFromItsButton)
{
    CPallworthDlg& main = Open_main_window();
    EXPECT_NE(main.GetIcon(TRUE), nullptr);
    EXPECT_EQ(main.GetIcon(TRUE), main.GetIcon(FALSE));
    EXPECT_EQ(reinterpret_cast<HICON>(main.SendMessageA(WM_QUERYDRAGICON)), main.GetIcon(TRUE));
    main.SendMessageA(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_MINIMIZE, BN_CLICKED),
                      reinterpret_cast<LPARAM>(main.GetDlgItem(IDC_BUTTON_MINIMIZE)->m_hWnd));
    EXPECT_TRUE(main.IsIconic());
}

TEST_F(PallworthDlg, ExitEndsTheProcessAtOnceWhateverIsUnsaved)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcome: a question cancelled or a command ignored runs on to the
    // call that ends the child with 3, not 0.
    EXPECT_EXIT(
        {
            CPallworthDlg& main = Open_main_window();
            CDialogStepAddFile::Instance().Add_path(m_home.Path().c_str(), "unsaved.jpg");
            CScriptedAnswerer answerer;  // a question would be cancelled, and the test fail
            main.SendMessageA(WM_COMMAND, ID_FILE_EXIT);
            fprintf(stderr, "still running\n");
            TerminateCurrentProcess(3);
        },
        testing::ExitedWithCode(0), "");
}
