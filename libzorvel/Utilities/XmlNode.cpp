#include "libzorvel/Utilities/XmlNode.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "libzorvel/Utilities/CharsetConverter.h"

const SXmlEntity xml_entities[5] = {
    {'<', "&lt;", 4}, {'>', "&gt;", 4}, {'&', "&amp;", 5}, {'\'', "&apos;", 6}, {'"', "&quot;", 6},
};

namespace
{
constexpr const char* default_encoding = "GBK";

// Index + 1 into xml_entities of each byte that must be escaped, 0 for the rest.
struct SEscapeTable
{
    unsigned char entity[256] = {};
    constexpr SEscapeTable()
    {
        entity[static_cast<unsigned char>('<')] = 1;
        entity[static_cast<unsigned char>('>')] = 2;
        entity[static_cast<unsigned char>('&')] = 3;
        entity[static_cast<unsigned char>('\'')] = 4;
        entity[static_cast<unsigned char>('"')] = 5;
    }
};
constexpr SEscapeTable escape_table;

// Copies the text in runs between the special bytes, each of which becomes its entity.
void append_escaped(CDynamicBufferBase<char>& out, const std::string& text)
{
    const char* run = text.data();
    const char* end = run + text.size();
    for (const char* p = run; p < end; ++p)
    {
        unsigned char index = escape_table.entity[static_cast<unsigned char>(*p)];
        if (!index)
            continue;
        out.Append(run, static_cast<unsigned>(p - run));
        const SXmlEntity& entity = xml_entities[index - 1];
        out.Append(entity.text, entity.length);
        run = p + 1;
    }
    out.Append(run, static_cast<unsigned>(end - run));
}

void append(CDynamicBufferBase<char>& out, const std::string& text)
{
    out.Append(text.data(), static_cast<unsigned>(text.size()));
}

bool has_body(const CXmlNodeCore* node)
{
    return *node->Get_content() || !node->Get_children().empty();
}

// "<tag" and the attributes in name order, values in double quotes.
void write_tag_and_attributes(CDynamicBufferBase<char>& out, const CXmlNodeCore* node)
{
    out.Append_char('<');
    out.Append_string(node->Get_tag_name());
    for (const auto& [name, value] : node->Get_all_attributes())
    {
        out.Append_char(' ');
        append(out, name);
        out.Append("=\"", 2);
        append_escaped(out, value);
        out.Append_char('"');
    }
}
}

CXmlNodeCore::CXmlNodeCore(std::string_view tag) : m_encoding(default_encoding), m_tag(tag) {}

CXmlNodeCore::~CXmlNodeCore()
{
    release_children();
}

void CXmlNodeCore::MarkDeleted()
{
    if (!m_parent)
        CRefCore::MarkDeleted();
}

// Detaches every child; a child no handle holds is deleted with its own unheld
// descendants. The walk keeps its own list, so a deep tree cannot exhaust the stack.
void CXmlNodeCore::release_children()
{
    std::vector<CXmlNodeCore*> doomed;
    auto detach_children = [&doomed](CXmlNodeCore* node) {
        for (CXmlNodeCore* child : node->m_children)
        {
            child->m_parent = nullptr;
            if (child->GetRefCount() == 0)
                doomed.push_back(child);
        }
        node->m_children.clear();
    };
    detach_children(this);
    while (!doomed.empty())
    {
        CXmlNodeCore* node = doomed.back();
        doomed.pop_back();
        detach_children(node);
        delete node;  // its children are gone, so its destructor does no further work
    }
}

const char* CXmlNodeCore::Get_attribute(const char* name) const
{
    auto found = m_attributes.find(name);
    return found == m_attributes.end() ? nullptr : found->second.c_str();
}

void CXmlNodeCore::Set_attribute(const char* name, const char* value)
{
    if (!name || !value)
        return;
    m_attributes.insert_or_assign(name, value);
}

CXmlNodeCore* CXmlNodeCore::Create_child(std::string_view tag)
{
    CXmlNodeCore* child = new CXmlNodeCore(tag);  // owned by this node's child list
    child->m_encoding = m_encoding;
    child->m_parent = this;
    m_children.push_back(child);
    return child;
}

bool CXmlNodeCore::Append_child(CXmlNodeCore* node)
{
    if (!node || node->m_parent)
        return false;
    for (const CXmlNodeCore* ancestor = this; ancestor; ancestor = ancestor->m_parent)
    {
        if (ancestor == node)
            return false;
    }
    node->m_parent = this;
    node->m_encoding = m_encoding;
    m_children.push_back(node);
    return true;
}

void CXmlNodeCore::Remove_child(CXmlNodeCore* node)
{
    if (!node || node->m_parent != this)
        return;
    m_children.remove(node);
    node->m_parent = nullptr;
}

void CXmlNodeCore::Remove_all_children()
{
    release_children();
}

