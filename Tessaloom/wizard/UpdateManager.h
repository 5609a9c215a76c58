// The update check and the plug-in flag. The check needs the HTTP client, which is not in
// the framework yet: a visible check says that no version information could be fetched, a
// silent one says nothing, as both do when the server cannot be reached.
#pragma once

#include "libzorvel/Utilities/Singleton.h"

class CUpdateManager : public CSingleton<CUpdateManager, 128>
{
    friend class CSingleton<CUpdateManager, 128>;

public:
    void CheckForUpdate(bool silent);
    void ReportError();

    // Whether the plug-in that reads the PostScript and PDF family is installed.
    bool Is_plugin_installed() const { return m_plugin_installed; }
    void Set_plugin_installed(bool installed) { m_plugin_installed = installed; }

private:
    CUpdateManager() = default;
    ~CUpdateManager() override = default;

    bool m_silent = true;
    bool m_plugin_installed = false;
};
