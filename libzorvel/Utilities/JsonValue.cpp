#include "libzorvel/Utilities/JsonValue.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>

#include "libzorvel/Utilities/JsonParser.h"
#include "platform/base/HexText.h"

namespace
{
// What each byte becomes inside a written string: 0 for itself, a letter for its two-byte
// escape, 'u' for "\u00XX". Quote, backslash and the control bytes must be escaped for the
// text to be JSON at all; every other byte, those from 0x80 included, is written as it is.
struct SEscapeTable
{
    char escape[256] = {};
    constexpr SEscapeTable()
    {
        for (int c = 0; c < 0x20; ++c)
            escape[c] = 'u';
        escape[static_cast<unsigned char>('\b')] = 'b';
        escape[static_cast<unsigned char>('\f')] = 'f';
        escape[static_cast<unsigned char>('\n')] = 'n';
        escape[static_cast<unsigned char>('\r')] = 'r';
        escape[static_cast<unsigned char>('\t')] = 't';
        escape[static_cast<unsigned char>('"')] = '"';
        escape[static_cast<unsigned char>('\\')] = '\\';
    }
};
constexpr SEscapeTable escapes;

// The text in double quotes, copied in runs between the bytes that need an escape.
void append_quoted(CDynamicBufferBase<char>& out, std::string_view text)
{
    out.Append_char('"');
    const char* run = text.data();
    const char* end = run + text.size();
    for (const char* p = run; p < end; ++p)
    {
        char escape = escapes.escape[static_cast<unsigned char>(*p)];
        if (!escape)
            continue;
        out.Append(run, static_cast<unsigned>(p - run));
        run = p + 1;
        if (escape == 'u')
        {
            char code[6] = {'\\', 'u', '0', '0', Hex_char((*p >> 4) & 0xF, EHexCase::lower), Hex_char(*p, EHexCase::lower)};
            out.Append(code, sizeof code);
        }
        else
        {
            char code[2] = {'\\', escape};
            out.Append(code, sizeof code);
        }
    }
    out.Append(run, static_cast<unsigned>(end - run));
    out.Append_char('"');
}

// One container being written: where its members stand.
struct SWriteFrame
{
    const CJsonValueCore* container;
    bool is_object;
    CJsonValueObject::CMemberMap::const_iterator member;
    CJsonValueObject::CMemberMap::const_iterator members_end;
    unsigned index;
};

// The numeric conversion that does not follow the process's locale, for the rare text the
// fast conversion cannot take.
locale_t c_numeric_locale()
{
    static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return locale;
}
}

// ---------------------------------------------------------------------------------------

namespace
{
// What the heap's blocks are aligned to; a request for more is served as a large one.
constexpr size_t block_alignment = alignof(std::max_align_t);

// Blocks of trees that have gone, kept for the next trees up to a bound: a freed tree would
// otherwise hand its memory back to the system, and the next one pay a page fault for every
// page of it again. Each free block's first word links to the next.
constexpr size_t max_free_blocks = 1024;  // 64 MiB
CCritical free_blocks_lock;
void* free_blocks = nullptr;
size_t free_block_count = 0;

void* take_block()
{
    {
        CCriticalGuard guard(free_blocks_lock);
        if (free_blocks)
        {
            void* block = free_blocks;
            free_blocks = *static_cast<void**>(block);
            --free_block_count;
            return block;
        }
    }
    return ::operator new(CJsonArena::block_size);
}

// Takes a chain of blocks linked through their first words.
void give_blocks(void* blocks)
{
    {
        CCriticalGuard guard(free_blocks_lock);
        while (blocks && free_block_count < max_free_blocks)
        {
            void* next = *static_cast<void**>(blocks);
            *static_cast<void**>(blocks) = free_blocks;
            free_blocks = blocks;
            ++free_block_count;
            blocks = next;
        }
    }
    while (blocks)
    {
        void* next = *static_cast<void**>(blocks);
        ::operator delete(blocks);
        blocks = next;
    }
}

inline char* align_up(char* p, size_t alignment)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((address + alignment - 1) & ~(uintptr_t(alignment) - 1));
}
}

CJsonArena::~CJsonArena()
{
    give_blocks(m_blocks);
    while (m_large)
    {
        SLargeBlock* next = m_large->next;
        ::operator delete(m_large->allocation);
        m_large = next;
    }
}

std::string_view CJsonArena::Copy_text(std::string_view text)
{
    char* copy = static_cast<char*>(Allocate(text.size() + 1, 1));
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return std::string_view(copy, text.size());
}

