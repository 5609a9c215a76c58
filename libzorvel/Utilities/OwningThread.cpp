/*
 * Debug builds only: a call from a foreign thread prints function and aborts the process.
 */
#include "libzorvel/Utilities/OwningThread.h"

#include <cstdio>
#include <cstdlib>

#ifndef NDEBUG
void COwningThread::Check(const char* function) const
{
    if (Is_current())
        return;
    fprintf(stderr, "%s: called on a thread that does not own the object\n", function);
    abort();
}
#endif
