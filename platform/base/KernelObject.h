// The object behind every HANDLE of the layer. Private to platform/base.
#pragma once

#include "platform/base/WinTypes.h"

class CKernelObject
{
public:
    virtual ~CKernelObject() = default;
    // Waits until the object is signalled or ms have passed; WAIT_OBJECT_0 or WAIT_TIMEOUT.
    virtual DWORD Wait(DWORD ms) { (void)ms; return WAIT_FAILED; }
};
