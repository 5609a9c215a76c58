// Streams on files, as the shell's light-weight utilities make them.
#pragma once

#include "platform/base/ComTypes.h"

// Opens a read-only stream on the file (mode: STGM_READ, any sharing flag). On success
// *stream holds the caller's reference; on failure it is null and the result carries the
// system error (HRESULT_FROM_WIN32), E_INVALIDARG for a mode asking to write.
HRESULT SHCreateStreamOnFileA(LPCSTR path, DWORD mode, IStream** stream);
