// The operations a memcached or couchbase client offers, each turned into one call of the
// client's own send (TClient::send_operation, reached as a friend): the memcached client
// picks a server by hash, the couchbase one by vbucket. A result goes to op when it is
// not null.
#pragma once

#include "libzorvel/Protocols/Memcached/MemcachedConnection.h"

// Puts nine operations into one argument list, so a client gains them by writing a single
// function. TClient must derive from CMemcachedOperations with itself as the first argument: send
// casts this down to it, and the cast holds only for an object that really is one. Nothing is
// checked, copied or kept here, so the key and value pointers, their lengths and the returned int
// pass through unchanged.
template <class TClient, class TOperator>
class CMemcachedOperations
{
public:
    int Set(TOperator* op, const char* key, unsigned short key_length, const char* value, unsigned int value_length,
            unsigned int expiration, unsigned int flags)
    {
        return send(op, EMO_Set, key, key_length, value, value_length, expiration, flags, 0);
    }
    int Add(TOperator* op, const char* key, unsigned short key_length, const char* value, unsigned int value_length,
            unsigned int expiration, unsigned int flags)
    {
        return send(op, EMO_Add, key, key_length, value, value_length, expiration, flags, 0);
    }
    int Replace(TOperator* op, const char* key, unsigned short key_length, const char* value,
                unsigned int value_length, unsigned int expiration, unsigned int flags)
    {
        return send(op, EMO_Replace, key, key_length, value, value_length, expiration, flags, 0);
    }
    int Get(TOperator* op, const char* key, unsigned short key_length)
    {
        return send(op, EMO_Get, key, key_length, nullptr, 0, 0, 0, 0);
    }
    int Delete(TOperator* op, const char* key, unsigned short key_length)
    {
        return send(op, EMO_Delete, key, key_length, nullptr, 0, 0, 0, 0);
    }
    int Increase(TOperator* op, const char* key, unsigned short key_length, unsigned long long delta,
                 unsigned int expiration)
    {
        // Expiration comes before flags and delta goes last; these integers convert silently, so a
        // swap would still compile. Increase(op, "n", 1, 5, 60) becomes send(op, EMO_Increment,
        // "n", 1, nullptr, 0, 60, 0, 5).
        return send(op, EMO_Increment, key, key_length, nullptr, 0, expiration, 0, delta);
    }
    int Decrease(TOperator* op, const char* key, unsigned short key_length, unsigned long long delta,
                 unsigned int expiration)
    {
        return send(op, EMO_Decrement, key, key_length, nullptr, 0, expiration, 0, delta);
    }
    int Append(TOperator* op, const char* key, unsigned short key_length, const char* value,
               unsigned int value_length)
    {
        // Append and Prepend take no expiration or flags, so 0 fills both places.
        return send(op, EMO_Append, key, key_length, value, value_length, 0, 0, 0);
    }
    int Prepend(TOperator* op, const char* key, unsigned short key_length, const char* value,
                unsigned int value_length)
    {
        return send(op, EMO_Prepend, key, key_length, value, value_length, 0, 0, 0);
    }

private:
    int send(TOperator* op, EMemcachedOpcode opcode, const char* key, unsigned short key_length, const char* value,
             unsigned int value_length, unsigned int expiration, unsigned int flags, unsigned long long delta)
    {
        // The cast is settled at compile time and needs no virtual call. TClient has to be
        // complete only once an operation is used, so it can name this class as its base.
        return static_cast<TClient*>(this)->send_operation(op, opcode, key, key_length, value, value_length,
                                                           expiration, flags, delta);
    }
};
