// The keyword settings dialogs and the keyword menu, run for real on the offscreen platform:
// a timer of the UI thread acts inside each modal loop as a user would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/formats/StringEscaperGroup.h"
#include "Tessaloom/resources/KeywordDialogs.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/UiLoop.h"

namespace
{
// Runs the action once inside the dialog's modal loop, as soon as its window shows.
class CWhenOpen
{
public:
    // The callback keeps a reference to the dialog and a pointer to this object, so both must
    // outlive the modal loop. The tests build it in a block of its own just before the call that
    // opens the dialog.
    CWhenOpen(CWnd& dialog, std::function<void()> action)
        : m_timer(Call([this, &dialog, action] {
                      // A tick that comes before the window exists or is visible leaves m_done
                      // unset, so a later tick can look again. That is why the timer may start
                      // before the dialog is opened.
                      if (m_done || !IsWindow(dialog.m_hWnd) || !dialog.IsWindowVisible())
                          return;
                      // The flag is set and the timer stopped before the action, because the
                      // action sends messages and may end the dialog; a further tick meanwhile
                      // must not run it a second time.
                      m_done = true;
                      m_timer.Stop();
                      action();
                  }),
                  10)
    {
        m_timer.Start(true);
    }

private:
    // Declared before m_timer, so it is set before the timer exists and outlives it; the timer's
    // callback reads it.
    bool m_done = false;
    CTimer m_timer;
};

// Stands in for the user at a popup menu: it picks the item whose text equals the choice, and
// keeps the offered items so that a test can compare them after the menu has closed.
class CMenuAnswerer : public IPromptAnswerer
{
public:
    explicit CMenuAnswerer(std::string choice) : m_choice(std::move(choice)) {}
    void Prompt_shown(CPrompt& prompt) override
    {
        // Copied before the search, since a match returns early.
        items = prompt.Get_menu_items();
        for (const SPromptMenuItem& item : items)
            if (item.text == m_choice)
            {
                prompt.Answer(static_cast<int>(item.id));
                return;
            }
        // No item bears the chosen text, so the menu is answered with 0, which the keyword menu
        // test expects to give no keyword.
        prompt.Answer(0);
    }
    std::vector<SPromptMenuItem> items;

private:
    std::string m_choice;
};

// SendMessage returns only once the button has handled the click, so a check on the next line
// already sees its effect.
void Click(CWnd& dialog, int id)
{
    ::SendMessageA(GetDlgItem(dialog.m_hWnd, id), BM_CLICK, 0, 0);
}

bool Checked(CWnd& dialog, int id)
{
    return dialog.IsDlgButtonChecked(id) == BST_CHECKED;
}

std::string Text(CWnd& dialog, int id)
{
    std::string text;
    // FromHandle also wraps a control that no member is bound to, so this works for plain labels
    // and radio buttons.
    CWnd::FromHandle(GetDlgItem(dialog.m_hWnd, id))->GetWindowTextA(text);
    return text;
}

std::string Class_of(CWnd& dialog, int id)
{
    // Zeroed, so that a failed call gives an empty name, which matches no expected class.
    char name[64] = {};
    GetClassNameA(GetDlgItem(dialog.m_hWnd, id), name, sizeof name);
    return name;
}

// The member that the dialog's data exchange bound to the control of that id, or null.
CWnd* Bound(CWnd& dialog, int id)
{
    // Unlike FromHandle, this makes no temporary wrapper, so a result other than null proves that
    // a member is attached to the control.
    return CWnd::FromHandlePermanent(GetDlgItem(dialog.m_hWnd, id));
}

class KeywordDialogs : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the UI starts, as Qt picks its platform then. The last argument, 0,
        // keeps a platform already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Ui_startup();
        CLooper::Instance();
    }
    // The answerers are locals of a test's body, so the pointer must not stay set for the next
    // test.
    void TearDown() override { Set_prompt_answerer(nullptr); }
};
}  // namespace

