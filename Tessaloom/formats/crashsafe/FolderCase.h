// Whether a folder's file system tells names apart by case. Cards' FAT and exFAT, NTFS as
// Windows writes it, Windows shares and folders made case-folding do not: "IMG_0001.JPG" and
// "IMG_0001.jpg" are one name there, though FUSE gives each spelling an inode number of its own.
#pragma once

#include <string>

// Asked of the folder itself: whether another spelling of a name in it finds the same entry.
// Where it holds no name to ask with, a folder of this process's own is made there for a moment;
// where neither can be done (an empty folder that refuses names), false.
bool Folder_folds_case(const std::string& folder);

// The name as a folder that folds case sees it: each character upper-cased as Unicode has it
// (as FAT, exFAT and NTFS compare names), so that two spellings of one name give one text.
std::string Folded_name(const std::string& name);
