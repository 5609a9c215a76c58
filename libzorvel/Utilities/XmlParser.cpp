#include "libzorvel/Utilities/XmlParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libzorvel/Utilities/CharsetConverter.h"
#include "libzorvel/Utilities/CharsetUtil.h"
#include "libzorvel/Utilities/ErrorUtil.h"
#include "libzorvel/Utilities/ParseScan.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/FilePath.h"
#include "platform/base/WinError.h"

namespace
{
constexpr const char* default_encoding = "GBK";

// A system error of a file operation as the framework's error number.
int file_error(int error)
{
    return CErrorUtil::Error_code_to_error_number(Win32_error_from_errno(error));
}

// Byte classes. White space is exactly tab, line feed, carriage return and space; every
// other byte, NUL and bytes from 0x80 included, is an ordinary character.
enum : unsigned char
{
    class_space = 1,
    class_lt = 2,
    class_gt = 4,
    class_slash = 8,
    class_equal = 16,
    class_question = 32,
};

constexpr libzorvel::SByteClasses make_classes()
{
    libzorvel::SByteClasses table;
    table.Add({'\t', '\n', '\r', ' '}, class_space)
        .Add({'<'}, class_lt)
        .Add({'>'}, class_gt)
        .Add({'/'}, class_slash)
        .Add({'='}, class_equal)
        .Add({'?'}, class_question);
    return table;
}
constexpr libzorvel::SByteClasses classes = make_classes();

inline bool is_space(char c)
{
    return classes.Is(c, class_space);
}

constexpr unsigned utf8_codepage = 65001;

// The code point of "&#N;" or "&#xH;" (reference from '&' to ';' inclusive), or 0 when it
// is not a well-formed reference to a character.
unsigned long reference_code(const char* reference, size_t length)
{
    const char* p = reference + 2;
    const char* end = reference + length - 1;
    unsigned base = 10;
    if (p < end && (*p == 'x' || *p == 'X'))
    {
        base = 16;
        ++p;
    }
    if (p == end)
        return 0;
    unsigned long code = 0;
    for (; p < end; ++p)
    {
        int digit = CStringUtil::Hex_digit(*p);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return 0;
        code = code * base + static_cast<unsigned>(digit);
        if (code > 0x10FFFF)
            return 0;
    }
    if (code >= 0xD800 && code <= 0xDFFF)
        return 0;
    return code;
}

constexpr unsigned max_character_bytes = 8;

// The bytes of the reference's character in the document's encoding, written to out (room
// for max_character_bytes). 0 when the reference cannot be replaced in place: not a
// character, an encoding outside the charset table, a character the encoding lacks, or
// one whose bytes would not fit where the reference was. The bytes are those that the
// tree's own conversions read back (Set_encoding), so "GBK" means GBK here, not GB18030.
unsigned decode_reference(const char* reference, size_t length, const std::string& encoding, char* out)
{
    unsigned long code = reference_code(reference, length);
    char utf8[4];
    unsigned utf8_length = code ? CStringUtil::Encode_utf8(code, utf8) : 0;
    if (!utf8_length)
        return 0;
    const unsigned codepage = CCharsetUtil::Instance().CharsetToCodepage(encoding.c_str());
    if (codepage == 0)
        return 0;
    if (codepage == utf8_codepage)
    {
        memcpy(out, utf8, utf8_length);
        return utf8_length;
    }
    unsigned consumed = 0;
    CDynamicBufferBase<char> bytes = CWCSConverter::Mbs_to_mbs(utf8, utf8_length, "UTF-8", encoding.c_str(), &consumed);
    unsigned count = bytes.Get_length();
    if (consumed != utf8_length || count == 0 || count > length || count > max_character_bytes)
        return 0;
    memcpy(out, bytes.Get_data(), count);
    return count;
}

// Replacement of a named entity (reference from '&' to ';' inclusive), or 0.
char entity_character(const char* reference, size_t length)
{
    for (const SXmlEntity& entity : xml_entities)
    {
        if (entity.length == length && memcmp(entity.text, reference, length) == 0)
            return entity.character;
    }
    return 0;
}
}