// One counter is opened three times, and each opening starts from what the last confirmed one
// left: OK with 5 digits from 0, a cancelled change, then OK with 3 digits from 7.
TEST_F(KeywordDialogs, CounterDialogOffersDigitsAndStartValue)
{
    CStringEscaperCounter counter;  // 2 digits from 1
    {
        CWhenOpen user(counter, [&] {
            EXPECT_EQ(Class_of(counter, IDC_EDIT_DIGITS), "Edit");
            EXPECT_EQ(Class_of(counter, IDC_SPIN_START_VALUE), UPDOWN_CLASS);
            for (int id : {IDC_EDIT_DIGITS, IDC_SPIN_DIGITS, IDC_EDIT_START_VALUE, IDC_SPIN_START_VALUE})
                EXPECT_NE(Bound(counter, id), nullptr) << id;
            // Neither value is an expected bound, so the checks pass only if GetRange fills both
            // in.
            int low = -1, high = -1;
            static_cast<CSpinButtonCtrl*>(Bound(counter, IDC_SPIN_START_VALUE))->GetRange(low, high);
            EXPECT_EQ(low, 0);
            EXPECT_EQ(high, 99999999);
            static_cast<CSpinButtonCtrl*>(Bound(counter, IDC_SPIN_DIGITS))->GetRange(low, high);
            // The spin starts at 4 because 1, 2 and 3 digits have radio buttons of their own.
            EXPECT_EQ(low, 4);
            EXPECT_EQ(high, 10);

            EXPECT_TRUE(Checked(counter, IDC_RADIO_DIGITS_2));
            EXPECT_FALSE(Checked(counter, IDC_RADIO_DIGITS_SPECIFY));
            // With 2 digits in force the disabled field shows 4, the low end of its spin, and not
            // the digits in use.
            EXPECT_EQ(Text(counter, IDC_EDIT_DIGITS), "4");
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(counter.m_hWnd, IDC_EDIT_DIGITS)));
            EXPECT_EQ(Text(counter, IDC_EDIT_START_VALUE), "1");
            Click(counter, IDC_RADIO_DIGITS_SPECIFY);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(counter.m_hWnd, IDC_EDIT_DIGITS)));
            EXPECT_FALSE(Checked(counter, IDC_RADIO_DIGITS_2));
            counter.SetDlgItemTextA(IDC_EDIT_DIGITS, "5");
            counter.SetDlgItemTextA(IDC_EDIT_START_VALUE, "0");
            Click(counter, IDOK);
        });
        ASSERT_TRUE(counter.Configure());
    }
    EXPECT_EQ(counter.Get_digits(), 5u);
    // Start value 0 padded to 5 digits. The same call gives the same text again after the
    // cancelled dialog, so escaping does not itself move the count on.
    EXPECT_EQ(counter.Escape(""), "00000");

    {
        CWhenOpen user(counter, [&] {
            EXPECT_TRUE(Checked(counter, IDC_RADIO_DIGITS_SPECIFY));
            EXPECT_EQ(Text(counter, IDC_EDIT_DIGITS), "5");
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(counter.m_hWnd, IDC_EDIT_DIGITS)));
            // Had this change and the 42 below been taken, the counter would no longer give 00000
            // after the cancel.
            Click(counter, IDC_RADIO_DIGITS_1);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(counter.m_hWnd, IDC_EDIT_DIGITS)));
            counter.SetDlgItemTextA(IDC_EDIT_START_VALUE, "42");
            Click(counter, IDCANCEL);
        });
        EXPECT_FALSE(counter.Configure());
    }
    EXPECT_EQ(counter.Escape(""), "00000");  // cancelled: nothing changed

    {
        CWhenOpen user(counter, [&] {
            Click(counter, IDC_RADIO_DIGITS_3);
            counter.SetDlgItemTextA(IDC_EDIT_START_VALUE, "7");
            Click(counter, IDOK);
        });
        ASSERT_TRUE(counter.Configure());
    }
    EXPECT_EQ(counter.Escape(""), "007");
}

TEST_F(KeywordDialogs, DateDialogOpensOnOriginalDateAndFirstFormat)
{
    CStringEscaperDate date;
    libzorvel::CXmlNode stored("date");
    // Both stored values differ from what the dialog selects on opening: the current date, and a
    // format that is the last of the list, entry 11, while entry 0 is selected.
    stored.Set_attribute("use_original_date", "false");
    stored.Set_attribute("format", "%y-%m-%d");
    date.Load(stored);
    {
        CWhenOpen user(date, [&] {
            std::string title;
            date.GetWindowTextA(title);
            EXPECT_EQ(title, "Date keyword");
            EXPECT_EQ(Text(date, IDC_STATIC_TEXT2), "Date format:");
            EXPECT_EQ(Text(date, IDC_RADIO_CURRENT_DATE), "Date of processing");
            EXPECT_TRUE(Checked(date, IDC_RADIO_ORIGINAL_DATE));
            EXPECT_FALSE(Checked(date, IDC_RADIO_CURRENT_DATE));
            auto* list = static_cast<CComboBox*>(Bound(date, IDC_COMBO_DATE_FORMAT));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->GetCount(), 12);
            EXPECT_EQ(list->GetCurSel(), 0);
            EXPECT_EQ(list->GetLBText(0), "MMM-DD-YYYY");
            EXPECT_EQ(list->GetLBText(11), "YY-MM-DD");
            Click(date, IDC_RADIO_CURRENT_DATE);
            // Entry 10 is neither the stored format nor the preselected one, so the %Y-%m-%d read
            // back below can only come from this selection.
            list->SetCurSel(10);
            Click(date, IDOK);
        });
        ASSERT_TRUE(date.Configure());
    }
    EXPECT_FALSE(date.Uses_original_date());
    EXPECT_EQ(date.Get_format(), "%Y-%m-%d");

    // OK at once stores what the dialog shows on opening, whatever was stored.
    {
        CWhenOpen user(date, [&] { Click(date, IDOK); });
        ASSERT_TRUE(date.Configure());
    }
    EXPECT_TRUE(date.Uses_original_date());
    // The pattern behind entry 0, MMM-DD-YYYY; it replaces the %Y-%m-%d confirmed just before.
    EXPECT_EQ(date.Get_format(), "%b-%d-%Y");
}

