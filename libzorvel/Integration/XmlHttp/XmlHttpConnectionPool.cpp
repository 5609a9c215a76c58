/*
 * Logs the outcome of a pooled connection's connect and passes it to the base pool, which does the
 * counting.
 */
#include "libzorvel/Integration/XmlHttp/XmlHttpConnectionPool.h"

namespace
{
constexpr const char* log_source = "Integration\\XmlHttp\\XmlHttpConnectionPool";
}

void CXmlHttpConnectionPool::Connect_result(CXmlHttpClientConnection connection, int result)
{
    LOG_PRINTF(255, log_source, "CXmlHttpConnectionPool::Connect_result", "xml http pool connecting result %d", result);
    Connection_result(connection, result);
}
