// What a run that ended early left in a folder, settled by the next run that works there
// (AbandonedFiles.cpp opens with the rules). Everything is told by its name alone: nothing
// written down is obeyed, so whatever became of the settings, the process id or another disk
// since, the same names settle the same way.
#pragma once

#include <string>
#include <vector>

#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"
#include "Tessaloom/formats/crashsafe/KeptFile.h"

// Settles what runs that ended early left in the folder, holding the folder (CFolderHold) while
// it does, waiting at most wait_ms for a commit that holds it; one that holds it longer leaves it
// to the next run. What it put back, or kept elsewhere than where it belongs.
std::vector<SKeptFile> Settle_abandoned(const std::string& folder, int wait_ms = folder_hold_wait_ms);
