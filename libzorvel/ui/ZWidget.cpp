/*
 * Keeps both sides of the widget tree in step: a child's parent pointer and its place in the
 * parent's quad tree change together in Add_child and Remove_child, and the destructor undoes
 * both. Drawing goes down the tree, each level adding its position to the origin it passes on,
 * while the search for a window goes up to the root.
 */
#include "libzorvel/ui/ZWidget.h"

namespace
{
// A hollow brush paints nothing, so a widget's background stays see-through until another brush is
// set.
HBRUSH hollow_brush()
{
    LOGBRUSH hollow{BS_HOLLOW, 0, 0};
    return CreateBrushIndirect(&hollow);
}
}

CZWidget::CZWidget() : CQuadTreeSimplePrimitive<CZWidget*>(this), m_background(hollow_brush()) {}

CZWidget::~CZWidget()
{
    // The children are listed first because the loop takes them out of the tree it would otherwise
    // be walking.
    std::list<CQuadTreePrimitive<CZWidget*>*> children;
    m_children.Get_all_primitives(children);
    for (CQuadTreePrimitive<CZWidget*>* p : children)
    {
        m_children.Remove(p);
        p->Get_user_data()->m_parent = nullptr;
    }
    if (m_parent)
    {
        m_parent->m_children.Remove(this);
        m_parent = nullptr;
    }
    DeleteObject(m_background);
    m_background = nullptr;
    // The base class leaves any tree node that still holds this widget.
}

LRESULT CZWidget::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

HWND CZWidget::Get_hwnd() const { return nullptr; }

void CZWidget::Add_child(CZWidget* child)
{
    if (!child || child == this)
        return;
    // The child leaves its old tree before it joins the new one, even when both are the same.
    if (child->m_parent)
        child->m_parent->Remove_child(child);
    child->m_parent = this;
    m_children.Insert(child);
}

void CZWidget::Remove_child(CZWidget* child)
{
    if (!child || child->m_parent != this)
        return;
    m_children.Remove(child);
    child->m_parent = nullptr;
}

void CZWidget::Set_background_brush(HBRUSH brush)
{
    // Without this test the brush would be deleted and then kept.
    if (brush == m_background)
        return;
    DeleteObject(m_background);
    m_background = brush;
}

void CZWidget::Get_children_at(int x, int y, std::list<CZWidget*>& out) const
{
    out.clear();
    std::list<CQuadTreePrimitive<CZWidget*>*> hits;
    m_children.Get_primitives_at(x, y, hits);
    for (CQuadTreePrimitive<CZWidget*>* p : hits)
        out.push_back(p->Get_user_data());
}

CZWidget* CZWidget::Get_top_parent()
{
    CZWidget* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return top;
}

HWND CZWidget::Get_top_hwnd() { return Get_top_parent()->Get_hwnd(); }

void CZWidget::Draw_background(HDC dc, int x_origin, int y_origin)
{
    HGDIOBJ replaced = SelectObject(dc, m_background);
    PatBlt(dc, Get_x() + x_origin, Get_y() + y_origin, static_cast<int>(Get_width()), static_cast<int>(Get_height()), PATCOPY);
    SelectObject(dc, replaced);
}

void CZWidget::Draw_children(HDC dc, int x_origin, int y_origin)
{
    std::list<CQuadTreePrimitive<CZWidget*>*> children;
    m_children.Get_all_primitives(children);
    // A widget at x 10 drawn with origin 5 gives its children the origin 15.
    for (CQuadTreePrimitive<CZWidget*>* p : children)
        p->Get_user_data()->Draw(dc, Get_x() + x_origin, Get_y() + y_origin);
}

void CZWidget::Draw_all(HDC dc, int x_origin, int y_origin)
{
    Draw_background(dc, x_origin, y_origin);
    Draw(dc, x_origin, y_origin);
    Draw_children(dc, x_origin, y_origin);
}

void CZWidget::FillSolidRect(HDC dc, int x, int y, int width, int height, COLORREF colour)
{
    SetBkColor(dc, colour);
    RECT r{x, y, x + width, y + height};
    // With no text, ETO_OPAQUE just fills the rectangle with the background colour.
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}
