// Menus over QMenu.
#include <QMenu>

#include <memory>
#include <vector>

#include "platform/ui/HandleWrapper.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Resource.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"

// Keeps menus as plain trees of items and builds a QMenu from them just for the time one is shown.
// Templates, AppendMenuA and InsertMenuA all create items through make_item, and the calls that
// query or change an item locate it through find_item or by position. A menu owns the popups in
// its items, so DestroyMenu works down the tree. TrackPopupMenu copies the tree with fill, runs it
// as a prompt and turns the choice into a return value or a WM_COMMAND message. CMenu is a thin
// layer over these handle functions.
struct HMENU__
{
    struct SItem
    {
        UINT flags;
        // The command; stays 0 for an item that opens a popup.
        UINT id;
        std::string text;
        // Owned by this item's menu and null for a plain command. The code tests this pointer, not
        // MF_POPUP, to tell the two apart.
        HMENU popup;
    };
    std::vector<SItem> items;
    // The CMenu object kept for this handle; it is deleted with the menu.
    std::unique_ptr<CMenu> wrapper;
};

namespace
{
using SItem = HMENU__::SItem;

// The item at a position, or the item with a command anywhere below the menu.
SItem* find_item(HMENU menu, UINT position, UINT flags)
{
    if (!menu)
        return nullptr;
    // A position counts within this menu alone, while a command is searched depth first through
    // the popups. A popup item itself can't be found by command, nor can a separator, whose id
    // would otherwise match 0.
    if (flags & MF_BYPOSITION)
        return position < menu->items.size() ? &menu->items[position] : nullptr;
    for (SItem& item : menu->items)
    {
        if (item.popup)
        {
            if (SItem* found = find_item(item.popup, position, flags))
                return found;
        }
        else if (item.id == position && !(item.flags & MF_SEPARATOR))
            return &item;
    }
    return nullptr;
}

bool erase_item(HMENU menu, UINT position, UINT flags, bool destroy)
{
    if (!menu)
        return false;
    for (size_t i = 0; i < menu->items.size(); ++i)
    {
        SItem& item = menu->items[i];
        // As in find_item, a popup matches by position but not by command. Removal ends at the
        // first match, here or in a nested menu.
        bool match = (flags & MF_BYPOSITION) ? i == position : (!item.popup && item.id == position);
        if (match)
        {
            // DeleteMenu destroys the popup with its item; RemoveMenu passes false, and the popup
            // then belongs to the caller.
            if (destroy && item.popup)
                DestroyMenu(item.popup);
            menu->items.erase(menu->items.begin() + static_cast<long>(i));
            return true;
        }
        if (!(flags & MF_BYPOSITION) && item.popup && erase_item(item.popup, position, flags, destroy))
            return true;
    }
    return false;
}

SItem make_item(UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    // MF_BYPOSITION says how to find a place and MF_END closes a template level, so neither is
    // kept as a state of the item. A null text becomes an empty one.
    SItem item{flags & ~(MF_BYPOSITION | MF_END), 0, text ? text : "", nullptr};
    if (flags & MF_POPUP)
        item.popup = reinterpret_cast<HMENU>(id_or_popup);
    else
        item.id = static_cast<UINT>(id_or_popup);
    return item;
}

// Builds one level of a flat template. The position is passed by reference, so a nested call
// consumes the popup's entries and the parent goes on behind them. MF_END marks the last entry of
// a level: for File (popup), Open, Exit with MF_END, Help with MF_END, the inner call takes Open
// and Exit, and Help ends the outer level.
HMENU build(const SMenuItemTemplate*& it, const SMenuItemTemplate* end)
{
    HMENU menu = CreateMenu();
    while (it < end)
    {
        const SMenuItemTemplate& entry = *it++;
        if (entry.flags & MF_POPUP)
        {
            HMENU popup = build(it, end);
            AppendMenuA(menu, (entry.flags & ~MF_END) | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), entry.text);
        }
        else
            AppendMenuA(menu, entry.flags & ~MF_END, entry.id, entry.text);
        // Tested after the popup has been built, because a popup entry can itself be the last one
        // of its level.
        if (entry.flags & MF_END)
            break;
    }
    return menu;
}

