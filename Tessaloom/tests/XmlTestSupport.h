// XML elements from text and back, for the tests of settings that save as XML.
#pragma once

#include <cstring>
#include <string>

#include "libzorvel/Utilities/XmlNode.h"
#include "libzorvel/Utilities/XmlParser.h"

inline libzorvel::CXmlNode Xml(const char* text)
{
    CXmlParser parser;
    return parser.Parse_string(text, static_cast<unsigned>(strlen(text)));
}

inline std::string Xml_text(const libzorvel::CXmlNode& node)
{
    CDynamicBufferBase<char> text = node.ToString();
    return text.Get_data();
}
