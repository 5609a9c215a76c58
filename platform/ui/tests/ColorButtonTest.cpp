// The colour button: its colour read from any thread, the colour dialog it opens when clicked
// (answered as a prompt), and the parent told only of a change.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/ColorButton.h"
#include "platform/ui/Prompt.h"
#include "UiTestSupport.h"

namespace
{
// Answers from inside Prompt_shown, while the click that opened the prompt is still being handled.
// A non-empty colour is passed as the only path and the result code is then not used; an empty one
// answers with the code.
class CColourAnswerer : public IPromptAnswerer
{
public:
    CColourAnswerer(int result, std::string colour) : m_result(result), m_colour(std::move(colour)) {}
    void Prompt_shown(CPrompt& prompt) override
    {
        kind = prompt.Get_kind();
        if (m_colour.empty())
            prompt.Answer(m_result);
        else
            prompt.Answer_paths({m_colour});
    }
    // Starts as a kind the test does not expect, so finding colour there shows that a prompt
    // really came.
    EPromptKind kind = EPromptKind::message_box;

private:
    int m_result;
    std::string m_colour;
};

// A parent that counts the BN_CLICKED notifications the button leaves to it.
class CCountingParent : public CWnd
{
public:
    void On_clicked() { ++clicks; }
    int clicks = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

// The id must match the one the button is created with in SetUp.
BEGIN_MESSAGE_MAP(CCountingParent, CWnd)
    ON_BN_CLICKED(1030, On_clicked)
END_MESSAGE_MAP()

class ColorButton : public testing::Test
{
protected:
    void SetUp() override
    {
        Ui_test_start();
        ASSERT_TRUE(parent.CreateEx(0, WC_STATIC, "", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
        ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 60, 40), &parent, 1030));
        button.SetColor(RGB(1, 2, 3));
    }
    void TearDown() override
    {
        // The answerers are locals of the test body and gone by now, so the pointer to them must
        // not stay registered.
        Set_prompt_answerer(nullptr);
        parent.DestroyWindow();
    }

    CCountingParent parent;
    CMFCColorButton button;
};
}  // namespace

TEST_F(ColorButton, ClickChoosesAColourAndTellsTheParentOnlyOfAChange)
{
    CColourAnswerer pick(IDOK, "#ff8000");
    Set_prompt_answerer(&pick);
    button.SendMessageA(BM_CLICK);
    EXPECT_EQ(pick.kind, EPromptKind::colour);
    // The text's hex pairs are ff, 80 and 00, hence 255, 128 and 0.
    EXPECT_EQ(button.GetColor(), RGB(255, 128, 0));
    EXPECT_EQ(parent.clicks, 1);

    CColourAnswerer cancel(IDCANCEL, "");
    Set_prompt_answerer(&cancel);
    button.SendMessageA(BM_CLICK);
    EXPECT_EQ(button.GetColor(), RGB(255, 128, 0));
    EXPECT_EQ(parent.clicks, 1);

    // The prompt is accepted, but with the colour already set, so the count stays at 1.
    CColourAnswerer same(IDOK, "#ff8000");
    Set_prompt_answerer(&same);
    button.SendMessageA(BM_CLICK);
    EXPECT_EQ(parent.clicks, 1);
}

TEST_F(ColorButton, ColourIsReadFromAnyThreadAndDrawnInTheButton)
{
    COLORREF seen = 0;
    std::thread worker([&] { seen = button.GetColor(); });
    // The join also orders the write to seen before the read below.
    worker.join();
    EXPECT_EQ(seen, RGB(1, 2, 3));

    CDC surface;
    surface.CreateCompatibleDC(nullptr);
    CBitmap bitmap;
    // The button's own size, 60 - 10 by 40 - 10, so (25, 15) is its centre.
    bitmap.CreateCompatibleBitmap(&surface, 50, 30);
    CBitmap* old = surface.SelectObject(&bitmap);
    DRAWITEMSTRUCT item{ODT_BUTTON, 1030, 0, ODA_DRAWENTIRE, 0, button.m_hWnd, surface.m_hDC, {0, 0, 50, 30}, 0};
    button.DrawItem(&item);
    EXPECT_EQ(surface.GetPixel(25, 15), RGB(1, 2, 3));
    // A bitmap must not be deleted while selected, and this one is destroyed before the surface.
    surface.SelectObject(old);
}
