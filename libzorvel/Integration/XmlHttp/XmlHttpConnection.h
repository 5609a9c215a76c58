// The parsing base of XML over HTTP: a body is fed to an incremental XML parser as it
// arrives, and when the message ends every complete top-level element is handed out in
// document order, or the owner learns that there was none.
#pragma once

#include "libzorvel/Protocols/Http/HttpClientConnection.h"
#include "libzorvel/Utilities/XmlParser.h"

class CXmlHttpConnection : public CHttpReportingCore
{
public:
    virtual void New_xml(libzorvel::CXmlNode node) = 0;
    virtual void No_xml() = 0;

protected:
    void Parse(const char* data, unsigned int length) { m_parser.Parse(data, length); }
    // Hands out the elements (stopping when the last handle went during one) and resets
    // the parser. False when the core no longer exists.
    bool Parse_over();

    CXmlParser m_parser;
};
