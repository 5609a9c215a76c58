#include <gtest/gtest.h>

#include <string>

#include "libzorvel/Utilities/FunctionObject.h"

namespace
{
int g_plain_calls = 0;
void Plain()
{
    ++g_plain_calls;
}

// Counts its own copies and destructions, to see what a function object keeps.
struct SCounted
{
    static inline int live = 0;
    std::string text;
    explicit SCounted(std::string t) : text(std::move(t)) { ++live; }
    SCounted(const SCounted& other) : text(other.text) { ++live; }
    ~SCounted() { --live; }
};

struct SReceiver
{
    std::string received;
    int calls = 0;
    void Take(SCounted value)
    {
        value.text += "!";  // changes the fresh copy only
        received = value.text;
        ++calls;
    }
};
}

TEST(FunctionObject, PlainFunctionRunsOncePerExecuteAlsoThroughACopy)
{
    g_plain_calls = 0;
    CFunctionObject function(&Plain);
    CFunctionObject copy(function);
    function.Execute();
    copy.Execute();
    EXPECT_EQ(g_plain_calls, 2);
    EXPECT_TRUE(static_cast<bool>(copy));
    EXPECT_FALSE(static_cast<bool>(CFunctionObject()));
}

TEST(FunctionObject, MemberCallOwnsItsArgumentAndPassesAFreshCopyEachTime)
{
    SReceiver receiver;
    {
        CFunctionObject function;
        {
            SCounted argument("photo");
            function = Make_function_object(&receiver, &SReceiver::Take, argument);
        }
        EXPECT_EQ(SCounted::live, 1);  // the stored argument outlives the maker's variable
        function.Execute();
        function.Execute();
        EXPECT_EQ(receiver.received, "photo!");
        EXPECT_EQ(receiver.calls, 2);
        EXPECT_EQ(SCounted::live, 1);
    }
    EXPECT_EQ(SCounted::live, 0);  // destroyed exactly once with the last handle
}

TEST(FunctionObject, StaticFunctionWithPointerArgument)
{
    int value = 0;
    CFunctionObject function(new CStaticFunctionObject1<void*>([](void* p) { ++*static_cast<int*>(p); }, &value));
    function.Execute();
    EXPECT_EQ(value, 1);
}
