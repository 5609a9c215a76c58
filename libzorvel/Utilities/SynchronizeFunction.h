// Calls queued to a framework thread: fire-and-forget (CAsyncFunction, deletes itself
// after running) and waited-for (CSynchronizeFunction, owned and deleted by its poster).
#pragma once

#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/FunctionObject.h"

class ISynchronizeFunction
{
public:
    // Performs the call, on the target thread.
    virtual void Run() = 0;
    virtual ~ISynchronizeFunction() = default;
    // Called right after Run, or instead of it when the target thread ends first.
    virtual void Run_over() = 0;
};

class CAsyncFunction : public ISynchronizeFunction
{
public:
    explicit CAsyncFunction(CFunctionObject function) : m_function(std::move(function)) {}

    void Run() override { m_function.Execute(); }
    void Run_over() override { delete this; }

private:
    CFunctionObject m_function;
};

class CSynchronizeFunction : public ISynchronizeFunction
{
public:
    explicit CSynchronizeFunction(CFunctionObject function) : m_event(false), m_function(std::move(function)) {}

    void Run() override { m_function.Execute(); }
    void Run_over() override { m_event.Set(); }
    // Returns once the call has run (or was dropped); the waiting thread keeps serving
    // its own queue meanwhile, so a thread may wait for a call it posted to itself.
    virtual void Wait() { m_event.Wait(); }

private:
    libzorvel::CEvent m_event;
    CFunctionObject m_function;
};
