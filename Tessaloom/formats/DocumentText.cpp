/*
 * Brings the texts of a parsed XML document into UTF-8 and makes new elements that carry that
 * label. For the one special label, Read_document_texts first walks the whole tree to test the
 * bytes; if they pass, the tree is rebuilt under the new label, otherwise the framework converts
 * it from the charset it names.
 */
#include "Tessaloom/formats/DocumentText.h"

#include <strings.h>

#include <cstring>
#include <utility>
#include <vector>

#include "libzorvel/Utilities/CharsetConverter.h"

namespace
{
constexpr const char* document_charset = "UTF-8";
constexpr const char* earlier_label = "GBK";

bool is_utf8(const char* text)
{
    const unsigned length = static_cast<unsigned>(strlen(text));
    unsigned consumed = 0;
    // Run only for the count it reports: a conversion that stops at a bad or cut-off sequence
    // leaves consumed short of length.
    CWCSConverter::Mbs_to_mbs(text, length, "UTF-8", "UTF-32LE", &consumed);
    return consumed == length;
}

// Every node of the tree, without recursion: a file may nest deeply.
template <class Visit>
void for_each_node(const libzorvel::CXmlNode& root, Visit visit)
{
    std::vector<libzorvel::CXmlNode> pending{root};
    while (!pending.empty())
    {
        libzorvel::CXmlNode node = pending.back();
        // The last child pushed is visited first, so a visit must not depend on document order.
        pending.pop_back();
        visit(node);
        for (const libzorvel::CXmlNode& child : node.Get_children())
            pending.push_back(child);
    }
}

bool all_texts_utf8(const libzorvel::CXmlNode& root)
{
    bool valid = true;
    for_each_node(root, [&valid](const libzorvel::CXmlNode& node) {
        valid = valid && is_utf8(node.Get_content());
        for (const auto& [name, value] : node.Get_all_attributes())
            valid = valid && is_utf8(value.c_str());
    });
    return valid;
}

// The same tree, bytes unchanged, labelled UTF-8.
libzorvel::CXmlNode relabelled(const libzorvel::CXmlNode& root)
{
    libzorvel::CXmlNode copy = New_document_element(root.Get_tag_name());
    // Relies on node copies sharing one element: what is set through a pair's second node must
    // show in copy.
    std::vector<std::pair<libzorvel::CXmlNode, libzorvel::CXmlNode>> pending{{root, copy}};
    while (!pending.empty())
    {
        auto [from, to] = pending.back();
        pending.pop_back();
        to.Set_content(from.Get_content());
        for (const auto& [name, value] : from.Get_all_attributes())
            to.Set_attribute(name.c_str(), value.c_str());
        // Children are created here in source order and filled later, so the stack's reversal does
        // not reach the copy.
        for (const libzorvel::CXmlNode& child : from.Get_children())
            pending.emplace_back(child, to.Create_child(child.Get_tag_name()));
    }
    return copy;
}
}  // namespace

libzorvel::CXmlNode New_document_element(const char* tag)
{
    libzorvel::CXmlNode element(tag);
    element.Set_encoding(document_charset);  // nothing to convert yet: only the label changes
    return element;
}

libzorvel::CXmlNode Read_document_texts(const libzorvel::CXmlNode& document)
{
    if (!document)
        return document;
    const char* label = document.Get_encoding();
    // The GBK bytes C4 E3, for example, fail as UTF-8 because E3 cannot continue C4; such a
    // document goes on to the conversion below.
    if (strcasecmp(label, earlier_label) == 0 && all_texts_utf8(document))
        return relabelled(document);
    libzorvel::CXmlNode converted = document;
    if (!converted.Set_encoding(document_charset))
        return libzorvel::CXmlNode();
    return converted;
}
