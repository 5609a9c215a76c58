// GDI over QPainter and QImage: surfaces, bitmaps (premultiplied ARGB32, the BGRA layout of a
// 32-bit section), regions, fonts, pens, brushes, blits, alpha blending and text.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/base/WinError.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"

namespace
{
// The table of live drawing objects: a handle that is not in it (deleted already, or never
// made) fails the calls that check it instead of reaching freed memory.
std::mutex& objects_mutex()
{
    // Built on first use, so objects can already be created while other globals are still being
    // constructed.
    static std::mutex mutex;
    return mutex;
}

std::unordered_set<HGDIOBJ>& live_objects()
{
    static auto* objects = new std::unordered_set<HGDIOBJ>;  // stock objects outlive static destruction
    return *objects;
}

HGDIOBJ new_object(UINT type)
{
    auto* object = new HGDIOBJ__;  // owned by the caller's handle until DeleteObject
    object->type = type;
    // The lock covers only the table. The fields of the object are filled in afterwards by the
    // Create function that asked for it.
    std::lock_guard<std::mutex> lock(objects_mutex());
    live_objects().insert(object);
    return object;
}

void free_object(HGDIOBJ object)
{
    {
        // The handle leaves the table before its memory is freed; in the other order another
        // thread could find it listed and use freed memory. This path skips the checks of
        // DeleteObject and is meant for objects whose handle was never given out.
        std::lock_guard<std::mutex> lock(objects_mutex());
        live_objects().erase(object);
    }
    delete object;
}

// Faces of the Windows user interface that Linux has not: the metric-compatible sans.
const char* linux_face(const char* face)
{
    static const char* const ui_faces[] = {"", "MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif",
                                           "Microsoft Sans Serif", "Tahoma", "Segoe UI", "System"};
    // Only an exact match is replaced; other names go to Qt unchanged, which then looks for the
    // nearest installed font.
    for (const char* f : ui_faces)
        if (std::strcmp(face, f) == 0)
            return "Liberation Sans";
    return face;
}

QFont font_from_logfont(const LOGFONTA& lf)
{
    QFont font(QString::fromUtf8(linux_face(lf.lfFaceName)));
    font.setStyleHint(QFont::SansSerif);
    // Worked sizes: -12 gives 12 pixels, 16 gives 16 / 1.15 = 13.9 and so 14 pixels, and 0 takes
    // the default of 11.
    LONG h = lf.lfHeight;
    // Negative: the character height; positive: the cell height (about 1.15 em for sans faces).
    int pixels = h < 0 ? static_cast<int>(-h) : h > 0 ? static_cast<int>(std::lround(h / 1.15)) : 11;
    font.setPixelSize(std::max(pixels, 1));
    // Weight 0 means "don't care" and becomes normal; other values are held between 100 and 900,
    // so 1000 turns into 900.
    font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.lfWeight == 0 ? FW_NORMAL : static_cast<int>(lf.lfWeight), 100, 900)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

// Makes each stock object at its first request and returns the same handle from then on. An index
// outside the table, or one without a case below, gives null and leaves its slot empty.
HGDIOBJ stock_object(int index)
{
    static HGDIOBJ objects[20] = {};
    if (index < 0 || index >= 20)
        return nullptr;
    if (objects[index])
        return objects[index];
    HGDIOBJ o = nullptr;
    switch (index)
    {
    case WHITE_BRUSH: o = CreateSolidBrush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: o = CreateSolidBrush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: o = CreateSolidBrush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: o = CreateSolidBrush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: o = CreateSolidBrush(0); break;
    case NULL_BRUSH: o = CreateSolidBrush(0); o->hollow = true; break;
    case WHITE_PEN: o = CreatePen(PS_SOLID, 1, RGB(255, 255, 255)); break;
    case BLACK_PEN: o = CreatePen(PS_SOLID, 1, 0); break;
    case NULL_PEN: o = CreatePen(PS_NULL, 1, 0); break;
    case DEFAULT_GUI_FONT:
    {
        LOGFONTA lf{};
        lf.lfHeight = -11;  // 8 points at 96 pixels per inch
        lf.lfWeight = FW_NORMAL;
        std::strcpy(lf.lfFaceName, "MS Shell Dlg");
        o = CreateFontIndirectA(&lf);
        break;
    }
    case 13:  // SYSTEM_FONT: what a window's plain surface starts with
    {
        LOGFONTA lf{};
        // A positive height is the cell height, so font_from_logfont turns 16 into a 14-pixel
        // font.
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        std::strcpy(lf.lfFaceName, "System");
        o = CreateFontIndirectA(&lf);
        break;
    }
    case 19:  // the 1 x 1 bitmap of a new memory surface
        o = new_object(OBJ_BITMAP);
        o->image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        o->image.fill(0xFF000000u);
        break;
    default: return nullptr;
    }
    // The mark makes DeleteObject refuse the handle and makes hold and release pass it by. It has
    // to be set before the handle is given out.
    o->stock = true;
    objects[index] = o;
    return o;
}

// A surface holds the objects selected into it: DeleteObject refuses an object while any
// surface holds it. Stock objects are never deleted, so they keep no count (many threads'
// surfaces share them).
void hold(HGDIOBJ o)
{
    if (o && !o->stock)
        ++o->selected;
}

void release(HGDIOBJ o)
{
    if (o && !o->stock)
        --o->selected;
}

void free_dc(HDC dc)
{
    // The painter draws on the selected bitmap, so it must end before the bitmap is released: once
    // its count is down, DeleteObject may free the image. States still on the saved stack hold no
    // counts and need no release.
    dc->painter.reset();
    for (HGDIOBJ o : {dc->state.bitmap, dc->state.font, dc->state.brush, dc->state.pen})
        release(o);
    delete dc;
}

HDC new_dc(HWND hwnd, bool window_origin, bool memory)
{
    auto* dc = new HDC__;  // owned by the caller until ReleaseDC or DeleteDC
    dc->hwnd = hwnd;
    dc->window_origin = window_origin;
    dc->memory = memory;
    // The defaults are stock objects, so they go in without hold; the release in free_dc skips
    // them in the same way. A default that is not a stock object would need a hold here.
    dc->state.font = stock_object(13);
    dc->state.brush = stock_object(WHITE_BRUSH);
    dc->state.pen = stock_object(BLACK_PEN);
    dc->state.bitmap = memory ? stock_object(19) : nullptr;
    return dc;
}

// The pixels behind a memory surface, or null for a window's surface, which has no readable image.
// The pointer leads into the selected bitmap itself, so it holds only while that bitmap lives;
// callers that also draw on it must copy first.
const QImage* source_image(HDC dc)
{
    if (!dc || !dc->memory || !dc->state.bitmap)
        return nullptr;
    return &dc->state.bitmap->image;
}

// Text is measured with this font and drawn with it too, so sizes agree with the output. A null
// surface falls back to the application's font, which lets the measuring functions work without a
// surface.
QFont dc_font(HDC dc) { return dc && dc->state.font ? dc->state.font->font : QApplication::font(); }

int qt_text_flags(UINT format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // Vertical alignment counts for single lines only, as in GDI; text of several lines starts at
    // the top whatever DT_VCENTER or DT_BOTTOM say.
    if (format & DT_SINGLELINE)
    {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    }
    else
    {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    // Unless DT_NOPREFIX is given, '&' is not drawn but underlines the next character, so "&Open"
    // shows as Open with its O underlined.
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    return flags;
}

QString text_for(LPCSTR text, int length)
{
    if (!text)
        return QString();
    // A negative length means that the text ends at its null character; otherwise exactly length
    // bytes are taken and no terminator is needed.
    return Ui_qtext(text, length < 0 ? static_cast<int>(std::strlen(text)) : length);
}

QImage region_of_image(const QImage& image, const QRect& rect) { return image.copy(rect); }
}  // namespace

// Surfaces.
QPainter* Ui_dc_painter(HDC dc)
{
    // The drawing functions get their painter here. It is opened when first needed and, on memory
    // and window surfaces, set up afresh from the surface's state at each call, so changes to
    // origin or clip take effect with the next drawing call. Null means that nothing can be drawn
    // now, and callers must check for it.
    if (!dc)
        return nullptr;
    QPainter* painter = nullptr;
    QPoint offset;
    if (dc->external)
    {
        // A painter lent through Ui_dc_for_painter keeps the transform and clip its owner gave it;
        // only opacity and composition mode are put back, since AlphaBlend and StretchBlt change
        // them.
        painter = dc->external;
        painter->setOpacity(1.0);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        return painter;
    }
    if (dc->memory)
    {
        if (!dc->state.bitmap || dc->state.bitmap->image.isNull())
            return nullptr;
        if (!dc->painter)
        {
            dc->painter = std::make_unique<QPainter>();
            // Qt allows one active painter for each image, so this fails while another one is open
            // on the same bitmap. The unusable painter is dropped so that the next call tries
            // again.
            if (!dc->painter->begin(&dc->state.bitmap->image))
            {
                dc->painter.reset();
                return nullptr;
            }
        }
        painter = dc->painter.get();
    }
    else
    {
        HWND h = dc->hwnd;
        // Qt lets a widget be painted only during its paint event. Outside it drawing fails, while
        // functions that only measure or change state still work.
        if (!IsWindow(h) || !h->in_paint)
            return nullptr;
        QWidget* target = h->widget;
        // A scroll area shows its content in a separate viewport widget, and painting on the area
        // itself would not reach it.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(h->widget))
            target = area->viewport();
        // The painter belongs to the window, not to the surface: surfaces of one window share it,
        // which is why the settings below are reset each time.
        if (!h->painter)
            h->painter = std::make_unique<QPainter>(target);
        painter = h->painter.get();
        // Callers count from the corner of the whole widget. With the viewport at (1, 1) the
        // offset is (-1, -1), so the widget's point (5, 5) lands on (4, 4) of the viewport.
        offset = -target->mapTo(h->widget, QPoint(0, 0));
        // A whole-window surface counts from the corner of the frame. With the frame at (100, 100)
        // and the client area at (104, 130) the offset is (-4, -30), so the client area begins at
        // (4, 30).
        if (dc->window_origin && h->widget->isWindow())
            offset += h->widget->frameGeometry().topLeft() - h->widget->geometry().topLeft();
    }
    painter->resetTransform();
    painter->setClipping(false);
    painter->setOpacity(1.0);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->translate(offset + dc->state.origin);
    // The clip is kept in coordinates that the viewport origin does not move, but the painter
    // already adds the origin, so it is taken off first. With origin 10, a clip starting at 30 is
    // passed as 20 and ends up at 30 again.
    if (dc->state.has_clip)
        painter->setClipRegion(dc->state.clip.translated(-dc->state.origin));
    return painter;
}

HDC GetDC(HWND hwnd)
{
    Ui_startup();
    // A handle that is no live window gives a surface without a window: it can be measured with
    // and keeps state, but has nothing to draw on.
    return new_dc(IsWindow(hwnd) ? hwnd : nullptr, false, false);
}

HDC GetWindowDC(HWND hwnd)
{
    Ui_startup();
    return new_dc(IsWindow(hwnd) ? hwnd : nullptr, true, false);
}

int ReleaseDC(HWND, HDC dc)
{
    // Memory surfaces are refused here and stay allocated; they end with DeleteDC.
    if (!dc || dc->memory)
        return 0;
    free_dc(dc);
    return 1;
}

HDC Ui_dc_for_painter(QPainter* painter)
{
    HDC dc = new_dc(nullptr, false, false);
    // The painter is borrowed: freeing the surface leaves it open, and it must outlive the
    // surface's last drawing call.
    dc->external = painter;
    dc->state.font = stock_object(DEFAULT_GUI_FONT);
    return dc;
}

HDC CreateCompatibleDC(HDC) { Ui_startup(); return new_dc(nullptr, false, true); }

BOOL DeleteDC(HDC dc)
{
    if (!dc)
        return FALSE;
    free_dc(dc);
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !Ui_gdi_object_alive(object))
        return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (object->type)
    {
    case OBJ_BITMAP:
        if (!dc->memory)
            return nullptr;
        // The open painter still draws on the old bitmap. It ends here, and Ui_dc_painter opens
        // one on the new bitmap when it is next needed.
        dc->painter.reset();
        slot = &dc->state.bitmap;
        break;
    case OBJ_FONT: slot = &dc->state.font; break;
    case OBJ_BRUSH: slot = &dc->state.brush; break;
    case OBJ_PEN: slot = &dc->state.pen; break;
    // A region is copied into the clip and not held, so the caller may delete it at once. The
    // result is the region's kind cast to a handle, not an earlier object, and must not be
    // selected back.
    case OBJ_REGION: return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(dc, object)));
    default: return nullptr;
    }
    HGDIOBJ old = *slot;
    // The old object gives up its count before the new one gains its own, so selecting the object
    // that is already in leaves the count as it was. The caller gets the old handle back and may
    // delete it once no surface holds it.
    release(old);
    *slot = object;
    hold(object);
    return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    if (!dc)
        return nullptr;
    switch (type)
    {
    case OBJ_BITMAP: return dc->state.bitmap;
    case OBJ_FONT: return dc->state.font;
    case OBJ_BRUSH: return dc->state.brush;
    case OBJ_PEN: return dc->state.pen;
    default: return nullptr;
    }
}