// ---------------------------------------------------------------------------------------
// The parser's steps, opened to the states; inline, as they run for every token.

inline void CParseState::change_to_state(CXmlParser& parser, EParseState state)
{
    parser.Change_to_state(state);
}

inline void CParseState::append_to_buf(CXmlParser& parser, char c)
{
    parser.Append_to_buf(c);
}

inline void CParseState::append_run(CXmlParser& parser, const char* p, const char* end)
{
    parser.m_buf.Append(p, static_cast<unsigned>(end - p));
}

inline void CParseState::create_node(CXmlParser& parser)
{
    parser.Create_node();
}

inline bool CParseState::start_tag_over(CXmlParser& parser)
{
    return parser.Start_tag_over();
}

inline bool CParseState::tag_over(CXmlParser& parser)
{
    return parser.Tag_over();
}

inline void CParseState::attribute_over(CXmlParser& parser)
{
    parser.Attribute_over();
}

inline void CParseState::set_attribute(CXmlParser& parser)
{
    parser.Set_attribute();
}

inline char CParseState::get_quot(const CXmlParser& parser)
{
    return parser.m_quot;
}

inline void CParseState::set_quot(CXmlParser& parser, char quote)
{
    parser.m_quot = quote;
}

inline CParseState::EParseState CParseState::get_last_state(const CXmlParser& parser)
{
    return parser.m_last_state;
}

inline void CParseState::set_last_state(CXmlParser& parser, EParseState state)
{
    parser.m_last_state = state;
}

inline bool CParseState::in_declaration(const CXmlParser& parser)
{
    return parser.m_current == nullptr;
}

inline bool CParseState::keep_space(const CXmlParser& parser)
{
    return parser.m_keep_space;
}

inline void CParseState::clear_buf(CXmlParser& parser)
{
    parser.m_buf.Clear();
}

// ---------------------------------------------------------------------------------------
// The states. Where a state takes runs of bytes, Handle_text consumes the run at once and
// hands the byte that ends it to Handle_char, so both paths make the same moves.

namespace
{
template <class TState>
using CSpaceSkippingState = libzorvel::CSkippingState<CParseState, CXmlParser, TState, classes, class_space>;
template <class TState, unsigned char stop, bool keep>
using CRunState = libzorvel::CRunState<CParseState, CXmlParser, TState, classes, stop, keep>;

class CParseStateNone final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        if (c != '<')
            return false;
        change_to_state(parser, state_start_tag_start);
        return true;
    }
};

class CParseStateStartTagStart final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        if (c == '/' || c == '>' || c == '<')
            return false;
        if (c == '?')
        {
            change_to_state(parser, state_xml_title_start);
            return true;
        }
        append_to_buf(parser, c);
        change_to_state(parser, state_start_tag_name);
        return true;
    }
};

class CParseStateStartTagName final
    : public CRunState<CParseStateStartTagName, class_space | class_slash | class_gt | class_lt, true>
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        // As in an end tag: a name with '<' could not be closed or written back.
        if (c == '<')
            return false;
        if (is_space(c))
        {
            create_node(parser);
            change_to_state(parser, state_want_attribute);
            return true;
        }
        if (c == '/')
        {
            create_node(parser);
            change_to_state(parser, state_start_tag_end);
            return true;
        }
        if (c == '>')
        {
            create_node(parser);
            change_to_state(parser, state_start_tag_over);
            return start_tag_over(parser);
        }
        append_to_buf(parser, c);
        return true;
    }
};

