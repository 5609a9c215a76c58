// The application's entry.
#include "Tessaloom/Pallworth/Pallworth.h"

namespace
{
CPallworthApp the_app;
}

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
