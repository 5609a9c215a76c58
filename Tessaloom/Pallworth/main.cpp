// The application's entry.
#include "Tessaloom/Pallworth/HugePageHeap.h"
#include "Tessaloom/Pallworth/Pallworth.h"

namespace
{
CPallworthApp the_app;
}

int main(int argc, char** argv)
{
    Set_up_heap(argv);
    return AfxWinMain(argc, argv);
}
