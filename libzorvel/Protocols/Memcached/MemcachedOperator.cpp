/*
 * Runs a function on another thread while the caller waits, and uses that to cancel an operator
 * being destroyed.
 */
#include "libzorvel/Protocols/Memcached/MemcachedOperator.h"

#include "libzorvel/Protocols/Memcached/MemcachedClient.h"
#include "libzorvel/Utilities/SynchronizeFunction.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"

void libzorvel::Call_on_thread_waited(CThread* thread, void (*function)(void*), void* argument)
{
    if (thread == CThreadManager::Instance().Get_tls_thread())
    {
        function(argument);
        return;
    }
    CSynchronizeFunction call(CFunctionObject(new CStaticFunctionObject1<void*>(function, argument)));
    thread->call_func(&call);
    // The thread was given the address of call, a local, so returning before this would leave it
    // dangling.
    call.Wait();
}

IMemcachedOperator::~IMemcachedOperator()
{
    Cancel_in_client<CMemcachedClient>(this);
}