int SaveDC(HDC dc)
{
    if (!dc)
        return 0;
    // The saved copy takes no counts, so an object named in it can be deleted before RestoreDC;
    // that function copes with it.
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved)
{
    if (!dc || dc->saved.empty())
        return FALSE;
    // Positive numbers are what SaveDC returned, negative ones count back from the newest. With
    // three states saved, 1 gives index 0 and -1 gives index 2. Zero, or going back too far, wraps
    // to a huge index and fails the check below.
    size_t index = saved < 0 ? dc->saved.size() + static_cast<size_t>(saved) : static_cast<size_t>(saved - 1);
    if (index >= dc->saved.size())
        return FALSE;
    SDcState state = dc->saved[index];
    // The restored state and those saved after it are dropped, so each can be restored once.
    dc->saved.resize(index);
    // The objects go back through SelectObject so that the counts stay right and the painter ends
    // when the bitmap changes. One that was deleted since SaveDC is refused, and the current
    // object stays in its place.
    for (HGDIOBJ o : {state.bitmap, state.font, state.brush, state.pen})
        if (o)
            SelectObject(dc, o);
    // Copying the saved state brings back colours, origin, clip and position but also overwrites
    // the four handles. Those really selected are kept aside and put back; otherwise a deleted
    // object could return and the counts would no longer match.
    HGDIOBJ b = dc->state.bitmap, f = dc->state.font, br = dc->state.brush, p = dc->state.pen;
    dc->state = state;
    dc->state.bitmap = b;
    dc->state.font = f;
    dc->state.brush = br;
    dc->state.pen = p;
    return TRUE;
}