class CParseStateWantAttribute final : public CSpaceSkippingState<CParseStateWantAttribute>
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        switch (c)
        {
        case '/':
            change_to_state(parser, state_start_tag_end);
            return true;
        case '>':
            change_to_state(parser, state_start_tag_over);
            return start_tag_over(parser);
        case '<':
            set_last_state(parser, state_want_attribute);
            change_to_state(parser, state_comment_tag_start);
            return true;
        case '?':
            // "?>" ends only the declaration: in an element's tag it would leave the element
            // open with the parser outside it.
            if (!in_declaration(parser))
                return false;
            change_to_state(parser, state_xml_title_end);
            return true;
        default:
            append_to_buf(parser, c);
            change_to_state(parser, state_attribute_name);
            return true;
        }
    }
};

class CParseStateStartTagEnd final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        if (c != '>')
            return false;
        change_to_state(parser, state_want_child_tag);  // before the root may reset the parser
        return tag_over(parser);
    }
};

class CParseStateContentData final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c) && !keep_space(parser))
            return true;  // white space in text is dropped
        if (c == '<')
        {
            change_to_state(parser, state_want_end_tag_slash);
            return true;
        }
        append_to_buf(parser, c);
        return true;
    }

    const char* Handle_text(CXmlParser& parser, const char* p, const char* end) const override
    {
        for (;;)
        {
            const char* stop = classes.Scan_to(p, end, keep_space(parser) ? class_lt : class_space | class_lt);
            append_run(parser, p, stop);
            p = classes.Scan_over(stop, end, class_space);
            if (p == end)
                return end;
            if (*p == '<')
            {
                change_to_state(parser, state_want_end_tag_slash);
                return p + 1;
            }
        }
    }
};

class CParseStateAttributeName final
    : public CRunState<CParseStateAttributeName, class_space | class_equal | class_gt | class_lt, true>
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        // A name running over '>' or '<' would swallow the tag's end and the next tag.
        if (c == '<' || c == '>')
            return false;
        if (is_space(c))
        {
            attribute_over(parser);
            change_to_state(parser, state_want_equal);
            return true;
        }
        if (c == '=')
        {
            attribute_over(parser);
            change_to_state(parser, state_want_quot);
            return true;
        }
        append_to_buf(parser, c);
        return true;
    }
};

class CParseStateWantEqual final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        if (c != '=')
            return false;
        change_to_state(parser, state_want_quot);
        return true;
    }
};

class CParseStateWantQuot final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        if (c == '\'' || c == '"')
        {
            set_quot(parser, c);
        }
        else
        {
            set_quot(parser, 0);
            append_to_buf(parser, c);
        }
        change_to_state(parser, state_attribute);
        return true;
    }
};

class CParseStateAttribute final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        char quote = get_quot(parser);
        if (quote ? c == quote : is_space(c))
        {
            set_attribute(parser);
            change_to_state(parser, state_want_attribute);
            return true;
        }
        append_to_buf(parser, c);
        return true;
    }

    const char* Handle_text(CXmlParser& parser, const char* p, const char* end) const override
    {
        char quote = get_quot(parser);
        const char* stop = quote ? static_cast<const char*>(memchr(p, quote, static_cast<size_t>(end - p)))
                                 : classes.Scan_to(p, end, class_space);
        if (!stop)
            stop = end;
        append_run(parser, p, stop);
        if (stop == end)
            return end;
        set_attribute(parser);
        change_to_state(parser, state_want_attribute);
        return stop + 1;
    }
};

class CParseStateWantEndTagSlash final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        if (c != '/')
            return false;
        change_to_state(parser, state_end_tag_name);
        return true;
    }
};

// The end tag's name is not compared: any end tag closes the innermost open element.
class CParseStateEndTagName final : public CRunState<CParseStateEndTagName, class_gt | class_lt | class_slash, false>
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (c == '>')
        {
            change_to_state(parser, state_want_child_tag);  // before the root may reset the parser
            return tag_over(parser);
        }
        return c != '<' && c != '/';
    }
};

