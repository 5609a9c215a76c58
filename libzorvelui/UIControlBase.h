// The second base of every skinned window: one skin image, an off-screen surface, the scale
// that turns image pixels into screen pixels, the window's shape cut from the image's alpha,
// and repaints asked of the top-level window, which composes its skinned children.
#pragma once

#include <list>

#include "libzorvel/ui/image/ZImage.h"
#include "platform/ui/Wnd.h"

class CUIControlBase
{
public:
    CUIControlBase();
    CUIControlBase(const CUIControlBase&) = delete;
    CUIControlBase& operator=(const CUIControlBase&) = delete;
    virtual ~CUIControlBase();

    // The image the skin holds under the name (empty when it holds none); always true.
    virtual bool SetImageResource(const char* name, bool resize);
    // Draws into the composition at (x, y); false when the window paints itself afterwards.
    virtual bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn);
    virtual void GetReservedScreenRgn(CRgn* rgn);
    virtual BOOL SetCursor(CWnd* wnd, UINT hit_test, UINT message);

    CZImage GetImage() const;
    // Draws image, or the control's own image when that one is empty.
    void DrawImage(CDC* dc, int x, int y, CZImage image = CZImage(), bool stretch_width = false,
                   bool stretch_height = false) const;
    void TestWindowSize(CZImage image, bool force);
    void ResizeWindow(int width, int height);
    void CreateMemDC();
    void DeleteMemDC();
    void OnInitialized();
    // skip: scaled image pixels (control client coordinates) whose alpha is not read.
    void MakeWindowRgn(CRect& skip);
    void MakeWindowRgn(UINT border);
    // rect in client coordinates; null = the whole window.
    void MakeInvalid(CRect* rect);
    void MoveTo(int x, int y);
    void Show();
    void Hide();
    void PrintToDC(CWnd* wnd, CDC* dc, int x, int y, DWORD flags);
    void SetPercent(float horizontal, float vertical);
    void Set_content_rect(int x, int y, UINT width, UINT height);
    void Get_content_rect(int* x, int* y, UINT* width, UINT* height) const;
    CRect Get_content_rect() const;
    void Track_mouse_event();
    // The effective scales: DPI factor times percentage.
    float Get_horizontal_percent() const { return m_dpi_x * m_percent_x; }
    float Get_vertical_percent() const { return m_dpi_y * m_percent_y; }

    // The factors for a screen's logical pixels per inch.
    static float Horizontal_dpi_factor(int dpi);
    static float Vertical_dpi_factor(int dpi);

protected:
    // The window that the derived class also is, while it exists.
    CWnd* window() const;
    // A control's answer to a colour request reflected from a parent: white and opaque.
    static HBRUSH white_ctl_color(CDC* dc);
    int scaled_width(const CZImage& image) const;
    int scaled_height(const CZImage& image) const;

    CDC m_mem_dc;
    CBitmap m_mem_bitmap;
    CZImage m_image;
    float m_percent_x = 1.0f;
    float m_percent_y = 1.0f;
    float m_dpi_x;
    float m_dpi_y;
    int m_content_x = 0;
    int m_content_y = 0;
    UINT m_content_width = 0;
    UINT m_content_height = 0;

private:
    CBitmap* m_replaced_bitmap = nullptr;  // not owned: the bitmap the memory DC held before, put back
};
