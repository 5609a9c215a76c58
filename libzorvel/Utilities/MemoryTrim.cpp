#include "libzorvel/Utilities/MemoryTrim.h"

#include <malloc.h>

CMemoryTrim::CMemoryTrim()
    : m_timer(Make_function_object(this, &CMemoryTrim::Trim, static_cast<void*>(nullptr)), delay_ms)
{
}

void CMemoryTrim::Note_release()
{
    if (!m_timer.Is_running())
        m_timer.Start(false);
}

void CMemoryTrim::Trim(void*)
{
    struct mallinfo2 info = mallinfo2();
    if (info.fordblks >= least_free_bytes)
        malloc_trim(0);
}
