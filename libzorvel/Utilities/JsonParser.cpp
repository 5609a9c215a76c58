#include "libzorvel/Utilities/JsonParser.h"

#include <cstring>
#include <string_view>

#include "libzorvel/Utilities/ParseScan.h"
#include "libzorvel/Utilities/StringUtil.h"

namespace
{
// Byte classes. White space is exactly space, tab, line feed and carriage return; bytes from
// 0x80 belong to no class.
enum : unsigned char
{
    class_space = 1,
    class_number = 2,       // 0-9 . e E + -
    class_word_end = 4,     // ends a true, false or null: white space , ] }
    class_string_stop = 8,  // ends a run of string or quoted-name text: " and backslash
    class_name_stop = 16,   // ends an unquoted name: " and :
    class_separator = 32,   // skipped between members and elements: white space and ,
};

constexpr libzorvel::SByteClasses make_classes()
{
    libzorvel::SByteClasses table;
    table.Add({' ', '\t', '\n', '\r'}, class_space | class_word_end | class_separator)
        .Add_range('0', '9', class_number)
        .Add({'.', 'e', 'E', '+', '-'}, class_number)
        .Add({','}, class_word_end | class_separator)
        .Add({']', '}'}, class_word_end)
        .Add({'"'}, class_string_stop | class_name_stop)
        .Add({'\\'}, class_string_stop)
        .Add({':'}, class_name_stop);
    return table;
}
constexpr libzorvel::SByteClasses classes = make_classes();

inline bool is(char c, unsigned char mask)
{
    return classes.Is(c, mask);
}

void append_utf8(CJsonParser& parser, uint32_t code)
{
    char bytes[4];
    unsigned count = CStringUtil::Encode_utf8(code, bytes);
    for (unsigned i = 0; i < count; ++i)
        parser.Append_char(bytes[i]);
}

inline bool is_high_surrogate(uint32_t code)
{
    return code >= 0xD800 && code <= 0xDBFF;
}

inline bool is_low_surrogate(uint32_t code)
{
    return code >= 0xDC00 && code <= 0xDFFF;
}

// The start of a value, at the top level, as a member's value or as an array element.
bool value_start(CJsonParser& parser, char c)
{
    switch (c)
    {
    case ' ':
    case '\r':
    case '\n':
    case '\t':
        return true;
    case '{':
        parser.Create_value(json_value_object);
        return true;
    case '"':
        parser.Create_value(json_value_string);
        return true;
    case '[':
        parser.Create_value(json_value_array);
        return true;
    case 't':
    case 'f':
        parser.Create_value(json_value_boolean);
        return false;  // the boolean state collects the word from its first letter
    case 'n':
        parser.Create_value(json_value_null);
        return true;
    default:
        if (is(c, class_number))
        {
            parser.Create_value(json_value_number);
            return false;  // the number state collects it
        }
        parser.Parse_error();
        return true;
    }
}
}

// ---------------------------------------------------------------------------------------
// The parser's private steps, opened to the states.

inline void CJsonParseState::append_run(CJsonParser& parser, const char* p, const char* end)
{
    parser.m_buf.Append(p, static_cast<unsigned>(end - p));
}

// The white space that ends an unquoted name; leading white space never reaches the name.
void CJsonParseState::name_over(CJsonParser& parser)
{
    const char* name = parser.m_buf.Get_data();
    unsigned length = parser.m_buf.Get_length();
    while (length && is(name[length - 1], class_space))
        --length;
    parser.m_buf.Set_length(length);
}

inline void CJsonParseState::begin_escape(CJsonParser& parser)
{
    parser.m_escape_return = parser.m_state;
    parser.m_state = json_parse_escape;
}

inline bool CJsonParseState::token_empty(const CJsonParser& parser)
{
    return parser.m_buf.Get_length() == 0;
}

inline void CJsonParseState::value_over(CJsonParser& parser, const char* text, unsigned length)
{
    parser.value_over(text, length);
}

