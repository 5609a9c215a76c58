// The record an older version wrote into its temporary folder before it parked a file there (a
// result's earlier file, or the photo itself), and before it moved a photo aside to delete it.
// This version parks nothing and writes no record; a folder an older version left after a crash
// may still hold one. It is read only to tell the user what that run said it was moving, and
// never obeyed: anyone may have written it (a card, an archive, a synced folder), and its check,
// where it has one, is not this version's to make.
//
// Its forms: "tessaloom parked files 1" (a line per written file: inode, size, modification
// time, name); 2 ("record <its own inode>", each file's digest before its name, and at most one
// source line: size, digest or "-", its folder as seen from the output's, its name, its aside's
// name); 3 (the source's folder as a full path beside the other, and "mac <digest>" after
// "end"). Texts are written as their length, a space and their bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A photo the record says was moved aside, to be deleted once its result was saved: its folder
// as seen from the output's and, in the third form, as a full path; its name and its aside's.
// Each name is a plain name, with nothing that leads elsewhere.
struct SParkedSource
{
    std::string folder;
    std::string full_folder;  // "" in the second form
    std::string name;
    std::string aside;
};

struct SParkedRecord
{
    int form = 0;
    std::vector<std::string> files;  // the result's files' names, the main file first
    std::optional<SParkedSource> source;
};

// The record in the text, where it is one of the forms above, whole.
bool Parse_parked_record(std::string_view text, SParkedRecord& record);
