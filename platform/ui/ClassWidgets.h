// Private to platform/ui: the window classes that live outside the layer's built-in set
// (program-registered classes, the rich edit), reached from the class-name dispatch.
#pragma once

#include <string>

#include "platform/ui/WinUser.h"

class IWindowWidget;
class QWidget;

// The widget of a class of these families; null for any other name.
IWindowWidget* Ui_create_extra_class_widget(const std::string& class_name, DWORD style, QWidget* parent);
IWindowWidget* Ui_create_registered_class_widget(const std::string& class_name, QWidget* parent);
IWindowWidget* Ui_create_rich_edit_widget(const std::string& class_name, DWORD style, QWidget* parent);

class QAbstractScrollArea;
// Prints only the frame and scroll bars of a scroll area (WM_PRINT with PRF_NONCLIENT and
// without PRF_CLIENT); false for a window that is no scroll area, which has no such part.
bool Ui_print_nonclient(HWND hwnd, HDC dc);
// The area's scroll bars report their moves to the window as WM_VSCROLL and WM_HSCROLL.
void Ui_send_scroll_messages(QAbstractScrollArea* area, HWND hwnd);
