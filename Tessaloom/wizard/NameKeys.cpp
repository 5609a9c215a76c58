#include "Tessaloom/wizard/NameKeys.h"

#include <filesystem>
#include <system_error>

#include "Tessaloom/formats/crashsafe/FolderCase.h"
#include "platform/base/FilePath.h"

std::string CNameKeys::Key(const std::string& path)
{
    const std::filesystem::path posix = Posix_path(path.c_str());
    std::error_code error;
    // The folders that exist are resolved through their links; the rest is only tidied.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(posix, error);
    if (error)
        canonical = std::filesystem::absolute(posix, error).lexically_normal();
    const std::string folder = canonical.parent_path().string(), name = canonical.filename().string();
    auto [known, added] = m_folds.emplace(folder, false);
    if (added)
        known->second = Folder_folds_case(folder);
    // The folder's own spelling is folded too: a card's folder reached by two spellings is one.
    return known->second ? Folded_name(folder) + '/' + Folded_name(name) : folder + '/' + name;
}
