/*
 * Drives one update check at a time as a chain of connection callbacks, with m_phase saying which
 * of the two connections may move it on. CheckForUpdate requests the description, New_xml keeps it
 * and requests the signature, and signature_arrived verifies the received bytes before offer talks
 * to the user. A failed or unverified answer ends in fail, which returns the state to idle so that
 * a later check can start.
 */
#include "Tessaloom/wizard/UpdateManager.h"

#include <sys/stat.h>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/wizard/BodyKeepingXmlClient.h"
#include "Tessaloom/wizard/CodeSignature.h"
#include "Tessaloom/wizard/DialogDownload.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PluginInstaller.h"
#include "libzorvel/Protocols/Http/HttpHeader.h"
#include "libzorvel/Utilities/Version.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/ui/WinUser.h"

namespace
{
constexpr const char* application_key = "Software\\Local AppWizard-Generated Applications\\Tessaloom";
constexpr const char* server_setting = "update_server";
constexpr const char* run_installer_failed = "run installer failed";

void show(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), "", MB_OK);
}

bool ask(const std::string& text)
{
    return MessageBoxA(nullptr, text.c_str(), "", MB_YESNO) == IDYES;
}

// Started by its own path as the only argument; on success the application ends at once.
bool run_installer(const std::string& path)
{
    // The downloaded file is itself the program to start, so its owner needs execute permission;
    // 0700 gives that and shuts out other users.
    if (chmod(path.c_str(), 0700) != 0)
        return false;
    SProcessStart start;
    start.argv = {path};
    start.end_caller = true;
    return Start_process(start);
}
}

CUpdateManager::CUpdateManager()
    : m_connection(new CBodyKeepingXmlClientCore(this)),  // owned by the handle
      m_signature(new CBodyKeepingXmlClientCore(this))     // owned by the handle
{
    if (CPluginInstaller::Is_present())
        Set_plugin_installed(true);
}

std::string CUpdateManager::Read_setting(const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, application_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    char value[4096] = {};
    // One byte less than the buffer is offered, so the last stays zero; a value longer than 4095
    // bytes makes the query fail and reads as empty.
    DWORD size = sizeof value - 1, type = 0;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return "";
    // On return size may count the stored terminator: "abc" with its zero gives size 4, and
    // strnlen cuts that back to 3.
    return std::string(value, strnlen(value, size));
}

std::string CUpdateManager::Get_server_url()
{
    std::string server = Read_setting(server_setting);
    if (server.empty())
        server = default_server;
    // The fixed paths begin with a slash, so a base ending in "host//" is cut to "host" and the
    // joined URL gets a single one.
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    return server;
}

void CUpdateManager::Set_plugin_installed(bool installed)
{
    // Activate runs only on the change from false to true; passing false later changes nothing.
    if (installed && !m_plugin_installed)
        CPluginInstaller::Activate();
    m_plugin_installed = m_plugin_installed || installed;
}

void CUpdateManager::CheckForUpdate(bool silent)
{
    if (!silent)
        show(CLanguageSection("update").Text("message_check_for_new_version"));
    // m_silent is set after this test, so a second call can't change how the running check
    // reports.
    if (m_connection.Is_working() || m_signature.Is_working() || m_checking)
        return;
    m_silent = silent;
    m_checking = true;
    m_phase = EPhase::description;
    const int result = m_connection.Get(CHttpRequest((Get_server_url() + description_path).c_str()), 0);
    if (result != 0)
        fail();
}

void CUpdateManager::ReportError()
{
    if (m_silent)
        return;
    show(CLanguageSection("update").Text("message_get_info_error"));
}

bool CUpdateManager::waiting_for(const CXmlHttpClientConnection& connection) const
{
    // In the idle phase neither pair matches, so late callbacks of a finished check are ignored.
    // Once the description is in, m_connection closing no longer counts either.
    return (m_phase == EPhase::description && connection == m_connection) ||
           (m_phase == EPhase::signature && connection == m_signature);
}

