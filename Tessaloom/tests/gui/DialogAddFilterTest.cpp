// The filter step on the real main window: editing the chain, filter profiles written and read
// back (also broken and foreign ones), and the preview refreshed once after a burst of changes.
#include <Magick++.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"
#include "Tessaloom/wizard/DialogCreateFilter.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/tests/TestSupport.h"

namespace fs = std::filesystem;

namespace
{
class DialogAddFilter : public CWizardTest
{
protected:
    void SetUp() override
    {
        CWizardTest::SetUp();
        Initialize_image_library();
        Open_main_window();
        m_page = &CDialogAddFilter::Instance();
    }

    CFilter* Add(const char* key)
    {
        CFilter* filter = CPallworthManager::Instance().Find_filter_type(key)->Create();
        filter->Reset(Magick::Image());
        m_page->Add_filter(filter);
        return filter;
    }
    void Select(std::initializer_list<int> rows)
    {
        CUIListCtrl& list = m_page->Get_list();
        for (int row = 0; row < list.GetItemCount(); ++row)
            list.SetItemState(row, 0, LVIS_SELECTED);
        for (int row : rows)
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        for (CFilter* filter : m_page->Get_filters())
            keys.push_back(filter->Get_type()->Get_name());
        return keys;
    }

    CDialogAddFilter* m_page = nullptr;
    CTempFolder m_files;
};

using CKeys = std::vector<std::string>;
}

TEST_F(DialogAddFilter, RowsMoveDuplicateAndRemoveAsChosenAndAskForASelection)
{
    CFilter* flip = Add("flip");
    Add("rotate");
    CFilter* roll = Add("roll");
    EXPECT_TRUE(CPallworthManager::Instance().Is_modified());
    CPallworthManager::Instance().Set_modified(false);

    CScriptedAnswerer answers;
    Select({});
    m_page->OnMoveUp();
    m_page->OnRemoveFilter();
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[0].text, "Select a filter first.");

    Select({0});
    m_page->OnMoveUp();  // the first row stays
    Select({2});
    m_page->OnMoveDown();  // so does the last
    EXPECT_EQ(Keys(), (CKeys{"flip", "rotate", "roll"}));
    m_page->OnMoveUp();
    EXPECT_EQ(Keys(), (CKeys{"flip", "roll", "rotate"}));
    EXPECT_EQ(m_page->Get_list().GetNextItem(-1, LVNI_SELECTED), 1) << "the selection moves with the row";
    EXPECT_EQ(m_page->Get_filters()[1], roll);
    EXPECT_EQ(m_page->Get_list().GetItemText(1, 0), roll->Get_type()->Get_display_name());

    Select({0});
    m_page->OnDuplicateFilter();
    EXPECT_EQ(Keys(), (CKeys{"flip", "roll", "rotate", "flip"}));
    EXPECT_NE(m_page->Get_filters()[3], flip);
    EXPECT_FALSE(CPallworthManager::Instance().Is_modified()) << "moving and duplicating do not mark the work";

    Select({0, 2});
    m_page->OnRemoveFilter();
    EXPECT_EQ(Keys(), (CKeys{"roll", "flip"}));
    EXPECT_TRUE(CPallworthManager::Instance().Is_modified());
}

TEST_F(DialogAddFilter, AProfileSavedLoadsBackAsTheSameChain)
{
    Add("flip");
    Add("crop");
    Add("resize");
    CDynamicBufferBase<char> first = m_page->Save_filters().ToString(false);
    const std::string saved = first.Get_data();
    const std::string path = m_files / "chain.qzf";
    ASSERT_TRUE(m_page->Save_profile(path));
    m_page->Clear();
    EXPECT_TRUE(m_page->Get_filters().empty());
    ASSERT_TRUE(m_page->Load_profile(path));
    EXPECT_EQ(Keys(), (CKeys{"flip", "crop", "resize"}));
    CDynamicBufferBase<char> again = m_page->Save_filters().ToString(false);
    EXPECT_EQ(std::string(again.Get_data()), saved);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read);
    EXPECT_EQ(std::vector<std::string>{"chain.qzf"}, [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_files.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }()) << "no temporary file left";
}

