/*
 * Creates buffers and counts free ones from inside this shared object.
 */
#include "libzorvel/tests/TestModule.h"

CDynamicBuffer Test_module_make_buffer()
{
    return CDynamicBuffer();
}

size_t Test_module_free_buffers()
{
    return CDynamicBufferManager<CDynamicBufferCoreBase<char>>::Instance().Get_free_count();
}
