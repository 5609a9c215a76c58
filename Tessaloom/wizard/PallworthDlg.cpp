/*
 * Runs the main window: sets up its skin, texts, menus and pages, switches between the wizard
 * steps and carries out the File and Help commands. OnInitDialog prepares the pages in a fixed
 * order; after that the Show methods hide and show them and change the background. The work itself
 * lives in the step singletons: loading hands each its part of the project's XML, and saving
 * collects the parts again, while this class keeps the project path. CPallworthManager holds the
 * modified flag, which New and Load ask before they replace the work.
 */
#include "Tessaloom/wizard/PallworthDlg.h"

#include <cstdio>

#include "Tessaloom/formats/DocumentText.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/AboutDlg.h"
#include "Tessaloom/wizard/DialogAddFilter.h"
#include "Tessaloom/wizard/DialogDownload.h"
#include "Tessaloom/wizard/DialogNavigator.h"
#include "Tessaloom/wizard/DialogSetup.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "Tessaloom/wizard/PluginInstaller.h"
#include "Tessaloom/wizard/SkinnedButton.h"
#include "Tessaloom/wizard/UpdateManager.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/Thread.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"

namespace
{
constexpr const char* welcome_background = "welcome_background";
constexpr const char* add_photos_background = "add_photos_background";
constexpr const char* add_filters_background = "add_filters_background";
constexpr const char* setup_background = "setup_background";
// Inside the window body: taken as opaque without reading the image's alpha.
constexpr int opaque_left = 15, opaque_top = 15, opaque_right = 785, opaque_bottom = 565;
// Positions in the main menu, not command ids: they go with MF_BYPOSITION and GetSubMenu, so they
// must follow the order of the popups in the menu resource.
constexpr int file_popup = 0, help_popup = 1;

struct SMenuText
{
    UINT command;
    const char* key;
};
// About keeps its template text.
const SMenuText menu_texts[] = {
    {ID_FILE_NEW, "menu_file_new"},
    {ID_FILE_LOAD, "menu_file_load"},
    {ID_FILE_SAVE, "menu_file_save"},
    {ID_FILE_SAVE_AS, "menu_file_save_as"},
    {ID_FILE_EXIT, "menu_file_exit"},
    {ID_HELP_CHECK_FOR_NEW_VERSION, "menu_help_check_for_new_version"},
    {ID_HELP_DOWNLOAD_PLUGIN, "menu_help_download_plugin"},
};
}

BEGIN_MESSAGE_MAP(CPallworthDlg, CUIDialogBase)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BUTTON_FILE, OnFileMenuButton)
    ON_BN_CLICKED(IDC_BUTTON_HELP, OnHelpMenuButton)
    ON_BN_CLICKED(IDC_BUTTON_MINIMIZE, OnMinimize)
    ON_BN_CLICKED(IDC_BUTTON_CLOSE, OnCloseButton)
    ON_COMMAND(ID_FILE_NEW, OnFileNew)
    ON_COMMAND(ID_FILE_LOAD, OnFileLoad)
    ON_COMMAND(ID_FILE_SAVE, OnFileSave)
    ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
    ON_COMMAND(ID_FILE_EXIT, OnFileExit)
    ON_COMMAND(ID_HELP_CHECK_FOR_NEW_VERSION, OnHelpCheckForNewVersion)
    ON_COMMAND(ID_HELP_DOWNLOAD_PLUGIN, OnHelpDownloadPlugin)
    ON_COMMAND(ID_HELP_ABOUT, OnHelpAbout)
END_MESSAGE_MAP()

CPallworthDlg::CPallworthDlg()
    : CUIDialogBase(nullptr, IDD_PALLWORTH_DIALOG, welcome_background, nullptr), m_welcome(this)
{
    Register_wizard_dialogs();
}

CPallworthDlg::~CPallworthDlg() = default;

void CPallworthDlg::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_STATIC_TITLE, m_title);
    DDX_Control(dx, IDC_BUTTON_FILE, m_file);
    DDX_Control(dx, IDC_BUTTON_HELP, m_help);
    DDX_Control(dx, IDC_BUTTON_MINIMIZE, m_minimize);
    DDX_Control(dx, IDC_BUTTON_CLOSE, m_close);
}