TEST_F(DialogAddFilter, BrokenForeignAndUnwritableProfilesAreReportedAndChangeNothing)
{
    Add("flip");
    Add("rotate");
    CScriptedAnswerer answers;
    const std::string good = m_files / "good.qzf";
    ASSERT_TRUE(m_page->Save_profile(good));
    const std::string before = [&] { std::ifstream in(good); return std::string(std::istreambuf_iterator<char>(in), {}); }();

    std::ofstream(m_files / "truncated.qzf") << before.substr(0, before.size() / 2);
    EXPECT_FALSE(m_page->Load_profile(m_files / "truncated.qzf"));
    EXPECT_FALSE(m_page->Load_profile(m_files / "missing.qzf"));
    EXPECT_EQ(Keys(), (CKeys{"flip", "rotate"}));

    EXPECT_FALSE(m_page->Save_profile(m_files / "no/such/folder/x.qzf"));
    ASSERT_EQ(answers.asked.size(), 3u);
    EXPECT_EQ(answers.asked[0].text, "This filter profile could not be opened.");
    EXPECT_EQ(answers.asked[2].text.rfind("The filter profile could not be saved.", 0), 0u);

    // A project, or any other XML, is no profile: it must not empty the chain.
    std::ofstream(m_files / "project.qzj") << "<project><files/><filters><crop/></filters><setup/></project>";
    std::ofstream(m_files / "picture.svg") << "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>";
    for (const char* name : {"project.qzj", "picture.svg"})
    {
        EXPECT_FALSE(m_page->Load_profile(m_files / name)) << name;
        EXPECT_EQ(answers.asked.back().text, "This filter profile could not be opened.");
    }
    EXPECT_EQ(answers.asked.size(), 5u);
    EXPECT_EQ(Keys(), (CKeys{"flip", "rotate"}));

    // Unknown elements are skipped, even when nothing else is left.
    std::ofstream(m_files / "foreign.qzf") << "<filters><sparkle/><flip/><glitter/></filters>";
    ASSERT_TRUE(m_page->Load_profile(m_files / "foreign.qzf"));
    EXPECT_EQ(Keys(), CKeys{"flip"});
    std::ofstream(m_files / "unknown.qzf") << "<filters><sparkle/></filters>";
    ASSERT_TRUE(m_page->Load_profile(m_files / "unknown.qzf"));
    EXPECT_TRUE(Keys().empty());
}

TEST_F(DialogAddFilter, ThePreviewShowsTheChainOnceAfterABurstOfChanges)
{
    const std::string photo = m_files / "p.png";
    Make_test_image(64, 48).write(photo);
    CDialogStepAddFile::Instance().Add_path(m_files.Path().c_str(), "p.png");
    m_page->Refresh_preview_source();  // as Add Photos does after adding
    ASSERT_TRUE(Ui_test_run_until([&] { return m_page->Get_original().Get_image() != nullptr; }));
    ASSERT_TRUE(Ui_test_run_until([&] { return m_page->Get_refresh_count() == 1; }));
    Add("flip");
    Add("rotate");
    Add("roll");
    ASSERT_TRUE(Ui_test_run_until([&] { return m_page->Get_refresh_count() == 2; }));
    EXPECT_NE(m_page->Get_modified().Get_image(), nullptr);
    // Nothing more is due: no refresh per change.
    Ui_test_run_until([] { return false; }, 800);
    EXPECT_EQ(m_page->Get_refresh_count(), 2u);

    // Removing every photo leaves the last preview on screen.
    CDialogStepAddFile::Instance().Clear();
    EXPECT_NE(m_page->Get_original().Get_image(), nullptr);
}

namespace
{
// Acts as the user inside whatever modal loop runs: each step is tried on every tick until it
// answers true. A deadline ends the open dialog with -2 should a step never be done.
class CModalUser
{
public:
    explicit CModalUser(std::vector<std::function<bool()>> steps)
        : m_steps(std::move(steps)), m_timer(Call([this] { tick(); }), 20)
    {
        m_timer.Start(true);
    }
    ~CModalUser() { m_timer.Stop(); }
    bool Done() const { return m_next == m_steps.size(); }

private:
    void tick()
    {
        if (++m_ticks > 500)
        {
            m_timer.Stop();
            for (CDialog* dialog : {static_cast<CDialog*>(&CDialogAddFilter::Instance().Get_chooser()),
                                    static_cast<CDialog*>(&CDialogEditFilter::Instance())})
                if (IsWindow(dialog->m_hWnd) && dialog->IsWindowVisible())
                    dialog->EndDialog(-2);
            return;
        }
        while (m_next < m_steps.size() && m_steps[m_next]())
            ++m_next;
        if (Done())
            m_timer.Stop();
    }

    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    int m_ticks = 0;
    CTimer m_timer;
};

bool Shown(CWnd& dialog) { return IsWindow(dialog.m_hWnd) && dialog.IsWindowVisible(); }

void Press(CWnd& dialog, int id) { ::SendMessageA(::GetDlgItem(dialog.m_hWnd, id), BM_CLICK, 0, 0); }
}

