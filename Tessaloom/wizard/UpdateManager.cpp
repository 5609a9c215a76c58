#include "Tessaloom/wizard/UpdateManager.h"

#include "Tessaloom/wizard/LanguageSection.h"
#include "platform/ui/WinUser.h"

void CUpdateManager::CheckForUpdate(bool silent)
{
    const CLanguageSection texts("update");
    if (!silent)
        MessageBoxA(nullptr, texts.Text("message_check_for_new_version").c_str(), "", MB_OK);
    m_silent = silent;
    // No request can be made yet: the check ends as one whose server did not answer.
    ReportError();
}

void CUpdateManager::ReportError()
{
    if (m_silent)
        return;
    MessageBoxA(nullptr, CLanguageSection("update").Text("message_get_info_error").c_str(), "", MB_OK);
}
