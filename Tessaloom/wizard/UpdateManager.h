// The update check: fetches the update description from the maker's web server and its
// detached signature beside it (the same URL with ".sig"), and only when that verifies
// offers the version it names, if newer than the running one; then downloads the installer
// with the download dialog, verifies its signature and starts it. It also remembers whether
// the PostScript/PDF plug-in is present.
//
// The maker's web server is the registry value "update_server" (a "http://host[:port]" or
// "https://host[:port]" base; the paths below are fixed) under the application's key,
// default_server when absent.
#pragma once

#include <string>

#include "libzorvel/Integration/XmlHttp/XmlHttpClientConnection.h"
#include "libzorvel/Utilities/Singleton.h"

class CUpdateManager : public CSingleton<CUpdateManager, 128>, public IXmlHttpClientCallback
{
    friend class CSingleton<CUpdateManager, 128>;

public:
    static constexpr const char* default_server = "http://www.tessaloom.example";
    static constexpr const char* description_path = "/download/tessaloom-app-update.xml";
    static constexpr const char* plugin_path = "/download/plugin.7z";
    static constexpr const char* installer_name = "setup.exe";

    void CheckForUpdate(bool silent);
    void ReportError();

    void Connect_result(CXmlHttpClientConnection connection, int result) override;
    void Connection_closed(CXmlHttpClientConnection connection) override;
    void New_xml(CXmlHttpClientConnection connection, libzorvel::CXmlNode node) override;
    void Receive_timeout(CXmlHttpClientConnection) override {}
    void Response_no_xml(CXmlHttpClientConnection connection) override;

    // Whether the plug-in that reads the PostScript and PDF family is present. Setting it
    // lets the image library use the interpreter; it stays set for the process.
    bool Is_plugin_installed() const { return m_plugin_installed; }
    void Set_plugin_installed(bool installed);

    // A string value under the application's registry key; empty when absent.
    static std::string Read_setting(const char* name);
    static std::string Get_server_url();

    // Downloads url into path, then url + ".sig" beside it, each with the download dialog. The
    // dialog's result: IDOK when both arrived, its failure or IDCANCEL otherwise.
    static int Download_signed(const std::string& url, const std::string& path);

    bool Is_checking() const { return m_checking; }

private:
    CUpdateManager();
    ~CUpdateManager() override = default;

    enum class EPhase
    {
        idle,
        description,
        signature
    };

    // Whether the check waits for this connection's answer now.
    bool waiting_for(const CXmlHttpClientConnection& connection) const;
    void fail();
    void signature_arrived();
    void offer(const char* version, const char* url);

    // Both keep their response's bytes: the signature is checked over exactly those.
    CXmlHttpClientConnection m_connection;
    CXmlHttpClientConnection m_signature;
    EPhase m_phase = EPhase::idle;
    libzorvel::CXmlNode m_description;  // parsed, not yet trusted
    bool m_silent = true;
    bool m_plugin_installed = false;
    // Set while a check has had no complete answer: the connection stops counting as working
    // before its close is reported.
    bool m_checking = false;
};
