// The incremental XML parser: a byte-driven state machine that builds element trees, so
// text may arrive in pieces of any size. Each finished top-level element becomes one
// result in a first-in, first-out queue, so one parser reads a stream of documents.
//
// The dialect is small: elements and attributes, an optional declaration (only its
// "encoding" is used), comments inside elements, the five named entities and character
// references. White space in element text is dropped, end tags are not compared with their
// start tags, and an element holds either text or child elements.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/XmlNode.h"

class CXmlParser;

// One state of the machine. States hold no data and are shared by every parser.
class CParseState
{
public:
    enum EParseState : int32_t
    {
        state_none = 0,
        state_start_tag_start = 1,
        state_start_tag_name = 2,
        state_want_attribute = 3,
        state_start_tag_end = 4,
        state_content_data = 5,
        state_attribute_name = 6,
        state_want_equal = 7,
        state_want_quot = 8,
        state_attribute = 9,
        state_want_end_tag_slash = 10,
        state_end_tag_name = 11,
        state_xml_title_start = 12,
        state_xml_title_end = 13,
        state_start_tag_over = 14,
        state_want_child_tag = 15,
        state_child_tag_or_end_tag = 16,
        state_comment_tag_start = 17,
        state_comment = 18,
        state_comment_first_minus = 19,
        state_comment_second_minus = 20,
        state_count = 21,
    };

    virtual ~CParseState() = default;
    // False when the byte is an error.
    virtual bool Handle_char(CXmlParser& parser, char c) const = 0;
    // Handles the bytes from p on, as many as the state takes in one run (at least one);
    // returns where the next state goes on, or null at a byte that is an error. It does
    // what Handle_char would do byte by byte.
    virtual const char* Handle_text(CXmlParser& parser, const char* p, const char* end) const
    {
        return after_char(Handle_char(parser, *p), p);
    }

protected:
    // A byte not taken is an error.
    static const char* after_char(bool taken, const char* at) { return taken ? at + 1 : nullptr; }
    // The parser's steps, for the states.
    static void change_to_state(CXmlParser& parser, EParseState state);
    static void append_to_buf(CXmlParser& parser, char c);
    static void append_run(CXmlParser& parser, const char* p, const char* end);
    static void create_node(CXmlParser& parser);
    static bool start_tag_over(CXmlParser& parser);
    static bool tag_over(CXmlParser& parser);
    static void attribute_over(CXmlParser& parser);
    static void set_attribute(CXmlParser& parser);
    static char get_quot(const CXmlParser& parser);
    static void set_quot(CXmlParser& parser, char quote);
    static EParseState get_last_state(const CXmlParser& parser);
    static void set_last_state(CXmlParser& parser, EParseState state);
    // Attributes before any element are the declaration's.
    static bool in_declaration(const CXmlParser& parser);
    static bool keep_space(const CXmlParser& parser);
    static void clear_buf(CXmlParser& parser);
};

// Owns one object of each state, indexed by state number.
class CParserManager : public CSingleton<CParserManager, 128>
{
    friend class CSingleton<CParserManager, 128>;

public:
    const CParseState* const* Get_states() const { return m_table; }

private:
    CParserManager();

    std::unique_ptr<const CParseState> m_states[CParseState::state_count];
    const CParseState* m_table[CParseState::state_count];  // static states
};

class CXmlParser
{
    friend class CParseState;

public:
    CXmlParser();
    // Copies share the text buffer and the partial tree: only one of them may be fed.
    CXmlParser(const CXmlParser&) = default;
    CXmlParser& operator=(const CXmlParser&) = default;
    ~CXmlParser() = default;

    // Feeds length bytes (0: up to a NUL; a NUL within length is an error, as XML has none).
    // False at the first byte that is an error: the parser is then reset and the rest of the
    // data dropped. Finished roots stay queued.
    bool Parse(const char* data, unsigned length);
    // Drops the partial document; the queue of finished roots is kept.
    void Reset();
    // Keeps the white space of element content (off by default: content drops it). With it,
    // white space between a start tag and a child still belongs to no element. Reset keeps
    // the setting.
    void Set_keep_space(bool keep) { m_keep_space = keep; }

    // The oldest finished root, taken from the queue, or an empty handle.
    libzorvel::CXmlNode Get_xml_node();
    unsigned Get_node_count() const { return static_cast<unsigned>(m_nodes.size()); }
    // The root being read, or an empty handle.
    libzorvel::CXmlNode Get_parsing_node() { return m_root; }

    // Parses the text as one piece and returns the oldest finished root (roots an earlier
    // Parse left come first); an incomplete document is dropped.
    libzorvel::CXmlNode Parse_string(const char* data, unsigned length);
    // The largest file Parse_file reads. Projects, filter profiles, skins and language files
    // are far smaller (a project listing 100 000 photos is some 20 MB); a larger file is
    // refused rather than read and parsed on the thread that waits for it.
    static constexpr uint64_t largest_file = 64ull << 20;

    // The first root of a file ('\' and '/' both separate); a leading UTF-8 byte-order
    // mark is skipped. An empty handle when the file cannot be read or holds no root; then
    // error, when given, says which: 0 when the file was read but holds no root; CRT_ENXIO
    // for a pipe, socket or device (opened without blocking and never read, so a pipe with
    // no writer or an endless device cannot hold the caller); CRT_EISDIR for a folder;
    // CRT_EFBIG for a file larger than largest_file; else the open's or the read's error.
    libzorvel::CXmlNode Parse_file(const char* path, int* error = nullptr);

private:
    bool parse_char(char c);
    void Change_to_state(CParseState::EParseState state) { m_state = m_states[state]; }
    void Append_to_buf(char c) { m_buf.Append_char(c); }
    void Create_node();
    void Attribute_over();
    void Set_attribute();
    bool Tag_over();
    bool Start_tag_over();
    void escape();

    const CParseState* m_state = nullptr;  // not owned: into m_states
    CDynamicBufferBase<char> m_buf;
    libzorvel::CXmlNode m_root;
    CXmlNodeCore* m_current = nullptr;  // not owned: the open node, held by the tree under m_root
    std::string m_attribute_name;
    char m_quot = 0;
    std::deque<libzorvel::CXmlNode> m_nodes;
    CParseState::EParseState m_last_state = CParseState::state_none;
    std::string m_encoding;
    const CParseState* const* m_states;  // not owned: the static state table
    bool m_keep_space = false;
};
