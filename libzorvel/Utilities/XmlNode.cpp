#include "libzorvel/Utilities/XmlNode.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>  // poisoning is a no-op outside AddressSanitizer builds

#include "libzorvel/Utilities/CharsetConverter.h"
#include "libzorvel/Utilities/CharsetUtil.h"

const SXmlEntity xml_entities[5] = {
    {'<', "&lt;", 4}, {'>', "&gt;", 4}, {'&', "&amp;", 5}, {'\'', "&apos;", 6}, {'"', "&quot;", 6},
};

namespace
{
constexpr const char* default_encoding = "GBK";
constexpr const char* wide_bytes = "UTF-32LE";

// Only the names of the charset table reach a converter: a document's declared encoding
// must not choose one of its own, nor add suffixes such as "//IGNORE".
bool known_charset(const char* name)
{
    return name && CCharsetUtil::Instance().CharsetToCodepage(name) != 0;
}

// The text (up to its first NUL) from one charset into another. A character the target
// lacks is written as a character reference. False when the text is not valid in its own
// charset or the target cannot be written at all.
bool convert_text(const std::string& text, const char* from, const char* to, std::string& out)
{
    const unsigned length = static_cast<unsigned>(strlen(text.c_str()));
    unsigned consumed = 0;
    CDynamicBufferBase<char> wide = CWCSConverter::Mbs_to_mbs(text.c_str(), length, from, wide_bytes, &consumed);
    if (consumed != length)
        return false;
    const char* units = wide.Get_data();
    const unsigned total = wide.Get_length();
    out.clear();
    for (unsigned at = 0; at < total;)
    {
        CDynamicBufferBase<char> part = CWCSConverter::Mbs_to_mbs(units + at, total - at, wide_bytes, to, &consumed);
        out.append(part.Get_data(), part.Get_length());
        at += consumed;
        if (at >= total)
            break;
        uint32_t code;
        memcpy(&code, units + at, sizeof code);
        if (code < 0x80)
            return false;  // every charset of the table has ASCII: the converter failed
        out += "&#" + std::to_string(code) + ";";
        at += sizeof code;
    }
    return true;
}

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

// Memory of element trees that a thread freed, kept for its next trees. A tree is freed
// node by node, and the next document needs as many nodes and attribute entries again:
// taking a block from a list is a pointer move where the heap would search its bins, and
// the next tree lands on the memory the last one warmed, in the same order. Blocks are kept
// by size class; every thread's cache together holds at most max_cached_bytes, one thread's
// at most half of it, so that a thread that once freed a huge tree leaves room for the
// others' for the rest of its life; past that, or once a thread's cache has gone at its
// exit, memory goes back to the heap. Under
// AddressSanitizer a kept block is poisoned but for its first word, the link to the next
// block: a use after free is still reported, and the leak check, which follows pointers
// only through memory that is not poisoned, still finds every kept block.
namespace
{
constexpr size_t size_step = 16;
constexpr size_t size_classes = 16;  // blocks up to 256 bytes
constexpr size_t max_cached_bytes = 64u << 20;
constexpr size_t max_thread_cached_bytes = max_cached_bytes / 2;
std::atomic<size_t> cached_bytes{0};

inline size_t size_class(size_t size)
{
    return (size + size_step - 1) / size_step;  // 0 for none, size_classes for the largest
}

// Trivially destructible, so that it can live in initial-exec thread-local storage: being
// always loaded with the program, libzorvel may use that model, which spares the look-up
// call that a shared object's thread-local variables otherwise cost on every access.
class CXmlTreeCache
{
public:
    void* Take(size_t index)
    {
        SFreeBlock* block = m_free[index - 1];
        if (!block)
            return nullptr;
        ASAN_UNPOISON_MEMORY_REGION(block, index * size_step);
        m_free[index - 1] = block->next;
        m_bytes -= index * size_step;
        cached_bytes.fetch_sub(index * size_step, std::memory_order_relaxed);
        return block;
    }

    // False when the block must go back to the heap.
    bool Give(void* p, size_t index);

    // The thread is ending: what is kept goes back to the heap, and nothing is kept after.
    void Close()
    {
        m_state = state_closed;
        for (size_t index = 1; index <= size_classes; ++index)
        {
            while (void* p = Take(index))
                ::operator delete(p);
        }
    }

private:
    struct SFreeBlock
    {
        SFreeBlock* next;
    };
    enum EState : unsigned char
    {
        state_new,     // the closing at the thread's end is not arranged yet
        state_open,
        state_closed,
    };

