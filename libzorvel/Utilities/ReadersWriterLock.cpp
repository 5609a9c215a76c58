/*
 * Readers hold m_writer_lock just while registering; a writer keeps it throughout.
 */
#include "libzorvel/Utilities/ReadersWriterLock.h"

CReadersWriterLock::CReadersWriterLock() : m_no_readers(false)
{
    m_no_readers.Set();
}

void CReadersWriterLock::Read_lock()
{
    m_writer_lock.Enter();
    m_count_lock.Enter();
    if (m_readers == 0)
        m_no_readers.Reset();
    ++m_readers;
    m_count_lock.Leave();
    m_writer_lock.Leave();
}

void CReadersWriterLock::Read_unlock()
{
    m_count_lock.Enter();
    if (--m_readers == 0)
        m_no_readers.Set();
    m_count_lock.Leave();
}

void CReadersWriterLock::Write_lock()
{
    // Taken before the wait, so new readers block while those present drain; Read_unlock needs
    // only m_count_lock and can still signal.
    m_writer_lock.Enter();
    m_no_readers.Wait();
}

void CReadersWriterLock::Write_unlock()
{
    m_writer_lock.Leave();
}
