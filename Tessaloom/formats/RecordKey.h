// The user's own secret that the records of parked files are checked with (ParkedRecord.h):
// made at first use in the user's settings folder, "Tessaloom/record-key" there, readable by
// the user alone. A key file that is not the user's own plain file of that size, or that others
// may read, is no secret and is made anew. Where none can be read or made there (no home, a
// read-only settings folder), the process makes one of its own: its records are then checked
// by this process's clean-ups alone, and a later run keeps such a folder as it is.
#pragma once

#include "Tessaloom/formats/ParkedRecord.h"

FRecordKey Get_record_key();
