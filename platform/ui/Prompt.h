// Every modal prompt of the layer (message boxes, popup menus, file and folder dialogs) runs
// its real loop and is offered to one answerer, so that tests can answer it and never block.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/WinUser.h"

enum class EPromptKind
{
    message_box,
    menu,
    open_file,
    save_file,
    folder,
    colour
};

struct SPromptMenuItem
{
    UINT id;
    std::string text;
    bool enabled;
};

// One prompt while its loop runs (UI thread only).
class CPrompt
{
public:
    virtual ~CPrompt() = default;
    EPromptKind Get_kind() const { return m_kind; }
    // The message, the dialog's title or the menu's entries.
    const std::string& Get_text() const { return m_text; }
    const std::string& Get_caption() const { return m_caption; }
    UINT Get_type() const { return m_type; }  // MB_* of a box, OFN_* of a file dialog
    const std::vector<SPromptMenuItem>& Get_menu_items() const { return m_items; }
    bool Is_answered() const { return m_answered; }

    // Ends the prompt: IDOK, IDYES... for a box, the command (0 = none) for a menu, IDOK or
    // IDCANCEL for a file or folder dialog.
    void Answer(int result);
    // Ends a file or folder dialog with these paths, as OK; a colour dialog takes one
    // "#rrggbb" text as its colour.
    void Answer_paths(const std::vector<std::string>& paths);

    // For the layer: the prompt's state.
    CPrompt(EPromptKind kind, std::string text, std::string caption, UINT type);
    int Get_result() const { return m_result; }
    const std::vector<std::string>& Get_paths() const { return m_paths; }
    std::vector<SPromptMenuItem> m_items;

protected:
    virtual void close() = 0;

private:
    EPromptKind m_kind;
    std::string m_text;
    std::string m_caption;
    UINT m_type;
    bool m_answered = false;
    int m_result = 0;
    std::vector<std::string> m_paths;
};

class IPromptAnswerer
{
public:
    virtual ~IPromptAnswerer() = default;
    // Told on the UI thread once the prompt's loop runs; may answer now or later.
    virtual void Prompt_shown(CPrompt& prompt) = 0;
};

// Null: the user answers.
void Set_prompt_answerer(IPromptAnswerer* answerer);
