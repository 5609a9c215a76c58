// JSON value trees: one reference-counted core class per JSON kind behind the value handle
// CJsonValue, and their serialisation. Values are read-only to users: only the parser makes
// and fills them.
//
// A tree lives and dies as a whole. Its top-level value is an ordinary heap object; the
// values inside a container, with their maps, vectors, names and texts, come from one arena
// that the top-level value owns, so a tree is made with bump allocations and freed a block
// at a time rather than value by value. A handle to a member therefore also holds the
// top-level value, which keeps the member alive however long the handle lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/RefCore.h"

class CJsonParser;
// The parser's state numbers (JsonParser.h): a value tells which state reads the rest of it.
enum EJsonParseState : int32_t;

// The kinds, by the numbers the parser asks the factory for.
enum EJsonValueType : int32_t
{
    json_value_string = 0,
    json_value_number = 1,
    json_value_object = 2,
    json_value_array = 3,
    json_value_boolean = 4,
    json_value_null = 5,
};

// The memory of one tree's members: blocks handed out by moving a pointer and given back
// all at once when the tree goes. Blocks are small enough to come from the heap's free
// memory rather than fresh pages, and blocks given back are kept for the next trees up to a
// bound. A request over a quarter of a block gets memory of its own, freed when deallocated.
class CJsonArena final : public std::pmr::memory_resource
{
public:
    static constexpr size_t block_size = 64 * 1024 - 64;
    static constexpr size_t large_request = block_size / 4;

    CJsonArena() = default;
    CJsonArena(const CJsonArena&) = delete;
    CJsonArena& operator=(const CJsonArena&) = delete;
    ~CJsonArena() override;

    // A NUL-terminated copy of the text.
    std::string_view Copy_text(std::string_view text);

    // Memory for a small object: the same as allocate without the virtual call.
    void* Allocate(size_t bytes, size_t alignment)
    {
        char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(m_next) + alignment - 1) & ~(alignment - 1));
        if (bytes <= large_request && m_next && p + bytes <= m_end)
        {
            m_next = p + bytes;
            return p;
        }
        return do_allocate(bytes, alignment);
    }

private:
    // Stands right before the memory of a large request; the arena links and frees them.
    struct SLargeBlock
    {
        SLargeBlock* prev;
        SLargeBlock* next;
        void* allocation;  // what was allocated: this record lies inside it
    };

    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* p, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    void* allocate_large(size_t bytes, size_t alignment);

    void* m_blocks = nullptr;  // each block starts with a pointer to the one before
    char* m_next = nullptr;  // into the newest block: its free part
    char* m_end = nullptr;  // into the newest block: its end
    SLargeBlock* m_large = nullptr;  // owned: the large requests, freed one by one or with the arena
};

class CJsonValueCore : public CRefCore
{
    friend class CJsonParser;

public:
    // A new empty value of that kind with no parent, or null for a number that is no kind.
    // A member is made in its tree's arena and never deleted by itself; a top-level value is
    // made on the heap, and a top-level container gets the arena for its members.
    static CJsonValueCore* Create(int type, CJsonArena* arena = nullptr);

    // The state that reads the rest of a value of this kind, or continues a container of
    // this kind after one of its members.
    virtual EJsonParseState Get_parse_state() const = 0;

    // Appends the value as JSON text.
    virtual void Write_to(CDynamicBufferBase<char>& out) const = 0;

    // An object's member of exactly that name; null for other kinds and absent names.
    virtual const CJsonValueCore* Get_attribute(const char* name) const { return nullptr; }
    virtual CJsonValueCore* Get_attribute(const char* name) { return nullptr; }
    // An array's element count; 0 for every other kind.
    virtual unsigned Get_length() const { return 0; }
    // An array's element, or null past the end and for other kinds.
    virtual CJsonValueCore* Get_value_at(unsigned index) const { return nullptr; }
    // A string's text (NUL-terminated; it may hold further NULs); null for other kinds.
    virtual const char* Get_string() const { return nullptr; }
    // A number's value; 0.0 for other kinds.
    virtual double Get_number() const { return 0.0; }

    CJsonValueCore* Get_parent() const { return m_parent; }
    // The top-level value of the tree this value belongs to (itself at the top).
    CJsonValueCore* Get_top();

protected:
    CJsonValueCore() = default;

    // A member lives as long as its container, whatever its handles do.
    bool Is_core_busy() const override { return m_parent != nullptr; }

    // Containers take the child (which gets this value as its parent); false, leaving the
    // object unchanged, for a name it already has, and for scalars.
    virtual bool Add_value(std::string_view name, CJsonValueCore* child) { return false; }
    // Gives a scalar its value from the token the parser read; false when the token makes
    // no value (a number beyond the range of a double).
    virtual bool Set_value(const char* text, unsigned length) { return true; }
    // Where a container's members go. Null for scalars.
    virtual CJsonArena* Get_arena() const { return nullptr; }

    // Writes an object or array and everything inside it.
    static void write_tree(const CJsonValueCore* root, CDynamicBufferBase<char>& out);
    // For containers, which may not reach another core's field themselves.
    static void set_parent(CJsonValueCore* child, CJsonValueCore* parent) { child->m_parent = parent; }

    CJsonValueCore* m_parent = nullptr;  // not owned: the container holding this value

private:
    static void* operator new(size_t size, CJsonArena* arena) { return arena->Allocate(size, alignof(CJsonValueCore)); }
    static void operator delete(void*, CJsonArena*) {}
    // A member container in the arena, or a top-level one with an arena of its own.
    template <class TContainer>
    static CJsonValueCore* make_container(CJsonArena* arena);

public:
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* p) { ::operator delete(p); }
};

