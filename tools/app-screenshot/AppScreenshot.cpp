// Starts the application as its entry does, then does a small job as a user would: looks at
// the welcome page, presses Start, adds a few photos through the file dialog and previews one,
// adds two filters through the filter chooser and the filter editor, sets up the output and
// runs the batch. After each step it saves a picture of the window in front (the main window,
// the chooser, the editor, the finished run dialog) into the folder given as its argument,
// then checks that the run wrote every photo. Last it opens the download dialog on a local
// server that sends part of a file and stalls, pictures its progress and cancels it.
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <Magick++.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Tessaloom/Pallworth/Pallworth.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogAddFilter.h"
#include "Tessaloom/wizard/DialogCreateFilter.h"
#include "Tessaloom/wizard/DialogDownload.h"
#include "Tessaloom/wizard/DialogEditFilter.h"
#include "Tessaloom/wizard/DialogNavigator.h"
#include "Tessaloom/wizard/DialogProcess.h"
#include "Tessaloom/wizard/DialogSetup.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "platform/base/Process.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/UiTesting.h"

namespace
{
// The chooser's list and Add button (the filter dialogs' own numbering).
constexpr int chooser_list = 1018, chooser_add = 1019;
// The least time a step on the main window waits after the one before, so that it has painted.
constexpr long settle_ms = 800;
// Ends the tool should a step never come true (a window that did not open, a run that hangs).
constexpr long deadline_ms = 120000;

std::filesystem::path s_out;
std::vector<std::string> s_photos;
int s_failures = 0;
std::unique_ptr<CDialogDownload> s_download;
int s_download_result = -1;
// The editor's results shown before it opened for the filter being added.
unsigned s_editor_refreshes = 0;

// Answers the file dialog with the prepared photos.
class CPhotoChooser : public IPromptAnswerer
{
public:
    void Prompt_shown(CPrompt& prompt) override
    {
        if (prompt.Get_kind() == EPromptKind::open_file)
            prompt.Answer_paths(s_photos);
        else
            prompt.Answer(IDOK);
    }
};

// A few real photo files of several formats: ImageMagick's built-in photograph and pictures.
bool write_photos(const std::filesystem::path& folder)
{
    try
    {
        struct SPhoto
        {
            const char* source;
            const char* name;
        };
        const SPhoto photos[] = {
            {"rose:", "rose.jpg"}, {"wizard:", "wizard.png"}, {"logo:", "logo.tif"}, {"granite:", "granite.bmp"}};
        for (const SPhoto& p : photos)
        {
            Magick::Image image;
            image.read(p.source);
            if (image.columns() < 400)
                image.resize(Magick::Geometry(640, 480));
            const std::string path = (folder / p.name).string();
            image.write(path);
            s_photos.push_back(path);
        }
        return true;
    }
    catch (const Magick::Exception& e)
    {
        fprintf(stderr, "app-screenshot: %s\n", e.what());
        return false;
    }
}

void fail(const std::string& what)
{
    fprintf(stderr, "app-screenshot: %s\n", what.c_str());
    ++s_failures;
}

// A picture of the screen where the window lies.
void shoot(CWnd& window, const char* name)
{
    CRect r;
    window.GetWindowRect(r);
    QScreen* screen = QGuiApplication::primaryScreen();
    const std::string file = (s_out / name).string();
    if (!screen || !screen->grabWindow(0, r.left, r.top, r.Width(), r.Height()).save(QString::fromStdString(file)))
        return fail("could not save " + file);
    printf("app-screenshot: saved %s\n", file.c_str());
}

void shoot_main(const char* name) { shoot(CPallworthDlg::Instance(), name); }

bool shown(CWnd& window) { return IsWindow(window.m_hWnd) && window.IsWindowVisible(); }

// Counts the paints Qt gives each top-level widget.
class CPaintCounter : public QObject
{
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow())
            ++m_paints[object];
        return false;
    }
    unsigned Paints(QObject* window) const
    {
        auto found = m_paints.find(window);
        return found == m_paints.end() ? 0 : found->second;
    }

private:
    std::map<QObject*, unsigned> m_paints;
};
CPaintCounter* s_paints = nullptr;  // lives to the process's end, installed on the application

