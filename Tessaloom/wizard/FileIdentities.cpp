/*
 * Turns each path into two identities, its canonical text and its device and inode pair, and keeps
 * them in two sets; Insert fills both, and a match in either makes Contains true.
 */
#include "Tessaloom/wizard/FileIdentities.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/base/FilePath.h"

CFileIdentities::SIdentity CFileIdentities::identify(const std::string& path)
{
    SIdentity identity;
    const std::filesystem::path posix = Posix_path(path.c_str());
    std::error_code error;
    // The folders that exist are resolved through their links; the rest is only tidied.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(posix, error);
    // The path is then only made absolute and tidied as text, with no link resolved.
    if (error)
        canonical = std::filesystem::absolute(posix, error).lexically_normal();
    identity.canonical = canonical.string();
    struct stat status{};
    if (stat(posix.c_str(), &status) == 0)
    {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

void CFileIdentities::Insert(const std::string& path)
{
    const SIdentity identity = identify(path);
    m_paths.insert(identity.canonical);
    if (identity.exists)
        m_inodes.insert({identity.device, identity.inode});
}

bool CFileIdentities::Contains(const std::string& path) const
{
    const SIdentity identity = identify(path);
    // Two hard links to one file differ in canonical text but share the inode, so the second test
    // catches them.
    return m_paths.count(identity.canonical) != 0 ||
           (identity.exists && m_inodes.count({identity.device, identity.inode}) != 0);
}

bool CFileIdentities::Same(const std::string& a, const std::string& b)
{
    CFileIdentities one;
    one.Insert(a);
    return one.Contains(b);
}
