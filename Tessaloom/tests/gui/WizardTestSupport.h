// Shared by the main window and wizard tests: the main window opened as the application opens
// it (offscreen, with the shipped skin), answers to its prompts, and a fixture that leaves no
// window, singleton or registry write behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Tessaloom/Pallworth/Pallworth.h"
#include "Tessaloom/wizard/DialogAddFilter.h"
#include "Tessaloom/wizard/DialogEditFilter.h"
#include "Tessaloom/wizard/DialogNavigator.h"
#include "Tessaloom/wizard/DialogSetup.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "Tessaloom/wizard/PluginInstaller.h"
#include "Tessaloom/wizard/UpdateManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "platform/base/Registry.h"
#include "libzorvel/ui/image/ZImageManager.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/tests/UiTestSupport.h"

// Answers every prompt from a queue of answers (IDYES, IDNO, IDOK, or paths for a file or
// folder dialog) and records what was asked. Without an answer left it cancels.
class CScriptedAnswerer : public IPromptAnswerer
{
public:
    struct SAnswer
    {
        int result;
        std::vector<std::string> paths;
    };
    struct SAsked
    {
        EPromptKind kind;
        std::string text;
        std::string caption;
    };

    CScriptedAnswerer() { Set_prompt_answerer(this); }
    ~CScriptedAnswerer() override { Set_prompt_answerer(nullptr); }

    void Answer(int result) { m_answers.push_back({result, {}}); }
    void Answer_paths(std::vector<std::string> paths) { m_answers.push_back({IDOK, std::move(paths)}); }

    void Prompt_shown(CPrompt& prompt) override
    {
        asked.push_back({prompt.Get_kind(), prompt.Get_text(), prompt.Get_caption()});
        if (m_answers.empty())
        {
            prompt.Answer(prompt.Get_kind() == EPromptKind::message_box ? IDCANCEL : 0);
            return;
        }
        SAnswer answer = m_answers.front();
        m_answers.erase(m_answers.begin());
        if (!answer.paths.empty())
            prompt.Answer_paths(answer.paths);
        else
            prompt.Answer(answer.result);
    }

    std::vector<SAsked> asked;

private:
    std::vector<SAnswer> m_answers;
};

// A string value under the application's registry key, in the test's configuration folder.
inline void Write_app_setting(const char* name, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Local AppWizard-Generated Applications\\Tessaloom", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class CWizardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The layer's first start points XDG_CONFIG_HOME at a folder of its own: start it
        // before this test's folders are set, so that they win.
        Ui_test_start();
        // The pictures folder (the output step's default) is made below the home folder.
        if (const char* home = getenv("HOME"))
            m_real_home = home;
        if (const char* config = getenv("XDG_CONFIG_HOME"))
            m_program_config = config;
        setenv("HOME", m_home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
        CLooper::Instance();
        // The start-up's update check asks a port that refuses, never the maker's server, and
        // the machine's own interpreter does not count as the plug-in.
        Write_app_setting("update_server", "http://127.0.0.1:" + std::to_string(m_refusing.Port()));
        CPluginInstaller::Set_system_interpreter_for_tests("", "");
        m_path = getenv("PATH") ? getenv("PATH") : "";
    }

    void TearDown() override
    {
        // Windows and controls first: image handles must not outlive the image manager.
        CPallworthDlg::Instance().Release();
        CDialogNavigator::Instance().Release();
        CDialogStepAddFile::Instance().Release();
        CDialogAddFilter::Instance().Release();
        CDialogSetup::Instance().Release();
        // A filter's setting change reaches the editor, which then holds skin images too.
        CDialogEditFilter::Instance().Release();
        CPallworthManager::Instance().Release();
        CUpdateManager::Instance().Release();
        CZImageManager::Instance().Release();
        setenv("PATH", m_path.c_str(), 1);
        // Back to the program's own, never the user's: a later test's run keeps settings there.
        if (m_program_config.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", m_program_config.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        if (m_real_home.empty())
            unsetenv("HOME");
        else
            setenv("HOME", m_real_home.c_str(), 1);
    }

    // The main window as start-up opens it, but modeless so that the test can act on it.
    CPallworthDlg& Open_main_window(const char* skin = "skin/skin.xml")
    {
        m_skin_result = CPallworthApp::Load_skin(skin);
        CPallworthDlg& main = CPallworthDlg::Instance();
        main.Initialize(nullptr);
        return main;
    }

    // The enabled state of Add Filters, Setup and Process.
    static std::vector<bool> Later_step_buttons()
    {
        std::vector<bool> enabled;
        for (int id : {1002, 1003, 1004})
            enabled.push_back(CDialogNavigator::Instance().GetDlgItem(id)->IsWindowEnabled() != FALSE);
        return enabled;
    }

    CTempFolder m_home;
    CRefusingPort m_refusing;
    std::string m_real_home;
    std::string m_program_config;  // the test program's own configuration folder
    std::string m_path;
    int m_skin_result = -1;
};
