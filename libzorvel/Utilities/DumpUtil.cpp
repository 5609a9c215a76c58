/*
 * Hands the platform's crash handler a fixed dump file name and user message, both literals that
 * last as long as the process.
 */
#include "libzorvel/Utilities/DumpUtil.h"

#include "platform/base/CrashHandler.h"

namespace
{
constexpr const char* dump_file_name = "dmp.dmp";
constexpr const char* crash_message =
    "We are sorry to inform you that the program has encountered a critical error."
    "\t\t\t\t\tPlease send the dump file to us, and rerun the program. Thanks.";
}

void CDumpUtil::Register_crash_dump()
{
    Install_crash_handler(dump_file_name, crash_message);
}
