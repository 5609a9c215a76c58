// What a commit or a clean-up left elsewhere than where it belongs, or put back where it
// belongs, for the run to tell the user where.
#pragma once

#include <string>
#include <vector>

enum class EKept
{
    beside,           // the file moved aside from belongs could not go back, and is at path
    put_back,         // the file at path, moved aside for a result to take its name, is back there
    replaced_kept,    // the file moved aside from belongs for a result to take its name is kept at path
    source_put_back,  // the photo at path, moved aside to be deleted, is back there
    source_kept,      // the photo moved aside from belongs to be deleted is kept at path: belongs is taken
    source_stays,     // the photo at path was to go and could not
    result_gone,      // the photo at path stays: its result was no longer at its name belongs when it was to go
    replaced_stays,   // the file that had the name belongs, which the result took, could not be deleted: it is at path
    temporary_stays,  // the temporary folder at path, done with, could not be removed
    older_folder,     // an older version's folder of set-aside files, kept whole at path: files, from folder
    older_source,     // an older version's record says the photo belongs was moved aside as path
    older_source_gone,  // the same, and the photo's folder is not found now
    older_aside,      // a photo an older version hid at belongs to delete it is in sight at path
};

struct SKeptFile
{
    EKept how = EKept::beside;
    std::string path{};
    std::string belongs{};  // the name it left: the photo's path for the source kinds
    std::string folder{};   // older_folder: the output folder; older_source(_gone): the kept folder with the record
    std::vector<std::string> files{};  // older_folder: the files it holds
};