void CJsonParseState::escape_char(CJsonParser& parser, char c)
{
    if (parser.m_high_surrogate && c != 'u')
    {
        parser.Parse_error();  // a high surrogate needs its low half next
        return;
    }
    char decoded;
    switch (c)
    {
    case '"':
    case '\\':
    case '/':
        decoded = c;
        break;
    case 'b':
        decoded = '\b';
        break;
    case 'f':
        decoded = '\f';
        break;
    case 'n':
        decoded = '\n';
        break;
    case 'r':
        decoded = '\r';
        break;
    case 't':
        decoded = '\t';
        break;
    case 'u':
        parser.m_code = 0;
        parser.m_digits = 0;
        parser.m_state = json_parse_unicode;
        return;
    default:
        parser.Parse_error();
        return;
    }
    parser.Append_char(decoded);
    parser.m_state = parser.m_escape_return;
}

// Surrogate pairs become the one character they stand for; a surrogate without its other
// half cannot be written as UTF-8 and is an error.
void CJsonParseState::unicode_digit(CJsonParser& parser, char c)
{
    int digit = CStringUtil::Hex_digit(c);
    if (digit < 0)
    {
        parser.Parse_error();
        return;
    }
    parser.m_code = parser.m_code * 16 + static_cast<uint32_t>(digit);
    if (++parser.m_digits < 4)
        return;
    uint32_t code = parser.m_code;
    if (parser.m_high_surrogate)
    {
        if (!is_low_surrogate(code))
        {
            parser.Parse_error();
            return;
        }
        code = 0x10000 + ((parser.m_high_surrogate - 0xD800) << 10) + (code - 0xDC00);
        parser.m_high_surrogate = 0;
    }
    else if (is_high_surrogate(code))
    {
        parser.m_high_surrogate = code;
        parser.m_state = json_parse_low_surrogate;
        return;
    }
    else if (is_low_surrogate(code))
    {
        parser.Parse_error();
        return;
    }
    append_utf8(parser, code);
    parser.m_state = parser.m_escape_return;
}

void CJsonParseState::low_surrogate_start(CJsonParser& parser, char c)
{
    if (c == '\\')
        parser.m_state = json_parse_escape;
    else
        parser.Parse_error();
}

// ---------------------------------------------------------------------------------------
// The states. Where a state takes runs of bytes, Handle_text consumes the run at once and
// hands the byte that ends it to Handle_char, so both paths make the same moves.

namespace
{
template <class TState, unsigned char skip>
using CSkippingState = libzorvel::CSkippingState<CJsonParseState, CJsonParser, TState, classes, skip>;
template <class TState, unsigned char stop, bool keep>
using CRunState = libzorvel::CRunState<CJsonParseState, CJsonParser, TState, classes, stop, keep>;

class CJsonParseStateStart final : public CSkippingState<CJsonParseStateStart, class_space>
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override { return value_start(parser, c); }
};

class CJsonParseStateObject final : public CSkippingState<CJsonParseStateObject, class_separator>
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        switch (c)
        {
        case ' ':
        case '\r':
        case '\n':
        case '\t':
        case ',':
            return true;
        case '}':
            parser.Value_over();
            return true;
        case '"':
            parser.Change_to_state(json_parse_quoted_attribute);
            return true;
        case ':':
        case '{':
        case '[':
        case ']':
            parser.Parse_error();
            return true;
        default:
            parser.Change_to_state(json_parse_attribute);
            return false;  // the first byte of an unquoted name
        }
    }
};

// An unquoted name runs to ':'; a quote ends it early, as after a quoted name. The white
// space before either is not part of the name.
class CJsonParseStateAttribute final : public CRunState<CJsonParseStateAttribute, class_name_stop, true>
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        if (c == '"')
        {
            name_over(parser);
            parser.Change_to_state(json_parse_attribute_over);
        }
        else if (c == ':')
        {
            name_over(parser);
            parser.Change_to_state(json_parse_start);
        }
        else
            parser.Append_char(c);
        return true;
    }
};

