// A picture control that owns one bitmap and shows it fitted into its area, aspect ratio kept
// and centred, on white. It paints off-screen and copies once, so it never flickers.
#pragma once

#include "platform/ui/Controls.h"

class CImage;

class CCtrlImagePreview : public CStatic
{
public:
    CCtrlImagePreview() = default;
    ~CCtrlImagePreview() override;

    // Takes the bitmap (null: nothing to show), deletes the one it held and repaints.
    void Set_image(CImage* image);
    const CImage* Get_image() const { return m_image; }

    void Paint(CDC* target);
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    CImage* m_image = nullptr;  // owned
};
