// A set of files told apart by what they are, not by how a path spells them: "P//x.png",
// "P/./x.png" and "L/x.png" with L a link to P are one file. A path's identity is its
// canonical form, and also its device and inode while the file exists.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

class CFileIdentities
{
public:
    void Insert(const std::string& path);
    // Whether the file the path names now is one of those inserted.
    bool Contains(const std::string& path) const;
    // Whether two paths name one file.
    static bool Same(const std::string& a, const std::string& b);

private:
    struct SIdentity
    {
        std::string canonical;
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
    };
    static SIdentity identify(const std::string& path);

    std::set<std::string> m_paths;
    std::set<std::pair<dev_t, ino_t>> m_inodes;
};