BOOL CPallworthDlg::OnInitDialog()
{
    // Must come first: the base call runs DoDataExchange, which binds the buttons and the title
    // used below.
    CUIDialogBase::OnInitDialog();
    CRect opaque(opaque_left, opaque_top, opaque_right, opaque_bottom);
    MakeWindowRgn(opaque);

    const CLanguageSection texts("main");
    Skin_button(m_minimize, "button_minimize_normal", "button_minimize_pressed", "button_minimize_hot");
    Skin_button(m_close, "button_close_normal", "button_close_pressed", "button_close_hot");

    m_file.SetWindowTextA(texts.Text("menu_file").c_str());
    m_file.Set_text_color(RGB(255, 255, 255));
    m_help.SetWindowTextA(texts.Text("menu_help").c_str());
    m_help.Set_text_color(RGB(255, 255, 255));

    Set_title_static(&m_title);
    SetWindowTextA(texts.Text("title").c_str());

    m_menu.LoadMenu(IDR_MENU_MAIN);
    // The popup's own handle is passed along with the new text, so the entry goes on opening the
    // same popup.
    m_menu.ModifyMenu(file_popup, MF_BYPOSITION | MF_POPUP,
                      reinterpret_cast<UINT_PTR>(m_menu.GetSubMenu(file_popup)->m_hMenu), texts.Text("menu_file").c_str());
    m_menu.ModifyMenu(help_popup, MF_BYPOSITION | MF_POPUP,
                      reinterpret_cast<UINT_PTR>(m_menu.GetSubMenu(help_popup)->m_hMenu), texts.Text("menu_help").c_str());
    // MF_BYCOMMAND finds items inside the popups too, so the table need not say which popup holds
    // a command.
    for (const SMenuText& item : menu_texts)
        m_menu.ModifyMenu(item.command, MF_BYCOMMAND | MF_STRING, item.command, texts.Text(item.key).c_str());

    m_icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    SetIcon(m_icon, TRUE);
    SetIcon(m_icon, FALSE);

    // The setup step must exist before the batch manager is first used: registering the
    // output formats fills its format list.
    m_welcome.Initialize(this);
    CDialogNavigator::Instance().Initialize(this);
    CDialogStepAddFile::Instance().Initialize(this);
    CDialogAddFilter::Instance().Initialize(this);
    CDialogSetup::Instance().Initialize(this);

    CUpdateManager::Instance().CheckForUpdate(true);
    // Cleared after the pages are set up, so that New and Load ask no question about a session in
    // which nothing was changed yet.
    CPallworthManager::Instance().Set_modified(false);
    if (CUpdateManager::Instance().Is_plugin_installed())
        DisableDownloadPluginMenu();
    return TRUE;
}

// Hides before it shows, so that a page on its way out is not visible beside the one that replaces
// it. The background changes after the pages, and the window is then invalidated so that it gets
// painted.
void CPallworthDlg::switch_pages(std::initializer_list<CWnd*> hidden, std::initializer_list<CWnd*> shown,
                                 const char* background)
{
    for (CWnd* page : hidden)
        page->ShowWindow(SW_HIDE);
    for (CWnd* page : shown)
        page->ShowWindow(SW_SHOW);
    SetImageResource(background, true);
    MakeInvalid(nullptr);
}

// Of the three steps, this one alone hides the welcome page and shows the step bar; the other two
// leave both as they are and so rely on this one having run before.
void CPallworthDlg::ShowAddPhotosStep()
{
    switch_pages({&m_welcome, &CDialogAddFilter::Instance(), &CDialogSetup::Instance()},
                 {&CDialogNavigator::Instance(), &CDialogStepAddFile::Instance()}, add_photos_background);
}

void CPallworthDlg::ShowAddFiltersStep()
{
    switch_pages({&CDialogStepAddFile::Instance(), &CDialogSetup::Instance()}, {&CDialogAddFilter::Instance()},
                 add_filters_background);
}

void CPallworthDlg::ShowSetupStep()
{
    switch_pages({&CDialogStepAddFile::Instance(), &CDialogAddFilter::Instance()}, {&CDialogSetup::Instance()},
                 setup_background);
}

