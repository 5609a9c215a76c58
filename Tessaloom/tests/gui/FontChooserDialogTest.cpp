// The font chooser run for real on the offscreen platform: the faces it lists, the face and
// size it opens on and returns, the monospaced mark, and a face chosen there drawing with
// the same font file when the image library draws the text.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Tessaloom/imagefilters/FontChooserDialog.h"
#include "Tessaloom/imagefilters/TextDrawing.h"
#include "Tessaloom/resources/FontChooserTemplate.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiLoop.h"

namespace
{
// Acts as the user once the chooser's window shows, and again whenever a step asks to wait.
class CChooserUser
{
public:
    // A step returns false to be called again on the next tick.
    explicit CChooserUser(std::vector<std::function<bool(CFontChooserDialog&)>> steps)
        : m_steps(std::move(steps)), m_timer(Call([this] { tick(); }), 10)
    {
        m_timer.Start(true);
    }

private:
    void tick()
    {
        CFontChooserDialog* chooser = CFontChooserDialog::Get_current();
        if (m_next >= m_steps.size() || !chooser || !IsWindow(chooser->m_hWnd) || !chooser->IsWindowVisible())
            return;
        if (m_steps[m_next](*chooser))
            ++m_next;
        if (m_next >= m_steps.size())
            m_timer.Stop();
    }

    std::vector<std::function<bool(CFontChooserDialog&)>> m_steps;
    size_t m_next = 0;
    CTimer m_timer;
};

std::vector<std::string> Faces(CWnd& chooser)
{
    std::vector<std::string> faces;
    CComboBox* list = static_cast<CComboBox*>(chooser.GetDlgItem(cmb1));
    for (int i = 0; i < list->GetCount(); ++i)
        faces.push_back(list->GetLBText(i));
    return faces;
}

std::string Selected(CWnd& chooser, int id)
{
    CComboBox* list = static_cast<CComboBox*>(chooser.GetDlgItem(id));
    const int index = list->GetCurSel();
    return index < 0 ? std::string() : list->GetLBText(index);
}

void Select(CWnd& chooser, int id, const char* text)
{
    HWND list = ::GetDlgItem(chooser.m_hWnd, id);
    ::SendMessageA(list, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    chooser.SendMessageA(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void Click(CWnd& chooser, int id)
{
    ::SendMessageA(::GetDlgItem(chooser.m_hWnd, id), BM_CLICK, 0, 0);
}

std::string File_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class FontChooser : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Ui_startup();
        CLooper::Instance();
    }
};
}  // namespace

TEST_F(FontChooser, ListsTheInstalledUprightFacesAndReturnsTheChosenOne)
{
    std::string face = "Times-New-Roman";
    int size = 200;
    std::vector<std::string> faces;
    unsigned builds_before = 0;
    CChooserUser user({
        [&](CFontChooserDialog& chooser) {
            faces = Faces(chooser);
            std::string title;
            chooser.GetWindowTextA(title);
            EXPECT_EQ(title, "Font");
            // The stored face opens on the family that draws it.
            EXPECT_EQ(Selected(chooser, cmb1), "Liberation Serif");
            EXPECT_EQ(Selected(chooser, cmb3), "20");
            builds_before = chooser.Get_sample_builds();
            // Face, then size, within the 50 ms: the sample is rebuilt once, for both.
            Select(chooser, cmb1, "DejaVu Sans Mono");
            Select(chooser, cmb3, "12");
            return true;
        },
        [&](CFontChooserDialog& chooser) {
            if (chooser.Get_sample_builds() == builds_before)
                return false;
            EXPECT_EQ(chooser.Get_sample_builds(), builds_before + 1);
            EXPECT_TRUE(chooser.GetDlgItem(IDC_FONT_CHOOSER_MONOSPACED)->IsWindowVisible());
            std::string sample;
            chooser.GetDlgItem(IDC_FONT_CHOOSER_SAMPLE)->GetWindowTextA(sample);
            EXPECT_EQ(sample, "AaBbYyZz 0123456789");
            LOGFONTA shown{};
            CFont::FromHandle(reinterpret_cast<HFONT>(chooser.GetDlgItem(IDC_FONT_CHOOSER_SAMPLE)->SendMessageA(WM_GETFONT)))->GetLogFont(&shown);
            EXPECT_STREQ(shown.lfFaceName, "DejaVu Sans Mono");
            Click(chooser, IDOK);
            return true;
        },
    });
    ASSERT_TRUE(Choose_font(face, size, nullptr));
    EXPECT_EQ(face, "DejaVu-Sans-Mono");
    EXPECT_EQ(size, 120);
    // The image library draws the chosen face with the font the chooser showed.
    EXPECT_EQ(File_name(Resolve_font_file(face)), "DejaVuSansMono.ttf");

    for (const char* installed : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans", "WenQuanYi Micro Hei"})
        EXPECT_NE(std::find(faces.begin(), faces.end(), installed), faces.end()) << installed;
    // Z003 exists only as an italic face.
    EXPECT_EQ(std::find(faces.begin(), faces.end(), "Z003"), faces.end());
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }));
}

TEST_F(FontChooser, CancelKeepsTheFilterFont)
{
    std::string face = "Arial";
    int size = 280;
    CChooserUser user({[&](CFontChooserDialog& chooser) {
        EXPECT_EQ(Selected(chooser, cmb1), "Liberation Sans");
        EXPECT_FALSE(chooser.GetDlgItem(IDC_FONT_CHOOSER_MONOSPACED)->IsWindowVisible());
        Select(chooser, cmb1, "DejaVu Serif");
        Click(chooser, IDCANCEL);
        return true;
    }});
    EXPECT_FALSE(Choose_font(face, size, nullptr));
    EXPECT_EQ(face, "Arial");
    EXPECT_EQ(size, 280);
}
