// Shared by the list box, tab, tree and rich edit tests: one skinned panel holding each of
// those controls and a plain list, shown offscreen over a blue background.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "UiSkinTestSupport.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIList.h"
#include "libzorvelui/UIListBox.h"
#include "libzorvelui/UIRichEditCtrl.h"
#include "libzorvelui/UITabCtrl.h"
#include "libzorvelui/UITreeCtrl.h"
#include "platform/ui/Resource.h"

namespace controls_panel
{
// ARGB, as the skin images take them. The namespace keeps these short names apart from those of
// the test files that include this header.
constexpr uint32_t blue = 0xFF0000FFu, red = 0xFFFF0000u, green = 0xFF00FF00u, yellow = 0xFFFFFF00u;
enum : WORD
{
    panel = 800,
    id_list_box = 1201,
    id_tab = 1202,
    id_tree = 1203,
    id_rich = 1204,
    id_list = 1205,
};
// Inline, so the test files including this header share one table instead of each having its own
// copy.
inline const SDialogItemTemplate items[] = {
    {id_list_box, WC_LISTBOX, 5, 5, 80, 60, WS_CHILD | WS_VISIBLE | WS_VSCROLL, nullptr},
    {id_tab, WC_TABCONTROL, 100, 5, 150, 20, WS_CHILD | WS_VISIBLE, nullptr},
    {id_tree, WC_TREEVIEW, 5, 80, 120, 80, WS_CHILD | WS_VISIBLE, nullptr},
    {id_rich, RICHEDIT_CLASSA, 140, 80, 120, 60, WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_BORDER, nullptr},
    {id_list, WC_LISTVIEW, 140, 150, 120, 40, WS_CHILD | WS_VISIBLE | LVS_REPORT, nullptr},
};
// The 5 is the number of entries in items. A control added there also needs the count raised and a
// line in DoDataExchange.
inline const SDialogTemplate dialogs[] = {{panel, WS_POPUP, 0, 0, 280, 200, "Controls", 0, nullptr, items, 5}};
// Inline for a further reason: its constructor registers the dialog, and one shared object does so
// once for the whole program.
inline const CResourceRegistrar registrar("", dialogs, 1);
}

class CControlsPanel : public CUIDialogBase
{
public:
    CControlsPanel() : CUIDialogBase(nullptr, controls_panel::panel, "background", nullptr) {}
    // Ties each member to the window made from the template. Until this has run, the members have
    // no window to act on.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, controls_panel::id_list_box, m_list_box);
        DDX_Control(dx, controls_panel::id_tab, m_tab);
        DDX_Control(dx, controls_panel::id_tree, m_tree);
        DDX_Control(dx, controls_panel::id_rich, m_rich);
        DDX_Control(dx, controls_panel::id_list, m_list);
    }
    CRect In_client(const CWnd& child) const
    {
        CRect r;
        child.GetWindowRect(r);
        ScreenToClient(r);
        return r;
    }
    // The panel's composition drawn into a surface of the client's size.
    std::unique_ptr<CTestSurface> Compose()
    {
        CRect client;
        GetClientRect(client);
        // Black appears in none of the skin's images, so a place the composition missed differs
        // from the blue background.
        auto surface = std::make_unique<CTestSurface>(client.Width(), client.Height(), RGB(0, 0, 0));
        std::list<CWnd*> not_drawn;
        Draw(surface->Dc(), 0, 0, &client, &not_drawn);
        // Kept for tests that ask which children were left out. Each call replaces the previous
        // list.
        m_not_drawn = not_drawn;
        return surface;
    }

    CUIListBox m_list_box;
    CUITabCtrl m_tab;
    CUITreeCtrl m_tree;
    CUIRichEditCtrl m_rich;
    CUIList m_list;
    std::list<CWnd*> m_not_drawn;
};

class CControlsPanelTest : public ::testing::Test
{
protected:
    // The order matters: the UI first, then the skin, then the panel that looks its images up by
    // name.
    void SetUp() override
    {
        Start_ui();
        m_skin.Add_filled("background", 600, 400, controls_panel::blue);
        m_skin.Add_filled("tab_face", 40, 18, controls_panel::red);
        m_skin.Add_filled("icon", 12, 12, controls_panel::green);
        m_skin.Add_filled("icon_open", 12, 12, controls_panel::yellow);
        m_skin.Add_filled("tall_back", 20, 30, controls_panel::red);
        ASSERT_TRUE(m_skin.Load());
        m_panel = std::make_unique<CControlsPanel>();  // after the UI starts offscreen
        m_panel->Initialize(nullptr);
        ASSERT_TRUE(IsWindow(m_panel->m_hWnd));
        m_panel->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        // The panel goes first, so no control is alive when the images are released. A test may
        // already have reset it, and resetting an empty pointer does nothing.
        m_panel.reset();
        // Names resolve to the first description that had them: the next test's skin starts afresh.
        CZImageManager::Instance().Release();
    }

    CTestSkin m_skin;
    std::unique_ptr<CControlsPanel> m_panel;
};