void* CJsonArena::do_allocate(size_t bytes, size_t alignment)
{
    if (bytes > large_request || alignment > block_alignment)
        return allocate_large(bytes, alignment);
    char* p = align_up(m_next, alignment);
    if (!m_next || p + bytes > m_end)
    {
        char* block = static_cast<char*>(take_block());  // given back by the destructor
        *reinterpret_cast<void**>(block) = m_blocks;
        m_blocks = block;
        m_end = block + CJsonArena::block_size;
        p = align_up(block + sizeof(void*), alignment);
    }
    m_next = p + bytes;
    return p;
}

void* CJsonArena::allocate_large(size_t bytes, size_t alignment)
{
    if (alignment < alignof(SLargeBlock))
        alignment = alignof(SLargeBlock);
    void* allocation = ::operator new(sizeof(SLargeBlock) + alignment + bytes);  // freed in deallocate or the destructor
    char* p = align_up(static_cast<char*>(allocation) + sizeof(SLargeBlock), alignment);
    auto* block = reinterpret_cast<SLargeBlock*>(p) - 1;
    block->allocation = allocation;
    block->prev = nullptr;
    block->next = m_large;
    if (m_large)
        m_large->prev = block;
    m_large = block;
    return p;
}

// Small requests stay until the arena goes; a large one (a growing vector's old storage) is
// freed at once.
void CJsonArena::do_deallocate(void* p, size_t bytes, size_t alignment)
{
    if (bytes <= large_request && alignment <= block_alignment)
        return;
    auto* block = static_cast<SLargeBlock*>(p) - 1;
    if (block->prev)
        block->prev->next = block->next;
    else
        m_large = block->next;
    if (block->next)
        block->next->prev = block->prev;
    ::operator delete(block->allocation);
}

// ---------------------------------------------------------------------------------------

template <class TContainer>
CJsonValueCore* CJsonValueCore::make_container(CJsonArena* arena)
{
    if (arena)
        return new (arena) TContainer(arena, nullptr);
    auto own = std::make_unique<CJsonArena>();
    CJsonArena* members = own.get();
    return new TContainer(members, std::move(own));
}

CJsonValueCore* CJsonValueCore::Create(int type, CJsonArena* arena)
{
    // A member belongs to its tree's arena; a top-level value to the parser until finished,
    // then to its handles.
    switch (type)
    {
    case json_value_string:
        return arena ? new (arena) CJsonValueString(arena) : new CJsonValueString(nullptr);
    case json_value_number:
        return arena ? new (arena) CJsonValueNumber : new CJsonValueNumber;
    case json_value_object:
        return make_container<CJsonValueObject>(arena);
    case json_value_array:
        return make_container<CJsonValueArray>(arena);
    case json_value_boolean:
        return arena ? new (arena) CJsonValueBoolean : new CJsonValueBoolean;
    case json_value_null:
        return arena ? new (arena) CJsonValueNull : new CJsonValueNull;
    default:
        return nullptr;
    }
}

CJsonValueCore* CJsonValueCore::Get_top()
{
    CJsonValueCore* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return top;
}

// Containers are written with a stack of their own rather than by recursion.
void CJsonValueCore::write_tree(const CJsonValueCore* root, CDynamicBufferBase<char>& out)
{
    std::vector<SWriteFrame> frames;
    auto open = [&](const CJsonValueCore* container) {
        SWriteFrame frame{container, container->Get_parse_state() == json_parse_object, {}, {}, 0};
        if (frame.is_object)
        {
            const auto& members = static_cast<const CJsonValueObject*>(container)->m_members;
            frame.member = members.begin();
            frame.members_end = members.end();
        }
        out.Append_char(frame.is_object ? '{' : '[');
        frames.push_back(frame);
    };
    open(root);
    while (!frames.empty())
    {
        SWriteFrame& frame = frames.back();
        const CJsonValueCore* next;
        if (frame.is_object)
        {
            if (frame.member == frame.members_end)
            {
                out.Append_char('}');
                frames.pop_back();
                continue;
            }
            if (frame.index++)
                out.Append_char(',');
            append_quoted(out, frame.member->first);
            out.Append_char(':');
            next = frame.member->second;
            ++frame.member;
        }
        else
        {
            const auto& elements = static_cast<const CJsonValueArray*>(frame.container)->m_elements;
            if (frame.index == elements.size())
            {
                out.Append_char(']');
                frames.pop_back();
                continue;
            }
            if (frame.index)
                out.Append_char(',');
            next = elements[frame.index++];
        }
        EJsonParseState kind = next->Get_parse_state();
        if (kind == json_parse_object || kind == json_parse_array)
            open(next);  // frame is not used after this
        else
            next->Write_to(out);
    }
}

// ---------------------------------------------------------------------------------------

EJsonParseState CJsonValueString::Get_parse_state() const
{
    return json_parse_string;
}

CJsonValueString::~CJsonValueString()
{
    if (!m_arena && !m_text.empty())
        delete[] m_text.data();
}

