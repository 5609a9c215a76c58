// The filter chooser and the filter editor, run modally for real: a timer of the UI thread
// acts inside each modal loop as a user would, at set times after the window shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/FilterDialogs.h"
#include "Tessaloom/tests/gui/FilterTestSupport.h"
#include "Tessaloom/wizard/DialogCreateFilter.h"
#include "Tessaloom/wizard/DialogEditFilter.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Timer.h"
#include "platform/base/Clock.h"
#include "platform/ui/Image.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/UiLoop.h"

using libzorvel::CXmlNode;

namespace
{
// Runs each step once its time (ms after the dialog shows) has come and, for a step that
// answers false, again on every tick until it answers true; the last step should close the
// dialog. A deadline closes it with -2 should a step never be done.
class CScript
{
public:
    using CSteps = std::vector<std::pair<long, std::function<bool()>>>;

    // The script is built and its timer started before Do_modal, because that call does not return
    // until the dialog closes. The steps then run on ticks inside the modal loop, on the same
    // thread as the dialog.
    CScript(CWnd& dialog, CSteps steps)
        : m_steps(std::move(steps)), m_timer(Call([this, &dialog] { tick(dialog); }), 10)
    {
        m_timer.Start(true);
    }

private:
    void tick(CWnd& dialog)
    {
        // Ticks can come before the dialog has a window and after it has closed; both are ignored.
        // The handle is tested first, so that visibility is asked only of a window that exists.
        if (!IsWindow(dialog.m_hWnd) || !dialog.IsWindowVisible())
            return;
        const long now = Crt_clock();
        // Zero means not yet seen. Step times count from the first tick that finds the dialog
        // visible, not from the start of the timer.
        if (!m_shown)
            m_shown = now;
        if (now - m_shown > 10000)
        {
            // Stopped before the dialog is ended, so that no later tick ends it again. The result
            // -2 is neither IDOK nor IDCANCEL, so the test's check of Do_modal fails instead of
            // hanging.
            m_timer.Stop();
            static_cast<CDialog&>(dialog).EndDialog(-2);
            return;
        }
        // The conditions are tested from left to right, so a step runs only when one is left and
        // its time has come. Steps that are due can follow each other in one tick; one that
        // answers false ends the loop and is tried again on the next. With times 0 and 20, a tick
        // at 10 ms runs the first only.
        while (m_next < m_steps.size() && now - m_shown >= m_steps[m_next].first && m_steps[m_next].second())
            ++m_next;
        if (m_next == m_steps.size())
            m_timer.Stop();
    }

    CSteps m_steps;
    size_t m_next = 0;
    long m_shown = 0;
    // Declared last, so it is built after the steps and counters its callback uses and destroyed
    // before them.
    CTimer m_timer;
};

class CBoxAnswerer : public IPromptAnswerer
{
public:
    // The box is answered while it is being shown, so no step has to wait for it. The text is kept
    // first, before the answer closes the box.
    void Prompt_shown(CPrompt& prompt) override
    {
        texts.push_back(prompt.Get_text());
        prompt.Answer(IDOK);
    }
    std::vector<std::string> texts;
};

class FilterDialogs : public CFilterTest
{
protected:
    void TearDown() override
    {
        // A test installs an answerer that is a local of its own body and is gone by now, so the
        // pointer must not stay behind.
        Set_prompt_answerer(nullptr);
        // The editor is a singleton: a fresh one per test, not one that counted earlier refreshes.
        CDialogEditFilter::Instance().Release();
    }

    CPallworthManager& manager = CPallworthManager::Instance();
};

// Name and description are joined in the same form as in Rows_of, so that one comparison checks
// texts, number and order of the rows.
std::vector<std::string> Rows(CListCtrl& list)
{
    std::vector<std::string> rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rows.push_back(list.GetItemText(row, 0) + " | " + list.GetItemText(row, 1));
    return rows;
}

std::vector<std::string> Rows_of(const std::list<CFilterType*>& types)
{
    std::vector<std::string> rows;
    for (CFilterType* type : types)
        rows.push_back(type->Get_display_name() + " | " + type->Get_description());
    return rows;
}
}  // namespace

