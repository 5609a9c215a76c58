// The application's entry.
#include "Tessaloom/Pallworth/HugePageHeap.h"
#include "Tessaloom/Pallworth/Pallworth.h"
#include "platform/base/Process.h"

namespace
{
CPallworthApp the_app;
}

int main(int argc, char** argv)
{
    Set_up_heap(argv);
    // Before the application sets anything of its own: the programs it starts for the user get
    // the environment the user started it with.
    Keep_users_environment();
    return AfxWinMain(argc, argv);
}
