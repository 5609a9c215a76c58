/*
 * Keeps a mutex-guarded registry that maps atoms to a class name and window procedure, and creates
 * widgets from it. Registration adds an entry under a fresh atom, and unregistering erases it.
 * Creation looks the procedure up by exact name and hands it to a widget, which then forwards its
 * messages there. The widget keeps its own copy of the procedure, so erasing the entry does not
 * affect windows that already exist.
 */
#include "platform/ui/WindowClass.h"

#include <QGuiApplication>
#include <QScreen>

#include <map>
#include <mutex>

#include "platform/base/WinError.h"
#include "platform/ui/WindowClasses.h"

namespace
{
ATOM register_class(LPCSTR name, WNDPROC proc)
{
    // The atom test must precede the read of *name: an atom is a small integer in a pointer's
    // place, not a readable address.
    if (!name || IS_INTRESOURCE(name) || !*name || !proc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SClassRegistry& registry = Ui_class_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    bool taken = Ui_builtin_class(name);
    for (const auto& [atom, c] : registry.classes)
        taken = taken || c.name == name;
    // Stopping at 0xFFFF keeps the 16-bit counter from wrapping to 0, the failure value. Atoms of
    // erased classes are not handed out again.
    if (taken || registry.next_atom == 0xFFFF)
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = registry.next_atom++;
    registry.classes[atom] = {name, proc};
    return atom;
}

WNDPROC proc_of(const std::string& name)
{
    SClassRegistry& registry = Ui_class_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const auto& [atom, c] : registry.classes)
        if (c.name == name)
            return c.proc;
    return nullptr;
}

// A window of a registered class: a plain widget whose every message goes to the class's
// procedure.
class CRegisteredWidget : public TWindowWidget<QWidget>
{
public:
    CRegisteredWidget(QWidget* parent, WNDPROC proc) : TWindowWidget<QWidget>(parent), m_proc(proc) {}
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        return m_proc(Hwnd(), message, wparam, lparam);
    }

private:
    WNDPROC m_proc;
};
}  // namespace

// Only the name and procedure are used; the other fields, cbSize included, are ignored.
ATOM RegisterClassExA(const WNDCLASSEXA* c)
{
    return c ? register_class(c->lpszClassName, c->lpfnWndProc) : 0;
}

ATOM RegisterClassA(const WNDCLASSA* c)
{
    return c ? register_class(c->lpszClassName, c->lpfnWndProc) : 0;
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE)
{
    if (!class_name)
        return FALSE;
    SClassRegistry& registry = Ui_class_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // One scan serves both forms: an atom is compared with the map key, a string with the stored
    // name.
    for (auto it = registry.classes.begin(); it != registry.classes.end(); ++it)
        if (IS_INTRESOURCE(class_name) ? it->first == reinterpret_cast<uintptr_t>(class_name) : it->second.name == class_name)
        {
            registry.classes.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

LPCSTR Ui_class_name(LPCSTR class_name)
{
    if (!class_name || !IS_INTRESOURCE(class_name))
        return class_name;
    SClassRegistry& registry = Ui_class_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.classes.find(static_cast<ATOM>(reinterpret_cast<uintptr_t>(class_name)));
    return it == registry.classes.end() ? nullptr : it->second.name.c_str();
}

void Ui_default_window_rect(int& x, int& y, int& width, int& height)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    if (x == CW_USEDEFAULT)
        x = y = 0;
    // A default width replaces the height too, whatever it held. Without a screen the 1024 x 768
    // fallback gives 768 x 576.
    if (width == CW_USEDEFAULT)
    {
        width = area.width() * 3 / 4;
        height = area.height() * 3 / 4;
    }
}

IWindowWidget* Ui_create_registered_class(const std::string& class_name, QWidget* parent)
{
    // The registry lock is released again before the widget is built, so code run during
    // construction can use the registry.
    WNDPROC proc = proc_of(class_name);
    return proc ? new CRegisteredWidget(parent, proc) : nullptr;  // owned by its Qt parent, or by DestroyWindow
}
