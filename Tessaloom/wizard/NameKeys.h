// A run's names of files, each as one text however a path spells it: "P//x.png", "P/./x.png"
// and "L/x.png" with L a link to P give one key, and so, in a folder whose file system folds
// case (a card's FAT or exFAT), do "x.PNG" and "X.png". The run names its outputs apart by these
// keys, up front; they only ever name two files apart, never take two for one: a folder that
// folds names otherwise (composed and decomposed letters) is told by what the commit finds at a
// name (RunFiles.h). Told by the names alone: an inode number says nothing here, as FUSE gives
// each spelling of a name one of its own and a disk gives a number again to a new file once the
// old one is gone.
#pragma once

#include <map>
#include <string>

class CNameKeys
{
public:
    // The key of the path's name; the first key of a folder asks the folder whether it folds case.
    std::string Key(const std::string& path);

private:
    std::map<std::string, bool> m_folds;  // by canonical folder
};
