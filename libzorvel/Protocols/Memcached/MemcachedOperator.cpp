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
    call.Wait();
}

namespace
{
// On the client's thread: its client, if it still has one, forgets the operator.
void cancel_memcached_operator(void* op)
{
    if (CMemcachedClient* client = CMemcachedClient::Existing_instance())
        client->Cancel_operation(static_cast<IMemcachedOperator*>(op));
}
}

IMemcachedOperator::~IMemcachedOperator()
{
    if (CThread* thread = m_thread.Bound())
        libzorvel::Call_on_thread_waited(thread, &cancel_memcached_operator, this);
}
