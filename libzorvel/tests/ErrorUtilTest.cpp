#include <gtest/gtest.h>

#include <cerrno>

#include "libzorvel/Utilities/ErrorUtil.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/WinError.h"

TEST(ErrorUtil, MapsListedCodesAndPassesOthersThrough)
{
    struct SCase
    {
        DWORD code;
        int number;
    } cases[] = {{0, 0},         {2, 2},         {3, 2},         {5, 13},        {995, 105},
                 {1225, 107},    {10061, 107},   {10060, 138},   {10048, 10048}, {11001, 11001},
                 {1006, 6},      {2250, 121},    {38, 132},      {183, 17},      {267, 20}};
    for (const SCase& c : cases)
        EXPECT_EQ(CErrorUtil::Error_code_to_error_number(c.code), c.number) << c.code;
}

TEST(ErrorUtil, LinuxCausesReachTheFrameworkNumbers)
{
    struct SCase
    {
        int error;
        int number;
    } cases[] = {{ENOENT, CRT_ENOENT},         {EACCES, CRT_EACCES},     {ECANCELED, CRT_ECANCELED},
                 {ECONNREFUSED, CRT_ECONNREFUSED}, {ETIMEDOUT, CRT_ETIMEDOUT}, {EEXIST, CRT_EEXIST},
                 {ENOSPC, CRT_ENOSPC},         {EADDRINUSE, 10048}};
    for (const SCase& c : cases)
        EXPECT_EQ(CErrorUtil::Error_code_to_error_number(Win32_error_from_errno(c.error)), c.number) << c.error;
}