// Draws the window as it now is, skin and all, and tells whether that reached the screen: Qt
// paints an exposed window at once when asked to, and hands the picture to the X server
// before the picture of the screen is asked for. A window not yet shown or exposed is not
// drawn; the step asks again on the next tick.
bool draw_now(CWnd& window)
{
    QWidget* widget = shown(window) ? Ui_widget_of(window.m_hWnd) : nullptr;
    if (!widget)
        return false;
    QWidget* top = widget->window();
    if (!top->windowHandle() || !top->windowHandle()->isExposed())
        return false;
    if (!s_paints)
    {
        s_paints = new CPaintCounter;
        qApp->installEventFilter(s_paints);
    }
    const unsigned before = s_paints->Paints(top);
    top->repaint();
    return s_paints->Paints(top) > before;
}

void press(CWnd& dialog, int id) { ::SendMessageA(::GetDlgItem(dialog.m_hWnd, id), BM_CLICK, 0, 0); }

// A press that opens a modal window runs from the UI loop, not inside the step that asks
// for it: the steps go on ticking inside the new window's loop.
void press_later(CWnd& dialog, int id)
{
    QTimer::singleShot(0, [&dialog, id] { press(dialog, id); });
}

// Selects the row and clicks it, as the list reports a click to its page.
void click_row(int row)
{
    CDialogStepAddFile& page = CDialogStepAddFile::Instance();
    page.Get_list().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = page.Get_list().m_hWnd;
    click.hdr.idFrom = IDC_LIST_PHOTOS;
    click.hdr.code = NM_CLICK;
    click.iItem = row;
    page.SendMessageA(WM_NOTIFY, IDC_LIST_PHOTOS, reinterpret_cast<LPARAM>(&click));
}

// Selects the filter kind in the chooser's list and shows its row.
bool choose_filter(const char* key)
{
    CDialogCreateFilter& chooser = CDialogAddFilter::Instance().Get_chooser();
    if (!shown(chooser))
        return false;
    auto* list = static_cast<CListCtrl*>(chooser.GetDlgItem(chooser_list));
    const CFilterType* type = CPallworthManager::Instance().Find_filter_type(key);
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemData(row) == reinterpret_cast<DWORD_PTR>(type))
        {
            list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            list->EnsureVisible(row, FALSE);
            return true;
        }
    fail(std::string("the chooser does not list ") + key);
    return true;
}

void set_text(CWnd& page, int id, const std::string& text) { page.GetDlgItem(id)->SetWindowTextA(text.c_str()); }

// Chooses the output format whose entry starts with the extension, as a user's pick does.
void select_format(const char* extension)
{
    CDialogSetup& page = CDialogSetup::Instance();
    auto* list = static_cast<CComboBox*>(page.GetDlgItem(IDC_COMBO_OUTPUT_FORMAT));
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetLBText(i).rfind(std::string(extension) + " - ", 0) == 0)
        {
            list->SetCurSel(i);
            page.SendMessageA(WM_COMMAND, MAKEWPARAM(IDC_COMBO_OUTPUT_FORMAT, CBN_SELCHANGE),
                              reinterpret_cast<LPARAM>(list->m_hWnd));
            return;
        }
    fail(std::string("no output format ") + extension);
}

// A local HTTP server for the download dialog: announces 8 MiB, sends 3 MiB of them and
// then waits until the client goes, so the dialog stays part way. Returns its port. The
// size request (the first byte) is answered on a connection the client may keep.
unsigned short start_stalling_server()
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    std::thread([listener] {
        for (;;)
        {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::thread([client] {
                std::string request;
                char buffer[4096];
                for (;;)
                {
                    size_t end;
                    while ((end = request.find("\r\n\r\n")) == std::string::npos)
                    {
                        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                        if (got <= 0)
                            return (void)close(client);
                        request.append(buffer, static_cast<size_t>(got));
                    }
                    const std::string head = request.substr(0, end + 4);
                    request.erase(0, end + 4);
                    // The size request asks for the first byte only (header names may come in
                    // capitals).
                    if (head.find(": bytes=0-0\r\n") != std::string::npos)
                    {
                        const std::string answer =
                            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/8388608\r\n"
                            "Content-Length: 1\r\n\r\nx";
                        send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                        continue;
                    }
                    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\n"
                                               "Content-Type: application/octet-stream\r\n\r\n" +
                                               std::string(3 << 20, 'x');
                    send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                    while (recv(client, buffer, sizeof buffer, 0) > 0)
                    {
                    }
                    return (void)close(client);
                }
            }).detach();
        }
    }).detach();
    return ntohs(address.sin_port);
}

