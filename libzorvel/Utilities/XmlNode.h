// XML element trees: reference-counted element cores behind value handles, and their
// serialisation. A node is an element only: its text is one content string, and there are
// no separate text, comment or namespace nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"

class CXmlParser;
namespace libzorvel
{
class CXmlNode;
}

// Memory for the small objects of element trees (nodes and attribute entries), from a
// cache of blocks the calling thread freed before; see XmlNode.cpp.
void* Xml_tree_allocate(size_t size);
void Xml_tree_free(void* p, size_t size);
// The bytes that every thread's cache keeps at this moment.
size_t Xml_tree_cached_bytes();

// The attribute maps' allocator: their entries come and go with the nodes.
template <class T>
struct SXmlTreeAllocator
{
    typedef T value_type;

    SXmlTreeAllocator() = default;
    template <class U>
    SXmlTreeAllocator(const SXmlTreeAllocator<U>&)
    {
    }

    T* allocate(size_t n) { return static_cast<T*>(Xml_tree_allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { Xml_tree_free(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const SXmlTreeAllocator<U>&) const
    {
        return true;
    }
};

// The five entities, in the order both the writer and the parser use them.
struct SXmlEntity
{
    char character;
    const char* text;  // a static text
    unsigned length;
};
extern const SXmlEntity xml_entities[5];

// One element. Children are linked in document order through raw pointers that hold no
// references: an attached node whose last handle goes stays in its parent's list, and the
// tree owns it from then on. The links live in the nodes themselves, so attaching a node
// allocates nothing and walking the tree touches the nodes alone.
class CXmlNodeCore final : public CRefCore
{
    friend class CXmlParser;

public:
    // Set only by the parser; every node built by code stays at parse_start_tag.
    enum EXmlNodeParseState : int32_t
    {
        parse_start_tag = 0,   // the start tag is being read
        parse_start_over = 1,  // the start tag is complete: the attributes are final
        parse_end_over = 2,    // the end tag has been read
    };

    typedef std::map<std::string, std::string, std::less<std::string>,
                     SXmlTreeAllocator<std::pair<const std::string, std::string>>>
        CAttributeMap;

    explicit CXmlNodeCore(std::string_view tag);
    ~CXmlNodeCore() override;

    static void* operator new(size_t size) { return Xml_tree_allocate(size); }
    static void operator delete(void* p, size_t size) { Xml_tree_free(p, size); }

    // Deletes the node only while it has no parent.
    void MarkDeleted() override;

    const char* Get_tag_name() const { return m_tag.c_str(); }
    void Set_tag_name(const char* tag) { m_tag = tag; }
    const char* Get_content() const { return m_content.c_str(); }
    void Set_content(const char* content) { m_content = content; }
    EXmlNodeParseState Get_state() const { return m_state; }
    const char* Get_encoding() const { return m_encoding.c_str(); }

    const char* Get_attribute(const char* name) const;
    void Set_attribute(const char* name, const char* value);
    void Remove_attribute(const char* name) { m_attributes.erase(name); }
    const CAttributeMap& Get_all_attributes() const { return m_attributes; }

    // A new last child with this node's encoding; the tree owns it.
    CXmlNodeCore* Create_child(std::string_view tag);
    // False, changing nothing, for a node that already has a parent or is this node or
    // one of its ancestors (either would corrupt the tree).
    bool Append_child(CXmlNodeCore* node);
    void Remove_child(CXmlNodeCore* node);
    void Remove_all_children();
    unsigned Get_child_count() const { return m_child_count; }
    CXmlNodeCore* Get_first_child() const { return m_first_child; }
    CXmlNodeCore* Get_next_sibling() const { return m_next_sibling; }
    CXmlNodeCore* Get_parent() const { return m_parent; }

    bool Set_encoding(const char* encoding);

    // Appends the subtree, or the start tag alone, as XML text.
    void Write(CDynamicBufferBase<char>& out) const;
    void Write_start_tag(CDynamicBufferBase<char>& out) const;

private:
    void release_children();
    void link_last_child(CXmlNodeCore* child);

    CXmlNodeCore* m_first_child = nullptr;  // reference counted: the parent holds its children
    CXmlNodeCore* m_last_child = nullptr;  // not owned: a link of the parent's list
    CXmlNodeCore* m_prev_sibling = nullptr;  // not owned: a link of the parent's list
    CXmlNodeCore* m_next_sibling = nullptr;  // not owned: a link of the parent's list
    unsigned m_child_count = 0;
    EXmlNodeParseState m_state = parse_start_tag;
    CXmlNodeCore* m_parent = nullptr;  // not owned: the parent holds this node
    CAttributeMap m_attributes;
    std::string m_content;
    std::string m_encoding;
    std::string m_tag;
};

namespace libzorvel
{
class CXmlNode : public CRefShell<CXmlNodeCore>
{
public:
    typedef CXmlNodeCore::EXmlNodeParseState EXmlNodeParseState;

    CXmlNode() = default;
    // A new root element with that tag and the encoding "GBK".
    explicit CXmlNode(const char* tag);
    CXmlNode(CXmlNodeCore* core) : CRefShell<CXmlNodeCore>(core) {}

    const char* Get_tag_name() const { return m_core->Get_tag_name(); }
    void Set_tag_name(const char* tag) { m_core->Set_tag_name(tag); }
    const char* Get_content() const { return m_core->Get_content(); }
    void Set_content(const char* content) { m_core->Set_content(content); }
    EXmlNodeParseState Get_state() const { return m_core->Get_state(); }
    const char* Get_encoding() const { return m_core->Get_encoding(); }

    // A null pointer when the name is absent.
    const char* Get_attribute(const char* name) const { return m_core->Get_attribute(name); }
    // Ignored when either argument is null.
    void Set_attribute(const char* name, const char* value) { m_core->Set_attribute(name, value); }
    void Remove_attribute(const char* name) { m_core->Remove_attribute(name); }
    const CXmlNodeCore::CAttributeMap& Get_all_attributes() const { return m_core->Get_all_attributes(); }

    CXmlNode Create_child(const char* tag) { return CXmlNode(m_core->Create_child(tag)); }
    // The node's subtree is converted to this node's encoding (as Set_encoding). A node that
    // already has a parent, or is this node or one of its ancestors, is not appended.
    void Append_child(CXmlNode node);
    // Detaches the node if it is a child of this one; it lives on as a root while held.
    void Remove_child(CXmlNode node);
    // Children that no handle holds are deleted; held ones become roots.
    void Remove_all_children() { m_core->Remove_all_children(); }

    unsigned Get_child_count() const { return m_core->Get_child_count(); }
    // Empty when the position is at or beyond the count, or no child has the tag.
    CXmlNode Get_child(unsigned index);
    const CXmlNode Get_child(unsigned index) const;
    CXmlNode Get_child(const char* tag);
    const CXmlNode Get_child(const char* tag) const;
    std::list<CXmlNode> Get_children();
    const std::list<CXmlNode> Get_children() const;
    std::list<CXmlNode> Get_children(const char* tag) const;

    // Converts the subtree's attribute values and content into the named charset, which
    // must be a name of the charset table. A character the charset lacks becomes a
    // character reference. A node whose text is not valid in its own charset, or whose
    // charset is not in the table, keeps its text and its name; the answer is then false.
    bool Set_encoding(const char* encoding) { return m_core->Set_encoding(encoding); }

    // The subtree as XML text, after "<?xml version='1.0' encoding='...' ?>" when asked.
    const CDynamicBufferBase<char> ToString(bool declaration = false) const;
    // The start tag alone; it always ends in ">".
    CDynamicBufferBase<char> Get_tag_string() const;
};
}
