// Shared by the skinned control tests: the offscreen UI thread, a skin of the test's own made
// of one-colour and hand-drawn PNG images, and pixel reads of what reached a window.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "libzorvel/tests/gui/SkinTestSupport.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "platform/ui/Gdi.h"

// Writes each image as name.png and a skin description naming it, and loads the description.
class CTestSkin
{
public:
    void Add(const std::string& name, const std::string& png)
    {
        m_folder.Write(name + ".png", png);
        // The image manager lives as long as the process and keeps the first resource of a name:
        // resource names of this skin's own make its images the ones the references reach.
        m_entries += "<r name='" + m_prefix + name + "' file='" + name + ".png'><i name='" + name + "'/></r>";
    }
    void Add_filled(const std::string& name, unsigned width, unsigned height, uint32_t argb)
    {
        Add(name, Png_filled(width, height, argb));
    }
    bool Load()
    {
        m_folder.Write("skin.xml", "<skin>" + m_entries + "</skin>");
        return CZImageManager::Instance().LoadResourceInfoFile(m_folder.Relative("skin.xml").c_str()) == 0;
    }

private:
    static std::string next_prefix()
    {
        static int skins = 0;
        return "skin" + std::to_string(++skins) + "_";
    }
    CSkinFolder m_folder;
    std::string m_entries;
    std::string m_prefix = next_prefix();
};

// What the window shows now: its paint handler runs into a grab of the widget.
inline SUiTestImage Shot_of(HWND hwnd) { return Ui_test_grab(hwnd); }

inline COLORREF Rgb(uint32_t argb)
{
    return RGB(static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

// A memory surface filled with one colour, for drawing a control into and reading it back.
class CTestSurface
{
public:
    CTestSurface(int width, int height, COLORREF fill)
    {
        m_dc.CreateCompatibleDC(nullptr);
        m_bitmap.CreateCompatibleBitmap(&m_dc, width, height);
        m_replaced = m_dc.SelectObject(&m_bitmap);
        m_dc.FillSolidRect(0, 0, width, height, fill);
    }
    ~CTestSurface() { m_dc.SelectObject(m_replaced); }
    CDC* Dc() { return &m_dc; }
    COLORREF Pixel(int x, int y) const { return m_dc.GetPixel(x, y); }

private:
    CDC m_dc;
    CBitmap m_bitmap;
    CBitmap* m_replaced = nullptr;
};
