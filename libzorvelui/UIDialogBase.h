// The base of every skinned window: a dialog that composes its background and all its
// skinned children into one off-screen picture and copies it to the screen in one step. It
// moves by a press anywhere on its background, docks to screen edges, mirrors its caption
// into a title static and ignores the keyboard's OK and Cancel keys.
#pragma once

#include <string>

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Dialog.h"

class CUIStatic;

class CUIDialogBase : public CDialogEx, public CUIControlBase
{
public:
    // Docking edges, combined as bits.
    enum EDockEdge : char
    {
        Dock_left = 1,
        Dock_right = 2,
        Dock_top = 4,
        Dock_bottom = 8,
    };

    // module_name: whose dialog templates are used (null or empty = the executable).
    CUIDialogBase(const char* module_name, int template_id, const char* image_name, CWnd* parent);
    ~CUIDialogBase() override;

    // Creates the dialog modelessly from its template; 0 even when the template is missing.
    int Initialize(CWnd* parent, bool unused = false);
    virtual int Do_modal();
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    // Enter and Escape never close a skinned dialog: the application closes its dialogs itself.
    void OnOK() override;
    void OnCancel() override;
    virtual void StartMove(CPoint& point);
    virtual void OnShow();
    virtual void OnHide();

    void SetClickAnywhereMove(bool enable) { m_click_anywhere_move = enable; }
    void DrawColorBackground(bool enable, COLORREF colour);
    void Set_title_static(CUIStatic* title);
    void Set_clip_children(bool clip) { m_clip_to_paint_area = clip; }
    void Set_dock(char edges, int distance);
    void Dock(char edge);
    void Stop_dock() { m_docked_edge = 0; }
    void Update() {}

    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;
    void GetReservedScreenRgn(CRgn* rgn) override;

    BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
    void OnShowWindow(BOOL show, UINT status);
    void OnMoving(UINT side, LPRECT rect);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    BOOL OnSetCursor(CWnd* wnd, UINT hit_test, UINT message);

protected:
    DECLARE_MESSAGE_MAP()

private:
    int GetClickAnywhereMove() const { return m_click_anywhere_move; }
    void OnSysCommand(UINT, LPARAM) {}
    const SDialogTemplate* find_template() const;
    // How far the window is from the edge, as the docking rules measure it.
    int edge_distance(char edge, const CRect& window, int screen_width, int screen_height) const;

    CWnd* m_parent;  // not owned: the parent window outlives the dialog
    CUIStatic* m_title = nullptr;  // not owned: a member control of the derived dialog
    BYTE m_full_repaint = 1;
    BYTE m_click_anywhere_move = 1;
    std::string m_module_name;
    int m_template_id;
    BYTE m_color_fill = 0;
    COLORREF m_fill_colour = RGB(204, 204, 204);
    BYTE m_clip_to_paint_area = 1;
    BYTE m_dock_enabled = 0;
    char m_dock_edges = 0;
    int m_dock_distance = 0;
    int m_docked_edge = 0;
    BYTE m_moving = 0;
};
