// Interfaces of work loops: what a looper polls, and who is told when a thread's work stops.
#pragma once

class IUpdatee
{
public:
    virtual ~IUpdatee() = default;
    // One pass of work; false asks the loop that polls it to end.
    virtual bool Update() = 0;
};

class IThreadEndObserver
{
public:
    virtual ~IThreadEndObserver() = default;
    virtual void Stop_work() = 0;
};