int GetDeviceCaps(HDC, int index)
{
    Ui_startup();
    QScreen* screen = QGuiApplication::primaryScreen();
    switch (index)
    {
    // Without a screen the usual 96 dots per inch are reported, so font sizes computed from the
    // result stay sensible.
    case LOGPIXELSX: return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 96;
    case LOGPIXELSY: return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
    case HORZRES: return screen ? screen->geometry().width() : 0;
    case VERTRES: return screen ? screen->geometry().height() : 0;
    case BITSPIXEL: return 32;
    default: return 0;
    }
}

int SelectClipRgn(HDC dc, HRGN region)
{
    if (!dc)
        return RGN_ERROR;
    // A null region removes the clip altogether, while an empty region stays a clip that lets
    // nothing through; the flag tells the two apart.
    dc->state.has_clip = region != nullptr;
    dc->state.clip = region ? region->region : QRegion();
    return region ? (region->region.isEmpty() ? NULLREGION : SIMPLEREGION) : SIMPLEREGION;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return RGN_ERROR;
    QRegion rect(left, top, right - left, bottom - top);
    // Without a clip there is nothing to intersect, and the rectangle itself becomes the clip.
    if (dc->state.has_clip)
        dc->state.clip &= rect;
    else
        dc->state.clip = rect;
    dc->state.has_clip = true;
    return dc->state.clip.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int GetClipBox(HDC dc, LPRECT rect)
{
    if (!dc || !rect)
        return RGN_ERROR;
    // The clip goes first, then the whole bitmap, then the window's area. A surface that has none
    // of these leaves the box empty and reports NULLREGION.
    QRect box;
    if (dc->state.has_clip)
        box = dc->state.clip.boundingRect();
    else if (dc->memory && dc->state.bitmap)
        box = dc->state.bitmap->image.rect();
    else if (IsWindow(dc->hwnd))
        box = dc->hwnd->widget->rect();
    *rect = Ui_rect(box);
    return box.isEmpty() ? NULLREGION : SIMPLEREGION;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old)
{
    if (!dc)
        return FALSE;
    if (old)
        *old = {dc->state.origin.x(), dc->state.origin.y()};
    dc->state.origin = QPoint(x, y);
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, LPPOINT origin)
{
    if (!dc || !origin)
        return FALSE;
    *origin = {dc->state.origin.x(), dc->state.origin.y()};
    return TRUE;
}

// Objects.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    HGDIOBJ o = new_object(OBJ_BITMAP);
    o->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage reports failed allocation by being null. The handle is already in the live table, so
    // it has to be taken out again through free_object.
    if (o->image.isNull())
    {
        free_object(o);
        return nullptr;
    }
    o->image.fill(0xFF000000u);  // a screen-compatible bitmap starts opaque black
    return o;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD)
{
    if (bits)
        *bits = nullptr;
    if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB)
        return nullptr;
    // Top-down sections only: a QImage has no bottom-up layout.
    LONG width = info->bmiHeader.biWidth, height = info->bmiHeader.biHeight;
    // A height of -32 makes 32 rows stored from the top; zero and positive heights are refused.
    if (width <= 0 || height >= 0)
        return nullptr;
    HGDIOBJ o = new_object(OBJ_BITMAP);
    o->image = QImage(static_cast<int>(width), static_cast<int>(-height), QImage::Format_ARGB32_Premultiplied);
    if (o->image.isNull())
    {
        free_object(o);
        return nullptr;
    }
    // A section starts as zero, fully transparent, unlike the opaque black of
    // CreateCompatibleBitmap.
    o->image.fill(0u);
    // The caller writes straight into the image's memory. QImage shares its data between copies
    // and moves to a new block when written while shared, so keeping a plain copy of this image
    // around would let later drawing part from this pointer.
    if (bits)
        *bits = o->image.bits();
    return o;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID out)
{
    if (!out || !Ui_gdi_object_alive(object))
        return 0;
    // The result is the number of bytes written. A buffer too small for the structure, or an
    // object that is neither bitmap nor font, gives 0 and leaves the buffer untouched.
    if (object->type == OBJ_BITMAP && size >= static_cast<int>(sizeof(BITMAP)))
    {
        BITMAP* bm = static_cast<BITMAP*>(out);
        bm->bmType = 0;
        bm->bmWidth = object->image.width();
        bm->bmHeight = object->image.height();
        bm->bmWidthBytes = static_cast<LONG>(object->image.bytesPerLine());
        bm->bmPlanes = 1;
        bm->bmBitsPixel = 32;
        bm->bmBits = object->image.bits();
        return sizeof(BITMAP);
    }
    if (object->type == OBJ_FONT && size >= static_cast<int>(sizeof(LOGFONTA)))
    {
        *static_cast<LOGFONTA*>(out) = object->logfont;
        return sizeof(LOGFONTA);
    }
    return 0;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    HGDIOBJ o = new_object(OBJ_BRUSH);
    o->colour = colour;
    return o;
}

