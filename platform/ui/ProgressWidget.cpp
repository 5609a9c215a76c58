// Progress bars.
#include "platform/ui/WindowClasses.h"

#include <QProgressBar>
#include <algorithm>

namespace
{
// Provides the progress bar control as a QProgressBar driven by PBM_* messages. Class_proc keeps
// range and position in the Qt widget itself and only the step in m_step, and hands other messages
// to Ui_default_proc. Messages that change something return the earlier value, so the position is
// read before the switch.
class CProgressWidget : public TWindowWidget<QProgressBar>
{
public:
    explicit CProgressWidget(QWidget* parent) : TWindowWidget<QProgressBar>(parent)
    {
        setTextVisible(false);
        setRange(0, 100);
        setValue(0);
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        int old = value();
        switch (message)
        {
        case PBM_SETRANGE: { LRESULT r = MAKELONG(minimum(), maximum()); setRange(LOWORD(lparam), HIWORD(lparam)); return r; }
        case PBM_SETRANGE32: { LRESULT r = MAKELONG(minimum(), maximum()); setRange(static_cast<int>(wparam), static_cast<int>(lparam)); return r; }
        case PBM_GETRANGE:
            if (lparam)
                *reinterpret_cast<PBRANGE*>(lparam) = {minimum(), maximum()};
            return wparam ? minimum() : maximum();
        case PBM_SETPOS: setValue(std::clamp(static_cast<int>(wparam), minimum(), maximum())); return old;
        // The cast to int lets a delta be negative: from 30, a delta of -50 gives -20, which is
        // clamped to 0 in the default range.
        case PBM_DELTAPOS: setValue(std::clamp(old + static_cast<int>(wparam), minimum(), maximum())); return old;
        case PBM_SETSTEP: { int s = m_step; m_step = static_cast<int>(wparam); return s; }
        case PBM_STEPIT:
        {
            int next = old + m_step;
            if (next > maximum())
                next = minimum() + (next - maximum());  // wraps as the control does
            // With range 0 to 100, position 95 and step 10, next is 105 and wraps to 5. The clamp
            // is still needed for a step longer than the range, or a negative one that falls below
            // the minimum.
            setValue(std::clamp(next, minimum(), maximum()));
            return old;
        }
        case PBM_GETPOS: return old;
        default: return Ui_default_proc(Hwnd(), message, wparam, lparam);
        }
    }

private:
    int m_step = 10;
};
}  // namespace

IWindowWidget* Ui_create_progress(DWORD, QWidget* parent) { return new CProgressWidget(parent); }
