/*
 * Turns the asynchronous operations of the thread's CCouchbaseClient into blocking calls. A call
 * resets m_result, starts the operation with this object as its operator and passes the start code
 * to wait(), which runs the looper; the reply's callback stores its data in members and calls
 * done(), which stops the looper again. There is one set of result members, so a call must not be
 * made from something the looper serves while another call is waiting.
 */
#include "libzorvel/CouchbaseClient/CouchbaseClientSync.h"

#include "libzorvel/Utilities/Looper/Looper.h"

CCouchbaseClientSync::~CCouchbaseClientSync()
{
    // Cancelled here, while the members and overrides still exist: by the time the base destructor
    // runs, a late reply would have nowhere to go. Without a client on this thread there is
    // nothing to cancel.
    if (CCouchbaseClient* client = CCouchbaseClient::Existing_instance())
        client->Cancel_operation(this);
}

void CCouchbaseClientSync::done(int result)
{
    m_result = result;
    // A result can come inside the starting call, before wait() runs the looper. It is then only
    // stored: stopping the looper would hit a loop that this object did not start.
    if (m_waiting)
        CLooper::Instance().Stop();
}

int CCouchbaseClientSync::wait(int started)
{
    // The operation was not started, so no callback would come to stop the looper.
    if (started != 0)
        return started;
    // Skipped when the result came during the start, since no second one would follow to end the
    // loop.
    if (m_result == no_result)
    {
        m_waiting = true;
        CLooper::Instance().Run(10);
        m_waiting = false;
    }
    return m_result;
}

int CCouchbaseClientSync::Init(std::list<std::string>& hosts, const char* bucket, bool retry)
{
    m_result = no_result;
    // The manager posts Init_result to the calling thread, so it is this thread's looper that
    // delivers it. A refused Init returns its code at once.
    return wait(CCouchbaseManager::Instance().Init(this, hosts, bucket, retry));
}

int CCouchbaseClientSync::Set(const char* key, unsigned short key_length, const char* value,
                              unsigned int value_length, unsigned int expiration, unsigned int flags)
{
    m_result = no_result;
    return wait(CCouchbaseClient::Instance().Set(this, key, key_length, value, value_length, expiration, flags));
}

int CCouchbaseClientSync::Add(const char* key, unsigned short key_length, const char* value,
                              unsigned int value_length, unsigned int expiration, unsigned int flags)
{
    m_result = no_result;
    return wait(CCouchbaseClient::Instance().Add(this, key, key_length, value, value_length, expiration, flags));
}

int CCouchbaseClientSync::Replace(const char* key, unsigned short key_length, const char* value,
                                  unsigned int value_length, unsigned int expiration, unsigned int flags)
{
    m_result = no_result;
    return wait(CCouchbaseClient::Instance().Replace(this, key, key_length, value, value_length, expiration, flags));
}

int CCouchbaseClientSync::Get(const char* key, unsigned short key_length, const char*& value,
                              unsigned int* value_length, unsigned int* flags)
{
    m_result = no_result;
    int result = wait(CCouchbaseClient::Instance().Get(this, key, key_length));
    if (result == 0)
    {
        // Points into m_value, which the next successful Get overwrites. On failure none of the
        // three outputs is touched.
        value = m_value.c_str();
        if (value_length)
            *value_length = static_cast<unsigned int>(m_value.size());
        if (flags)
            *flags = m_flags;
    }
    return result;
}

int CCouchbaseClientSync::Delete(const char* key, unsigned short key_length)
{
    m_result = no_result;
    return wait(CCouchbaseClient::Instance().Delete(this, key, key_length));
}

int CCouchbaseClientSync::Increase(const char* key, unsigned short key_length, unsigned long long delta,
                                   unsigned int expiration, unsigned long long* value)
{
    m_result = no_result;
    int result = wait(CCouchbaseClient::Instance().Increase(this, key, key_length, delta, expiration));
    // The caller's counter is written only on success, and a null pointer means it is not wanted.
    if (result == 0 && value)
        *value = m_counter;
    return result;
}

int CCouchbaseClientSync::Decrease(const char* key, unsigned short key_length, unsigned long long delta,
                                   unsigned int expiration, unsigned long long* value)
{
    m_result = no_result;
    int result = wait(CCouchbaseClient::Instance().Decrease(this, key, key_length, delta, expiration));
    if (result == 0 && value)
        *value = m_counter;
    return result;
}

int CCouchbaseClientSync::Append(const char* key, unsigned short key_length, const char* value,
                                 unsigned int value_length)
{
    m_result = no_result;
    return wait(CCouchbaseClient::Instance().Append(this, key, key_length, value, value_length));
}

int CCouchbaseClientSync::Prepend(const char* key, unsigned short key_length, const char* value,
                                  unsigned int value_length)
{
    m_result = no_result;
    return wait(CCouchbaseClient::Instance().Prepend(this, key, key_length, value, value_length));
}

void CCouchbaseClientSync::Get_result(const char*, unsigned short, int status, const char* value,
                                      unsigned int value_length, unsigned int flags)
{
    if (status == 0)
    {
        // A null value is stored as an empty string of length 0, because assign() must not be
        // given a null pointer with a length.
        m_value.assign(value ? value : "", value ? value_length : 0);
        m_flags = flags;
    }
    done(status);
}

void CCouchbaseClientSync::Increase_result(const char*, unsigned short, int status, unsigned long long value)
{
    if (status == 0)
        m_counter = value;
    done(status);
}

void CCouchbaseClientSync::Decrease_result(const char*, unsigned short, int status, unsigned long long value)
{
    if (status == 0)
        m_counter = value;
    done(status);
}