HPEN CreatePen(int style, int width, COLORREF colour)
{
    HGDIOBJ o = new_object(OBJ_PEN);
    o->colour = colour;
    o->hollow = style == PS_NULL;
    // Width 0 is GDI's thinnest line, one pixel at any scale, so it is raised to 1.
    o->pen_width = std::max(width, 1);
    return o;
}

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    if (!font)
        return nullptr;
    HGDIOBJ o = new_object(OBJ_FONT);
    o->logfont = *font;
    // The structure comes from the caller and its name may fill the array; linux_face and the
    // conversion to QString both need the terminator.
    o->logfont.lfFaceName[LF_FACESIZE - 1] = '\0';
    o->font = font_from_logfont(o->logfont);
    return o;
}

HGDIOBJ GetStockObject(int index) { return stock_object(index); }

bool Ui_gdi_object_alive(HGDIOBJ object)
{
    std::lock_guard<std::mutex> lock(objects_mutex());
    // The lookup compares only the pointer value, so it works for a handle whose memory is already
    // gone.
    return object && live_objects().count(object) != 0;
}

BOOL DeleteObject(HGDIOBJ object)
{
    {
        // Check and removal happen under one lock, so of two threads deleting the same handle only
        // one gets past the test and frees it.
        std::lock_guard<std::mutex> lock(objects_mutex());
        if (!object || !live_objects().count(object))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (object->stock || object->selected > 0)
            return FALSE;  // stock, or still in a surface: GDI refuses both
        live_objects().erase(object);
    }
    delete object;
    return TRUE;
}

