// The red-eye filter's drawing control: circles marked on the editor's preview image, added
// by pressing outside every circle and dragging out the radius, moved by dragging one.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "Tessaloom/imagefilters/PaintedStatic.h"

class CImage;
namespace Magick
{
class Image;
}

// One marked circle, in the pixels of the image given by Set_image (the preview).
struct SRedEyeRegion
{
    int32_t x;
    int32_t y;
    uint16_t radius;
};

class IRedEyeRegionCallback
{
public:
    virtual ~IRedEyeRegionCallback() = default;
    // A mouse edit ended.
    virtual void On_regions_changed() = 0;
};

// How image pixels map into the control: control = image × scale + offset.
struct SRedEyeFit
{
    int x_offset;
    int y_offset;
    float scale;
};

class CCtrlRedEyeRegion : public CPaintedStatic
{
public:
    static constexpr int default_width = 1024;
    static constexpr int default_height = 768;

    // Not owned; outlives the control.
    explicit CCtrlRedEyeRegion(IRedEyeRegionCallback* callback);
    ~CCtrlRedEyeRegion() override;

    // The image's size is the reference the regions are measured in; a small copy of the
    // picture is shown under the marks, so that the user sees what he marks.
    void Set_image(const Magick::Image& image);
    void Clear_regions();
    // True when nothing is marked, or the point lies in a region.
    bool Is_marked(int x, int y) const;
    // The first region in list order that holds the point, or null.
    SRedEyeRegion* Find_region(int x, int y);
    SRedEyeFit Get_fit() const;
    // Invalidates the control's area on its top-level window, which composes the picture.
    void Invalidate_area();

    // The size the regions are measured in: the last image's, 1024 × 768 before one.
    int Get_reference_width() const { return m_image_width ? m_image_width : default_width; }
    int Get_reference_height() const { return m_image_height ? m_image_height : default_height; }

    // Read by the filter directly (save, clone, apply); replaced as a whole by Load.
    std::list<SRedEyeRegion>& Regions() { return m_regions; }
    const std::list<SRedEyeRegion>& Regions() const { return m_regions; }

    // Paints the picture, when there is one, and the marks over it into the surface.
    void Paint(CDC* dc) override;
    void PreSubclassWindow() override;

    // Containment of a point in a circle: on the circle counts as inside.
    static bool Region_contains(const SRedEyeRegion& region, int x, int y);
    // A length as a region's radius: a longer one than it holds stops at the largest.
    static uint16_t Radius_of(double length);

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    CPoint to_image(CPoint point) const;

    std::list<SRedEyeRegion> m_regions;
    std::unique_ptr<CImage> m_picture;
    int m_image_width = 0;
    int m_image_height = 0;
    bool m_tracking = false;
    IRedEyeRegionCallback* m_callback;  // not owned
    bool m_new_region = true;
    CPoint m_grab;
    SRedEyeRegion* m_current = nullptr;  // into m_regions while tracking
};
