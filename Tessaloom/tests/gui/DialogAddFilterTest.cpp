// The filter step on the real main window: editing the chain, filter profiles written and read
// back (also broken and foreign ones), and the preview refreshed once after a burst of changes.
#include <Magick++.h>

#include <filesystem>
#include <fstream>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"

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
    ASSERT_TRUE(Run_until([&] { return m_page->Get_original().Get_image() != nullptr; }));
    ASSERT_TRUE(Run_until([&] { return m_page->Get_refresh_count() == 1; }));
    Add("flip");
    Add("rotate");
    Add("roll");
    ASSERT_TRUE(Run_until([&] { return m_page->Get_refresh_count() == 2; }));
    EXPECT_NE(m_page->Get_modified().Get_image(), nullptr);
    // Nothing more is due: no refresh per change.
    Run_until([] { return false; }, 800);
    EXPECT_EQ(m_page->Get_refresh_count(), 2u);

    // Removing every photo leaves the last preview on screen.
    CDialogStepAddFile::Instance().Clear();
    EXPECT_NE(m_page->Get_original().Get_image(), nullptr);
}
