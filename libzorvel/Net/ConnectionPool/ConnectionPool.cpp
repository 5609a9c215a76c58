/*
 * Builds the function name for the pool's log lines from the connection's run-time type; a name
 * that cannot be demangled is used as it stands.
 */
#include "libzorvel/Net/ConnectionPool/ConnectionPool.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace libzorvel
{
std::string Connection_pool_function(const std::type_info& connection, const char* member)
{
    int status = 0;
    // The demangler allocates with malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(connection.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : connection.name();
    return "CConnectionPool<class " + name + ",struct SSocketAddress>::" + member;
}
}
