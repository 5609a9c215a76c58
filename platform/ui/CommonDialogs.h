// File open and save dialogs taking the class library's filter strings ("desc|*.a;*.b|...|"),
// folder browsing, the shell's "open" and "explore", and special folders.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Directory.h"  // MAX_PATH
#include "platform/ui/Prompt.h"
#include "platform/ui/Wnd.h"

constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4,
                OFN_NOCHANGEDIR = 0x8, OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800,
                OFN_FILEMUSTEXIST = 0x1000, OFN_EXPLORER = 0x80000, OFN_ENABLESIZING = 0x800000;

struct OPENFILENAMEA
{
    DWORD Flags;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    LPCSTR lpstrDefExt;
    LPSTR lpstrFile;   // optional buffer, filled with the first path chosen
    DWORD nMaxFile;
};

typedef void* POSITION;

class CFileDialog
{
public:
    CFileDialog(BOOL open, LPCSTR default_ext = nullptr, LPCSTR file_name = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                CWnd* parent = nullptr, DWORD size = 0, BOOL vista_style = TRUE);
    virtual ~CFileDialog() = default;

    // IDOK or IDCANCEL. A non-native dialog, so the UI tick keeps running inside it.
    virtual INT_PTR DoModal();
    std::string GetPathName() const;
    std::string GetFileName() const;
    std::string GetFileExt() const;
    std::string GetFolderPath() const;
    POSITION GetStartPosition() const;
    std::string GetNextPathName(POSITION& position) const;

    OPENFILENAMEA m_ofn{};

private:
    bool m_open;
    std::string m_default_ext;
    std::string m_file_name;
    std::string m_filter;
    CWnd* m_parent;  // not owned: the caller's window outlives the dialog
    std::vector<std::string> m_paths;
};

// Converts "desc|*.a;*.b|desc2|*.c||" to Qt's name filters ("desc (*.a *.b)").
std::vector<std::string> Ui_name_filters(const std::string& mfc_filter);

// Folder browsing.
constexpr UINT BIF_RETURNONLYFSDIRS = 0x1, BIF_EDITBOX = 0x10, BIF_NEWDIALOGSTYLE = 0x40;
struct ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
// The caller's record; every pointer in it is the caller's.
struct BROWSEINFOA
{
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    void* lpfn;
    LPARAM lParam;
    int iImage;
};
// Null when the user cancelled; free the result with ILFree.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path);
void ILFree(LPITEMIDLIST item);

// The shell's verbs "open" and "explore" (null = "open") through the desktop's opener
// (xdg-open, started by Start_process); a value above 32 on success, SE_ERR_FNF for a path
// that does not exist.
constexpr intptr_t SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31;
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// Special folders.
constexpr int CSIDL_PERSONAL = 0x05, CSIDL_DESKTOPDIRECTORY = 0x10, CSIDL_APPDATA = 0x1A,
              CSIDL_LOCAL_APPDATA = 0x1C, CSIDL_MYPICTURES = 0x27, CSIDL_FLAG_CREATE = 0x8000;
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
long SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);
