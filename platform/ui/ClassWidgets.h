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
