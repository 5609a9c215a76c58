#include "libzorvel/Utilities/JsonValue.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>

#include "libzorvel/Utilities/JsonParser.h"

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
            static const char hex[] = "0123456789abcdef";
            char code[6] = {'\\', 'u', '0', '0', hex[(*p >> 4) & 0xF], hex[*p & 0xF]};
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

CJsonValueCore* CJsonValueCore::Create(int type)
{
    // Owned by the parser until finished, then by its container or its handles.
    switch (type)
    {
    case json_value_string:
        return new CJsonValueString;
    case json_value_number:
        return new CJsonValueNumber;
    case json_value_object:
        return new CJsonValueObject;
    case json_value_array:
        return new CJsonValueArray;
    case json_value_boolean:
        return new CJsonValueBoolean;
    case json_value_null:
        return new CJsonValueNull;
    default:
        return nullptr;
    }
}

void CJsonValueCore::release_members()
{
    struct SPending
    {
        CJsonValueCore* value;
        bool expanded;  // its members are on the stack above it
    };
    std::vector<CJsonValueCore*> members;
    std::vector<SPending> pending;
    auto take_members = [&](CJsonValueCore* container) {
        members.clear();
        container->detach_members(members);
        for (CJsonValueCore* member : members)
        {
            if (member->GetRefCount() == 0)
                pending.push_back({member, false});
        }
    };
    take_members(this);
    while (!pending.empty())
    {
        SPending& top = pending.back();
        if (!top.expanded)
        {
            top.expanded = true;
            take_members(top.value);  // may reallocate pending: top is not used after this
            continue;
        }
        CJsonValueCore* value = top.value;
        pending.pop_back();
        delete value;  // its members are gone, so its destructor does no further work
    }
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

void CJsonValueString::Write_to(CDynamicBufferBase<char>& out) const
{
    append_quoted(out, m_text);
}

bool CJsonValueString::Set_value(const char* text, unsigned length)
{
    m_text.assign(text, length);  // every byte, an escaped NUL included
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
    auto found = m_members.find(std::string_view(name));
    return found == m_members.end() ? nullptr : found->second;
}

CJsonValueCore* CJsonValueObject::Get_attribute(const char* name)
{
    return const_cast<CJsonValueCore*>(static_cast<const CJsonValueObject*>(this)->Get_attribute(name));
}

bool CJsonValueObject::Add_value(std::string_view name, CJsonValueCore* child)
{
    set_parent(child, this);
    // Names often arrive in order; the hint makes those inserts cheap.
    auto placed = m_members.try_emplace(m_members.end(), std::string(name), child);
    return placed->second == child;
}

void CJsonValueObject::detach_members(std::vector<CJsonValueCore*>& out)
{
    for (auto& [name, member] : m_members)
    {
        set_parent(member, nullptr);
        out.push_back(member);
    }
    m_members.clear();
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

void CJsonValueArray::detach_members(std::vector<CJsonValueCore*>& out)
{
    for (CJsonValueCore* element : m_elements)
    {
        set_parent(element, nullptr);
        out.push_back(element);
    }
    m_elements.clear();
}

// ---------------------------------------------------------------------------------------

CDynamicBufferBase<char> CJsonValue::To_string() const
{
    CDynamicBufferBase<char> out;
    m_core->Write_to(out);
    return out;
}
