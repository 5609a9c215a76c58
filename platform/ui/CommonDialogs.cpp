// File and folder dialogs (Qt's own, never native, so the UI tick keeps running), the shell's
// opener and the special folders.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

#include "platform/ui/CommonDialogs.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"
#include "platform/base/FilePath.h"
#include "platform/base/Process.h"

namespace
{
// Runs the file and folder dialogs, opens paths through the desktop and looks up special folders.
// CFileDialog::DoModal and SHBrowseForFolderA each set up a Qt dialog and hand it to run_dialog,
// which returns the chosen paths whether they came from the user or from an answered prompt.
// DoModal keeps them in m_paths, from which the path getters read, so those are empty until a
// dialog has been accepted. Incoming paths pass through system_path before Qt sees them.
QString system_path(LPCSTR path)
{
    return Ui_qtext(Posix_path(path).c_str());
}

// Ties a prompt to the dialog on screen. It keeps a reference, so the dialog must outlive it;
// run_dialog ensures this by making the prompt after its caller has made the dialog.
class CDialogPrompt : public CPrompt
{
public:
    CDialogPrompt(QFileDialog& dialog, EPromptKind kind, std::string title, std::string filter, UINT flags)
        : CPrompt(kind, std::move(title), std::move(filter), flags), m_dialog(dialog) {}

protected:
    // Rejecting makes exec() return. An answered prompt is therefore told from a cancel by
    // Is_answered(), not by the dialog's result.
    void close() override { m_dialog.reject(); }

private:
    QFileDialog& m_dialog;
};

// Runs a file or folder dialog; the paths chosen, empty when cancelled.
std::vector<std::string> run_dialog(QFileDialog& dialog, EPromptKind kind, const std::string& title, const std::string& filter, UINT flags)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    CDialogPrompt prompt(dialog, kind, title, filter, flags);
    std::vector<std::string> paths;
    bool quit = false;
    // Both callbacks write to locals of this function by reference. The first collects the user's
    // own choice; the second marks a quit and ends the dialog, which leaves the list empty.
    Ui_run_prompt(prompt, [&] {
        if (dialog.exec() == QDialog::Accepted && !prompt.Is_answered())
            for (const QString& f : dialog.selectedFiles())
                paths.push_back(Ui_text(f));
    }, [&] { quit = true; dialog.reject(); });
    // A prompt's answer replaces whatever the dialog gave, and any result but IDOK counts as a
    // cancel. After a quit the answer is ignored.
    if (prompt.Is_answered() && !quit)
        paths = prompt.Get_result() == IDOK ? prompt.Get_paths() : std::vector<std::string>();
    return paths;
}
}  // namespace

// Splits at the bars, then joins the parts in pairs. "Text|*.txt;*.log||" splits into "Text",
// "*.txt;*.log" and an empty part, and gives "Text (*.txt *.log)". A last part without a partner
// is dropped.
std::vector<std::string> Ui_name_filters(const std::string& mfc_filter)
{
    std::vector<std::string> filters;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar = mfc_filter.find('|'); bar != std::string::npos; bar = mfc_filter.find('|', start))
    {
        parts.push_back(mfc_filter.substr(start, bar - start));
        start = bar + 1;
    }
    // Text after the last bar still counts, so a filter without closing bars works too.
    if (start < mfc_filter.size())
        parts.push_back(mfc_filter.substr(start));
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
    {
        if (parts[i].empty() && parts[i + 1].empty())
            break;
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        filters.push_back(parts[i] + " (" + patterns + ")");
    }
    return filters;
}

