// A critical section: re-entrant on the owning thread.
#pragma once

#include "platform/base/Synch.h"

// Constant-initialised and trivially destructible, so a static critical section needs no
// run-time initialisation: it is usable before static constructors run, and a template's
// static one in a module-private instantiation gets no initialisation guard (guards of
// template statics are shared between modules even where the object is not).
class CCritical
{
public:
    constexpr CCritical() : m_section{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP} {}
    ~CCritical() = default;
    CCritical(const CCritical&) = delete;
    CCritical& operator=(const CCritical&) = delete;

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Holds a critical section for the lifetime of the guard.
class CCriticalGuard
{
public:
    explicit CCriticalGuard(CCritical& critical) : m_critical(critical) { m_critical.Enter(); }
    ~CCriticalGuard() { m_critical.Leave(); }
    CCriticalGuard(const CCriticalGuard&) = delete;
    CCriticalGuard& operator=(const CCriticalGuard&) = delete;

private:
    CCritical& m_critical;
};