class CJsonValueString final : public CJsonValueCore
{
public:
    // Without an arena the text lives on the heap.
    explicit CJsonValueString(CJsonArena* arena) : m_arena(arena) {}
    ~CJsonValueString() override;

    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;
    const char* Get_string() const override { return m_text.data(); }

protected:
    bool Set_value(const char* text, unsigned length) override;

private:
    CJsonArena* m_arena;  // not owned: the tree's arena, null outside one
    std::string_view m_text{"", 0};  // NUL-terminated
};

class CJsonValueNumber final : public CJsonValueCore
{
public:
    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;
    double Get_number() const override { return m_value; }

protected:
    bool Set_value(const char* text, unsigned length) override;

private:
    double m_value = 0.0;
};

class CJsonValueBoolean final : public CJsonValueCore
{
public:
    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;

protected:
    bool Set_value(const char* text, unsigned length) override;

private:
    bool m_value = false;
};

class CJsonValueNull final : public CJsonValueCore
{
public:
    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;
};

class CJsonValueObject final : public CJsonValueCore
{
    friend class CJsonValueCore;

public:
    // Ascending byte order of names, compared in place: names are short, and a call to the
    // C library's memcmp costs more than the comparison.
    struct SNameLess
    {
        bool operator()(std::string_view a, std::string_view b) const
        {
            size_t count = a.size() < b.size() ? a.size() : b.size();
            for (size_t i = 0; i < count; ++i)
            {
                if (a[i] != b[i])
                    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
            }
            return a.size() < b.size();
        }
    };
    // Members in the order they are written in. The names' bytes live in the arena.
    typedef std::pmr::map<std::string_view, CJsonValueCore*, SNameLess> CMemberMap;  // values in the arena too

    // own_arena is the arena itself for a top-level object, and null for a member.
    CJsonValueObject(CJsonArena* arena, std::unique_ptr<CJsonArena> own_arena)
        : m_own_arena(std::move(own_arena)), m_members(arena)
    {
    }

    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;
    const CJsonValueCore* Get_attribute(const char* name) const override;
    CJsonValueCore* Get_attribute(const char* name) override;

protected:
    bool Add_value(std::string_view name, CJsonValueCore* child) override;
    CJsonArena* Get_arena() const override { return static_cast<CJsonArena*>(m_members.get_allocator().resource()); }

private:
    std::unique_ptr<CJsonArena> m_own_arena;  // goes after the map that lives in it
    CMemberMap m_members;
};

class CJsonValueArray final : public CJsonValueCore
{
    friend class CJsonValueCore;

public:
    CJsonValueArray(CJsonArena* arena, std::unique_ptr<CJsonArena> own_arena)
        : m_own_arena(std::move(own_arena)), m_elements(arena)
    {
    }

    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;
    unsigned Get_length() const override { return static_cast<unsigned>(m_elements.size()); }
    CJsonValueCore* Get_value_at(unsigned index) const override
    {
        return index < m_elements.size() ? m_elements[index] : nullptr;
    }

protected:
    bool Add_value(std::string_view name, CJsonValueCore* child) override;
    CJsonArena* Get_arena() const override { return static_cast<CJsonArena*>(m_elements.get_allocator().resource()); }

private:
    std::unique_ptr<CJsonArena> m_own_arena;
    std::pmr::vector<CJsonValueCore*> m_elements;  // in the tree's arena, which frees them
};

// The handle. Every operation but those of the handle template needs a core; asking a value
// of the wrong kind gives the neutral answer (an empty handle, 0, 0.0 or a null pointer).
// A handle to a member holds the tree's top-level value as well.
class CJsonValue : public CRefShell<CJsonValueCore>
{
public:
    CJsonValue() = default;
    CJsonValue(CJsonValueCore* core) : CJsonValue(core, core ? core->Get_top() : nullptr) {}
    CJsonValue(const CJsonValue&) = default;
    CJsonValue& operator=(const CJsonValue&) = default;
    // The member goes before the tree that holds it.
    ~CJsonValue() override { Release(); }

    void Release()
    {
        CRefShell<CJsonValueCore>::Release();
        m_tree.Release();
    }
    void Set_core(CJsonValueCore* core) { *this = CJsonValue(core); }
    CJsonValue& operator=(CJsonValueCore* core) { return *this = CJsonValue(core); }

    CJsonValue Get_attribute(const char* name) { return member(m_core->Get_attribute(name)); }
    const CJsonValue Get_attribute(const char* name) const
    {
        return member(const_cast<CJsonValueCore*>(m_core->Get_attribute(name)));
    }
    CJsonValue Get_value_at(unsigned index) const { return member(m_core->Get_value_at(index)); }
    unsigned Get_length() const { return m_core->Get_length(); }
    virtual const char* Get_string() const { return m_core->Get_string(); }
    virtual double Get_number() const { return m_core->Get_number(); }

    // The value as JSON text in a new pooled buffer.
    CDynamicBufferBase<char> To_string() const;

private:
    CJsonValue(CJsonValueCore* core, CJsonValueCore* top)
        : CRefShell<CJsonValueCore>(core), m_tree(top != core ? top : nullptr)
    {
    }
    CJsonValue member(CJsonValueCore* core) const
    {
        return CJsonValue(core, core ? (m_tree.GetCore() ? const_cast<CJsonValueCore*>(m_tree.GetCore()) : m_core) : nullptr);
    }

    CRefShell<CJsonValueCore> m_tree;  // the top-level value, for a member
};