class CJsonParseStateAttributeOver final : public CSkippingState<CJsonParseStateAttributeOver, class_space>
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        if (is(c, class_space))
            return true;
        if (c == ':')
            parser.Change_to_state(json_parse_start);
        else
            parser.Parse_error();
        return true;
    }
};

class CJsonParseStateArray final : public CSkippingState<CJsonParseStateArray, class_separator>
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        if (c == ']')
        {
            parser.Value_over();
            return true;
        }
        if (c == ',')
            return true;
        return value_start(parser, c);
    }
};

// The word runs to white space, ',', ']' or '}'; only its first letter counts.
class CJsonParseStateBoolean final : public CRunState<CJsonParseStateBoolean, class_word_end, true>
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        if (is(c, class_word_end))
        {
            parser.Value_over();
            return false;  // the byte belongs to the container, or the top level
        }
        parser.Append_char(c);
        return true;
    }
};

class CJsonParseStateNull final : public CRunState<CJsonParseStateNull, class_word_end, false>
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        if (is(c, class_word_end))
        {
            parser.Value_over();
            return false;
        }
        return true;
    }
};

class CJsonParseStateNumber final : public CJsonParseState
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        if (is(c, class_number))
        {
            parser.Append_char(c);
            return true;
        }
        parser.Value_over();
        return false;
    }

    const char* Handle_text(CJsonParser& parser, const char* p, const char* end) const override
    {
        const char* run_end = classes.Scan_over(p, end, class_number);
        append_run(parser, p, run_end);
        if (run_end == end)
            return end;
        parser.Value_over();
        return run_end;
    }
};

class CJsonParseStateString final : public CJsonParseState
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        if (c == '"')
            parser.Value_over();
        else if (c == '\\')
            begin_escape(parser);
        else
            parser.Append_char(c);
        return true;
    }

    // A string that ends in the same piece without an escape goes from the data to the value
    // directly, without passing through the token buffer.
    const char* Handle_text(CJsonParser& parser, const char* p, const char* end) const override
    {
        const char* run_end = classes.Scan_to(p, end, class_string_stop);
        if (run_end < end && *run_end == '"' && token_empty(parser))
        {
            value_over(parser, p, static_cast<unsigned>(run_end - p));
            return run_end + 1;
        }
        append_run(parser, p, run_end);
        if (run_end == end)
            return end;
        return Handle_char(parser, *run_end) ? run_end + 1 : run_end;
    }
};

// A quoted name may hold any byte, ':' included, and escapes.
class CJsonParseStateQuotedAttribute final
    : public CRunState<CJsonParseStateQuotedAttribute, class_string_stop, true>
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        if (c == '"')
            parser.Change_to_state(json_parse_attribute_over);
        else if (c == '\\')
            begin_escape(parser);
        else
            parser.Append_char(c);
        return true;
    }
};

class CJsonParseStateEscape final : public CJsonParseState
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        escape_char(parser, c);
        return true;
    }
};

class CJsonParseStateUnicode final : public CJsonParseState
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        unicode_digit(parser, c);
        return true;
    }
};

class CJsonParseStateLowSurrogate final : public CJsonParseState
{
public:
    bool Handle_char(CJsonParser& parser, char c) const override
    {
        low_surrogate_start(parser, c);
        return true;
    }
};
}

