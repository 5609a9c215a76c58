// The preview pictures of the application's dialogs: one bitmap fitted into the control
// with its aspect ratio kept, centred on white, drawn off-screen and copied in one step.
#pragma once

#include <memory>

#include "Tessaloom/imagefilters/PaintedStatic.h"

class CImage;

class CCtrlImagePreview : public CPaintedStatic
{
public:
    CCtrlImagePreview();
    ~CCtrlImagePreview() override;

    // The control takes the bitmap (null shows white) and repaints.
    void Set_image(CImage* image);
    const CImage* Get_image() const { return m_image.get(); }

    // The whole control's picture into the target surface, at (0, 0).
    void Paint(CDC* target) override;

    // Where a w × h control draws an iw × ih image; x, y, width, height.
    static CRect Fit(int w, int h, int iw, int ih);

private:
    std::unique_ptr<CImage> m_image;
};