TEST_F(FilterDialogs, ChooserListsWhatTheManagerRegisteredByGroup)
{
    // The root of the tree shows the sum over all groups, so it is worked out here from the
    // manager's own counts.
    unsigned total = 0;
    for (const SFilterGroup& group : manager.Get_groups())
        total += group.count;
    CBoxAnswerer boxes;
    Set_prompt_answerer(&boxes);

    CDialogCreateFilter chooser;
    // The controls exist only once Do_modal has made the window, so the first step fetches them
    // and the second uses them again.
    CListCtrl* list = nullptr;
    CTreeCtrl* tree = nullptr;
    CScript user(chooser, {
        {0, [&] {
             list = static_cast<CListCtrl*>(chooser.GetDlgItem(IDC_LIST_FILTERS));
             tree = static_cast<CTreeCtrl*>(chooser.GetDlgItem(IDC_TREE_GROUPS));
             HTREEITEM root = tree->GetRootItem();
             EXPECT_EQ(tree->GetItemText(root), "All filters (" + std::to_string(total) + ")");
             int groups = 0;
             for (HTREEITEM item = tree->GetChildItem(root); item; item = tree->GetNextSiblingItem(item))
                 ++groups;
             EXPECT_EQ(groups, 4);
             // The groups are numbered 0 to 3; 4 asks the manager for the types of all groups,
             // which is what the list shows while the root is selected.
             EXPECT_EQ(Rows(*list), Rows_of(manager.Get_filter_types(4)));
             EXPECT_EQ(tree->GetItemText(tree->GetChildItem(root)).back(), ')');
             return true;
         }},
        {20, [&] {
             // The walk starts at the first child, group 0, and two siblings on is group 2, the
             // number given to the manager below.
             HTREEITEM transform = tree->GetChildItem(tree->GetRootItem());
             for (int i = 0; i < 2; ++i)
                 transform = tree->GetNextSiblingItem(transform);
             tree->SelectItem(transform);
             EXPECT_EQ(Rows(*list), Rows_of(manager.Get_filter_types(2)));
             Click(chooser, IDC_BUTTON_ADD);  // nothing selected: the chooser says so and stays
             EXPECT_EQ(boxes.texts, std::vector<std::string>{"Select a filter in the list first."});
             // Row 1 is taken and not row 0, so that a chooser which returned the first type
             // regardless would be caught.
             list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
             Click(chooser, IDC_BUTTON_ADD);
             return true;
         }},
    });
    EXPECT_EQ(chooser.Do_modal(), IDOK);
    // The second type of group 2 matches row 1 of the list. The choice can still be read after the
    // window has closed.
    EXPECT_EQ(chooser.Get_chosen_type(), *std::next(manager.Get_filter_types(2).begin()));

    // The same chooser is run a second time. The first script has done all its steps and stopped
    // its timer, so it does not act in this loop.
    CScript cancel(chooser, {{0, [&] { Click(chooser, IDC_BUTTON_CANCEL_CREATE); return true; }}});
    EXPECT_EQ(chooser.Do_modal(), IDCANCEL);
}

TEST_F(FilterDialogs, EditorRefreshesOnceHalfASecondAfterABurstOfChanges)
{
    CDialogEditFilter& editor = CDialogEditFilter::Instance();
    editor.Set_image(Make_test_image(64, 48));
    std::unique_ptr<CFilter> rotate(manager.Find_filter_type("rotate")->Create());
    // An empty image stands for no preview, so the filter starts from its plain defaults, with no
    // turn.
    rotate->Reset(Magick::Image());
    editor.Set_filter(rotate.get(), false);
    unsigned start = 0, after_burst = 0, after_untick = 0;
    long last_change = 0;
    // Answers true so that it can serve as a step by itself. The time is taken after the click, so
    // the quiet spell starts once the change has been made.
    auto press = [&] {
        Click(*rotate, 1208);
        last_change = Crt_clock();
        return true;
    };
    // Waiting is measured from the last change and not from the opening of the dialog, so on a
    // slow machine the steps come later instead of bunching up.
    auto quiet_for = [&](long ms) { return Crt_clock() - last_change >= ms; };
    CScript user(editor, {
        {0, [&] {
             // While it is edited, the filter's panel is a child of the editor's window.
             EXPECT_EQ(rotate->GetParent(), &editor);
             EXPECT_TRUE(rotate->IsWindowVisible());
             return true;
         }},
        // Opening asks for one refresh.
        {0, [&] { return (start = editor.Get_refresh_count()) == 1; }},
        // Four changes 120 ms apart: each restarts the delay, so one refresh follows the last.
        {0, press}, {0, [&] { return quiet_for(120) && press(); }}, {0, [&] { return quiet_for(120) && press(); }},
        {0, [&] { return quiet_for(120) && press(); }},
        {0, [&] {
             // The check falls between 300 and 450 ms after the last change, when the delay of 500
             // ms is still running. A loop that got here later skips it, since the refresh might
             // then rightly have come.
             if (!quiet_for(300))
                 return false;
             if (!quiet_for(450))  // judged only when the loop was on time
             {
                 EXPECT_EQ(editor.Get_refresh_count(), start) << "a refresh before 500 ms after the last change";
             }
             return true;
         }},
        {0, [&] { return quiet_for(900); }},
        {0, [&] {
             // At 900 ms the delay is long over. Four changes must have added one refresh to the
             // count; a refresh for each would give start + 4.
             after_burst = editor.Get_refresh_count();
             Click(editor, IDC_CHECK_SHOW_PREVIEW);  // unticked: no refresh follows a change
             EXPECT_FALSE(editor.Shows_pictures());
             return press();
         }},
        {0, [&] { return quiet_for(900); }},
        {0, [&] {
             // The fifth change was made with the preview off, and 900 ms later the count must not
             // have moved.
             after_untick = editor.Get_refresh_count();
             Click(editor, IDC_CHECK_SHOW_PREVIEW);  // ticked again: both pictures at once
             EXPECT_TRUE(editor.Shows_pictures());
             Click(editor, IDOK);
             return true;
         }},
    });
    EXPECT_EQ(editor.Do_modal(), IDOK);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(after_burst, start + 1);
    EXPECT_EQ(after_untick, after_burst);
    // Four clicks in the burst and one with the preview off make 450 degrees, which is saved as
    // 90.
    EXPECT_EQ(rotate->Save().Get_attribute("degrees"), std::string("90"));  // five quarter turns
    // On closing, the editor lets go of the filter and its panel is hidden with no parent again.
    // The test still owns the filter and destroys it.
    EXPECT_EQ(editor.Get_filter(), nullptr);
    EXPECT_EQ(rotate->GetParent(), nullptr);
    EXPECT_FALSE(rotate->IsWindowVisible());

    // Closed: a change restarts nothing.
    press();
    // The one refresh more is from ticking the box again just before OK; the click after closing
    // adds none.
    EXPECT_EQ(editor.Get_refresh_count(), after_untick + 1);
}