    SFreeBlock* m_free[size_classes] = {};
    size_t m_bytes = 0;  // kept in m_free
    EState m_state = state_new;
};

thread_local CXmlTreeCache tree_cache __attribute__((tls_model("initial-exec")));

// Closes the thread's cache when the thread ends.
struct SXmlTreeCacheCloser
{
    void Arm() {}
    ~SXmlTreeCacheCloser() { tree_cache.Close(); }
};
thread_local SXmlTreeCacheCloser tree_cache_closer;

bool CXmlTreeCache::Give(void* p, size_t index)
{
    if (m_state != state_open)
    {
        if (m_state == state_closed)
            return false;
        m_state = state_open;
        tree_cache_closer.Arm();  // the first use constructs it, which arranges its destructor
    }
    const size_t bytes = index * size_step;
    if (m_bytes + bytes > max_thread_cached_bytes)
        return false;
    if (cached_bytes.fetch_add(bytes, std::memory_order_relaxed) >= max_cached_bytes)
    {
        cached_bytes.fetch_sub(bytes, std::memory_order_relaxed);
        return false;
    }
    m_bytes += bytes;
    m_free[index - 1] = new (p) SFreeBlock{m_free[index - 1]};
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + sizeof(SFreeBlock), bytes - sizeof(SFreeBlock));
    return true;
}
}

void* Xml_tree_allocate(size_t size)
{
    const size_t index = size_class(size);
    if (index == 0 || index > size_classes)
        return ::operator new(size);
    if (void* p = tree_cache.Take(index))
        return p;
    return ::operator new(index * size_step);  // any block of the class may serve it later
}

void Xml_tree_free(void* p, size_t size)
{
    const size_t index = size_class(size);
    if (index == 0 || index > size_classes || !tree_cache.Give(p, index))
        ::operator delete(p);
}

