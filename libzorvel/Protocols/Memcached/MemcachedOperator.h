// What callers of the memcached and couchbase clients implement to receive results.
// Results reach an operator on the thread of the client it used. An operator destroyed
// on that thread is cancelled there; one destroyed on another thread is cancelled by a
// call the destroying thread waits for, so no result reaches it afterwards either.
#pragma once

#include <atomic>

class CThread;

namespace libzorvel
{
// Runs function(argument) on the thread and returns once it has run (at once when the
// thread is the caller's own).
void Call_on_thread_waited(CThread* thread, void (*function)(void*), void* argument);
}

// The thread an operator was last used on.
class COperatorThread
{
public:
    void Bind(CThread* thread) { m_thread.store(thread, std::memory_order_release); }
    CThread* Bound() const { return m_thread.load(std::memory_order_acquire); }

private:
    std::atomic<CThread*> m_thread{nullptr};  // not owned: the thread manager's
};

// The results of memcached's operations and the thread they arrive on: what the memcached
// and couchbase operators share, couchbase's data servers speaking memcached's protocol.
// Each derived interface cancels itself in its own client when destroyed.
class IMemcachedResults
{
public:
    virtual void Set_result(const char* key, unsigned short key_length, int status) = 0;
    virtual void Add_result(const char* key, unsigned short key_length, int status) = 0;
    virtual void Replace_result(const char* key, unsigned short key_length, int status) = 0;
    // The value is valid during the call only.
    virtual void Get_result(const char* key, unsigned short key_length, int status, const char* value,
                            unsigned int value_length, unsigned int flags) = 0;
    virtual void Delete_result(const char* key, unsigned short key_length, int status) = 0;
    virtual void Increase_result(const char* key, unsigned short key_length, int status, unsigned long long value) = 0;
    virtual void Decrease_result(const char* key, unsigned short key_length, int status, unsigned long long value) = 0;
    virtual void Append_result(const char* key, unsigned short key_length, int status) = 0;
    virtual void Prepend_result(const char* key, unsigned short key_length, int status) = 0;
    virtual ~IMemcachedResults() = default;

    COperatorThread& Operator_thread() { return m_thread; }

protected:
    // For a derived interface's destructor: the thread's TClient, if it still has one,
    // forgets the operator (on the thread the operator was last used on).
    template <class TClient, class TOperator>
    static void Cancel_in_client(TOperator* op)
    {
        CThread* thread = op->Operator_thread().Bound();
        if (!thread)
            return;
        libzorvel::Call_on_thread_waited(
            thread,
            [](void* argument) {
                if (TClient* client = TClient::Existing_instance())
                    client->Cancel_operation(static_cast<TOperator*>(argument));
            },
            op);
    }

private:
    COperatorThread m_thread;
};

class IMemcachedOperator : public IMemcachedResults
{
public:
    ~IMemcachedOperator() override;
};
