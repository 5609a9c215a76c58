// The slider and the list control inside a skinned dialog: the slider's width from its
// background, its thumb image centred on the platform's thumb, thumb moves reaching the screen
// through the composition, and the list's invalidation, printing and light blue header.
#include <gtest/gtest.h>


#include <memory>

#include "UiSkinTestSupport.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIListCtrl.h"
#include "libzorvelui/UISliderCtrl.h"
#include "platform/ui/Resource.h"

namespace
{
// Skin colours are ARGB with full alpha, while pixels read back are COLORREF values. Rgb()
// converts between them, so red 0xFFFF0000 compares equal to RGB(255, 0, 0).
constexpr uint32_t blue = 0xFF0000FFu, grey = 0xFF808080u, red = 0xFFFF0000u;
enum : WORD
{
    panel = 600,
    id_slider = 1101,
    id_list = 1102,
};
const SDialogItemTemplate items[] = {
    {id_slider, TRACKBAR_CLASS, 5, 5, 60, 20, WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_NOTICKS, nullptr},
    {id_list, WC_LISTVIEW, 5, 40, 200, 80, WS_CHILD | WS_VISIBLE | LVS_REPORT, nullptr},
};
// The closing 2 is the number of entries in items and has to change with that table.
const SDialogTemplate dialogs[] = {{panel, WS_POPUP, 0, 0, 260, 140, "Panel", 0, nullptr, items, 2}};
const CResourceRegistrar registrar("", dialogs, 1);

class CPanel : public CUIDialogBase
{
public:
    // Names the images before Initialize creates the window. The slider gets its window later,
    // through DoDataExchange, and must keep the names until then.
    CPanel() : CUIDialogBase(nullptr, panel, "background", nullptr)
    {
        m_slider.SetImageResource("slider_background", false);
        m_slider.Set_sliderbar_resource("slider_thumb");
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, id_slider, m_slider);
        DDX_Control(dx, id_list, m_list);
    }
    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override
    {
        // Counts direct calls from a test as well as those made while painting, so a test compares
        // it with a value read just beforehand.
        ++draws;
        return CUIDialogBase::Draw(dc, x, y, clip, not_drawn);
    }
    // Goes through screen coordinates, so the result is where the child really ended up after any
    // resizing, not where the template put it.
    CRect In_client(const CWnd& child) const
    {
        CRect r;
        child.GetWindowRect(r);
        ScreenToClient(r);
        return r;
    }

    CUISliderCtrl m_slider;
    CUIListCtrl m_list;
    int draws = 0;
};

class UISliderCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Start_ui();
        // The skin has to be loaded before the panel is made, because the panel's constructor
        // already refers to these images by name.
        m_skin.Add_filled("background", 400, 300, blue);
        m_skin.Add_filled("slider_background", 200, 10, grey);
        m_skin.Add_filled("slider_thumb", 12, 16, red);
        ASSERT_TRUE(m_skin.Load());
        m_panel = std::make_unique<CPanel>();  // after the UI starts offscreen
        m_panel->Initialize(nullptr);
        ASSERT_TRUE(IsWindow(m_panel->m_hWnd));
        m_panel->ShowWindow(SW_SHOW);
        m_panel->GetClientRect(m_client);
    }

    // Declared before the panel so that it is destroyed after it: members go in reverse order.
    CTestSkin m_skin;
    std::unique_ptr<CPanel> m_panel;
    CRect m_client;
};
}

TEST_F(UISliderCtrlTest, SliderTakesItsBackgroundsWidthAndKeepsItsTemplateHeight)
{
    CRect templ(5, 5, 65, 25);
    // Turns the template's dialog units into pixels, so the expected height follows the dialog's
    // font instead of a fixed number.
    MapDialogRect(m_panel->m_hWnd, templ);
    CRect r = m_panel->In_client(m_panel->m_slider);
    // One less than the 200 pixels of the background image. The template's own width of 60 units
    // plays no part.
    EXPECT_EQ(r.Width(), 199);
    EXPECT_EQ(r.Height(), templ.Height());
    EXPECT_EQ(m_panel->m_slider.GetThumbLength(), 24);
    EXPECT_TRUE(m_panel->m_slider.GetStyle() & TBS_FIXEDLENGTH);
}

TEST_F(UISliderCtrlTest, ThumbImageIsCentredOnThePlatformThumbHalvingTowardZero)
{
    const CRect slider = m_panel->In_client(m_panel->m_slider);
    // The image is 12 wide. Over a 12-pixel thumb the offset is 0. Over an 11-pixel one it is (11
    // - 12) / 2, which is 0 when halved toward zero but would be -1 if rounded down. Both lengths
    // must therefore put the image's left edge exactly at thumb.left.
    for (int length : {24, 22})  // platform thumbs 12 and 11 pixels wide
    {
        m_panel->m_slider.SetThumbLength(length);
        CRect thumb;
        m_panel->m_slider.GetThumbRect(thumb);
        // GetThumbRect answers in the slider's own coordinates, and the surface uses the panel's.
        thumb.OffsetRect(slider.left, slider.top);
        // The same centring vertically, for an image 16 high. The probes below read one row
        // further down, inside the image.
        const int top = thumb.top + (thumb.Height() - 16) / 2;
        CTestSurface surface(m_client.Width(), m_client.Height(), RGB(0, 0, 0));
        std::list<CWnd*> not_drawn;
        m_panel->Draw(surface.Dc(), 0, 0, &m_client, &not_drawn);
        // Four probes pin both edges: red from thumb.left to thumb.left + 11, and not red one
        // pixel outside on either side. A shift of one pixel in either direction fails.
        EXPECT_EQ(surface.Pixel(thumb.left, top + 1), RGB(255, 0, 0)) << length;
        EXPECT_NE(surface.Pixel(thumb.left - 1, top + 1), RGB(255, 0, 0)) << length;
        EXPECT_EQ(surface.Pixel(thumb.left + 11, top + 1), RGB(255, 0, 0)) << length;
        EXPECT_NE(surface.Pixel(thumb.left + 12, top + 1), RGB(255, 0, 0)) << length;
        EXPECT_EQ(surface.Pixel(slider.left + 100, slider.top), RGB(128, 128, 128)) << "stretched channel";
    }
}