// The declaration's first word is skipped.
class CParseStateXmlTitleStart final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            change_to_state(parser, state_want_attribute);
        else if (c == '?')
            change_to_state(parser, state_xml_title_end);
        return true;
    }
};

class CParseStateXmlTitleEnd final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (c != '>')
            return false;
        change_to_state(parser, state_none);
        return true;
    }
};

class CParseStateStartTagOver final : public CSpaceSkippingState<CParseStateStartTagOver>
{
public:
    // Kept white space waits in the buffer: it is the content when text or the end tag
    // follows, and nobody's when a child does.
    const char* Handle_text(CXmlParser& parser, const char* p, const char* end) const override
    {
        if (keep_space(parser))
            return after_char(Handle_char(parser, *p), p);
        return CSpaceSkippingState<CParseStateStartTagOver>::Handle_text(parser, p, end);
    }

    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
        {
            if (keep_space(parser))
                append_to_buf(parser, c);
            return true;
        }
        if (c == '<')
        {
            set_last_state(parser, state_start_tag_over);
            change_to_state(parser, state_child_tag_or_end_tag);
            return true;
        }
        append_to_buf(parser, c);
        change_to_state(parser, state_content_data);
        return true;
    }
};

class CParseStateWantChildTag final : public CSpaceSkippingState<CParseStateWantChildTag>
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        if (c != '<')
            return false;
        set_last_state(parser, state_want_child_tag);
        change_to_state(parser, state_child_tag_or_end_tag);
        return true;
    }
};

class CParseStateChildTagOrEndTag final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (is_space(c))
            return true;
        if (c == '!')
            change_to_state(parser, state_comment);
        else if (c == '/')
            change_to_state(parser, state_end_tag_name);
        else if (c == '<' || c == '>')
            return false;  // as for the root: no name starts so
        else
        {
            clear_buf(parser);  // white space kept before a child is no content
            append_to_buf(parser, c);
            change_to_state(parser, state_start_tag_name);
        }
        return true;
    }
};

class CParseStateCommentTagStart final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (c != '!')
            return false;
        change_to_state(parser, state_comment);
        return true;
    }
};

// A comment runs from "<!" to the first "-->"; the "--" right after "<!" counts.
class CParseStateComment final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (c == '-')
            change_to_state(parser, state_comment_first_minus);
        return true;
    }

    const char* Handle_text(CXmlParser& parser, const char* p, const char* end) const override
    {
        const char* minus = static_cast<const char*>(memchr(p, '-', static_cast<size_t>(end - p)));
        if (!minus)
            return end;
        change_to_state(parser, state_comment_first_minus);
        return minus + 1;
    }
};

class CParseStateCommentFirstMinus final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        change_to_state(parser, c == '-' ? state_comment_second_minus : state_comment);
        return true;
    }
};

class CParseStateCommentSecondMinus final : public CParseState
{
public:
    bool Handle_char(CXmlParser& parser, char c) const override
    {
        if (c == '>')
            change_to_state(parser, get_last_state(parser));
        else if (c != '-')
            change_to_state(parser, state_comment);
        return true;
    }
};
}