// Copies the items into the Qt menu and, in the same pass, lists the commands of all levels for
// the prompt. Separators and popup titles aren't listed, as they carry no command to choose.
void fill(QMenu& qmenu, HMENU menu, std::vector<SPromptMenuItem>& listed)
{
    for (const SItem& item : menu->items)
    {
        if (item.flags & MF_SEPARATOR)
        {
            qmenu.addSeparator();
            continue;
        }
        bool enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
        if (item.popup)
        {
            QMenu* sub = qmenu.addMenu(Ui_qtext(item.text.c_str()));
            sub->setEnabled(enabled);
            fill(*sub, item.popup, listed);
            continue;
        }
        QAction* action = qmenu.addAction(Ui_qtext(item.text.c_str()));
        // The command travels with the action, so TrackPopupMenu can read the choice from whatever
        // level it came.
        action->setData(QVariant::fromValue<uint>(item.id));
        action->setEnabled(enabled);
        if (item.flags & MF_CHECKED)
        {
            action->setCheckable(true);
            action->setChecked(true);
        }
        listed.push_back({item.id, item.text, enabled});
    }
}

class CMenuPrompt : public CPrompt
{
public:
    explicit CMenuPrompt(QMenu& menu) : CPrompt(EPromptKind::menu, "", "", 0), m_menu(menu) {}

protected:
    void close() override { m_menu.close(); }

private:
    QMenu& m_menu;
};
}  // namespace

HMENU CreateMenu() { return new HMENU__; }  // owned by the caller until DestroyMenu
HMENU CreatePopupMenu() { return new HMENU__; }

