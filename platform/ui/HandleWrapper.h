// What the class library's handle wrappers (GDI objects, surfaces, menus) share: the wrapper
// that FromHandle keeps with a handle, and attaching and detaching the handle a wrapper
// stands for.
#pragma once

#include <memory>
#include <utility>

#include "platform/base/WinTypes.h"

// The wrapper kept with the handle, made on first use and owned by the handle, so that it
// lives as long as the handle and never frees it; null for a null handle.
template <class TWrapper, class THandle, class TBase>
TWrapper* Kept_wrapper(THandle handle, THandle TBase::*member)
{
    if (!handle)
        return nullptr;
    if (!handle->wrapper)
    {
        auto wrapper = std::make_unique<TWrapper>();
        wrapper.get()->*member = handle;
        handle->wrapper = std::move(wrapper);
    }
    return static_cast<TWrapper*>(handle->wrapper.get());
}

// Takes the handle when the wrapper holds none.
template <class THandle>
BOOL Attach_handle(THandle& held, THandle handle)
{
    if (held || !handle)
        return FALSE;
    held = handle;
    return TRUE;
}

// Gives the handle back without freeing it.
template <class THandle>
THandle Detach_handle(THandle& held)
{
    return std::exchange(held, nullptr);
}
