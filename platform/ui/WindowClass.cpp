#include "platform/ui/WindowClass.h"

#include <QGuiApplication>
#include <QScreen>

#include <map>
#include <mutex>

#include "platform/base/WinError.h"
#include "platform/ui/ClassWidgets.h"
#include "platform/ui/RichEdit.h"
#include "platform/ui/WindowCore.h"

namespace
{
struct SRegisteredClass
{
    std::string name;
    WNDPROC proc;
};

// Classes by atom; atoms start above the integer resource range the layer's templates use.
std::mutex s_mutex;
std::map<ATOM, SRegisteredClass> s_classes;
ATOM s_next_atom = 0xC000;

bool builtin_name(const std::string& name)
{
    static const char* const names[] = {WC_DIALOG, WC_BUTTON, WC_STATIC, WC_EDIT, WC_COMBOBOX, WC_LISTBOX,
                                        TRACKBAR_CLASS, UPDOWN_CLASS, PROGRESS_CLASS, WC_LISTVIEW, WC_HEADER,
                                        WC_TREEVIEW, WC_TABCONTROL, RICHEDIT_CLASSA, "RichEdit20W", "RICHEDIT50W"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

ATOM register_class(LPCSTR name, WNDPROC proc)
{
    if (!name || IS_INTRESOURCE(name) || !*name || !proc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    bool taken = builtin_name(name);
    for (const auto& [atom, c] : s_classes)
        taken = taken || c.name == name;
    if (taken || s_next_atom == 0xFFFF)
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = s_next_atom++;
    s_classes[atom] = {name, proc};
    return atom;
}

WNDPROC proc_of(const std::string& name)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    for (const auto& [atom, c] : s_classes)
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
    std::lock_guard<std::mutex> lock(s_mutex);
    for (auto it = s_classes.begin(); it != s_classes.end(); ++it)
        if (IS_INTRESOURCE(class_name) ? it->first == reinterpret_cast<uintptr_t>(class_name) : it->second.name == class_name)
        {
            s_classes.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

LPCSTR Ui_class_name(LPCSTR class_name)
{
    if (!class_name || !IS_INTRESOURCE(class_name))
        return class_name;
    std::lock_guard<std::mutex> lock(s_mutex);
    auto it = s_classes.find(static_cast<ATOM>(reinterpret_cast<uintptr_t>(class_name)));
    return it == s_classes.end() ? nullptr : it->second.name.c_str();
}

void Ui_default_window_rect(int& x, int& y, int& width, int& height)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT)
    {
        width = area.width() * 3 / 4;
        height = area.height() * 3 / 4;
    }
}

IWindowWidget* Ui_create_registered_class_widget(const std::string& class_name, QWidget* parent)
{
    WNDPROC proc = proc_of(class_name);
    return proc ? new CRegisteredWidget(parent, proc) : nullptr;  // owned by its Qt parent, or by DestroyWindow
}

IWindowWidget* Ui_create_extra_class_widget(const std::string& class_name, DWORD style, QWidget* parent)
{
    if (IWindowWidget* w = Ui_create_rich_edit_widget(class_name, style, parent))
        return w;
    return Ui_create_registered_class_widget(class_name, parent);
}
