// One test of this program run again in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/testing/RunTestAlone.h"

// A test renamed while a caller still runs it alone by its old name would pass unrun: a filter
// that matches no test fails, saying so, as Google Test prints its summary.
TEST(RunTestAlone, PassesWhenTheTestRanAndFailsSayingSoWhenTheFilterMatchedNone)
{
    constexpr const char* alone_variable = "PLATFORM_RUN_TEST_ALONE";
    const std::string self = "RunTestAlone.PassesWhenTheTestRanAndFailsSayingSoWhenTheFilterMatchedNone";
    if (std::getenv(alone_variable))
        return;
    const struct
    {
        const char* name;
        std::string filter;
        bool coloured_and_brief;
        bool runs;
    } cases[] = {
        {"this test", self, false, true},
        {"this test, coloured and brief", self, true, true},
        {"a test renamed", "RunTestAlone.PassesWhenTheTestRan", false, false},
        {"a test renamed, coloured and brief", "RunTestAlone.PassesWhenTheTestRan", true, false},
        {"every test left out", self + ":-*", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto [status, output] = Run_test_alone(c.filter, {{alone_variable, "1"},
                                                                {"GTEST_COLOR", c.coloured_and_brief ? "yes" : "no"},
                                                                {"GTEST_BRIEF", c.coloured_and_brief ? "1" : "0"}});
        if (c.runs)
            EXPECT_EQ(status, 0) << output;
        else
        {
            EXPECT_NE(status, 0) << output;
            EXPECT_NE(output.find("--gtest_filter=" + c.filter + " matched no test"), std::string::npos) << output;
        }
    }
}
