// Modal prompts: message boxes, and the answerer every prompt is offered to.
#include <QMessageBox>
#include <QTimer>

#include <memory>

#include "platform/ui/Prompt.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"

namespace
{
// Runs modal prompts and settles their result from a pressed button, a registered answerer or a
// request to quit. MessageBoxA builds a QMessageBox, wraps it in a CBoxPrompt and gives
// Ui_run_prompt one callback that blocks in the box and one that closes it. A zero-delay timer
// tells the answerer once events are being handled, and its Answer call ends the box through
// close. The answerer is held as a plain pointer and is not owned.
IPromptAnswerer* s_answerer = nullptr;
}

CPrompt::CPrompt(EPromptKind kind, std::string text, std::string caption, UINT type)
    : m_kind(kind), m_text(std::move(text)), m_caption(std::move(caption)), m_type(type) {}

void CPrompt::Answer(int result)
{
    if (m_answered)
        return;
    // Set before close, so the first answer wins and a second call made while the prompt is
    // closing returns at once.
    m_answered = true;
    m_result = result;
    close();
}

void CPrompt::Answer_paths(const std::vector<std::string>& paths)
{
    if (m_answered)
        return;
    // Stored before Answer, which closes the prompt; the paths are then in place when its loop
    // returns.
    m_paths = paths;
    Answer(IDOK);
}

void Set_prompt_answerer(IPromptAnswerer* answerer) { s_answerer = answerer; }

// Returns false when exec was not run at all, and true once it has returned, even if quit ended
// it.
bool Ui_run_prompt(CPrompt& prompt, const std::function<void()>& exec, const std::function<void()>& quit)
{
    CLoopFrame frame([&](int) { quit(); });
    if (!frame.Should_run())
        return false;
    // The timer can fire after this function has returned and prompt is gone. The lambda shares
    // this flag and tests it before touching the reference.
    auto alive = std::make_shared<bool>(true);
    if (s_answerer)
        QTimer::singleShot(0, [alive, &prompt] {
            // s_answerer is tested again because it may have been cleared since the timer was set.
            if (*alive && !prompt.Is_answered() && s_answerer)
                s_answerer->Prompt_shown(prompt);
        });
    exec();
    *alive = false;
    return true;
}

namespace
{
class CBoxPrompt : public CPrompt
{
public:
    CBoxPrompt(QMessageBox& box, std::string text, std::string caption, UINT type)
        : CPrompt(EPromptKind::message_box, std::move(text), std::move(caption), type), m_box(box) {}

protected:
    // The 0 only ends box.exec; MessageBoxA takes the answer from Get_result.
    void close() override { m_box.done(0); }

private:
    QMessageBox& m_box;
};

// The result when no button decides: a plain OK box gives IDOK, and a yes/no box, having no
// Cancel, gives IDNO.
int escape_answer(UINT type)
{
    switch (type & MB_TYPEMASK)
    {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
    }
}
}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    Ui_startup();
    QMessageBox box(IsWindow(owner) ? owner->widget->window() : nullptr);
    box.setWindowTitle(Ui_qtext(caption ? caption : "Error"));
    box.setText(Ui_qtext(text ? text : ""));
    switch (type & MB_ICONMASK)
    {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_RETRYCANCEL: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    CBoxPrompt prompt(box, text ? text : "", caption ? caption : "Error", type);
    int result = escape_answer(type);
    bool quit = false;
    bool ran = Ui_run_prompt(prompt, [&] {
        switch (box.exec())
        {
        case QMessageBox::Ok: result = IDOK; break;
        case QMessageBox::Cancel: result = IDCANCEL; break;
        case QMessageBox::Yes: result = IDYES; break;
        case QMessageBox::No: result = IDNO; break;
        case QMessageBox::Retry: result = IDRETRY; break;
        default: break;
        }
    }, [&] { quit = true; box.done(0); });
    // Quitting outranks an answer: a yes/no box answered IDYES but then quit still returns IDNO.
    // With neither, the pressed button's result stands.
    if (ran && !quit && prompt.Is_answered())
        result = prompt.Get_result();
    else if (!ran || quit)
        result = escape_answer(type);
    return result;
}