CParserManager::CParserManager()
{
    // Owned by this manager for the life of the process, in state-number order.
    m_states[CParseState::state_none].reset(new CParseStateNone);
    m_states[CParseState::state_start_tag_start].reset(new CParseStateStartTagStart);
    m_states[CParseState::state_start_tag_name].reset(new CParseStateStartTagName);
    m_states[CParseState::state_want_attribute].reset(new CParseStateWantAttribute);
    m_states[CParseState::state_start_tag_end].reset(new CParseStateStartTagEnd);
    m_states[CParseState::state_content_data].reset(new CParseStateContentData);
    m_states[CParseState::state_attribute_name].reset(new CParseStateAttributeName);
    m_states[CParseState::state_want_equal].reset(new CParseStateWantEqual);
    m_states[CParseState::state_want_quot].reset(new CParseStateWantQuot);
    m_states[CParseState::state_attribute].reset(new CParseStateAttribute);
    m_states[CParseState::state_want_end_tag_slash].reset(new CParseStateWantEndTagSlash);
    m_states[CParseState::state_end_tag_name].reset(new CParseStateEndTagName);
    m_states[CParseState::state_xml_title_start].reset(new CParseStateXmlTitleStart);
    m_states[CParseState::state_xml_title_end].reset(new CParseStateXmlTitleEnd);
    m_states[CParseState::state_start_tag_over].reset(new CParseStateStartTagOver);
    m_states[CParseState::state_want_child_tag].reset(new CParseStateWantChildTag);
    m_states[CParseState::state_child_tag_or_end_tag].reset(new CParseStateChildTagOrEndTag);
    m_states[CParseState::state_comment_tag_start].reset(new CParseStateCommentTagStart);
    m_states[CParseState::state_comment].reset(new CParseStateComment);
    m_states[CParseState::state_comment_first_minus].reset(new CParseStateCommentFirstMinus);
    m_states[CParseState::state_comment_second_minus].reset(new CParseStateCommentSecondMinus);
    for (int state = 0; state < CParseState::state_count; ++state)
        m_table[state] = m_states[state].get();
}

// ---------------------------------------------------------------------------------------

CXmlParser::CXmlParser() : m_states(CParserManager::Instance().Get_states())
{
    Reset();
}

bool CXmlParser::Parse(const char* data, unsigned length)
{
    if (length == 0)
        length = static_cast<unsigned>(strlen(data));
    // No XML document holds a NUL: it is an error wherever it stands (names and text are
    // kept as C strings, which a NUL would cut short).
    const char* nul = static_cast<const char*>(memchr(data, '\0', length));
    const char* p = data;
    const char* end = nul ? nul : data + length;
    while (p < end)
    {
        p = m_state->Handle_text(*this, p, end);
        if (!p)
            break;
    }
    if (p && !nul)
        return true;
    Reset();
    return false;
}

void CXmlParser::Reset()
{
    m_buf.Clear();
    Change_to_state(CParseState::state_none);
    m_root.Release();
    m_current = nullptr;
    m_encoding = default_encoding;
}

libzorvel::CXmlNode CXmlParser::Get_xml_node()
{
    if (m_nodes.empty())
        return libzorvel::CXmlNode();
    libzorvel::CXmlNode node = m_nodes.front();
    m_nodes.pop_front();
    return node;
}

libzorvel::CXmlNode CXmlParser::Parse_string(const char* data, unsigned length)
{
    Reset();
    Parse(data, length);
    Reset();
    return Get_xml_node();
}