// OnInitDialog calls this when the plug-in is already installed, OnHelpDownloadPlugin after a
// successful installation. ModifyMenu replaces the whole item, so its id and text are given again
// along with the grey state.
void CPallworthDlg::DisableDownloadPluginMenu()
{
    CMenu* help = m_menu.GetSubMenu(help_popup);
    if (!help)
        return;
    help->ModifyMenu(ID_HELP_DOWNLOAD_PLUGIN, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED, ID_HELP_DOWNLOAD_PLUGIN,
                     CLanguageSection("main").Text("menu_help_download_plugin").c_str());
}

void CPallworthDlg::OnPaint()
{
    if (!IsIconic())
    {
        CUIDialogBase::OnPaint();
        return;
    }
    // Made only on this path: a CPaintDC validates the window's update region, which would leave
    // the base OnPaint nothing to paint.
    CPaintDC dc(this);
    SendMessageA(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC), 0);
    CRect client;
    GetClientRect(client);
    // Centres the icon, with an odd gap rounded up: in a client area 37 wide, a 32-wide icon
    // starts at (37 - 32 + 1) / 2 = 3.
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_icon);
}

HCURSOR CPallworthDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_icon);
}

// Opens a popup of the main menu with its top left corner at the anchor's bottom left.
// GetWindowRect gives screen coordinates, which is what TrackPopupMenu expects, so nothing is
// converted.
void CPallworthDlg::track_popup(int position, CUIButton& anchor)
{
    CMenu* popup = m_menu.GetSubMenu(position);
    if (!popup)
        return;
    CRect r;
    anchor.GetWindowRect(r);
    popup->TrackPopupMenu(TPM_LEFTBUTTON, r.left, r.bottom, this);
}

void CPallworthDlg::OnFileMenuButton()
{
    track_popup(file_popup, m_file);
}

void CPallworthDlg::OnHelpMenuButton()
{
    track_popup(help_popup, m_help);
}

void CPallworthDlg::OnMinimize()
{
    ShowWindow(SW_MINIMIZE);
}

void CPallworthDlg::OnCloseButton()
{
    EndDialog(IDCANCEL);
}

// Projects come with the project file.
namespace
{
constexpr const char* project_extension = "qzj";

std::string main_text(const char* key) { return CLanguageSection("main").Text(key); }

// The boxes' caption: the application's name.
const char* app_name()
{
    const CWinApp* app = AfxGetApp();
    return app && app->m_pszAppName ? app->m_pszAppName : "Tessaloom";
}

// Gives the file dialogs one entry, description and pattern split by a bar and closed by two: the
// description "Project " makes it "Project (*.qzj)|*.qzj||".
std::string project_filter() { return main_text("file_project_description") + "(*.qzj)|*.qzj||"; }
}

void CPallworthDlg::OnFileNew()
{
    if (!CPallworthManager::Instance().Is_modified())
        return;
    if (MessageBoxA(main_text("message_new_prompt").c_str(), app_name(), MB_YESNO) != IDYES)
        return;
    CDialogAddFilter::Instance().Clear();
    CDialogStepAddFile::Instance().Clear();
    m_project_path.clear();
    ShowAddPhotosStep();
    // Comes last, so that whatever clearing the steps does to the flag, the new project starts
    // unmodified.
    CPallworthManager::Instance().Set_modified(false);
}

void CPallworthDlg::OnFileLoad()
{
    if (CPallworthManager::Instance().Is_modified() &&
        MessageBoxA(main_text("message_open_project").c_str(), app_name(), MB_YESNO) != IDYES)
        return;
    const std::string filter = project_filter();
    CFileDialog dialog(TRUE, project_extension, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), this);
    const INT_PTR answer = dialog.DoModal();
    // Done before the answer is looked at, so that the working directory is restored after a
    // cancel as well.
    Restore_working_directory();
    if (answer == IDOK)
        Load_project(dialog.GetPathName());
}

