/*
 * Ends a message: finished elements are pulled from the parser and reported one at a time with the
 * core held busy, so a callback may drop the last handle.
 */
#include "libzorvel/Integration/XmlHttp/XmlHttpConnection.h"

bool CXmlHttpConnection::Parse_over()
{
    libzorvel::CXmlNode node = m_parser.Get_xml_node();
    if (!node)
    {
        Set_core_busy(true);
        No_xml();
        Set_core_busy(false);
        if (Test_delete())
            return false;
    }
    while (node)
    {
        Set_core_busy(true);
        New_xml(node);
        Set_core_busy(false);
        if (Test_delete())
            return false;
        node = m_parser.Get_xml_node();
    }
    m_parser.Reset();
    return true;
}