// The run dialog lives on the stack of the step bar's Process button: found through its
// window on the screen.
CDialogProcess* find_run()
{
    const QString title = QString::fromStdString(CLanguageSection("process").Text("title"));
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title)
        {
            const QPoint centre = widget->mapToGlobal(widget->rect().center());
            for (HWND hwnd = WindowFromPoint(POINT{centre.x(), centre.y()}); hwnd; hwnd = GetParent(hwnd))
                if (auto* run = dynamic_cast<CDialogProcess*>(CWnd::FromHandlePermanent(hwnd)))
                    return run;
        }
    return nullptr;
}

// Runs each step once the one before has been done and the settle time has passed; a step
// answering false is asked again on the next tick until it answers true.
class CUser
{
public:
    using CStep = std::pair<long, std::function<bool()>>;

    explicit CUser(std::vector<CStep> steps) : m_steps(std::move(steps))
    {
        m_clock.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

private:
    void tick()
    {
        if (m_clock.elapsed() > deadline_ms)
        {
            fprintf(stderr, "app-screenshot: step %zu was not done in time\n", m_next + 1);
            fflush(stdout);
            std::_Exit(1);
        }
        if (m_busy || m_next >= m_steps.size() || m_clock.elapsed() - m_last < m_steps[m_next].first)
            return;
        m_busy = true;  // a step that opens a window must not run twice
        const bool done = m_steps[m_next].second();
        m_busy = false;
        if (done)
        {
            ++m_next;
            m_last = m_clock.elapsed();
        }
    }

    std::vector<CStep> m_steps;
    size_t m_next = 0;
    bool m_busy = false;
    qint64 m_last = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

std::vector<CUser::CStep> add_filter(const char* key, const char* chooser_shot, const char* editor_shot)
{
    // Each picture waits for its window drawn as it is, not for a time. The windows are asked
    // for only when a step runs: made before the skin is loaded, they would find no skin.
    return {
        {0, [] { press_later(CDialogAddFilter::Instance(), IDC_BUTTON_ADD_FILTER); return true; }},
        {0, [key] { return choose_filter(key); }},
        {0, [chooser_shot] {
             CDialogCreateFilter& chooser = CDialogAddFilter::Instance().Get_chooser();
             if (!draw_now(chooser))
                 return false;
             shoot(chooser, chooser_shot);
             s_editor_refreshes = CDialogEditFilter::Instance().Get_refresh_count();
             press(chooser, chooser_add);
             return true;
         }},
        // The editor shows the filter's result half a second after it opened.
        {0, [editor_shot] {
             CDialogEditFilter& editor = CDialogEditFilter::Instance();
             if (!shown(editor) || editor.Get_refresh_count() <= s_editor_refreshes || !draw_now(editor))
                 return false;
             shoot(editor, editor_shot);
             press(editor, IDOK);
             return true;
         }},
    };
}

class CScreenshotApp : public CPallworthApp
{
public:
    BOOL InitInstance() override
    {
        static CPhotoChooser chooser;
        Set_prompt_answerer(&chooser);
        static std::vector<std::string> opened;
        Set_process_runner_for_tests([](const SProcessStart& start) {
            if (start.argv.size() == 2 && start.argv[0] == "xdg-open")
                opened.push_back(start.argv[1]);
            return true;
        });
        static unsigned refreshes = 0;
        std::vector<CUser::CStep> steps = {
            {1500, [] { shoot_main("01-welcome.png"); return true; }},
            {0, [] { CPallworthDlg::Instance().Get_welcome().OnStart(); return true; }},
            {settle_ms, [] { shoot_main("02-photos-empty.png"); return true; }},
            {0, [] {
                 CDialogStepAddFile::Instance().OnAddPhotos();
                 click_row(0);
                 return true;
             }},
            {settle_ms, [] { return CDialogStepAddFile::Instance().Get_preview().Get_image() != nullptr; }},
            {settle_ms, [] { shoot_main("03-photos.png"); return true; }},
            {0, [] { CDialogNavigator::Instance().OnAddFilters(); return true; }},
            {settle_ms, [] { return CDialogAddFilter::Instance().Get_original().Get_image() != nullptr; }},
            {settle_ms, [] { shoot_main("04-filters-empty.png"); return true; }},
        };
        for (const auto& more : {add_filter("sepia", "05-chooser-sepia.png", "06-editor-sepia.png"),
                                 add_filter("border", "07-chooser-border.png", "08-editor-border.png")})
            steps.insert(steps.end(), more.begin(), more.end());
        const std::vector<CUser::CStep> rest = {
            // The page's own preview follows the last change after its delay.
            {0, [] {
                 refreshes = CDialogAddFilter::Instance().Get_refresh_count();
                 return CDialogAddFilter::Instance().Get_filters().size() == 2;
             }},
            {settle_ms, [] { return CDialogAddFilter::Instance().Get_refresh_count() > refreshes; }},
            {0, [] { press(CDialogAddFilter::Instance(), IDC_BUTTON_SHOW_MODIFIED); return true; }},
            {settle_ms, [] { shoot_main("09-filters.png"); return true; }},
            {0, [] {
                 CDialogNavigator::Instance().OnSetup();
                 CDialogSetup& page = CDialogSetup::Instance();
                 set_text(page, IDC_EDIT_OUTPUT_FOLDER, (s_out / "output").string());
                 set_text(page, IDC_EDIT_NAME_MIDDLE, "[Filename]-[Counter]");
                 select_format("jpg");
                 return true;
             }},
            {settle_ms, [] { shoot_main("10-setup.png"); return true; }},
            {0, [] { press_later(CDialogNavigator::Instance(), IDC_BUTTON_NAV_PROCESS); return true; }},
            {0, [] {
                 CDialogProcess* run = find_run();
                 return run && run->Is_finished();
             }},
            {settle_ms, [] {
                 CDialogProcess* run = find_run();
                 shoot(*run, "11-run-finished.png");
                 printf("app-screenshot: the run's log:\n%s", run->Get_log().c_str());
                 const std::string complete = CLanguageSection("process").Format("message_complete", 0);
                 if (run->Get_log().find(complete) == std::string::npos)
                     fail("the run did not end without errors");
                 press(*run, IDOK);
                 return true;
             }},
            {settle_ms, [] {
                 if (opened != std::vector<std::string>{(s_out / "output").string()})
                     fail("the run did not ask to open the output folder");
                 return true;
             }},
            // The download dialog part way through a download, then cancelled.
            {0, [] {
                 const unsigned short port = start_stalling_server();
                 if (port == 0)
                 {
                     fail("could not start the local download server");
                     return true;
                 }
                 s_download = std::make_unique<CDialogDownload>(
                     ("http://127.0.0.1:" + std::to_string(port) + "/plugin.tar").c_str(),
                     (s_out / "plugin.tar").c_str());
                 QTimer::singleShot(0, [] { s_download_result = static_cast<int>(s_download->DoModal()); });
                 return true;
             }},
            {0, [] { return s_download->m_hWnd && shown(*s_download) && s_download->Get_shown_percent() > 0; }},
            {settle_ms, [] {
                 shoot(*s_download, "12-download.png");
                 press(*s_download, IDCANCEL);
                 return true;
             }},
            {settle_ms, [] {
                 if (s_download_result != IDCANCEL)
                     fail("the download dialog did not end as cancelled");
                 if (std::filesystem::exists(s_out / "plugin.tar"))
                     fail("a cancelled download left a file under the name asked for");
                 CPallworthDlg::Instance().OnCloseButton();
                 return true;
             }},
        };
        steps.insert(steps.end(), rest.begin(), rest.end());
        // Kept to the process's end: its timer ticks inside every window's loop.
        new CUser(std::move(steps));
        return CPallworthApp::InitInstance();
    }
};

// Every photo has its output: a JPEG of the name the setup gave.
void check_outputs()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s_out / "output"))
        names.push_back(entry.path().filename().string());
    if (names.size() != s_photos.size())
        fail("the run wrote " + std::to_string(names.size()) + " files for " + std::to_string(s_photos.size()) + " photos");
    for (const std::string& name : names)
        try
        {
            Magick::Image written((s_out / "output" / name).string());
            if (written.magick() != "JPEG")
                fail(name + " is no JPEG");
            else
                printf("app-screenshot: output %s %zux%zu\n", name.c_str(), written.columns(), written.rows());
        }
        catch (const Magick::Exception& e)
        {
            fail(name + ": " + e.what());
        }
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: app_screenshot <output folder>\n");
        return 2;
    }
    s_out = std::filesystem::absolute(argv[1]);
    std::filesystem::remove_all(s_out / "output");
    std::filesystem::create_directories(s_out / "photos");
    Initialize_image_library();
    if (!write_photos(s_out / "photos"))
        return 1;
    CScreenshotApp app;
    AfxWinMain(argc, argv);
    check_outputs();
    return s_failures == 0 ? 0 : 1;
}
