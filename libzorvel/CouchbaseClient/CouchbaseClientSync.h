// A blocking couchbase client for its thread: every call runs the thread's looper (so the
// thread's queue, timers and sockets go on being served) until its result arrives.
#pragma once

#include <list>
#include <string>

#include "libzorvel/CouchbaseClient/CouchbaseClient.h"
#include "libzorvel/CouchbaseClient/CouchbaseManager.h"

// The object is its own callback and operator: the public calls hand it to the manager or to the
// thread's client, and the result overrides bring the outcome back into its fields. Overrides that
// carry just a status go straight to done(), while those with a value or counter store it first.
// The fields have no lock, which relies on results being delivered on the thread that waits for
// them.
class CCouchbaseClientSync : public CThreadSingleton<CCouchbaseClientSync, 128>,
                             public ICouchbaseCallback,
                             public ICouchbaseOperator
{
    friend class CThreadSingleton<CCouchbaseClientSync, 128>;

public:
    // Marks m_result as still open. wait() compares with it, so it has to differ from the statuses
    // a reply can bring.
    static constexpr int no_result = 105;

    // Returns 0 once a map was read, 107 when every host failed first, or 22 at once when the
    // manager refuses the call. With retry set, the manager goes on trying after a 107.
    int Init(std::list<std::string>& hosts, const char* bucket, bool retry);
    int Set(const char* key, unsigned short key_length, const char* value, unsigned int value_length,
            unsigned int expiration, unsigned int flags);
    int Add(const char* key, unsigned short key_length, const char* value, unsigned int value_length,
            unsigned int expiration, unsigned int flags);
    int Replace(const char* key, unsigned short key_length, const char* value, unsigned int value_length,
                unsigned int expiration, unsigned int flags);
    // The value stays valid until the next call on this object.
    int Get(const char* key, unsigned short key_length, const char*& value, unsigned int* value_length,
            unsigned int* flags);
    int Delete(const char* key, unsigned short key_length);
    // value may be null; it is written only when 0 is returned.
    int Increase(const char* key, unsigned short key_length, unsigned long long delta, unsigned int expiration,
                 unsigned long long* value);
    int Decrease(const char* key, unsigned short key_length, unsigned long long delta, unsigned int expiration,
                 unsigned long long* value);
    int Append(const char* key, unsigned short key_length, const char* value, unsigned int value_length);
    int Prepend(const char* key, unsigned short key_length, const char* value, unsigned int value_length);

    void Init_result(int result) override { done(result); }
    // Ignored, as the manager sends it only after Init_result, when no Init is waiting any more.
    void No_server_available(void*) override {}
    void Set_result(const char*, unsigned short, int status) override { done(status); }
    void Add_result(const char*, unsigned short, int status) override { done(status); }
    void Replace_result(const char*, unsigned short, int status) override { done(status); }
    void Get_result(const char*, unsigned short, int status, const char* value, unsigned int value_length,
                    unsigned int flags) override;
    void Delete_result(const char*, unsigned short, int status) override { done(status); }
    void Increase_result(const char*, unsigned short, int status, unsigned long long value) override;
    void Decrease_result(const char*, unsigned short, int status, unsigned long long value) override;
    void Append_result(const char*, unsigned short, int status) override { done(status); }
    void Prepend_result(const char*, unsigned short, int status) override { done(status); }

private:
    CCouchbaseClientSync() = default;
    ~CCouchbaseClientSync() override;

    // Runs the looper until a result stops it: that result, or 105 when it stopped without.
    int wait(int started);
    void done(int result);

    int m_result = no_result;
    // Owns the bytes that Get hands out, so changing it invalidates the caller's pointer.
    std::string m_value;
    unsigned int m_flags = 0;
    // Shared by Increase and Decrease, and copied out before the call returns.
    unsigned long long m_counter = 0;
    // True only while wait() runs the looper, which tells done() whether there is a loop to stop.
    bool m_waiting = false;
};