libzorvel::CXmlNode CXmlParser::Parse_file(const char* path, int* error)
{
    int ignored = 0;
    int& result = error ? *error : ignored;
    // Without blocking: a pipe with no writer would hold the open itself.
    const int file = open(Posix_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status{};
    if (file < 0 || fstat(file, &status) != 0)
        result = file_error(errno);
    else if (S_ISDIR(status.st_mode))
        result = CRT_EISDIR;
    else if (!S_ISREG(status.st_mode))
        result = CRT_ENXIO;
    else if (static_cast<uint64_t>(status.st_size) > largest_file)
        result = CRT_EFBIG;
    else
        result = 0;
    if (result != 0)
    {
        if (file >= 0)
            close(file);
        return libzorvel::CXmlNode();
    }
    Reset();
    const size_t queued = m_nodes.size();
    char block[1024];
    bool first = true;
    // The size is checked again as the file is read: it may have grown since.
    for (uint64_t total = 0;;)
    {
        const ssize_t got = read(file, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result = file_error(errno);
        else if ((total += static_cast<uint64_t>(got)) > largest_file)
            result = CRT_EFBIG;
        if (got <= 0 || result != 0)
            break;
        const char* data = block;
        size_t count = static_cast<size_t>(got);
        if (first && count >= 3 && memcmp(block, "\xEF\xBB\xBF", 3) == 0)
        {
            data += 3;
            count -= 3;
        }
        first = false;
        if (count)
            Parse(data, static_cast<unsigned>(count));  // after an error the next block starts afresh
    }
    Reset();
    close(file);
    if (result != 0)
    {
        m_nodes.resize(queued);  // what was read of a file refused is no root of it
        return libzorvel::CXmlNode();
    }
    return Get_xml_node();
}

bool CXmlParser::parse_char(char c)
{
    return m_state->Handle_char(*this, c);
}

void CXmlParser::Create_node()
{
    std::string_view tag(m_buf.Get_data(), m_buf.Get_length());
    if (m_current)
    {
        m_current = m_current->Create_child(tag);
    }
    else
    {
        m_current = new CXmlNodeCore(tag);  // owned by the root handle
        m_root = m_current;
        m_current->m_encoding = m_encoding;  // the declared name as written, on a node without text yet
    }
    m_buf.Clear();
}

void CXmlParser::Attribute_over()
{
    m_attribute_name.assign(m_buf.Get_data(), m_buf.Get_length());
    m_buf.Clear();
}

// Without an element the attribute is the declaration's, of which only "encoding" counts.
void CXmlParser::Set_attribute()
{
    escape();
    std::string_view value(m_buf.Get_data(), m_buf.Get_length());
    if (!m_current)
    {
        if (m_attribute_name == "encoding")
            m_encoding = value;
    }
    else
    {
        m_current->m_attributes.insert_or_assign(std::move(m_attribute_name), std::string(value));
    }
    m_buf.Clear();
}

// ">" or "/>" without an element (a declaration closed without "?") is an error.
bool CXmlParser::Start_tag_over()
{
    if (!m_current)
        return false;
    m_current->m_state = CXmlNodeCore::parse_start_over;
    return true;
}

bool CXmlParser::Tag_over()
{
    if (!m_current)
        return false;
    escape();
    m_current->m_content.assign(m_buf.Get_data(), m_buf.Get_length());
    m_buf.Clear();
    m_current->m_state = CXmlNodeCore::parse_end_over;
    m_current = m_current->m_parent;
    if (!m_current)
    {
        m_nodes.push_back(m_root);
        Reset();
    }
    return true;
}

// Decodes the text buffer in place: the five named entities, and character references
// (decimal or hexadecimal) into the document's encoding. A reference that cannot be
// replaced, and any other "&...;", stays as written. Decoding never re-reads its output,
// so "&amp;lt;" becomes "&lt;".
void CXmlParser::escape()
{
    unsigned length = m_buf.Get_length();
    if (!length)
        return;
    char* data = m_buf.Get_data();
    char* end = data + length;
    char* read = static_cast<char*>(memchr(data, '&', length));
    if (!read)
        return;
    char* write = read;
    while (read < end)
    {
        char* semicolon = static_cast<char*>(memchr(read, ';', static_cast<size_t>(end - read)));
        if (!semicolon)
            break;
        size_t reference = static_cast<size_t>(semicolon - read) + 1;
        unsigned replaced = 0;
        char decoded[max_character_bytes];
        if (reference > 2 && read[1] == '#')
            replaced = decode_reference(read, reference, m_encoding, decoded);
        else if (char c = entity_character(read, reference))
            decoded[replaced++] = c;
        if (replaced)
        {
            memmove(write, decoded, replaced);
            write += replaced;
            read = semicolon + 1;
        }
        else
        {
            *write++ = *read++;  // the '&' stays
        }
        char* next = static_cast<char*>(memchr(read, '&', static_cast<size_t>(end - read)));
        if (!next)
            next = end;
        memmove(write, read, static_cast<size_t>(next - read));
        write += next - read;
        read = next;
    }
    memmove(write, read, static_cast<size_t>(end - read));
    write += end - read;
    m_buf.Set_length(static_cast<unsigned>(write - data));
}
