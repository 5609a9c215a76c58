// The templates each module registers, looked up by module name and id.
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/Resource.h"

// Keeps a registry of modules, where a module handle is the address of the HINSTANCE__ holding
// that module's tables. CResourceRegistrar fills the tables and FindResourceA returns an entry's
// address as an HRSRC, which LoadResource and LockResource pass on unchanged. One mutex guards the
// registry and the tables. Templates and icons are stored by pointer, not copied, so they must
// stay alive as long as lookups can happen.
struct HINSTANCE__
{
    std::map<WORD, const SDialogTemplate*> dialogs;
    std::map<WORD, const SMenuTemplate*> menus;
    std::map<std::string, const SDialogTemplate*> named_dialogs;
    std::map<WORD, const SIconResource*> icons;
};

namespace
{
std::mutex& registry_mutex()
{
    // Built on first use, because registrars in other source files may run during static
    // initialisation, in no fixed order between files.
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, HINSTANCE__>& modules()
{
    // std::map does not move its elements when others are added, so handles already given out stay
    // valid.
    static std::map<std::string, HINSTANCE__> all;
    return all;
}
}  // namespace

HMODULE GetModuleHandleA(LPCSTR module_name)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return &modules()[module_name ? module_name : ""];
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    // Done before the lock below: GetModuleHandleA takes the same mutex, and std::mutex cannot be
    // locked twice by one thread.
    if (!module)
        module = GetModuleHandleA(nullptr);
    if (!IS_INTRESOURCE(name))
    {
        // Only dialogs have names.
        std::lock_guard<std::mutex> lock(registry_mutex());
        auto it = type == RT_DIALOG && name ? module->named_dialogs.find(name) : module->named_dialogs.end();
        return it == module->named_dialogs.end() ? nullptr : reinterpret_cast<HRSRC>(const_cast<SDialogTemplate*>(it->second));
    }
    // A numeric id travels in the pointer value itself: MAKEINTRESOURCE(5) comes back here as 5.
    WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (type == RT_DIALOG)
    {
        auto it = module->dialogs.find(id);
        return it == module->dialogs.end() ? nullptr : reinterpret_cast<HRSRC>(const_cast<SDialogTemplate*>(it->second));
    }
    if (type == RT_MENU)
    {
        auto it = module->menus.find(id);
        return it == module->menus.end() ? nullptr : reinterpret_cast<HRSRC>(const_cast<SMenuTemplate*>(it->second));
    }
    if (type == RT_GROUP_ICON || type == RT_ICON)
    {
        auto it = module->icons.find(id);
        return it == module->icons.end() ? nullptr : reinterpret_cast<HRSRC>(const_cast<SIconResource*>(it->second));
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }
LPVOID LockResource(HGLOBAL resource) { return resource; }

CResourceRegistrar::CResourceRegistrar(const char* module_name, const SDialogTemplate* dialogs, size_t dialog_count,
                                       const SMenuTemplate* menus, size_t menu_count)
{
    HMODULE module = GetModuleHandleA(module_name);
    std::lock_guard<std::mutex> lock(registry_mutex());
    // A repeated id replaces the earlier entry, so the last registration wins.
    for (size_t i = 0; i < dialog_count; ++i)
        module->dialogs[dialogs[i].id] = &dialogs[i];
    for (size_t i = 0; i < menu_count; ++i)
        module->menus[menus[i].id] = &menus[i];
}

CResourceRegistrar::CResourceRegistrar(const char* module_name, const char* dialog_name, const SDialogTemplate* dialog)
{
    HMODULE module = GetModuleHandleA(module_name);
    std::lock_guard<std::mutex> lock(registry_mutex());
    module->named_dialogs[dialog_name] = dialog;
}

CResourceRegistrar::CResourceRegistrar(const char* module_name, const SIconResource* icons, size_t icon_count)
{
    HMODULE module = GetModuleHandleA(module_name);
    std::lock_guard<std::mutex> lock(registry_mutex());
    for (size_t i = 0; i < icon_count; ++i)
        module->icons[icons[i].id] = &icons[i];
}