CJsonManager::CJsonManager()
{
    // Owned by this manager for the life of the process, in state-number order.
    m_states[json_parse_start].reset(new CJsonParseStateStart);
    m_states[json_parse_object].reset(new CJsonParseStateObject);
    m_states[json_parse_attribute].reset(new CJsonParseStateAttribute);
    m_states[json_parse_attribute_over].reset(new CJsonParseStateAttributeOver);
    m_states[json_parse_array].reset(new CJsonParseStateArray);
    m_states[json_parse_boolean].reset(new CJsonParseStateBoolean);
    m_states[json_parse_null].reset(new CJsonParseStateNull);
    m_states[json_parse_number].reset(new CJsonParseStateNumber);
    m_states[json_parse_string].reset(new CJsonParseStateString);
    m_states[json_parse_quoted_attribute].reset(new CJsonParseStateQuotedAttribute);
    m_states[json_parse_escape].reset(new CJsonParseStateEscape);
    m_states[json_parse_unicode].reset(new CJsonParseStateUnicode);
    m_states[json_parse_low_surrogate].reset(new CJsonParseStateLowSurrogate);
    for (int state = 0; state < json_parse_state_count; ++state)
        m_table[state] = m_states[state].get();
}

// ---------------------------------------------------------------------------------------

CJsonParser::CJsonParser() = default;

CJsonParser::CJsonParser(const CJsonParser&) : CJsonParser() {}

CJsonParser& CJsonParser::operator=(const CJsonParser& other)
{
    if (this != &other)
        Reset();
    return *this;
}

CJsonParser::~CJsonParser()
{
    Reset();
}

void CJsonParser::Parse(const char* data, unsigned length)
{
    if (!data || !length)
        return;
    // One look-up a call: the states never change.
    const CJsonParseState* const* states = CJsonManager::Instance().Get_states();
    const char* p = data;
    const char* end = data + length;
    while (p < end)
        p = states[m_state]->Handle_text(*this, p, end);
}

CJsonValue CJsonParser::Get_value()
{
    if (m_values.empty())
        return CJsonValue();
    CJsonValueCore* value = m_values.front();
    m_values.pop_front();
    return CJsonValue(value);
}

CJsonValue CJsonParser::Parse_string(const char* data, unsigned length)
{
    Reset();
    if (data && length == 0)
        length = static_cast<unsigned>(strlen(data));
    Parse(data, length);
    return Get_value();
}

void CJsonParser::Reset()
{
    clear();
    for (CJsonValueCore* value : m_values)
        delete value;
    m_values.clear();
}

void CJsonParser::Change_to_state(int state)
{
    if (state >= 0 && state < json_parse_state_count)
        m_state = static_cast<EJsonParseState>(state);
}

void CJsonParser::Create_value(int type)
{
    CJsonArena* arena = m_current ? m_current->Get_arena() : nullptr;
    CJsonValueCore* value = CJsonValueCore::Create(type, arena);
    if (!value)
    {
        clear();
        return;
    }
    if (m_current)
    {
        // The member name as read (arrays ignore it): white space outside the quotes never
        // reaches it, and white space written inside them is part of the name.
        if (!m_current->Add_value(std::string_view(m_buf.Get_data(), m_buf.Get_length()), value))
        {
            if (!arena)
                delete value;  // a value made in an arena goes with the arena
            Parse_error();
            return;
        }
    }
    m_current = value;
    m_state = value->Get_parse_state();
    m_buf.Clear();
}

void CJsonParser::value_over(const char* text, unsigned length)
{
    if (!m_current)
    {
        clear();  // a state set from outside with nothing open
        return;
    }
    bool made = m_current->Set_value(text, length);
    m_buf.Clear();
    if (!made)
    {
        Parse_error();
        return;
    }
    CJsonValueCore* finished = m_current;
    m_current = finished->m_parent;
    if (m_current)
    {
        m_state = m_current->Get_parse_state();
        return;
    }
    m_values.push_back(finished);
    m_state = json_parse_start;
}

void CJsonParser::clear()
{
    m_state = json_parse_start;
    free_partial();
    m_buf.Clear();
    m_high_surrogate = 0;
}

void CJsonParser::free_partial()
{
    if (!m_current)
        return;
    CJsonValueCore* outermost = m_current;
    while (outermost->m_parent)
        outermost = outermost->m_parent;
    m_current = nullptr;
    delete outermost;  // with everything inside it
}