void CJsonValueString::Write_to(CDynamicBufferBase<char>& out) const
{
    append_quoted(out, m_text);
}

// Every byte is kept, an escaped NUL included. A value is set once, by the parser.
bool CJsonValueString::Set_value(const char* text, unsigned length)
{
    if (!length)
        return true;
    if (m_arena)
    {
        m_text = m_arena->Copy_text(std::string_view(text, length));
        return true;
    }
    char* copy = new char[length + 1];  // freed by the destructor
    memcpy(copy, text, length);
    copy[length] = 0;
    m_text = std::string_view(copy, length);
    return true;
}

EJsonParseState CJsonValueNumber::Get_parse_state() const
{
    return json_parse_number;
}

// The shortest text that reads back as the same double.
void CJsonValueNumber::Write_to(CDynamicBufferBase<char>& out) const
{
    char text[32];
    std::to_chars_result written = std::to_chars(text, text + sizeof text, m_value);
    out.Append(text, static_cast<unsigned>(written.ptr - text));
}

// The longest prefix of the run that reads as a number, as the C library's atof takes it;
// a run that makes no number is 0. A magnitude beyond the range of a double makes no value.
bool CJsonValueNumber::Set_value(const char* text, unsigned length)
{
    const char* p = text;
    const char* end = text + length;
    // A plain integer of up to 15 digits is exact in a double: the common case, made here.
    const char* digits = p < end && *p == '-' ? p + 1 : p;
    if (digits < end && end - digits <= 15)
    {
        uint64_t integer = 0;
        const char* q = digits;
        while (q < end && static_cast<unsigned>(*q - '0') <= 9)
            integer = integer * 10 + static_cast<unsigned>(*q++ - '0');
        if (q == end)
        {
            m_value = digits == p ? static_cast<double>(integer) : -static_cast<double>(integer);
            return true;
        }
    }
    m_value = 0.0;
    if (p < end && *p == '+')
    {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            return true;
    }
    std::from_chars_result read = std::from_chars(p, end, m_value);
    if (read.ec != std::errc::result_out_of_range)
        return true;
    // Out of range one way or the other: an underflow keeps its nearest double.
    std::string copy(p, end);
    m_value = strtod_l(copy.c_str(), nullptr, c_numeric_locale());
    return m_value != HUGE_VAL && m_value != -HUGE_VAL;
}

EJsonParseState CJsonValueBoolean::Get_parse_state() const
{
    return json_parse_boolean;
}

void CJsonValueBoolean::Write_to(CDynamicBufferBase<char>& out) const
{
    if (m_value)
        out.Append("true", 4);
    else
        out.Append("false", 5);
}

bool CJsonValueBoolean::Set_value(const char* text, unsigned length)
{
    m_value = length && text[0] == 't';
    return true;
}

EJsonParseState CJsonValueNull::Get_parse_state() const
{
    return json_parse_null;
}

void CJsonValueNull::Write_to(CDynamicBufferBase<char>& out) const
{
    out.Append("null", 4);
}

// ---------------------------------------------------------------------------------------

EJsonParseState CJsonValueObject::Get_parse_state() const
{
    return json_parse_object;
}

void CJsonValueObject::Write_to(CDynamicBufferBase<char>& out) const
{
    write_tree(this, out);
}

const CJsonValueCore* CJsonValueObject::Get_attribute(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_members.find(name);
    return found == m_members.end() ? nullptr : found->second;
}

CJsonValueCore* CJsonValueObject::Get_attribute(const char* name)
{
    return const_cast<CJsonValueCore*>(static_cast<const CJsonValueObject*>(this)->Get_attribute(name));
}

bool CJsonValueObject::Add_value(std::string_view name, CJsonValueCore* child)
{
    set_parent(child, this);
    // Names often arrive in order: one comparison with the last places those.
    auto place = m_members.end();
    if (!m_members.empty() && !m_members.key_comp()(m_members.rbegin()->first, name))
    {
        place = m_members.lower_bound(name);
        if (place != m_members.end() && place->first == name)
            return false;
    }
    m_members.emplace_hint(place, Get_arena()->Copy_text(name), child);
    return true;
}

EJsonParseState CJsonValueArray::Get_parse_state() const
{
    return json_parse_array;
}

void CJsonValueArray::Write_to(CDynamicBufferBase<char>& out) const
{
    write_tree(this, out);
}

bool CJsonValueArray::Add_value(std::string_view name, CJsonValueCore* child)
{
    set_parent(child, this);
    m_elements.push_back(child);
    return true;
}

// ---------------------------------------------------------------------------------------

CDynamicBufferBase<char> CJsonValue::To_string() const
{
    CDynamicBufferBase<char> out;
    m_core->Write_to(out);
    return out;
}
