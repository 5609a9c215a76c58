// Function objects: the unit of work of threads, queued calls and timers. A value handle
// over a reference-counted callable core, so it can be copied and passed between threads.
#pragma once

#include <utility>

#include "libzorvel/Utilities/RefCore.h"

class IFunctionObject : public CRefCore
{
public:
    virtual void Execute() = 0;
};

class CStaticFunctionObject0 final : public IFunctionObject
{
public:
    explicit CStaticFunctionObject0(void (*function)()) : m_function(function) {}
    void Execute() override { m_function(); }

private:
    void (*m_function)();
};

template <class A>
class CStaticFunctionObject1;

template <>
class CStaticFunctionObject1<void*> final : public IFunctionObject
{
public:
    CStaticFunctionObject1(void (*function)(void*), void* argument) : m_function(function), m_argument(argument) {}
    void Execute() override { m_function(m_argument); }

private:
    void (*m_function)(void*);
    void* m_argument;  // not owned: the caller's
};

// Calls object->member(copy of argument). Owns the argument; does not own the object,
// which must outlive every execution.
template <class T, class A>
class CFunctionObject1 final : public IFunctionObject
{
public:
    typedef void (T::*Member)(A);

    CFunctionObject1(T* object, Member member, A argument)
        : m_member(member), m_object(object), m_argument(std::move(argument))
    {
    }
    void Execute() override { (m_object->*m_member)(A(m_argument)); }

private:
    Member m_member;
    T* m_object;  // not owned: the caller keeps it alive until the call has run
    A m_argument;
};

class CFunctionObject : public CRefShell<IFunctionObject>
{
public:
    CFunctionObject() = default;
    CFunctionObject(void (*function)()) : CRefShell(new CStaticFunctionObject0(function)) {}
    CFunctionObject(IFunctionObject* core) : CRefShell(core) {}

    void Execute() { m_core->Execute(); }
};

// Convenience for the member-call form: Make_function_object(this, &C::On_done, value).
template <class T, class A, class V>
CFunctionObject Make_function_object(T* object, void (T::*member)(A), V&& argument)
{
    return CFunctionObject(new CFunctionObject1<T, A>(object, member, A(std::forward<V>(argument))));
}
