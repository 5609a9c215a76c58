// Typed views of the three XMPP stanza kinds over one XML element each. A stanza holds
// nothing but its element, so copies share it: what the connection adds at sending (id,
// from, to) lands in the caller's element too. Attribute and child-text reads give null
// when the attribute or child is missing.
#pragma once

#include "libzorvel/Protocols/Xmpp/XmppUtil.h"
#include "libzorvel/Utilities/XmlNode.h"

// The "error" child of a stanza, or an empty one.
class CStanzaError
{
public:
    CStanzaError() = default;
    explicit CStanzaError(const libzorvel::CXmlNode& node) : m_node(node) {}

    bool Is_empty() const { return !m_node; }
    libzorvel::CXmlNode Get_xml() const { return m_node; }
    // "type" of the error element ("cancel", "modify", ...); null when empty or missing.
    const char* Get_type() const;
    // Name of the defined condition (the first child other than "text"); null when none.
    const char* Get_condition() const;

private:
    libzorvel::CXmlNode m_node;
};

class CStanza
{
public:
    explicit CStanza(const char* name) : m_node(name) {}
    explicit CStanza(const libzorvel::CXmlNode& node) : m_node(node) {}
    virtual ~CStanza() = default;

    libzorvel::CXmlNode Get_xml() const { return m_node; }

    void Set_to(const char* to) { m_node.Set_attribute("to", to); }
    const char* Get_to() const { return m_node.Get_attribute("to"); }
    void Set_from(const char* from) { m_node.Set_attribute("from", from); }
    const char* Get_from() const { return m_node.Get_attribute("from"); }
    void Set_id(const char* id) { m_node.Set_attribute("id", id); }
    const char* Get_id() const { return m_node.Get_attribute("id"); }
    void Set_lang(const char* lang) { m_node.Set_attribute("xml:lang", lang); }
    const char* Get_lang() const { return m_node.Get_attribute("xml:lang"); }

    bool Is_error() const;
    // Appends the element as the last child (an iq's payload, for example).
    void Append_extended_child(libzorvel::CXmlNode child) { m_node.Append_child(child); }
    // The child element at index in document order; empty past the last one.
    libzorvel::CXmlNode Get_extended_child(unsigned index) const;
    // The first child when it is named "error"; only the first child is looked at.
    CStanzaError Get_error() const;

protected:
    void Set_string_type(const char* type) { m_node.Set_attribute("type", type); }
    const char* Get_string_type() const { return m_node.Get_attribute("type"); }
    // The first child of that name gets the text (created as the last child when missing).
    void Set_child_text(const char* name, const char* text);
    const char* Get_child_text(const char* name) const;

    libzorvel::CXmlNode m_node;
};

class CStanzaIq : public CStanza
{
public:
    explicit CStanzaIq(EIqType type) : CStanza("iq") { Set_type(type); }
    explicit CStanzaIq(const libzorvel::CXmlNode& node) : CStanza(node) {}
    ~CStanzaIq() override = default;

    void Set_type(EIqType type) { Set_string_type(CXmppUtil::Instance().Iq_type_text(type)); }
    EIqType Get_type() const { return CXmppUtil::Instance().Iq_type(Get_string_type()); }
};

class CStanzaMessage : public CStanza
{
public:
    CStanzaMessage() : CStanza("message") {}
    // A chat message with that body.
    explicit CStanzaMessage(const char* body);
    explicit CStanzaMessage(const libzorvel::CXmlNode& node) : CStanza(node) {}
    ~CStanzaMessage() override = default;

    void Set_type(EXmppMessageType type) { Set_string_type(CXmppUtil::Instance().Message_type_text(type)); }
    EXmppMessageType Get_type() const { return CXmppUtil::Instance().Message_type(Get_string_type()); }
    void Set_body(const char* body) { Set_child_text("body", body); }
    const char* Get_body() const { return Get_child_text("body"); }
    void Set_subject(const char* subject) { Set_child_text("subject", subject); }
    const char* Get_subject() const { return Get_child_text("subject"); }
    // A null parent leaves the thread's "parent" attribute as it is.
    void Set_thread(const char* thread, const char* parent);
    const char* Get_thread() const { return Get_child_text("thread"); }
    const char* Get_parent_thread() const;
};

class CStanzaPresence : public CStanza
{
public:
    CStanzaPresence() : CStanza("presence") {}
    explicit CStanzaPresence(const libzorvel::CXmlNode& node) : CStanza(node) {}
    ~CStanzaPresence() override = default;

    // Available (0) writes an empty "type".
    void Set_type(EPresenceType type) { Set_string_type(CXmppUtil::Instance().Presence_type_text(type)); }
    EPresenceType Get_type() const { return CXmppUtil::Instance().Presence_type(Get_string_type()); }
    void Set_show(EPresenceShow show) { Set_child_text("show", CXmppUtil::Instance().Presence_show_text(show)); }
    EPresenceShow Get_show() const { return CXmppUtil::Instance().Presence_show(Get_child_text("show")); }
    void Set_status(const char* status) { Set_child_text("status", status); }
    const char* Get_status() const { return Get_child_text("status"); }
};