TEST_F(KeywordDialogs, TimeDialogTakesItsTextsFromTheLanguageFile)
{
    CStringEscaperTime time_keyword;
    libzorvel::CXmlNode stored("time");
    stored.Set_attribute("use_original_time", "false");
    time_keyword.Load(stored);
    {
        CWhenOpen user(time_keyword, [&] {
            std::string title;
            time_keyword.GetWindowTextA(title);
            EXPECT_EQ(title, "Time keyword");
            EXPECT_EQ(Text(time_keyword, IDC_STATIC_TEXT1), "Which time to use:");
            EXPECT_EQ(Text(time_keyword, IDC_RADIO_ORIGINAL_TIME), "Time of the photo file");
            // The original time is selected although false was loaded. Cancelling therefore has to
            // leave false, while OK without a click turns it to true.
            EXPECT_TRUE(Checked(time_keyword, IDC_RADIO_ORIGINAL_TIME));
            Click(time_keyword, IDCANCEL);
        });
        EXPECT_FALSE(time_keyword.Configure());
    }
    EXPECT_FALSE(time_keyword.Uses_original_time());
    {
        CWhenOpen user(time_keyword, [&] { Click(time_keyword, IDOK); });
        ASSERT_TRUE(time_keyword.Configure());
    }
    EXPECT_TRUE(time_keyword.Uses_original_time());
    {
        // The last round starts from true, so false afterwards shows that the clicked radio button
        // is what gets stored.
        CWhenOpen user(time_keyword, [&] {
            Click(time_keyword, IDC_RADIO_CURRENT_TIME);
            Click(time_keyword, IDOK);
        });
        ASSERT_TRUE(time_keyword.Configure());
    }
    EXPECT_FALSE(time_keyword.Uses_original_time());
}

TEST_F(KeywordDialogs, MenuOffersTheKeywordsAndReturnsTheConfirmedOne)
{
    CWnd owner;
    // The owner needs a real window before the button can be created as its child; the button is
    // then what the menu is opened from.
    ASSERT_TRUE(owner.CreateEx(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
    CButton add_keyword;
    ASSERT_TRUE(add_keyword.Create("+", WS_CHILD | WS_VISIBLE, CRect(10, 10, 40, 30), &owner, 1));

    CStringEscaperGroup group;
    group.Add_escaper(new CStringEscaperFilenameWithoutExtension);
    group.Add_escaper(new CStringEscaperFolder);
    group.Add_escaper(new CStringEscaperExtension);
    // The pointer is kept because the last two rounds must watch the dialog of the very object the
    // group holds.
    auto* counter = new CStringEscaperCounter;
    group.Add_escaper(counter);
    group.Add_escaper(new CStringEscaperDate);
    group.Add_escaper(new CStringEscaperTime);

    CMenuAnswerer pick_filename("Source Filename");
    Set_prompt_answerer(&pick_filename);
    // The menu shows a readable name, while the call returns the bracketed keyword to insert. The
    // answerer has to be set beforehand, as the call returns only after the menu is answered.
    EXPECT_EQ(group.Choose_keyword(&add_keyword), "[Filename]");
    std::vector<std::string> names;
    for (const SPromptMenuItem& item : pick_filename.items)
        names.push_back(item.text);
    // The menu lists the keywords in the order in which they were added to the group.
    EXPECT_EQ(names, (std::vector<std::string>{"Source Filename", "Source Folder", "Source Extension", "Counter", "Date", "Time"}));

    CMenuAnswerer dismiss("");
    Set_prompt_answerer(&dismiss);
    EXPECT_EQ(group.Choose_keyword(&add_keyword), "");

    // A keyword with settings counts only when its dialog is confirmed.
    CMenuAnswerer pick_counter("Counter");
    Set_prompt_answerer(&pick_counter);
    {
        // Two modal steps run inside one call: the answerer picks Counter in the menu, then the
        // timer acts in the counter's dialog once that shows.
        CWhenOpen user(*counter, [&] { Click(*counter, IDCANCEL); });
        EXPECT_EQ(group.Choose_keyword(&add_keyword), "");
    }
    {
        // The same object opens again after the cancel, and OK without any change is enough for
        // the keyword to be returned.
        CWhenOpen user(*counter, [&] { Click(*counter, IDOK); });
        EXPECT_EQ(group.Choose_keyword(&add_keyword), "[Counter]");
    }
}
