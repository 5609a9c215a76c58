// Many readers or one writer; a waiting writer holds back new readers.
// A thread holding the read lock must not ask for the write lock.
#pragma once

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Event.h"

class CReadersWriterLock
{
public:
    CReadersWriterLock();
    CReadersWriterLock(const CReadersWriterLock&) = delete;
    CReadersWriterLock& operator=(const CReadersWriterLock&) = delete;

    void Read_lock();
    void Read_unlock();
    // Waits for the readers present to leave, serving the thread's queued calls meanwhile.
    void Write_lock();
    void Write_unlock();

private:
    unsigned int m_readers = 0;
    libzorvel::CEvent m_no_readers;  // signalled exactly while m_readers is 0
    CCritical m_count_lock;
    CCritical m_writer_lock;
};