QFont Ui_qfont(HFONT font) { return font && font->type == OBJ_FONT ? font->font : QApplication::font(); }

QRegion Ui_region_of(HRGN region) { return region ? region->region : QRegion(); }

// Regions.
namespace
{
int region_type(const QRegion& r)
{
    // More than one rectangle makes a region complex, so an ellipse usually is and a plain
    // rectangle is not.
    return r.isEmpty() ? NULLREGION : (r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION);
}
}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    HGDIOBJ o = new_object(OBJ_REGION);
    // Right and bottom are excluded: 10 to 20 covers columns 10 to 19. Reversed or equal edges
    // still give a valid handle, of an empty region, which the caller must delete like any other.
    if (right > left && bottom > top)
        o->region = QRegion(left, top, right - left, bottom - top);
    return o;
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(static_cast<int>(rect->left), static_cast<int>(rect->top), static_cast<int>(rect->right), static_cast<int>(rect->bottom)) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    HGDIOBJ o = new_object(OBJ_REGION);
    if (right > left && bottom > top)
        o->region = QRegion(left, top, right - left, bottom - top, QRegion::Ellipse);
    return o;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    // Only RGN_COPY does without the second source. The target must already exist as a region and
    // may be one of the sources, since the result is worked out before it is stored.
    if (!dest || !a || (mode != RGN_COPY && !b))
        return RGN_ERROR;
    switch (mode)
    {
    case RGN_AND: dest->region = a->region & b->region; break;
    case RGN_OR: dest->region = a->region | b->region; break;
    case RGN_XOR: dest->region = a->region ^ b->region; break;
    case RGN_DIFF: dest->region = a->region - b->region; break;
    case RGN_COPY: dest->region = a->region; break;
    default: return RGN_ERROR;
    }
    return region_type(dest->region);
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    if (!region)
        return RGN_ERROR;
    region->region.translate(dx, dy);
    return region_type(region->region);
}

BOOL PtInRegion(HRGN region, int x, int y) { return region && region->region.contains(QPoint(x, y)); }

int GetRgnBox(HRGN region, LPRECT rect)
{
    if (!region || !rect)
        return RGN_ERROR;
    *rect = region->region.isEmpty() ? RECT{0, 0, 0, 0} : Ui_rect(region->region.boundingRect());
    return region_type(region->region);
}

BOOL EqualRgn(HRGN a, HRGN b) { return a && b && a->region == b->region; }

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    if (!region)
        return FALSE;
    region->region = (right > left && bottom > top) ? QRegion(left, top, right - left, bottom - top) : QRegion();
    return TRUE;
}