size_t Xml_tree_cached_bytes()
{
    return cached_bytes.load(std::memory_order_relaxed);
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
// descendants. The walk keeps its own stack, so a deep tree cannot exhaust the thread's
// stack, and it frees the nodes in the reverse of the order a parse made them, which leaves
// the heap in one piece for the next document.
void CXmlNodeCore::release_children()
{
    struct SPending
    {
        CXmlNodeCore* node;
        bool expanded;  // its children are on the stack above it
    };
    std::vector<SPending> pending;
    auto detach_children = [&pending](CXmlNodeCore* node) {
        CXmlNodeCore* child = node->m_first_child;
        while (child)
        {
            CXmlNodeCore* next = child->m_next_sibling;
            child->m_parent = child->m_prev_sibling = child->m_next_sibling = nullptr;
            if (child->GetRefCount() == 0)
                pending.push_back({child, false});
            child = next;
        }
        node->m_first_child = node->m_last_child = nullptr;
        node->m_child_count = 0;
    };
    detach_children(this);
    while (!pending.empty())
    {
        SPending& top = pending.back();
        if (!top.expanded)
        {
            top.expanded = true;
            detach_children(top.node);  // may reallocate pending: top is not used after this
            continue;
        }
        CXmlNodeCore* node = top.node;
        pending.pop_back();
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

void CXmlNodeCore::link_last_child(CXmlNodeCore* child)
{
    child->m_parent = this;
    child->m_prev_sibling = m_last_child;
    if (m_last_child)
        m_last_child->m_next_sibling = child;
    else
        m_first_child = child;
    m_last_child = child;
    ++m_child_count;
}

CXmlNodeCore* CXmlNodeCore::Create_child(std::string_view tag)
{
    CXmlNodeCore* child = new CXmlNodeCore(tag);  // owned by this node's child list
    child->m_encoding = m_encoding;
    link_last_child(child);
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
    // Converted, not relabelled: its bytes must be valid in the charset it is given.
    node->Set_encoding(m_encoding.c_str());
    link_last_child(node);
    return true;
}

void CXmlNodeCore::Remove_child(CXmlNodeCore* node)
{
    if (!node || node->m_parent != this)
        return;
    (node->m_prev_sibling ? node->m_prev_sibling->m_next_sibling : m_first_child) = node->m_next_sibling;
    (node->m_next_sibling ? node->m_next_sibling->m_prev_sibling : m_last_child) = node->m_prev_sibling;
    node->m_parent = node->m_prev_sibling = node->m_next_sibling = nullptr;
    --m_child_count;
}

void CXmlNodeCore::Remove_all_children()
{
    release_children();
}

// A node whose encoding already has the name (ignoring case) keeps its whole subtree. Each
// other node is converted whole or not at all, so that no node holds bytes invalid in the
// charset it names.
bool CXmlNodeCore::Set_encoding(const char* encoding)
{
    if (!known_charset(encoding))
        return false;
    bool all = true;
    std::vector<CXmlNodeCore*> pending{this};
    std::vector<std::string> values;
    std::string content;
    while (!pending.empty())
    {
        CXmlNodeCore* node = pending.back();
        pending.pop_back();
        if (strcasecmp(node->m_encoding.c_str(), encoding) == 0)
            continue;
        const char* from = node->m_encoding.c_str();
        bool converted = known_charset(from);
        values.resize(node->m_attributes.size());
        size_t i = 0;
        for (auto it = node->m_attributes.begin(); converted && it != node->m_attributes.end(); ++it)
            converted = convert_text(it->second, from, encoding, values[i++]);
        converted = converted && convert_text(node->m_content, from, encoding, content);
        if (converted)
        {
            i = 0;
            for (auto& [name, value] : node->m_attributes)
                value.swap(values[i++]);
            node->m_content.swap(content);
            node->m_encoding = encoding;
        }
        all = all && converted;
        for (CXmlNodeCore* child = node->m_last_child; child; child = child->m_prev_sibling)
            pending.push_back(child);
    }
    return all;
}

void CXmlNodeCore::Write_start_tag(CDynamicBufferBase<char>& out) const
{
    write_tag_and_attributes(out, this);
    out.Append_char('>');
}

// Depth-first along the parent and sibling links, so a deep tree needs no stack at all.
// Content and attribute values are escaped, so the text always parses back.
void CXmlNodeCore::Write(CDynamicBufferBase<char>& out) const
{
    auto write_end = [](CDynamicBufferBase<char>& out, const CXmlNodeCore* node) {
        append_escaped(out, node->m_content);
        out.Append("</", 2);
        append(out, node->m_tag);
        out.Append_char('>');
    };
    const CXmlNodeCore* node = this;
    for (;;)
    {
        write_tag_and_attributes(out, node);
        if (node->m_first_child)
        {
            out.Append_char('>');
            node = node->m_first_child;
            continue;
        }
        if (node->m_content.empty())
        {
            out.Append("/>", 2);
        }
        else
        {
            out.Append_char('>');
            write_end(out, node);
        }
        // Close every element whose last child this was, up to one with a next sibling.
        while (node != this && !node->m_next_sibling)
        {
            node = node->m_parent;
            write_end(out, node);
        }
        if (node == this)
            return;
        node = node->m_next_sibling;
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
    if (index >= m_core->Get_child_count())
        return CXmlNode();
    CXmlNodeCore* child = m_core->Get_first_child();
    while (index--)
        child = child->Get_next_sibling();
    return CXmlNode(child);
}

const CXmlNode CXmlNode::Get_child(unsigned index) const
{
    return const_cast<CXmlNode*>(this)->Get_child(index);
}

CXmlNode CXmlNode::Get_child(const char* tag)
{
    for (CXmlNodeCore* child = m_core->Get_first_child(); child; child = child->Get_next_sibling())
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
    std::list<CXmlNode> result;
    for (CXmlNodeCore* child = m_core->Get_first_child(); child; child = child->Get_next_sibling())
        result.emplace_back(child);
    return result;
}

const std::list<CXmlNode> CXmlNode::Get_children() const
{
    return const_cast<CXmlNode*>(this)->Get_children();
}

std::list<CXmlNode> CXmlNode::Get_children(const char* tag) const
{
    std::list<CXmlNode> result;
    for (CXmlNodeCore* child = m_core->Get_first_child(); child; child = child->Get_next_sibling())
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
    {
        // The name as a document declared it: escaped, so that no byte of it ends the value.
        out.Append_string("<?xml version='1.0' encoding='");
        append_escaped(out, m_core->Get_encoding());
        out.Append_string("' ?>");
    }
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
