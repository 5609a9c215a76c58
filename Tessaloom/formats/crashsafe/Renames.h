// The rename and delete every move of a commit and a clean-up goes through: a rename that never
// replaces what has the name, where the file system can refuse in the rename itself and where
// it cannot.
#pragma once

#include <string>

// Renames where nothing has the name; 0, EEXIST or errno. A file system that cannot refuse in
// the rename itself is asked first, which leaves a moment between.
int Rename_no_replace(const std::string& from, const std::string& to);
// The same, each name in the folder open on its descriptor (AT_FDCWD for the working folder).
int Rename_no_replace_at(int from_folder, const std::string& from, int to_folder, const std::string& to);
// Deletes the file of that name in the folder open on the descriptor; 0 or errno.
int Delete_file_at(int folder, const std::string& name);

// Called, where set, right before and right after each rename that moves aside, places or puts
// back a file, and each delete of a file moved aside: a test ends the process there. Null for
// none.
void Set_renaming_hook_for_tests(void (*hook)());
// Where set, renames take no flags, as on file systems that cannot refuse in one step.
void Set_renames_without_flags_for_tests(bool without_flags);
