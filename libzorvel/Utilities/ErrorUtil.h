// Turns an operating-system error code into the framework's error number.
#pragma once

#include "platform/base/WinTypes.h"

class CErrorUtil
{
public:
    // Codes the table lists map to the C run time's numbering; every other code comes
    // back as itself (10048 stays 10048, 11001 stays 11001).
    static int Error_code_to_error_number(DWORD code);
};
