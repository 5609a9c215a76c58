// Trackbars.
#include "platform/ui/WindowClasses.h"

#include <QProxyStyle>
#include <QSlider>
#include <QStyleOptionSlider>
#include <algorithm>

namespace
{
// Fixes the slider's handle size from one number. A thumb_length of 20 gives a handle 10 long
// along the track and 20 across it; 0 leaves the base style's metrics in force.
class CThumbStyle : public QProxyStyle
{
public:
    int thumb_length = 0;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (thumb_length > 0 && metric == PM_SliderLength)
            return thumb_length / 2;
        if (thumb_length > 0 && metric == PM_SliderThickness)
            return thumb_length;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// A slider driven by messages that reports user actions to the parent window as scroll messages.
// Painting first offers the parent a custom draw and falls back to the slider's own look.
class CTrackbarWidget : public TWindowWidget<QSlider>
{
public:
    explicit CTrackbarWidget(QWidget* parent) : TWindowWidget<QSlider>(parent)
    {
        setRange(0, 100);
        setPageStep(20);
        setSingleStep(1);
        // Qt emits this after the slider position has moved but before the value follows, which is
        // why the code here reads sliderPosition().
        connect(this, &QAbstractSlider::actionTriggered, [this](int action) { scrolled(action); });
        connect(this, &QAbstractSlider::sliderReleased, [this] { notify(TB_ENDTRACK); });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CREATE:
        case WM_STYLECHANGED:
            setOrientation((h->style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal);
            setTickPosition((h->style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
            return 0;
        // The position rather than the value, so a parent that asks while handling a scroll
        // message gets the new place.
        case TBM_GETPOS: return sliderPosition();
        // Setting the value triggers no slider action, so the parent gets no scroll message for
        // it.
        case TBM_SETPOS: setValue(static_cast<int>(lparam)); return 0;
        case TBM_GETRANGEMIN: return minimum();
        case TBM_GETRANGEMAX: return maximum();
        // Both limits pass through short to keep their sign: a low word of 0xFFF6 becomes -10, not
        // 65526.
        case TBM_SETRANGE: setRange(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))); return 0;
        case TBM_SETRANGEMIN: setMinimum(static_cast<int>(lparam)); return 0;
        case TBM_SETRANGEMAX: setMaximum(static_cast<int>(lparam)); return 0;
        case TBM_SETPAGESIZE: { int old = pageStep(); setPageStep(static_cast<int>(lparam)); return old; }
        case TBM_SETLINESIZE: { int old = singleStep(); setSingleStep(static_cast<int>(lparam)); return old; }
        case TBM_SETTICFREQ: setTickInterval(static_cast<int>(wparam)); return 0;
        case TBM_SETTHUMBLENGTH:
            // The style is made on first use and held by m_style, since setStyle takes no
            // ownership. Later calls change just its length.
            if (!m_style)
            {
                m_style = std::make_unique<CThumbStyle>();
                setStyle(m_style.get());
            }
            m_style->thumb_length = static_cast<int>(wparam);
            update();
            return 0;
        // Before a length has been set, the answer is the current style's own thickness.
        case TBM_GETTHUMBLENGTH: return m_style ? m_style->thumb_length : style()->pixelMetric(QStyle::PM_SliderThickness);
        case TBM_GETTHUMBRECT:
            if (lparam)
                *reinterpret_cast<RECT*>(lparam) = Ui_rect(thumb_rect());
            return 0;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
    void Paint_class(QEvent* event) override
    {
        HWND h = Hwnd();
        HDC dc = GetDC(h);
        NMCUSTOMDRAW draw{};
        draw.hdr.code = NM_CUSTOMDRAW;
        draw.dwDrawStage = CDDS_PREPAINT;
        draw.hdc = dc;
        draw.rc = Ui_rect(rect());
        // The parent may paint the whole control during this call and answer CDRF_SKIPDEFAULT to
        // suppress the normal drawing.
        LRESULT answer = Ui_notify(h, &draw.hdr);
        ReleaseDC(h, dc);
        // The parent's handler can destroy the window, so the handle is tested before h or this
        // object is used again.
        if (!IsWindow(h) || (answer & CDRF_SKIPDEFAULT))
            return;
        // Qt allows one active painter on a widget at a time, so the window's painter is dropped
        // before the slider opens its own.
        h->painter.reset();
        Base_event(event);
    }

private:
    QRect thumb_rect()
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        QRect r = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (m_style && m_style->thumb_length > 0)
        {
            int length = m_style->thumb_length, thumb = length / 2;
            if (orientation() == Qt::Horizontal)
            {
                // The travel is the width less the thumb. With width 210, thumb 10, range 0 to 100
                // and position 50, the travel is 200 and x is 100; a height of 30 and length of 20
                // put the top at 5.
                int x = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), width() - thumb);
                r = QRect(x, (height() - length) / 2, thumb, length);
            }
            else
            {
                int y = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), height() - thumb);
                r = QRect((width() - length) / 2, y, length, thumb);
            }
        }
        return r;
    }
    void scrolled(int action)
    {
        // Dragging, and actions not listed below, count as thumb tracking.
        UINT code = TB_THUMBTRACK;
        switch (action)
        {
        case SliderSingleStepAdd: code = TB_LINEDOWN; break;
        case SliderSingleStepSub: code = TB_LINEUP; break;
        case SliderPageStepAdd: code = TB_PAGEDOWN; break;
        case SliderPageStepSub: code = TB_PAGEUP; break;
        case SliderToMinimum: code = TB_TOP; break;
        case SliderToMaximum: code = TB_BOTTOM; break;
        default: break;
        }
        notify(code);
        // A step or page is complete in itself, so its end follows at once. A drag gets its end
        // from the sliderReleased handler.
        if (code != TB_THUMBTRACK)
            notify(TB_ENDTRACK);
    }
    // The position travels just with the thumb codes; for the rest the high word is 0 and the
    // parent has to ask with TBM_GETPOS. The handle in lparam tells the parent which trackbar sent
    // it. Without a parent nothing is sent.
    void notify(UINT code)
    {
        HWND h = Hwnd();
        if (HWND parent = Ui_parent_of(h))
            SendMessageA(parent, orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL,
                         MAKEWPARAM(code, code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? sliderPosition() : 0),
                         reinterpret_cast<LPARAM>(h));
    }
    std::unique_ptr<CThumbStyle> m_style;
};
}  // namespace

IWindowWidget* Ui_create_trackbar(DWORD, QWidget* parent) { return new CTrackbarWidget(parent); }
