// Windowless widgets that draw themselves into one top-level window. A widget's rectangle is
// its place relative to its parent's origin; a parent files its children in a quad tree and
// owns none of them.
#pragma once

#include "libzorvel/ui/QuadTree.h"
#include "platform/ui/WinGdi.h"

class CZWidget : public CQuadTreeSimplePrimitive<CZWidget*>
{
public:
    CZWidget();
    ~CZWidget() override;

    virtual void Draw(HDC dc, int x_origin, int y_origin) = 0;
    virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
    virtual HWND Get_hwnd() const;

    void Add_child(CZWidget* child);
    // A widget that is not a child of this one is left alone.
    void Remove_child(CZWidget* child);
    // Takes ownership of the brush and deletes the one it replaces.
    void Set_background_brush(HBRUSH brush);
    // The parent pointer only; no tree is touched.
    void Set_parent(CZWidget* parent) { m_parent = parent; }
    // The children whose rectangle holds the point, given relative to this widget's origin,
    // in drawing order (the last one is drawn on top).
    void Get_children_at(int x, int y, std::list<CZWidget*>& out) const;

protected:
    CZWidget* Get_parent() const { return m_parent; }
    CZWidget* Get_top_parent();
    HWND Get_top_hwnd();
    HBRUSH Get_background_brush() const { return m_background; }
    void Draw_background(HDC dc, int x_origin, int y_origin);
    void Draw_children(HDC dc, int x_origin, int y_origin);
    void Draw_all(HDC dc, int x_origin, int y_origin);
    // Fills with the colour and leaves it as the surface's background colour.
    static void FillSolidRect(HDC dc, int x, int y, int width, int height, COLORREF colour);

private:
    HBRUSH m_background;             // owned
    CZWidget* m_parent = nullptr;    // not owned
    CQuadTree<CZWidget*> m_children; // files the children; owns none
};
