/*
 * In debug builds, names the calling function on stderr and aborts on a wrong-thread call.
 */
#include "platform/base/OwningThread.h"

#include <cstdio>
#include <cstdlib>

#ifndef NDEBUG
void Check_owning_thread(bool on_owner, const char* function)
{
    if (on_owner)
        return;
    fprintf(stderr, "%s: called on a thread that does not own the object\n", function);
    abort();
}
#endif
