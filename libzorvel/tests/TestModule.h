// A shared object of the tests' own, standing for a module other than the test program.
#pragma once

#include "libzorvel/Utilities/DynamicBuffer.h"

CDynamicBuffer Test_module_make_buffer();
size_t Test_module_free_buffers();
