// Starts the application as its entry does, then acts as a user would: looks at the welcome
// page, presses Start, adds a few photos through the file dialog, clicks one to preview it
// and visits the other steps. After each step it saves a picture of the main window into the
// folder given as its argument.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <Magick++.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Tessaloom/Pallworth/Pallworth.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogNavigator.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "platform/ui/Prompt.h"

namespace
{
constexpr int settle_ms = 800;
constexpr int preview_ms = 2500;

std::filesystem::path s_out;
std::vector<std::string> s_photos;
int s_failures = 0;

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

void shoot(const char* name)
{
    CPallworthDlg& main = CPallworthDlg::Instance();
    CRect r;
    main.GetWindowRect(r);
    QScreen* screen = QGuiApplication::primaryScreen();
    const std::string file = (s_out / name).string();
    if (!screen || !screen->grabWindow(0, r.left, r.top, r.Width(), r.Height()).save(QString::fromStdString(file)))
    {
        fprintf(stderr, "app-screenshot: could not save %s\n", file.c_str());
        ++s_failures;
        return;
    }
    printf("app-screenshot: saved %s\n", file.c_str());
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

// Runs the steps one after another, each after the window had time to show the last.
void run_steps(std::vector<std::pair<int, std::function<void()>>> steps, size_t index = 0)
{
    if (index >= steps.size())
        return;
    QTimer::singleShot(steps[index].first, [steps, index] {
        steps[index].second();
        run_steps(steps, index + 1);
    });
}

class CScreenshotApp : public CPallworthApp
{
public:
    BOOL InitInstance() override
    {
        static CPhotoChooser chooser;
        Set_prompt_answerer(&chooser);
        run_steps({
            {1500, [] { shoot("1-welcome.png"); }},
            {0, [] { CPallworthDlg::Instance().Get_welcome().OnStart(); }},
            {settle_ms, [] { shoot("2-photos-empty.png"); }},
            {0, [] { CDialogStepAddFile::Instance().OnAddPhotos(); }},
            {0, [] { click_row(0); }},
            {preview_ms, [] { shoot("3-photos.png"); }},
            {0, [] { CDialogNavigator::Instance().OnAddFilters(); }},
            {settle_ms, [] { shoot("4-filters.png"); }},
            {0, [] { CDialogNavigator::Instance().OnSetup(); }},
            {settle_ms, [] { shoot("5-setup.png"); }},
            {0, [] { CPallworthDlg::Instance().OnCloseButton(); }},
        });
        return CPallworthApp::InitInstance();
    }
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: app_screenshot <output folder>\n");
        return 2;
    }
    s_out = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(s_out / "photos");
    Initialize_image_library();
    if (!write_photos(s_out / "photos"))
        return 1;
    CScreenshotApp app;
    AfxWinMain(argc, argv);
    return s_failures == 0 ? 0 : 1;
}
