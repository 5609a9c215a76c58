// Programs started with an argument vector: no shell reads the arguments, a waited program
// succeeds only with exit code 0, and its output comes back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Process.h"

TEST(Process, StartsProgramsWithTheirArgumentsAsTheyStand)
{
    // printf reuses its format for each further argument, so two arguments give two bars, and any
    // splitting or expansion by a shell would show. The /bin/sh row also writes to stderr, which
    // must stay out of the output.
    const struct
    {
        const char* name;
        std::vector<std::string> argv;
        bool succeeds;
        std::string output;
    } cases[] = {
        {"found on PATH", {"printf", "%s|", "a b", "$HOME;`x`*"}, true, "a b|$HOME;`x`*|"},
        {"by its path", {"/bin/sh", "-c", "printf x; printf err >&2; exit 0"}, true, "x"},
        {"a nonzero exit", {"/bin/sh", "-c", "exit 3"}, false, ""},
        {"no such program", {"/no/such/program"}, false, ""},
        {"no program at all", {}, false, ""},
    };
    for (const auto& c : cases)
    {
        std::string output;
        SProcessStart start;
        start.argv = c.argv;
        start.wait = true;
        start.output = &output;
        EXPECT_EQ(Start_process(start), c.succeeds) << c.name;
        EXPECT_EQ(output, c.output) << c.name;
    }
    // Output larger than a pipe holds is read while the program runs.
    std::string output;
    // Waiting for the exit before reading would hang, since head blocks once the pipe is full.
    SProcessStart large{{"head", "-c", "300000", "/dev/zero"}, true, &output};
    EXPECT_TRUE(Start_process(large));
    EXPECT_EQ(output.size(), 300000u);

    SProcessStart left_to_run{{"true"}};
    EXPECT_TRUE(Start_process(left_to_run));
}

TEST(Process, ARunnerForTestsTakesEveryStartAndTheCallerGoesOn)
{
    // The runner captures nothing, so what it records needs static storage; clearing it drops what
    // a repeated run left.
    static std::vector<std::string> seen;
    seen.clear();
    Set_process_runner_for_tests([](const SProcessStart& start) {
        seen = start.argv;
        return start.argv.size() == 1;
    });
    SProcessStart replacing{{"/no/such/installer"}};
    replacing.end_caller = true;
    EXPECT_TRUE(Start_process(replacing));
    EXPECT_EQ(seen, std::vector<std::string>{"/no/such/installer"});
    // Two arguments make the runner answer false, though the same command succeeds for real below.
    EXPECT_FALSE(Start_process(SProcessStart{{"true", "x"}, true}));
    // The runner outlives this test unless it is taken out, and would answer later starts too.
    Set_process_runner_for_tests(nullptr);
    EXPECT_TRUE(Start_process(SProcessStart{{"true", "x"}, true}));
}
