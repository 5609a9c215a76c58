// The texts of the application's own documents: projects, filter profiles and the elements
// they are made of. In memory these texts are this system's UTF-8, and every element is
// labelled so, since the framework converts an element appended under another by the two
// labels. A document read from a file is brought into UTF-8 through the charset it names.
#pragma once

#include "libzorvel/Utilities/XmlNode.h"

// A new element without a parent, labelled UTF-8; the children it creates are too.
libzorvel::CXmlNode New_document_element(const char* tag);

// The parsed document with its texts in UTF-8, labelled so; an empty node when its texts
// are not valid in the charset it names, or that charset is unknown. The application's
// earlier versions labelled their UTF-8 texts "GBK": a document so labelled whose texts
// are all valid UTF-8 is taken as UTF-8, since real GBK text that is not plain ASCII
// hardly ever is, while UTF-8 text usually passes for GBK.
libzorvel::CXmlNode Read_document_texts(const libzorvel::CXmlNode& document);
