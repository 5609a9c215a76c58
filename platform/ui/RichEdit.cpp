#include "platform/ui/ClassWidgets.h"

IWindowWidget* Ui_create_rich_edit_widget(const std::string&, DWORD, QWidget*) { return nullptr; }