TEST_F(FilterDialogs, FilterAddedWhileAPhotoIsPreviewedStartsFittedToThePhoto)
{
    CDialogEditFilter& editor = CDialogEditFilter::Instance();
    editor.Set_image(Magick::Image(Magick::Geometry(640, 480), Magick::Color("white")));
    std::unique_ptr<CFilter> crop(manager.Find_filter_type("crop")->Create());
    // Without a photo crop starts at 1024 x 768, so the 640 x 480 found later can only come from
    // the editor's photo.
    crop->Reset(Magick::Image());
    // The true marks a newly added filter, which the editor fits to its photo. The other tests
    // pass false for a filter whose settings are to stay.
    editor.Set_filter(crop.get(), true);
    CScript user(editor, {{0, [&] {
                               std::string title;
                               editor.GetWindowTextA(title);
                               EXPECT_EQ(title, "Crop");
                               Click(editor, IDC_BUTTON_CLOSE);
                               return true;
                           }}});
    // The close button gives IDCANCEL, yet the filter keeps the size it was fitted to, as the
    // saved element shows.
    EXPECT_EQ(editor.Do_modal(), IDCANCEL);
    const CXmlNode saved = crop->Save();
    EXPECT_STREQ(saved.Get_attribute("width"), "640");
    EXPECT_STREQ(saved.Get_attribute("height"), "480");
}

TEST_F(FilterDialogs, EditorPreviewsHoldThePhotoAndTheFiltersResult)
{
    CDialogEditFilter& editor = CDialogEditFilter::Instance();
    editor.Set_image(Make_test_image(64, 48));  // red at the top left
    std::unique_ptr<CFilter> negate(manager.Find_filter_type("negate")->Create());
    editor.Set_filter(negate.get(), false);
    // The top left pixel of a picture's bitmap, as red, green, blue; -1 when it holds none.
    auto top_left = [](const CCtrlImagePreview& picture) {
        // A picture may have no image at all or one without a bitmap; both count as empty.
        const CImage* image = picture.Get_image();
        if (!image || image->IsNull())
            return -1;
        // Each pixel is stored as blue, green, red and a fourth byte, so red is at index 2. Pure
        // red gives 255 << 16, which is 0xFF0000.
        const auto* bgra = static_cast<const unsigned char*>(image->GetBits());
        return bgra[2] << 16 | bgra[1] << 8 | bgra[0];
    };
    int original = 0, modified = 0, width = 0, unticked_original = 0, unticked_modified = 0;
    // The pictures are there only after a refresh, so the first step waits until the count has
    // passed the value taken here.
    const unsigned refreshes = editor.Get_refresh_count();  // the editor outlives each test
    CScript user(editor, {
        {0, [&] { return editor.Get_refresh_count() > refreshes; }},
        {0, [&] {
             // The pictures are read while the dialog is open, because closing it empties them.
             original = top_left(editor.Get_original_picture());
             modified = top_left(editor.Get_modified_picture());
             width = editor.Get_original_picture().Get_image() ? editor.Get_original_picture().Get_image()->GetWidth() : 0;
             Click(editor, IDC_CHECK_SHOW_PREVIEW);
             // Read in the same step as the click: unticking clears both pictures at once and not
             // after the refresh delay.
             unticked_original = top_left(editor.Get_original_picture());
             unticked_modified = top_left(editor.Get_modified_picture());
             Click(editor, IDOK);
             return true;
         }},
    });
    EXPECT_EQ(editor.Do_modal(), IDOK);
    EXPECT_EQ(original, 0xFF0000);
    // Each channel becomes 255 minus itself, so 255, 0, 0 turns into 0, 255, 255.
    EXPECT_EQ(modified, 0x00FFFF);  // negated
    EXPECT_EQ(width, 64);
    // Show preview unticked, and the editor closed, leave both pictures empty.
    EXPECT_EQ(unticked_original, -1);
    EXPECT_EQ(unticked_modified, -1);
    EXPECT_EQ(top_left(editor.Get_original_picture()), -1);
    EXPECT_EQ(top_left(editor.Get_modified_picture()), -1);
}
