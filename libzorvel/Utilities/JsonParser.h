// The incremental JSON parser: a byte-driven state machine that builds value trees, so text
// may arrive in pieces of any size. Each finished top-level value becomes one result in a
// first-in, first-out queue, so one parser reads a stream of values.
//
// It is lenient where the standard is strict: member names may be unquoted, commas are
// optional, bytes that cannot start a value are skipped, and true, false and null are known
// by their first letter. Numbers are the longest run of number characters read as the C
// library's atof reads them. Strings and quoted names take the standard escapes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/JsonValue.h"
#include "libzorvel/Utilities/Singleton.h"

class CJsonParser;

enum EJsonParseState : int32_t
{
    json_parse_start = 0,           // a top-level value, or a member's value
    json_parse_object = 1,          // inside an object, between members
    json_parse_attribute = 2,       // an unquoted member name, up to ':'
    json_parse_attribute_over = 3,  // after a quoted member name, up to ':'
    json_parse_array = 4,           // inside an array, between elements
    json_parse_boolean = 5,
    json_parse_null = 6,
    json_parse_number = 7,
    json_parse_string = 8,
    json_parse_quoted_attribute = 9,  // a quoted member name
    json_parse_escape = 10,           // the byte after a backslash
    json_parse_unicode = 11,          // the four hex digits of "\u"
    json_parse_low_surrogate = 12,    // the backslash of the "\u" that must follow a high surrogate
    json_parse_state_count = 13,
};

// One state of the machine. States hold no data and are shared by every parser.
class CJsonParseState
{
public:
    virtual ~CJsonParseState() = default;
    // True when the byte is used up; false when it must be given again to whatever state
    // is current after the call.
    virtual bool Handle_char(CJsonParser& parser, char c) const = 0;
    // Takes the bytes from p on, as many as the state reads in one run, and returns where
    // the next state goes on (p itself when the first byte is handed on). It does what
    // Handle_char would do byte by byte.
    virtual const char* Handle_text(CJsonParser& parser, const char* p, const char* end) const
    {
        return after_char(Handle_char(parser, *p), p);
    }

protected:
    // A byte not taken is given again.
    static const char* after_char(bool taken, const char* at) { return taken ? at + 1 : at; }
    // The parser's private steps, for the states.
    static void append_run(CJsonParser& parser, const char* p, const char* end);
    static void name_over(CJsonParser& parser);
    static void begin_escape(CJsonParser& parser);
    static void escape_char(CJsonParser& parser, char c);
    static void unicode_digit(CJsonParser& parser, char c);
    static void low_surrogate_start(CJsonParser& parser, char c);
    static bool token_empty(const CJsonParser& parser);
    static void value_over(CJsonParser& parser, const char* text, unsigned length);
};

// Owns one object of each state, indexed by state number.
class CJsonManager : public CSingleton<CJsonManager, 128>
{
    friend class CSingleton<CJsonManager, 128>;

public:
    const CJsonParseState* const* Get_states() const { return m_table; }

private:
    CJsonManager();

    std::unique_ptr<const CJsonParseState> m_states[json_parse_state_count];
    const CJsonParseState* m_table[json_parse_state_count];  // static states
};

class CJsonParser
{
    friend class CJsonParseState;

public:
    CJsonParser();
    // A copy is a new, empty parser: parsers own their values alone, so nothing is shared.
    CJsonParser(const CJsonParser&);
    // Resets this parser; it keeps its own buffer.
    CJsonParser& operator=(const CJsonParser&);
    ~CJsonParser();

    // Feeds length bytes; 0 feeds nothing. Errors are not reported: the partial value is
    // dropped and reading goes on at the next byte as at the top level.
    void Parse(const char* data, unsigned length);
    // The oldest finished value, taken from the queue, or an empty handle.
    CJsonValue Get_value();
    // Resets, parses the data (length 0: up to a NUL) and returns the oldest finished value.
    // A value still open at the end stays in the parser.
    CJsonValue Parse_string(const char* data, unsigned length);
    // Drops the partial value, the token and every queued value.
    void Reset();
    // Drops the partial value and the token; the queue is kept.
    void Parse_error() { clear(); }

    EJsonParseState Get_state() const { return m_state; }
    // A number that is no state is ignored.
    void Change_to_state(int state);

    // Steps called by the states.
    void Append_char(char c) { m_buf.Append_char(c); }
    void Create_value(int type);
    void Value_over() { value_over(m_buf.Get_data(), m_buf.Get_length()); }

private:
    // Finishes the current value with that text as its token.
    void value_over(const char* text, unsigned length);
    void clear();
    void free_partial();

    CDynamicBufferBase<char> m_buf;
    CJsonValueCore* m_current = nullptr;  // the innermost open value, owned through its outermost
    std::deque<CJsonValueCore*> m_values;  // finished, owned here until taken
    EJsonParseState m_state = json_parse_start;
    // An escape in progress.
    EJsonParseState m_escape_return = json_parse_string;
    uint32_t m_code = 0;
    unsigned m_digits = 0;
    uint32_t m_high_surrogate = 0;  // waiting for its low half
};
