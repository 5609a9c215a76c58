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
// it does, waiting as asked for a commit that holds it; one that holds it longer leaves it to the
// next run. 0, or why it did not (EBUSY: held past the wait; ECANCELED), and in kept what it put
// back, or kept elsewhere than where it belongs.
int Settle_abandoned(const std::string& folder, const SHoldWait& wait, std::vector<SKeptFile>& kept);
// The same, waiting at most wait_ms: what it put back or kept.
std::vector<SKeptFile> Settle_abandoned(const std::string& folder, int wait_ms = folder_hold_wait_ms);
// The same in a folder the caller holds, open on the descriptor.
void Settle_held_folder(const std::string& folder, int descriptor, std::vector<SKeptFile>& kept);
