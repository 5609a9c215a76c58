// The main window: a shaped, borderless skinned dialog holding the welcome page, the step bar
// and the three wizard steps as child pages, exactly one page area visible at a time. It owns
// the File and Help menus.
#pragma once

#include <string>

#include "Tessaloom/wizard/DialogWelcome.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/Menu.h"

class CPallworthDlg : public CUIDialogBase, public CSingleton<CPallworthDlg, 128>
{
    friend class CSingleton<CPallworthDlg, 128>;

public:
    using CSingleton<CPallworthDlg, 128>::Instance;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // Page switching: each hides and shows whole pages, then takes the step's background.
    void ShowAddPhotosStep();
    void ShowAddFiltersStep();
    void ShowSetupStep();
    // Greys Help / Download plug-in.
    void DisableDownloadPluginMenu();

    CDialogWelcome& Get_welcome() { return m_welcome; }
    CMenu& Get_menu() { return m_menu; }
    const std::string& Get_project_path() const { return m_project_path; }
    void Set_project_path(const std::string& path) { m_project_path = path; }

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnFileMenuButton();
    void OnHelpMenuButton();
    void OnMinimize();
    void OnCloseButton();
    void OnFileNew();
    void OnFileLoad();
    void OnFileSave();
    void OnFileSaveAs();
    void OnFileExit();
    // Writes the work to the project path; false (and a message box) when it could not be
    // written, the previous file staying whole.
    bool SaveProject();
    // Reads a project file into the three steps; false (and a message box) when the file is
    // unreadable, broken or no project, the work staying as it was.
    bool Load_project(const std::string& path);
    void OnHelpCheckForNewVersion();
    void OnHelpDownloadPlugin();
    void OnHelpAbout();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CPallworthDlg();
    ~CPallworthDlg() override;

    void switch_pages(std::initializer_list<CWnd*> hidden, std::initializer_list<CWnd*> shown, const char* background);
    void track_popup(int position, CUIButton& anchor);

    CDialogWelcome m_welcome;
    std::string m_project_path;
    CUIStatic m_title;
    CUIButton m_file;
    CUIButton m_help;
    CUIButton m_minimize;
    CUIButton m_close;
    CMenu m_menu;
    HICON m_icon = nullptr;
};
