// An XML-over-HTTP client that also keeps the bytes of its last response's body, so that a
// detached signature can be checked over exactly the bytes that were parsed. A body that
// is no XML (a signature) is kept too, and reported as Response_no_xml.
#pragma once

#include <string>

#include "libzorvel/Integration/XmlHttp/XmlHttpClientConnection.h"

class CBodyKeepingXmlClientCore : public CXmlHttpClientConnectionCore
{
public:
    using CXmlHttpClientConnectionCore::CXmlHttpClientConnectionCore;

    // The body of the response being read or last read (after any redirect).
    const std::string& Get_body() const { return m_body; }

    void Response(CHttpClientConnection connection, unsigned short status) override;
    void Response_body(CHttpClientConnection connection, const char* data, unsigned int length) override;

private:
    std::string m_body;
};

// The body kept by a connection made over a CBodyKeepingXmlClientCore.
const std::string& Kept_body(CXmlHttpClientConnection& connection);