// Drawing state.
COLORREF SetTextColor(HDC dc, COLORREF c) { if (!dc) return CLR_INVALID; COLORREF old = dc->state.text; dc->state.text = c; return old; }
COLORREF GetTextColor(HDC dc) { return dc ? dc->state.text : CLR_INVALID; }
COLORREF SetBkColor(HDC dc, COLORREF c) { if (!dc) return CLR_INVALID; COLORREF old = dc->state.bk; dc->state.bk = c; return old; }
COLORREF GetBkColor(HDC dc) { return dc ? dc->state.bk : CLR_INVALID; }
// A null surface gives 0, which is neither TRANSPARENT nor OPAQUE, so callers can tell it from an
// earlier mode.
int SetBkMode(HDC dc, int mode) { if (!dc) return 0; int old = dc->state.bk_mode; dc->state.bk_mode = mode; return old; }
int GetBkMode(HDC dc) { return dc ? dc->state.bk_mode : 0; }
// HALFTONE makes StretchBlt smooth its scaling; with other modes pixels are repeated or left out.
int SetStretchBltMode(HDC dc, int mode) { if (!dc) return 0; int old = dc->state.stretch; dc->state.stretch = mode; return old; }

// Blits.
namespace
{
// What a copy from a window's surface reads: Qt keeps no readable screen, so the window's
// background colour stands for its current pixels.
bool fill_from_window(HDC dest, HDC src, const QRect& target)
{
    // False tells StretchBlt that the source is not a window's surface and that it must do the
    // copy itself; true means that the request is dealt with here.
    if (!src || src->memory)
        return false;
    QPainter* p = Ui_dc_painter(dest);
    if (!p)
        return true;
    QColor background = IsWindow(src->hwnd) ? src->hwnd->widget->palette().color(QPalette::Window) : QColor(Qt::black);
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(target, background);
    return true;
}

// Whether a rectangle of that origin and positive size can be built: QRect keeps its last
// column and row, which must not pass the end of int.
bool rect_fits(int x, int y, int width, int height)
{
    // The sum is made in long long because it could overflow int. At x = INT_MAX a width of 1
    // still fits, as the last column is x itself, while a width of 2 does not.
    return width > 0 && height > 0 && static_cast<long long>(x) + width - 1 <= INT_MAX &&
           static_cast<long long>(y) + height - 1 <= INT_MAX;
}

// Whether the rectangle lies inside the image, summed wide.
bool inside_image(const QImage& image, int x, int y, int width, int height)
{
    return width > 0 && height > 0 && x >= 0 && y >= 0 && static_cast<long long>(x) + width <= image.width() &&
           static_cast<long long>(y) + height <= image.height();
}

void draw_image(QPainter* p, const QRect& target, const QImage& image, const QRect& source, bool smooth)
{
    // At equal size the pixels are copied one to one; no scaling filter touches them.
    if (target.size() == source.size())
    {
        p->drawImage(target.topLeft(), image, source);
        return;
    }
    // Averaging is used only when both sides shrink: 64 x 64 to 32 x 32 comes here, 64 x 64 to 32
    // x 128 goes on to the painter's own scaling below.
    if (smooth && target.width() < source.width() && target.height() < source.height())
    {
        // Area-averaged shrinking, as halftone stretching does.
        QImage part = image.copy(source).scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p->drawImage(target.topLeft(), part);
        return;
    }
    p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p->drawImage(target, image, source);
}
}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD)
{
    // Equal sizes on both sides lead draw_image to its unscaled path. The raster operation is not
    // read; the pixels are simply copied.
    return StretchBlt(dest, x, y, width, height, src, sx, sy, width, height, SRCCOPY);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh, DWORD)
{
    // Zero and negative sizes fail here, so there is no mirroring as with GDI's negative widths.
    if (!rect_fits(x, y, width, height) || !rect_fits(sx, sy, sw, sh))
        return FALSE;
    QRect target(x, y, width, height);
    // This comes before the lookup of the image because a window's surface has none and would
    // otherwise fail below.
    if (fill_from_window(dest, src, target))
        return TRUE;
    const QImage* image = source_image(src);
    QPainter* p = Ui_dc_painter(dest);
    if (!image || !p)
        return FALSE;
    QRect source(sx, sy, sw, sh);
    // Source mode replaces the target's pixels together with their alpha; the default mode would
    // blend transparent ones over what is there.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    bool smooth = dest->state.stretch == HALFTONE;
    // Both surfaces may show the same bitmap, and reading it while drawing on it would pick up
    // pixels already overwritten, as when scrolling by a few rows. The part is copied out first,
    // and its own rectangle then serves as the source.
    if (src == dest || (dest->memory && dest->state.bitmap == src->state.bitmap))
    {
        QImage copy = image->copy(source);
        draw_image(p, target, copy, copy.rect(), smooth);
    }
    else
        draw_image(p, target, *image, source, smooth);
    return TRUE;
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend)
{
    const QImage* image = source_image(src);
    // Unlike StretchBlt this needs a memory surface as source and a part lying wholly inside its
    // bitmap: in one 100 wide, sx = 90 with sw = 10 passes and sx = 91 fails.
    if (!image || !rect_fits(x, y, width, height) || !inside_image(*image, sx, sy, sw, sh) ||
        blend.BlendOp != AC_SRC_OVER)
        return FALSE;
    QRect source(sx, sy, sw, sh);
    QPainter* p = Ui_dc_painter(dest);
    if (!p)
        return FALSE;
    // A separate copy, so blending a surface onto itself reads the pixels as they were before.
    QImage part = region_of_image(*image, source);
    if (!(blend.AlphaFormat & AC_SRC_ALPHA))
        part = part.convertToFormat(QImage::Format_RGB32);  // the source's alpha is not read
    // The constant alpha applies on top of the alpha of each pixel: 255 leaves the image as it is,
    // 128 draws it at about half strength.
    p->setOpacity(blend.SourceConstantAlpha / 255.0);
    draw_image(p, QRect(x, y, width, height), part, part.rect(), true);
    p->setOpacity(1.0);
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    QPainter* p = Ui_dc_painter(dc);
    // A hollow brush paints nothing and is reported as a failure here, whereas PatBlt reports
    // success for it.
    if (!p || !rect || !brush || brush->hollow)
        return 0;
    p->fillRect(Ui_qrect(*rect), Ui_qcolor(brush->colour));
    return 1;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    QPainter* p = Ui_dc_painter(dc);
    if (!p || !region || !brush || brush->hollow)
        return FALSE;
    for (const QRect& r : region->region)
        p->fillRect(r, Ui_qcolor(brush->colour));
    return TRUE;
}

