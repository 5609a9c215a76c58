/*
 * Carries XML elements over a stream in both directions: Send writes the serialised text, and
 * arriving blocks go through a parser that keeps an unfinished element until later blocks complete
 * it. The core is the stream's callback and passes events on to the user with a handle to itself.
 */
#include "libzorvel/Integration/XmlHttp/XmlSocket.h"

CXmlSocketCore::CXmlSocketCore(IXmlSocketCallback* callback)
    : m_callback(callback), m_stream(CAbstractSocket::Make_tcp(this))
{
}

CXmlSocketCore::CXmlSocketCore(IXmlSocketCallback* callback, CNetSocket socket)
    : m_callback(callback), m_stream(new CAbstractSocketCoreTcp(socket))
{
    // Until this line the stream core has no callback and would drop its events.
    m_stream.GetCore()->Set_callback(this);
}

CXmlSocketCore::~CXmlSocketCore()
{
    if (m_stream)
        m_stream.GetCore()->Set_callback(nullptr);
}

CXmlSocket CXmlSocketCore::handle()
{
    return CXmlSocket(this);
}

int CXmlSocketCore::Send(libzorvel::CXmlNode node)
{
    CDynamicBufferBase<char> text = node.ToString(true);
    return m_stream.Send(text.Get_data(), text.Get_length());
}

// An element split over two blocks gives no report on the first and one on the second. The loop
// returns at once when Report gives false, as the core may then be gone together with its parser.
void CXmlSocketCore::Data_received(CAbstractSocket, const char* data, unsigned int length)
{
    m_parser.Parse(data, length);
    // Every element the block completed: one left in the parser would wait for bytes
    // that a request-and-answer peer never sends.
    for (libzorvel::CXmlNode node = m_parser.Get_xml_node(); node; node = m_parser.Get_xml_node())
        if (!Report(m_callback, [&](IXmlSocketCallback* callback) { callback->New_incoming_xml(handle(), node); }))
            return;
}

void CXmlSocketCore::Connection_closed(CAbstractSocket)
{
    Report(m_callback, [&](IXmlSocketCallback* callback) { callback->Connection_closed(handle()); });
}

void CXmlSocketCore::Connection_result(CAbstractSocket, int result)
{
    Report(m_callback, [&](IXmlSocketCallback* callback) { callback->Connection_result(handle(), result); });
}

void CXmlServerSocketCore::NewConnection(CNetSocket socket)
{
    CXmlSocket accepted(new CXmlSocketCore(m_callback, socket));
    if (m_callback)
        m_callback->New_connection(accepted);
}