BOOL DestroyMenu(HMENU menu)
{
    if (!menu)
        return FALSE;
    for (SItem& item : menu->items)
        if (item.popup)
            DestroyMenu(item.popup);
    // The wrapper is deleted along with the menu, so its handle is cleared first and it doesn't
    // point to a menu that is going away.
    if (menu->wrapper)
        menu->wrapper->m_hMenu = nullptr;
    delete menu;
    return TRUE;
}

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name)
{
    auto* t = static_cast<const SMenuTemplate*>(LockResource(LoadResource(instance, FindResourceA(instance, name, RT_MENU))));
    if (!t)
        return nullptr;
    const SMenuItemTemplate* it = t->items;
    // The end pointer bounds the build even if no entry carries MF_END.
    return build(it, t->items + t->item_count);
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    if (!menu)
        return FALSE;
    menu->items.push_back(make_item(flags, id_or_popup, text));
    return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    if (!menu)
        return FALSE;
    // An unknown command appends, and so does a position past the end: position 9 in a menu of
    // three gives index 3.
    size_t at = menu->items.size();
    if (flags & MF_BYPOSITION)
        at = std::min<size_t>(position, menu->items.size());
    else
        for (size_t i = 0; i < menu->items.size(); ++i)
            if (!menu->items[i].popup && menu->items[i].id == position)
                at = i;
    menu->items.insert(menu->items.begin() + static_cast<long>(at), make_item(flags, id_or_popup, text));
    return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    SItem* item = find_item(menu, position, flags);
    if (!item)
        return FALSE;
    // Saved before the item is overwritten. A popup that is neither kept by a rename nor set again
    // is destroyed here, because nothing else would own it.
    HMENU popup = item->popup;
    *item = make_item(flags, id_or_popup, text);
    if (!(flags & MF_POPUP) && popup && (flags & MF_BYPOSITION) && id_or_popup == 0)
        item->popup = popup;  // renaming a popup by position keeps its entries
    else if (popup && popup != item->popup)
        DestroyMenu(popup);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return erase_item(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return erase_item(menu, position, flags, false); }

UINT EnableMenuItem(HMENU menu, UINT id, UINT enable)
{
    // The one argument carries both the way to search and the new state. MF_ENABLED is 0, so
    // passing it simply clears the gray and disabled bits.
    SItem* item = find_item(menu, id, enable);
    if (!item)
        return static_cast<UINT>(-1);
    UINT old = item->flags & (MF_GRAYED | MF_DISABLED);
    item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

DWORD CheckMenuItem(HMENU menu, UINT id, UINT check)
{
    SItem* item = find_item(menu, id, check);
    if (!item)
        return static_cast<DWORD>(-1);
    // The previous state is returned, and -1 stands for a missing item, so 0 clearly means
    // unchecked.
    DWORD old = item->flags & MF_CHECKED;
    item->flags = (item->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size())
        return nullptr;
    return menu->items[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position)
{
    if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size())
        return static_cast<UINT>(-1);
    const SItem& item = menu->items[static_cast<size_t>(position)];
    // A popup has no command of its own, so it answers -1 just like a position out of range.
    return item.popup ? static_cast<UINT>(-1) : item.id;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags)
{
    SItem* item = find_item(menu, id, flags);
    if (!item)
        return static_cast<UINT>(-1);
    return item->flags | (item->popup ? MF_POPUP : 0);
}

int GetMenuStringA(HMENU menu, UINT id, LPSTR buffer, int max_count, UINT flags)
{
    SItem* item = find_item(menu, id, flags);
    if (!item)
        return 0;
    // A null buffer asks for the length alone, which CMenu::GetMenuString uses to size its string.
    if (!buffer)
        return static_cast<int>(item->text.size());
    return Ui_copy_text(item->text, buffer, max_count);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!menu)
        return FALSE;
    Ui_startup();
    QMenu qmenu(IsWindow(owner) ? owner->widget->window() : nullptr);
    CMenuPrompt prompt(qmenu);
    fill(qmenu, menu, prompt.m_items);
    UINT chosen = 0;
    // The choice can come from the Qt menu or as an answer to the prompt. An answer takes
    // precedence, so the action is ignored once there is one. A dismissed menu leaves 0, which
    // counts as no choice.
    Ui_run_prompt(prompt, [&] {
        QAction* action = qmenu.exec(QPoint(x, y));
        if (action && !prompt.Is_answered())
            chosen = action->data().toUInt();
    }, [&] { qmenu.close(); });
    if (prompt.Is_answered())
        chosen = static_cast<UINT>(prompt.Get_result());
    // With TPM_RETURNCMD the caller gets the command itself and no message is sent. Otherwise
    // WM_COMMAND is posted, not sent, so the owner handles it after this call has returned.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (chosen && IsWindow(owner))
        PostMessageA(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen != 0;
}

CMenu* CMenu::FromHandle(HMENU menu) { return Kept_wrapper<CMenu>(menu, &CMenu::m_hMenu); }
BOOL CMenu::Attach(HMENU menu) { return Attach_handle(m_hMenu, menu); }
HMENU CMenu::Detach() { return Detach_handle(m_hMenu); }

BOOL CMenu::LoadMenu(UINT id) { return Attach(LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id))); }

BOOL CMenu::DestroyMenu()
{
    HMENU menu = m_hMenu;
    if (!menu || (menu->wrapper && menu->wrapper.get() == this))
        return FALSE;  // a wrapper never destroys the menu it stands for
    m_hMenu = nullptr;
    return ::DestroyMenu(menu);
}

std::string CMenu::GetMenuString(UINT id, UINT flags) const
{
    int length = ::GetMenuStringA(m_hMenu, id, nullptr, 0, flags);
    // One character more than the length leaves room for the terminator, which the resize then
    // cuts off. A missing item has length 0 and gives an empty string.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    ::GetMenuStringA(m_hMenu, id, text.data(), length + 1, flags);
    text.resize(static_cast<size_t>(length));
    return text;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}
