/*
 * Checks address parsing, range sets and the connection limiter through their public calls alone.
 * The range tests build a set from text or insert ranges one by one, then probe the edges of each
 * range. The limiter test drives one process-wide instance through a fixed sequence, calling
 * Time_out by hand where a second would pass, so each step depends on the counts left by the one
 * before.
 */
#include <gtest/gtest.h>

#include "libzorvel/Net/IpLimiterManager.h"
#include "libzorvel/Net/IpRanges.h"

TEST(IpRanges, AddressesAreDottedNumbersWithCarries)
{
    struct SCase
    {
        const char* text;
        unsigned int value;
    } cases[] = {
        {"192.168.1.1", 3232235777u}, {"10.0.0.1", 167772161u}, {"10.0.0", 0u},
        {"1.2.3.256", CIp("1.2.4.0").Get_uint_ip()}, {"", 0u}, {"1.2.3.4xyz", 16909060u},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CIp(c.text).Get_uint_ip(), c.value) << c.text;
}

TEST(IpRanges, OverlappingItemsAreDropped)
{
    CIpRanges ranges("10.0.0.0-10.0.0.255;10.0.0.5;192.168.0.1");
    EXPECT_TRUE(ranges.If_contains("10.0.0.5"));
    EXPECT_TRUE(ranges.If_contains("10.0.0.255"));
    EXPECT_FALSE(ranges.If_contains("10.0.1.0"));
    EXPECT_TRUE(ranges.If_contains("192.168.0.1"));
    EXPECT_FALSE(ranges.If_contains("192.168.0.2"));

    CRangeSet set;
    EXPECT_EQ(set.Insert(CRange(10, 20, nullptr)), 0);
    // Both ends of a range belong to it, so [10, 20] and [20, 30] collide. The refused range
    // leaves nothing behind, which is why [21, 30] then fits.
    EXPECT_EQ(set.Insert(CRange(20, 30, nullptr)), 17);  // shares 20
    EXPECT_EQ(set.Insert(CRange(21, 30, nullptr)), 0);
    EXPECT_TRUE(set.If_contains(25));

    CIpRanges empty_item("1.1.1.1;;2.2.2.2");
    EXPECT_TRUE(empty_item.If_contains("0.0.0.0"));  // an empty item is [0, 0]
    EXPECT_TRUE(CIpRanges("").Is_empty());

    CIpRange range("10.0.0.0-10.255.255.255");
    EXPECT_TRUE(range.If_contains("10.1.2.3"));
    EXPECT_FALSE(range.If_contains("192.168.0.1"));
    EXPECT_EQ(range.Get_range().Get_user(), &range);
}

TEST(IpLimiterManager, CountsAttemptsPerSecondAndOpenConnections)
{
    CIpLimiterManager& limiter = CIpLimiterManager::Instance();
    limiter.Time_out(nullptr);
    // No limits: everything passes and nothing is recorded.
    EXPECT_TRUE(limiter.Connected("10.0.0.1"));
    EXPECT_EQ(limiter.Get_record_count(), 0u);

    limiter.Set_max_count_per_second(2);
    EXPECT_TRUE(limiter.Connected("10.0.0.1"));
    EXPECT_TRUE(limiter.Connected("10.0.0.1"));
    EXPECT_FALSE(limiter.Connected("10.0.0.1"));
    EXPECT_TRUE(limiter.Connected("10.0.0.2"));
    limiter.Time_out(nullptr);
    EXPECT_TRUE(limiter.Connected("10.0.0.1"));
    for (int i = 0; i < 3; ++i)
        limiter.Disconnected("10.0.0.1");
    limiter.Disconnected("10.0.0.2");
    limiter.Time_out(nullptr);
    EXPECT_EQ(limiter.Get_record_count(), 0u);  // nothing open: forgotten

    limiter.Set_max_count_per_second(0);
    limiter.Set_max_count(1);
    EXPECT_TRUE(limiter.Connected("10.0.0.3"));
    EXPECT_FALSE(limiter.Connected("10.0.0.3"));
    limiter.Disconnected("10.0.0.3");
    EXPECT_TRUE(limiter.Connected("10.0.0.3"));
    limiter.Disconnected("10.0.0.3");
    // The instance outlives this test, so its limits go back to zero.
    limiter.Set_max_count(0);
    limiter.Time_out(nullptr);
}