// A node whose encoding already has the name (ignoring case) keeps its whole subtree. A
// value that cannot be converted in full (an unknown charset, bytes invalid in the old one)
// keeps its bytes rather than being cut short.
void CXmlNodeCore::Set_encoding(const char* encoding)
{
    std::vector<CXmlNodeCore*> pending{this};
    while (!pending.empty())
    {
        CXmlNodeCore* node = pending.back();
        pending.pop_back();
        if (strcasecmp(node->m_encoding.c_str(), encoding) == 0)
            continue;
        for (auto& [name, value] : node->m_attributes)
        {
            unsigned length = static_cast<unsigned>(strlen(value.c_str()));
            unsigned consumed = 0;
            CDynamicBufferBase<char> converted = CWCSConverter::Mbs_to_mbs(
                value.c_str(), length, node->m_encoding.c_str(), encoding, &consumed);
            if (consumed == length)
                value = converted.Get_data();
        }
        node->m_encoding = encoding;
        for (auto child = node->m_children.rbegin(); child != node->m_children.rend(); ++child)
            pending.push_back(*child);
    }
}

void CXmlNodeCore::Write_start_tag(CDynamicBufferBase<char>& out) const
{
    write_tag_and_attributes(out, this);
    out.Append_char('>');
}

// Depth-first with a stack of its own, so a deep tree cannot exhaust the thread's stack.
// Content and attribute values are escaped, so the text always parses back.
void CXmlNodeCore::Write(CDynamicBufferBase<char>& out) const
{
    struct SFrame
    {
        const CXmlNodeCore* node;
        std::list<CXmlNodeCore*>::const_iterator next;
    };
    std::vector<SFrame> open;
    auto start = [&out, &open](const CXmlNodeCore* node) {
        write_tag_and_attributes(out, node);
        if (!has_body(node))
        {
            out.Append("/>", 2);
            return;
        }
        out.Append_char('>');
        open.push_back({node, node->m_children.begin()});
    };

    start(this);
    while (!open.empty())
    {
        SFrame& frame = open.back();
        if (frame.next != frame.node->m_children.end())
        {
            const CXmlNodeCore* child = *frame.next++;
            start(child);  // may reallocate open: frame is not used after this
            continue;
        }
        const CXmlNodeCore* node = frame.node;
        open.pop_back();
        append_escaped(out, node->m_content);
        out.Append("</", 2);
        append(out, node->m_tag);
        out.Append_char('>');
    }
}

namespace libzorvel
{
CXmlNode::CXmlNode(const char* tag) : CRefShell<CXmlNodeCore>(new CXmlNodeCore(tag))  // owned by its handles
{
}

void CXmlNode::Append_child(CXmlNode node)
{
    m_core->Append_child(node.GetCore());
}

void CXmlNode::Remove_child(CXmlNode node)
{
    m_core->Remove_child(node.GetCore());
}

CXmlNode CXmlNode::Get_child(unsigned index)
{
    const std::list<CXmlNodeCore*>& children = m_core->Get_children();
    if (index >= children.size())
        return CXmlNode();
    auto child = children.begin();
    std::advance(child, index);
    return CXmlNode(*child);
}

const CXmlNode CXmlNode::Get_child(unsigned index) const
{
    return const_cast<CXmlNode*>(this)->Get_child(index);
}

CXmlNode CXmlNode::Get_child(const char* tag)
{
    for (CXmlNodeCore* child : m_core->Get_children())
    {
        if (strcmp(child->Get_tag_name(), tag) == 0)
            return CXmlNode(child);
    }
    return CXmlNode();
}

const CXmlNode CXmlNode::Get_child(const char* tag) const
{
    return const_cast<CXmlNode*>(this)->Get_child(tag);
}

std::list<CXmlNode> CXmlNode::Get_children()
{
    return std::list<CXmlNode>(m_core->Get_children().begin(), m_core->Get_children().end());
}

const std::list<CXmlNode> CXmlNode::Get_children() const
{
    return const_cast<CXmlNode*>(this)->Get_children();
}

std::list<CXmlNode> CXmlNode::Get_children(const char* tag) const
{
    std::list<CXmlNode> result;
    for (CXmlNodeCore* child : m_core->Get_children())
    {
        if (strcmp(child->Get_tag_name(), tag) == 0)
            result.emplace_back(child);
    }
    return result;
}

const CDynamicBufferBase<char> CXmlNode::ToString(bool declaration) const
{
    CDynamicBufferBase<char> out;
    if (declaration)
        out.Printf("<?xml version='1.0' encoding='%s' ?>", m_core->Get_encoding());
    m_core->Write(out);
    return out;
}

CDynamicBufferBase<char> CXmlNode::Get_tag_string() const
{
    CDynamicBufferBase<char> out;
    m_core->Write_start_tag(out);
    return out;
}
}