void CUpdateManager::fail()
{
    // The state is cleared before the report, so a callback that comes while the message is open
    // finds the phase idle and can't fail the check twice.
    m_checking = false;
    m_phase = EPhase::idle;
    m_description = libzorvel::CXmlNode();
    ReportError();
}

void CUpdateManager::Connect_result(CXmlHttpClientConnection connection, int result)
{
    if (result != 0 && waiting_for(connection))
        fail();
}

void CUpdateManager::Connection_closed(CXmlHttpClientConnection connection)
{
    if (waiting_for(connection))
        fail();
}

void CUpdateManager::Response_no_xml(CXmlHttpClientConnection connection)
{
    if (!waiting_for(connection))
        return;
    // A signature is no XML.
    if (m_phase == EPhase::signature)
        signature_arrived();
    else
        fail();
}

void CUpdateManager::New_xml(CXmlHttpClientConnection connection, libzorvel::CXmlNode node)
{
    if (!waiting_for(connection))
        return;
    // Signature bytes that happen to parse as XML still count as the signature; the parsed node is
    // not used.
    if (m_phase == EPhase::signature)
    {
        signature_arrived();
        return;
    }
    // The first element is the description; the check goes on with its signature.
    m_description = node;
    m_phase = EPhase::signature;
    const std::string url = Get_server_url() + description_path;
    if (m_signature.Get(CHttpRequest(Signature_path_of(url).c_str()), 0) != 0)
        fail();
}

void CUpdateManager::signature_arrived()
{
    // The description's bytes are still held by m_connection, because the signature came over a
    // connection of its own.
    const std::string& description = Kept_body(m_connection);
    const std::string& signature = Kept_body(m_signature);
    // version and url below are read from this copy, since m_description is cleared before they
    // are used.
    const libzorvel::CXmlNode node = m_description;
    if (!Verify_signature(description.data(), description.size(), signature.data(), signature.size(),
                          Get_signature_key_file()))
    {
        fail();
        return;
    }
    m_checking = false;
    m_phase = EPhase::idle;
    m_description = libzorvel::CXmlNode();
    const char* version = node.Get_attribute("version");
    const char* url = node.Get_attribute("download_url");
    if (!version || !*version || !url || !*url)
    {
        ReportError();
        return;
    }
    offer(version, url);
}

int CUpdateManager::Download_signed(const std::string& url, const std::string& path)
{
    // A signature left from an earlier download must never vouch for this file.
    const std::string signature = Signature_path_of(path);
    unlink(signature.c_str());
    CDialogDownload file(url.c_str(), path.c_str());
    const INT_PTR result = file.DoModal();
    // Without the file no signature is fetched, and the caller gets the first dialog's result.
    if (result != IDOK)
        return static_cast<int>(result);
    CDialogDownload sig(Signature_path_of(url).c_str(), signature.c_str());
    return static_cast<int>(sig.DoModal());
}

void CUpdateManager::offer(const char* version, const char* url)
{
    const CLanguageSection texts("update");
    const SVersion remote(version);
    const SVersion local = CVersionUtil::Get_current_executable_version();
    if (local >= remote)
    {
        if (!m_silent)
            show(texts.Text("message_no_new_version"));
        return;
    }
    char remote_text[32];
    snprintf(remote_text, sizeof remote_text, "%u.%u.%u.%u", remote.major, remote.minor, remote.build,
             remote.revision);
    if (!ask(texts.Format("message_new_version", remote_text)))
        return;
    const std::string installer = Join_path(Get_app_data_folder(), installer_name);
    const int result = Download_signed(url, installer);
    if (result == CDialogDownload::download_failed)
    {
        show(texts.Text("message_download_failed"));
        return;
    }
    if (result != IDOK)
        return;
    if (!ask(texts.Text("message_ask_for_install")))
        return;
    // The order matters: the installer is started only after its signature verified. A successful
    // start ends the application, so the message stands for a failure of either step.
    if (!Verify_code_signature(installer) || !run_installer(installer))
        show(run_installer_failed);
}