TEST_F(DialogAddFilter, AddRunsChooserAndEditorAndEditWorksOnACopyOfTheSelectedFilter)
{
    constexpr int chooser_list = 1018, chooser_add = 1019, chooser_cancel = 1017, rotate_quarter_turn = 1208;
    const std::string photo = m_files / "p.png";
    Make_test_image(64, 48).write(photo);
    CDialogStepAddFile::Instance().Add_path(m_files.Path().c_str(), "p.png");
    m_page->Refresh_preview_source();
    ASSERT_TRUE(Ui_test_run_until([&] { return m_page->Get_original().Get_image() != nullptr; }));
    CPallworthManager::Instance().Set_modified(false);

    CDialogCreateFilter& chooser = m_page->Get_chooser();
    CDialogEditFilter& editor = CDialogEditFilter::Instance();
    auto choose = [&](const char* key) {
        return [&chooser, key] {
            if (!Shown(chooser))
                return false;
            auto* list = static_cast<CListCtrl*>(chooser.GetDlgItem(chooser_list));
            const auto* type = CPallworthManager::Instance().Find_filter_type(key);
            for (int row = 0; row < list->GetItemCount(); ++row)
                if (list->GetItemData(row) == reinterpret_cast<DWORD_PTR>(type))
                    list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            Press(chooser, chooser_add);
            return true;
        };
    };
    auto close_editor = [&](int button) {
        return [&editor, button] {
            if (!Shown(editor))
                return false;
            Press(editor, button);
            return true;
        };
    };

    // Cancelled in the chooser, then in the editor: nothing is added.
    {
        CModalUser user({[&] {
            if (!Shown(chooser))
                return false;
            Press(chooser, chooser_cancel);
            return true;
        }});
        Press(*m_page, IDC_BUTTON_ADD_FILTER);
        EXPECT_TRUE(user.Done());
    }
    {
        CModalUser user({choose("flip"), close_editor(IDCANCEL)});
        Press(*m_page, IDC_BUTTON_ADD_FILTER);
        EXPECT_TRUE(user.Done());
    }
    EXPECT_TRUE(Keys().empty());
    EXPECT_FALSE(CPallworthManager::Instance().Is_modified());

    // Chosen and confirmed: appended, the work marked modified, and the editor had the
    // preview photo (a new crop starts as the whole photo).
    {
        bool editor_showed_photo = false;
        CModalUser user({choose("crop"), [&] {
                             if (!Shown(editor))
                                 return false;
                             editor_showed_photo = editor.Shows_pictures();
                             EXPECT_EQ(editor.Get_filter()->Get_type()->Get_name(), std::string("crop"));
                             Press(editor, IDOK);
                             return true;
                         }});
        Press(*m_page, IDC_BUTTON_ADD_FILTER);
        EXPECT_TRUE(user.Done());
        EXPECT_TRUE(editor_showed_photo);
    }
    ASSERT_EQ(Keys(), (CKeys{"crop"}));
    EXPECT_TRUE(CPallworthManager::Instance().Is_modified());
    EXPECT_STREQ(m_page->Get_filters()[0]->Save().Get_attribute("width"), "64");
    EXPECT_STREQ(m_page->Get_filters()[0]->Save().Get_attribute("height"), "48");

    // Edit opens on a copy of the selected row; Cancel keeps the row, OK swaps the copy in.
    CFilter* rotate = Add("rotate");
    CPallworthManager::Instance().Set_modified(false);
    const std::string degrees = rotate->Save().Get_attribute("degrees");
    const CFilterType* rotate_type = rotate->Get_type();  // OK deletes the row's own filter
    Select({1});
    for (int button : {IDCANCEL, IDOK})
    {
        CFilter* edited = nullptr;  // gone after Cancel
        const CFilterType* edited_type = nullptr;
        CModalUser user({[&] {
            if (!Shown(editor))
                return false;
            edited = editor.Get_filter();
            edited_type = edited->Get_type();
            EXPECT_TRUE(editor.Shows_pictures());
            Press(*edited, rotate_quarter_turn);
            Press(editor, button);
            return true;
        }});
        Press(*m_page, IDC_BUTTON_EDIT_FILTER);
        ASSERT_TRUE(user.Done());
        EXPECT_NE(edited, rotate);
        EXPECT_EQ(edited_type, rotate_type);
        if (button == IDCANCEL)
        {
            EXPECT_EQ(m_page->Get_filters()[1], rotate);
            EXPECT_EQ(rotate->Save().Get_attribute("degrees"), degrees);
        }
        else
        {
            EXPECT_EQ(m_page->Get_filters()[1], edited);
            EXPECT_NE(edited->Save().Get_attribute("degrees"), degrees);
        }
    }
    EXPECT_EQ(Keys(), (CKeys{"crop", "rotate"}));
    EXPECT_FALSE(CPallworthManager::Instance().Is_modified());
}
