// JSON value trees: one reference-counted core class per JSON kind behind the value handle
// CJsonValue, and their serialisation. Values are read-only to users: only the parser makes
// and fills them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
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

class CJsonValueCore : public CRefCore
{
    friend class CJsonParser;

public:
    // A new empty value of that kind with no parent, or null for a number that is no kind.
    static CJsonValueCore* Create(int type);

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

    // Frees the members of a container that dies: members still held by a handle are
    // detached and live on as top-level values; the rest go with their own members. The
    // walk keeps its own stack, so depth cannot exhaust the thread's stack, and it frees
    // in the reverse of the order a parse made the values, which keeps the heap in one piece.
    void release_members();
    // Moves a container's members to the list (detached), leaving it empty.
    virtual void detach_members(std::vector<CJsonValueCore*>& out) {}
    // Writes an object or array and everything inside it.
    static void write_tree(const CJsonValueCore* root, CDynamicBufferBase<char>& out);

    // For containers, which may not reach another core's field themselves.
    static void set_parent(CJsonValueCore* child, CJsonValueCore* parent) { child->m_parent = parent; }

    CJsonValueCore* m_parent = nullptr;
};

class CJsonValueString final : public CJsonValueCore
{
public:
    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;
    const char* Get_string() const override { return m_text.c_str(); }

protected:
    bool Set_value(const char* text, unsigned length) override;

private:
    std::string m_text;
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
    // Ascending byte order of the names, which is the order they are written in.
    typedef std::map<std::string, CJsonValueCore*, std::less<>> CMemberMap;

    ~CJsonValueObject() override { release_members(); }

    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;
    const CJsonValueCore* Get_attribute(const char* name) const override;
    CJsonValueCore* Get_attribute(const char* name) override;

protected:
    bool Add_value(std::string_view name, CJsonValueCore* child) override;
    void detach_members(std::vector<CJsonValueCore*>& out) override;

private:
    CMemberMap m_members;
};

class CJsonValueArray final : public CJsonValueCore
{
    friend class CJsonValueCore;

public:
    ~CJsonValueArray() override { release_members(); }

    EJsonParseState Get_parse_state() const override;
    void Write_to(CDynamicBufferBase<char>& out) const override;
    unsigned Get_length() const override { return static_cast<unsigned>(m_elements.size()); }
    CJsonValueCore* Get_value_at(unsigned index) const override
    {
        return index < m_elements.size() ? m_elements[index] : nullptr;
    }

protected:
    bool Add_value(std::string_view name, CJsonValueCore* child) override;
    void detach_members(std::vector<CJsonValueCore*>& out) override;

private:
    std::vector<CJsonValueCore*> m_elements;
};

// The handle. Every operation but those of the handle template needs a core; asking a value
// of the wrong kind gives the neutral answer (an empty handle, 0, 0.0 or a null pointer).
class CJsonValue : public CRefShell<CJsonValueCore>
{
public:
    CJsonValue() = default;
    CJsonValue(CJsonValueCore* core) : CRefShell<CJsonValueCore>(core) {}

    CJsonValue Get_attribute(const char* name) { return CJsonValue(m_core->Get_attribute(name)); }
    const CJsonValue Get_attribute(const char* name) const
    {
        return CJsonValue(const_cast<CJsonValueCore*>(m_core->Get_attribute(name)));
    }
    CJsonValue Get_value_at(unsigned index) const { return CJsonValue(m_core->Get_value_at(index)); }
    unsigned Get_length() const { return m_core->Get_length(); }
    virtual const char* Get_string() const { return m_core->Get_string(); }
    virtual double Get_number() const { return m_core->Get_number(); }

    // The value as JSON text in a new pooled buffer.
    CDynamicBufferBase<char> To_string() const;
};
