/*
 * Typed access to a stanza's XML: each call looks up the attribute or child again and caches
 * nothing, so changes made through another copy show at once.
 */
#include "libzorvel/Protocols/Xmpp/Stanza.h"

#include <cstring>

const char* CStanzaError::Get_type() const
{
    return m_node ? m_node.Get_attribute("type") : nullptr;
}

const char* CStanzaError::Get_condition() const
{
    if (!m_node)
        return nullptr;
    // Children "text" then "conflict" give "conflict": the order does not matter, only the name.
    for (const libzorvel::CXmlNode& child : m_node.Get_children())
        if (strcmp(child.Get_tag_name(), "text") != 0)
            return child.Get_tag_name();
    return nullptr;
}

bool CStanza::Is_error() const
{
    // Goes by the "type" attribute alone, while Get_error looks at the first child, so one can
    // hold without the other.
    const char* type = Get_string_type();
    return type && strcmp(type, "error") == 0;
}

libzorvel::CXmlNode CStanza::Get_extended_child(unsigned index) const
{
    return m_node.Get_child(index);
}

CStanzaError CStanza::Get_error() const
{
    libzorvel::CXmlNode first = m_node.Get_child(0u);
    if (first && strcmp(first.Get_tag_name(), "error") == 0)
        return CStanzaError(first);
    return CStanzaError();
}

void CStanza::Set_child_text(const char* name, const char* text)
{
    // Null changes nothing: it neither creates the child nor clears an existing one.
    if (!text)
        return;
    libzorvel::CXmlNode child = m_node.Get_child(name);
    if (!child)
        child = m_node.Create_child(name);
    child.Set_content(text);
}

const char* CStanza::Get_child_text(const char* name) const
{
    libzorvel::CXmlNode child = m_node.Get_child(name);
    return child ? child.Get_content() : nullptr;
}

CStanzaMessage::CStanzaMessage(const char* body) : CStanza("message")
{
    Set_type(message_chat);
    Set_body(body);
}

void CStanzaMessage::Set_thread(const char* thread, const char* parent)
{
    Set_child_text("thread", thread);
    // Looked up afresh since a null thread creates no child; parent then goes to an existing one
    // or is dropped.
    libzorvel::CXmlNode child = m_node.Get_child("thread");
    if (child && parent)
        child.Set_attribute("parent", parent);
}

const char* CStanzaMessage::Get_parent_thread() const
{
    libzorvel::CXmlNode child = m_node.Get_child("thread");
    return child ? child.Get_attribute("parent") : nullptr;
}