bool CPallworthDlg::Load_project(const std::string& path)
{
    int error = 0;
    libzorvel::CXmlNode root = Read_document_texts(CXmlParser().Parse_file(path.c_str(), &error));
    // Not even one of the three parts: some other file, which must not empty the work.
    const bool is_project = root && (!root.Get_children("files").empty() || !root.Get_children("filters").empty() ||
                                     !root.Get_children("setup").empty());
    if (!is_project)
    {
        // The parser's error code picks the message: not a file, too large, or the general one for
        // everything else, including a well-formed document that is no project.
        const char* message = error == CRT_ENXIO   ? "message_open_project_not_a_file"
                               : error == CRT_EFBIG ? "message_open_project_too_large"
                                                    : "message_open_project_error";
        MessageBoxA(main_text(message).c_str(), app_name(), MB_OK);
        return false;
    }
    // A missing part becomes an empty element, so its step is still loaded and not skipped: a
    // project with only "files" hands empty "filters" and "setup" elements to the other two. Of
    // several parts with one tag, the first counts.
    const auto child = [&](const char* tag) {
        std::list<libzorvel::CXmlNode> found = root.Get_children(tag);
        return found.empty() ? libzorvel::CXmlNode(tag) : found.front();
    };
    CDialogStepAddFile::Instance().Load_files(child("files"));
    CDialogAddFilter::Instance().Load_filters(child("filters"));
    CDialogSetup::Instance().Load_setup(child("setup"));
    // Taken only once the file has proved to be a project: after a failed load, Save still writes
    // to the old path.
    m_project_path = path;
    ShowAddPhotosStep();
    CDialogNavigator::Instance().UpdateStepButtons();
    CDialogAddFilter::Instance().Refresh_preview_source();
    return true;
}

void CPallworthDlg::OnFileSave()
{
    if (m_project_path.empty())
        OnFileSaveAs();
    else
        SaveProject();
}

void CPallworthDlg::OnFileSaveAs()
{
    const std::string filter = project_filter();
    CFileDialog dialog(FALSE, project_extension, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), this);
    const INT_PTR answer = dialog.DoModal();
    Restore_working_directory();
    if (answer != IDOK)
        return;
    m_project_path = dialog.GetPathName();
    SaveProject();
}

bool CPallworthDlg::SaveProject()
{
    // The parts of the three steps are gathered under one root and turned into text in memory
    // first; the file on disk is replaced only with the finished bytes.
    libzorvel::CXmlNode project = New_document_element("project");
    project.Append_child(CDialogStepAddFile::Instance().Save_files());
    project.Append_child(CDialogAddFilter::Instance().Save_filters());
    project.Append_child(CDialogSetup::Instance().Save_setup());
    CDynamicBufferBase<char> bytes = project.ToString(true);
    if (Write_file_replacing(m_project_path, bytes.Get_data(), bytes.Get_length()))
        return true;
    MessageBoxA(main_text("message_write_project_error").c_str(), app_name(), MB_OK);
    return false;
}

void CPallworthDlg::OnFileExit()
{
    // At once and without a question, whatever is unsaved; what was printed still goes out.
    fflush(nullptr);
    TerminateCurrentProcess(0);
}

void CPallworthDlg::OnHelpCheckForNewVersion()
{
    CUpdateManager::Instance().CheckForUpdate(false);
}

void CPallworthDlg::OnHelpDownloadPlugin()
{
    // Downloaded into the application-data folder, never into the program's folder.
    const CLanguageSection texts("main");
    const std::string archive = Join_path(Get_app_data_folder(), CPluginInstaller::archive_name);
    const int result =
        CUpdateManager::Download_signed(CUpdateManager::Get_server_url() + CUpdateManager::plugin_path, archive);
    // There are three outcomes: a failed download is reported, any other answer than IDOK ends
    // without a message, and only IDOK goes on to install.
    if (result == CDialogDownload::download_failed)
    {
        ::MessageBoxA(nullptr, texts.Text("plugin_download_failed").c_str(), "", MB_OK);
        return;
    }
    if (result != IDOK)
        return;
    if (!CPluginInstaller::Install(archive))
    {
        ::MessageBoxA(nullptr, texts.Text("plugin_install_failed").c_str(), "", MB_OK);
        return;
    }
    // Reached only after Install succeeded; after a failure the menu item stays enabled, so the
    // download can be tried again.
    CUpdateManager::Instance().Set_plugin_installed(true);
    DisableDownloadPluginMenu();
    ::MessageBoxA(nullptr, texts.Text("plugin_install_successful").c_str(), "", MB_OK);
}

void CPallworthDlg::OnHelpAbout()
{
    CAboutDlg about;
    about.DoModal();
}
