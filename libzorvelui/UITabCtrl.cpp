#include "libzorvelui/UITabCtrl.h"

#include <algorithm>

#include "libzorvel/ui/image/ZImageManager.h"

BEGIN_MESSAGE_MAP(CUITabCtrl, CTabCtrl)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CUITabCtrl::CUITabCtrl() = default;
CUITabCtrl::~CUITabCtrl() = default;

void CUITabCtrl::PreSubclassWindow()
{
    CTabCtrl::PreSubclassWindow();
    ModifyStyle(TCS_FOCUSONBUTTONDOWN, TCS_FIXEDWIDTH | TCS_OWNERDRAWFIXED | TCS_FOCUSNEVER);
    size_tabs();
}

void CUITabCtrl::SetTabImageResource(const char* name)
{
    m_tab_image = name && *name ? CZImageManager::Instance().Allocate_image(name) : CZImage();
    size_tabs();
}

void CUITabCtrl::size_tabs()
{
    if (m_tab_image && window())
        SetItemSize(CSize(static_cast<int>(m_tab_image.Get_width()), static_cast<int>(m_tab_image.Get_height())));
}

std::vector<CRect> CUITabCtrl::tab_rects() const
{
    std::vector<CRect> rects(static_cast<size_t>(std::max(GetItemCount(), 0)));
    for (size_t i = 0; i < rects.size(); ++i)
        GetItemRect(static_cast<int>(i), rects[i]);
    return rects;
}

bool CUITabCtrl::Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn)
{
    CUIControlBase::Draw(dc, x, y, clip, not_drawn);
    m_composed = tab_rects();
    if (m_tab_image)
        for (const CRect& r : m_composed)
            DrawImage(dc, x + r.left, y + r.top, m_tab_image);
    PrintToDC(this, dc, x, y, PRF_NONCLIENT);
    return true;
}

// The tabs are always painted by the dialog's composition. The window layer repaints children
// with every repaint of their parent, so only tabs that moved or changed in number ask for a
// new composition.
void CUITabCtrl::DrawItem(LPDRAWITEMSTRUCT)
{
    if (tab_rects() != m_composed)
        MakeInvalid(nullptr);
}

BOOL CUITabCtrl::OnEraseBkgnd(CDC*) { return TRUE; }
