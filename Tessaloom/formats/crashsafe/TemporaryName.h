// The temporaries of the crash-safe writing: their names, which say whose they are and that a
// run wrote them, and the lock their writer holds on each while it lives, which keeps a later
// run's clean-up (AbandonedFiles.h) from taking one still at work.
#pragma once

#include <string>

// A name of this process's own for a file or folder beside others, never the same twice in
// this process: ".tessaloom-<process id>-<number>", then the suffix. Only a name without a
// suffix is ever taken for an abandoned temporary.
std::string Temporary_name(const char* suffix = "");
// Whether the name is exactly such a name without a suffix; then also its "<process id>-<number>".
bool Is_temporary_name(const char* name, std::string* id = nullptr);

// Locks a temporary this process has just made at path, open on descriptor (for writing, where
// it is a file): false where a clean-up took it first (it holds the lock, or removed it already),
// which leaves it to that clean-up. A file system that cannot lock keeps clean-ups from taking it
// as well.
bool Hold_new_temporary(const std::string& path, int descriptor);