// The extension, name and filter are copied, so temporaries may be passed. The pointers a caller
// later puts in m_ofn are not copied and must stay valid until DoModal has returned.
CFileDialog::CFileDialog(BOOL open, LPCSTR default_ext, LPCSTR file_name, DWORD flags, LPCSTR filter, CWnd* parent, DWORD, BOOL)
    : m_open(open != FALSE), m_default_ext(default_ext ? default_ext : ""), m_file_name(file_name ? file_name : ""),
      m_filter(filter ? filter : ""), m_parent(parent)
{
    m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal()
{
    // Comes before the dialog is built, because Qt needs its application object before any widget
    // is made.
    Ui_startup();
    QFileDialog dialog(m_parent && IsWindow(m_parent->m_hWnd) ? m_parent->m_hWnd->widget->window() : nullptr);
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (m_open)
        dialog.setFileMode((m_ofn.Flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so a missing flag has to switch the question off.
    if (!(m_ofn.Flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (const std::string& f : Ui_name_filters(m_filter))
        filters << Ui_qtext(f.c_str());
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // An extension set in m_ofn wins over the constructor's one.
    LPCSTR ext = m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : m_default_ext.c_str();
    if (ext && *ext)
        dialog.setDefaultSuffix(Ui_qtext(ext));
    if (m_ofn.lpstrInitialDir)
        dialog.setDirectory(system_path(m_ofn.lpstrInitialDir));
    if (!m_file_name.empty())
        dialog.selectFile(system_path(m_file_name.c_str()));
    if (m_ofn.lpstrTitle)
        dialog.setWindowTitle(Ui_qtext(m_ofn.lpstrTitle));
    // Replaces the paths of an earlier run, so after a cancel the getters return empty strings
    // rather than the old choice.
    m_paths = run_dialog(dialog, m_open ? EPromptKind::open_file : EPromptKind::save_file,
                         m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "", m_filter, m_ofn.Flags);
    if (m_paths.empty())
        return IDCANCEL;
    // The buffer gets the first path; a multiple selection is read with GetStartPosition and
    // GetNextPathName.
    if (m_ofn.lpstrFile && m_ofn.nMaxFile)
        Ui_copy_text(m_paths.front(), m_ofn.lpstrFile, static_cast<int>(m_ofn.nMaxFile));
    // As the system's dialog does, the chosen folder becomes the current directory.
    if (!(m_ofn.Flags & OFN_NOCHANGEDIR))
        QDir::setCurrent(QFileInfo(Ui_qtext(m_paths.front().c_str())).absolutePath());
    return IDOK;
}

std::string CFileDialog::GetPathName() const { return m_paths.empty() ? std::string() : m_paths.front(); }

std::string CFileDialog::GetFileName() const
{
    return Path_name(GetPathName());
}

std::string CFileDialog::GetFileExt() const
{
    // Searching the name rather than the whole path keeps a dot in a folder name from counting.
    // "a.tar.gz" gives "gz", without the dot.
    std::string name = GetFileName();
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string CFileDialog::GetFolderPath() const
{
    return Path_folder(GetPathName());
}

// A position is the path's index plus one, which leaves null free to mean the end.
POSITION CFileDialog::GetStartPosition() const
{
    return m_paths.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<uintptr_t>(1));
}

// Returns the path at the position and moves on. With two paths, position 1 returns the first and
// becomes 2; position 2 returns the second and becomes null. A null or too large position gives an
// empty string and is set to null.
std::string CFileDialog::GetNextPathName(POSITION& position) const
{
    size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(position)) - 1;
    if (!position || index >= m_paths.size())
    {
        position = nullptr;
        return std::string();
    }
    position = index + 1 < m_paths.size() ? reinterpret_cast<POSITION>(static_cast<uintptr_t>(index + 2)) : nullptr;
    return m_paths[index];
}

// Callers see just a forward declaration and pass the pointer around; here it is a plain path on
// the heap.
struct ITEMIDLIST
{
    std::string path;
};

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info)
{
    Ui_startup();
    HWND owner = info ? info->hwndOwner : nullptr;
    QFileDialog dialog(IsWindow(owner) ? owner->widget->window() : nullptr);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    std::string title = info && info->lpszTitle ? info->lpszTitle : "";
    if (!title.empty())
        dialog.setWindowTitle(Ui_qtext(title.c_str()));
    std::vector<std::string> paths = run_dialog(dialog, EPromptKind::folder, title, "", info ? info->ulFlags : 0);
    if (paths.empty())
        return nullptr;
    if (info && info->pszDisplayName)
    {
        std::string name = Path_name(paths.front());
        // The caller's buffer must hold MAX_PATH bytes, since the record has no field for its
        // size.
        Ui_copy_text(name, info->pszDisplayName, MAX_PATH);
    }
    return new ITEMIDLIST{paths.front()};  // the caller frees it with ILFree
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path)
{
    // The folder is checked again at this point, so an item whose folder has since been removed
    // fails.
    if (!item || !path || item->path.empty() || !QFileInfo(Ui_qtext(item->path.c_str())).isDir())
        return FALSE;
    Ui_copy_text(item->path, path, MAX_PATH);
    return TRUE;
}

void ILFree(LPITEMIDLIST item) { delete item; }

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR directory, int)
{
    Ui_startup();
    std::string v = verb ? verb : "open";
    if (v != "open" && v != "explore")
        return reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
    QString path = system_path(file);
    // A relative path is joined to the given directory. Without one it is resolved against the
    // process's current directory, which CFileDialog::DoModal may have changed.
    if (QFileInfo(path).isRelative() && directory)
        path = QDir(system_path(directory)).filePath(path);
    if (!QFileInfo::exists(path))
        return reinterpret_cast<HINSTANCE>(SE_ERR_FNF);
    SProcessStart opener;
    opener.argv = {"xdg-open", Ui_text(QFileInfo(path).absoluteFilePath())};
    const bool opened = Start_process(opener);
    return reinterpret_cast<HINSTANCE>(opened ? static_cast<intptr_t>(42) : SE_ERR_NOASSOC);
}

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL create)
{
    if (!path)
        return FALSE;
    QStandardPaths::StandardLocation location;
    // The mask strips flag bits: 0x801A, CSIDL_APPDATA with CSIDL_FLAG_CREATE, becomes 0x1A. Both
    // application data folders map to the same place.
    switch (csidl & 0xFF)
    {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: location = QStandardPaths::GenericDataLocation; break;
    case CSIDL_MYPICTURES: location = QStandardPaths::PicturesLocation; break;
    case CSIDL_PERSONAL: location = QStandardPaths::DocumentsLocation; break;
    case CSIDL_DESKTOPDIRECTORY: location = QStandardPaths::DesktopLocation; break;
    default: return FALSE;
    }
    QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty())
        return FALSE;
    // Either the argument or the flag asks for creation. mkpath also succeeds when the folder
    // already exists.
    if ((create || (csidl & CSIDL_FLAG_CREATE)) && !QDir().mkpath(folder))
        return FALSE;
    Ui_copy_text(Ui_text(folder), path, MAX_PATH);
    return TRUE;
}

// Turns the TRUE or FALSE of SHGetSpecialFolderPathA into 0 for success and a single error code
// for every failure.
long SHGetFolderPathA(HWND owner, int csidl, HANDLE, DWORD, LPSTR path)
{
    return SHGetSpecialFolderPathA(owner, path, csidl, (csidl & CSIDL_FLAG_CREATE) != 0) ? 0 : static_cast<long>(0x80004005L);
}