TEST_F(UISliderCtrlTest, KeyboardMoveOfTheThumbIsRecomposedAtItsNewPlace)
{
    // Paints once first, so that the thumb has been composed at its old place and the count taken
    // next does not include that first paint.
    Shot_of(m_panel->m_hWnd);
    const int before = m_panel->draws;
    CRect old_thumb;
    m_panel->m_slider.GetThumbRect(old_thumb);
    m_panel->m_slider.SetFocus();
    Ui_test_key(m_panel->m_slider.m_hWnd, EUiTestKey::End);
    ASSERT_EQ(m_panel->m_slider.GetPos(), m_panel->m_slider.GetRangeMax());
    // The key only changes the slider. The new composition comes from a later paint, so the events
    // have to run until Draw has been called again.
    EXPECT_TRUE(Ui_test_run_until([&] { return m_panel->draws > before; }));

    CRect thumb;
    m_panel->m_slider.GetThumbRect(thumb);
    // The two thumbs must not overlap, or the check that the old centre is no longer red would
    // prove nothing.
    ASSERT_GT(thumb.left, old_thumb.right);
    const CRect slider = m_panel->In_client(m_panel->m_slider);
    SUiTestImage shot = Shot_of(m_panel->m_hWnd);
    EXPECT_EQ(shot.Pixel(slider.left + thumb.CenterPoint().x, slider.top + thumb.CenterPoint().y), Rgb(red));
    EXPECT_NE(shot.Pixel(slider.left + old_thumb.CenterPoint().x, slider.top + old_thumb.CenterPoint().y), Rgb(red));

    // Repaints that leave the thumb where it was composed ask for nothing more.
    EXPECT_TRUE(Ui_test_run_until([&] { return !m_panel->GetUpdateRect(nullptr); }, 2000));
}

TEST_F(UISliderCtrlTest, ListItemChangesInvalidateTheTopLevelAreaAndAreComposed)
{
    m_panel->m_list.InsertColumn(0, "Name", LVCFMT_CENTER, 120);
    HDITEMA format{};
    format.mask = HDI_FORMAT;
    CHeaderCtrl* header = m_panel->m_list.GetHeaderCtrl();
    ASSERT_TRUE(header->GetItem(0, &format));
    // Inserting the column is enough to make its header item owner-drawn, which the light blue
    // header at the end of this test relies on.
    EXPECT_TRUE(format.fmt & HDF_OWNERDRAW);
    EXPECT_FALSE(header->GetStyle() & HDS_BUTTONS);

    const CRect list = m_panel->In_client(m_panel->m_list);
    // The steps build on each other: one item goes in, the same item comes out, and the last step
    // empties a list that is already empty. Even that one has to invalidate.
    for (int step = 0; step < 3; ++step)
    {
        // Clears what earlier steps left pending, so the update area read below belongs to this
        // step alone.
        m_panel->ValidateRect(nullptr);
        if (step == 0)
            m_panel->m_list.InsertItem(0, "first");
        else if (step == 1)
            m_panel->m_list.DeleteItem(0);
        else
            m_panel->m_list.DeleteAllItems();
        CRect pending;
        ASSERT_TRUE(m_panel->GetUpdateRect(pending)) << step;
        // The whole control is expected, not just the changed row, and in the panel's coordinates,
        // since it is the panel that composes the list.
        EXPECT_EQ(pending, list) << step;
    }

    m_panel->m_list.InsertItem(0, "first");
    CTestSurface surface(m_client.Width(), m_client.Height(), RGB(0, 0, 0));
    std::list<CWnd*> not_drawn;
    m_panel->Draw(surface.Dc(), 0, 0, &m_client, &not_drawn);
    // Neither child was reported back as left out, so the slider and the list were both handled by
    // the composition.
    EXPECT_TRUE(not_drawn.empty());
    CRect head;
    header->GetWindowRect(head);
    m_panel->ScreenToClient(head);
    // 60 is half the column's width of 120, so the probe falls in the middle of the header item.
    EXPECT_EQ(surface.Pixel(head.left + 60, head.top + head.Height() / 2), RGB(227, 239, 255));
    // The item's row is printed: not the dialog's background.
    EXPECT_NE(surface.Pixel(list.left + 60, head.bottom + 4), RGB(0, 0, 255));
}