namespace
{
// Text functions set the pen of the same painter, so shapes set both pen and brush before each
// drawing. Pens that are not hollow come out as solid lines whatever style they were made with.
void set_pen_and_brush(QPainter* p, HDC dc)
{
    HGDIOBJ pen = dc->state.pen, brush = dc->state.brush;
    if (!pen || pen->hollow)
        p->setPen(Qt::NoPen);
    else
        p->setPen(QPen(Ui_qcolor(pen->colour), pen->pen_width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    if (!brush || brush->hollow)
        p->setBrush(Qt::NoBrush);
    else
        p->setBrush(Ui_qcolor(brush->colour));
}
}  // namespace

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    QPainter* p = Ui_dc_painter(dc);
    if (!p)
        return FALSE;
    // A one-pixel outline adds one pixel to the size given to Qt: for 0, 0, 10, 10 the rectangle
    // is 9 x 9 and the outline covers columns 0 to 9.
    set_pen_and_brush(p, dc);
    // The outline lies inside the rectangle, which excludes its right and bottom edges.
    p->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    QPainter* p = Ui_dc_painter(dc);
    if (!p)
        return FALSE;
    set_pen_and_brush(p, dc);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old)
{
    if (!dc)
        return FALSE;
    if (old)
        *old = {dc->state.pos.x(), dc->state.pos.y()};
    dc->state.pos = QPoint(x, y);
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    QPainter* p = Ui_dc_painter(dc);
    if (!p)
        return FALSE;
    set_pen_and_brush(p, dc);
    p->drawLine(dc->state.pos, QPoint(x, y));
    // The end becomes the new current position, so calls in a row draw a connected line. When
    // there is no painter the position stays where it was.
    dc->state.pos = QPoint(x, y);
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour)
{
    if (!dc || !dc->memory || !dc->state.bitmap || !dc->state.bitmap->image.rect().contains(x, y))
        return CLR_INVALID;
    // The pixel is written into the image directly, so the open painter ends first; the next
    // drawing call opens another.
    dc->painter.reset();
    // COLORREF keeps red in the low byte, the image keeps blue there, so the bytes are swapped:
    // red, 0x000000FF, is stored as 0xFFFF0000. With full alpha the premultiplied value equals the
    // plain one.
    dc->state.bitmap->image.setPixel(x, y, 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
    return colour;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    const QImage* image = source_image(dc);
    if (!image || !image->rect().contains(x, y))
        return CLR_INVALID;
    // The stored value is premultiplied and is returned without its alpha: a half-transparent red
    // stored as 0x80800000 reads as RGB(128, 0, 0).
    QRgb v = reinterpret_cast<const QRgb*>(image->constScanLine(y))[x];
    return RGB(qRed(v), qGreen(v), qBlue(v));
}

// Text.
int DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format)
{
    if (!dc || !rect)
        return 0;
    QString s = text_for(text, length);
    QFont font = dc_font(dc);
    QFontMetrics metrics(font);
    int flags = qt_text_flags(format);
    QRect box = Ui_qrect(*rect);
    // The text is shortened before it is measured, so the bounds and the drawing both use the
    // version with the ellipsis.
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE))
        s = metrics.elidedText(s, Qt::ElideRight, box.width());
    QRect bounds = metrics.boundingRect(box, flags, s);
    if (format & DT_SINGLELINE)
        bounds.setHeight(metrics.height());  // one line is as high as the font's cell
    // Measuring stops before a painter is asked for, so it also works outside a paint event. The
    // left and top edges stay, and the width passed in is the one at which DT_WORDBREAK wraps.
    if (format & DT_CALCRECT)
    {
        rect->right = rect->left + bounds.width();
        rect->bottom = rect->top + bounds.height();
        return bounds.height();
    }
    QPainter* p = Ui_dc_painter(dc);
    if (!p)
        return bounds.height();
    p->setFont(font);
    // The box narrows the surface's own clip and does not replace it, or text could be drawn
    // outside that clip. On memory and window surfaces the next Ui_dc_painter call takes the
    // narrowing back.
    if (!(format & DT_NOCLIP))
        p->setClipRect(box, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (dc->state.bk_mode == OPAQUE)
        p->fillRect(bounds, Ui_qcolor(dc->state.bk));
    p->setPen(Ui_qcolor(dc->state.text));
    p->drawText(box, flags, s);
    return bounds.height();
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length)
{
    QPainter* p = Ui_dc_painter(dc);
    if (!p)
        return FALSE;
    QString s = text_for(text, length);
    QFont font = dc_font(dc);
    QFontMetrics metrics(font);
    // The cell of the line, from its top left corner; this is the area an opaque background
    // covers.
    QRect box(x, y, metrics.horizontalAdvance(s), metrics.height());
    p->setFont(font);
    if (dc->state.bk_mode == OPAQUE)
        p->fillRect(box, Ui_qcolor(dc->state.bk));
    p->setPen(Ui_qcolor(dc->state.text));
    // GDI gives the top of the cell, Qt wants the baseline, so the ascent is added: y = 10 with an
    // ascent of 11 draws at 21. An '&' is drawn as it stands here.
    p->drawText(QPoint(x, y + metrics.ascent()), s);
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size)
{
    if (!size)
        return FALSE;
    Ui_startup();
    // Only the font matters for the size, so no painter is needed and a null surface is measured
    // with the application's font.
    QFontMetrics metrics(dc_font(dc));
    QString s = text_for(text, length);
    size->cx = metrics.horizontalAdvance(s);
    size->cy = metrics.height();
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm)
{
    if (!tm)
        return FALSE;
    Ui_startup();
    QFontMetrics metrics(dc_font(dc));
    tm->tmHeight = metrics.height();
    tm->tmAscent = metrics.ascent();
    tm->tmDescent = metrics.descent();
    // The part of the cell height beyond the font's size: a cell of 13 for an 11-pixel font gives
    // 2.
    tm->tmInternalLeading = metrics.height() - dc_font(dc).pixelSize();
    tm->tmExternalLeading = metrics.leading();
    tm->tmAveCharWidth = metrics.averageCharWidth();
    tm->tmMaxCharWidth = metrics.maxWidth();
    // What the font resolved to, as the system's matching found it.
    const QFontInfo info(dc_font(dc));
    // The flag means the reverse of its name in Windows: when set, the font has variable pitch.
    tm->tmPitchAndFamily = info.fixedPitch() ? 0 : TMPF_FIXED_PITCH;
    tm->tmWeight = info.weight();
    tm->tmItalic = info.style() != QFont::StyleNormal ? 1 : 0;
    tm->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    // Patterns and hatches are refused, since a brush here holds just a colour and the hollow
    // mark.
    if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_HOLLOW))
        return nullptr;
    HBRUSH made = CreateSolidBrush(brush->lbColor);
    if (made)
        made->hollow = brush->lbStyle == BS_HOLLOW;
    return made;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    if (!dc || rop != PATCOPY)
        return FALSE;
    HBRUSH brush = dc->state.brush;
    QPainter* p = Ui_dc_painter(dc);
    if (!p)
        return FALSE;
    // With a negative width or height the area extends to the left or upwards from the point. A
    // hollow brush draws nothing, and the call still succeeds.
    if (brush && !brush->hollow)
        p->fillRect(QRect(x, y, width, height).normalized(), Ui_qcolor(brush->colour));
    return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const int*)
{
    if (!dc)
        return FALSE;
    // The rectangle is filled with the background colour whatever the background mode is. With no
    // text this is a common way to fill an area without making a brush.
    if ((options & ETO_OPAQUE) && rect)
        if (QPainter* p = Ui_dc_painter(dc))
            p->fillRect(Ui_qrect(*rect), Ui_qcolor(dc->state.bk));
    if (text && length)
        return TextOutA(dc, x, y, text, static_cast<int>(length));
    return TRUE;
}
