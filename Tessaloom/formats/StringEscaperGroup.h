// A set of keywords: offered in a popup menu, matched in patterns through a byte trie and
// expanded for one source file; reset and stepped around a run; saved as "escaper_group".
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/XmlNode.h"
#include "platform/ui/Menu.h"

class CStringEscaper;
class CWnd;

struct SKeywordNode
{
    unsigned char character = 0;
    std::string keyword;  // the keyword ending here, "" for none
    std::array<std::unique_ptr<SKeywordNode>, 256> children;
    unsigned child_count = 0;
};

class CStringEscaperGroup
{
public:
    CStringEscaperGroup();
    ~CStringEscaperGroup();
    CStringEscaperGroup(const CStringEscaperGroup&) = delete;
    CStringEscaperGroup& operator=(const CStringEscaperGroup&) = delete;

    // The group takes the escaper. Before any expansion, on the UI thread.
    void Add_escaper(CStringEscaper* escaper);
    // Shows the keyword menu under the anchor (UI thread); the keyword picked and confirmed
    // in its settings dialog, or "".
    std::string Choose_keyword(CWnd* anchor);
    // The pattern with every keyword replaced by its text for the source; text that is no
    // keyword is copied unchanged, and a replacement is not scanned again. Where keywords
    // share a beginning, the shortest wins. Callers that step counters serialise this.
    CDynamicBufferBase<char> Expand(const char* pattern, const char* source);
    // Every escaper, in keyword order.
    void Reset_all();
    void Step_all();
    libzorvel::CXmlNode Save();
    // The element's children go to the escapers by position, in keyword order; extra
    // children are ignored and escapers without one keep their settings.
    void Load(libzorvel::CXmlNode element);

private:
    // The shortest keyword that begins at the text, or null.
    const std::string* match(const char* text) const;

    SKeywordNode m_root;
    CMenu m_menu;
    std::map<std::string, std::unique_ptr<CStringEscaper>> m_escapers;
    // By menu command - 1: a command is 32 bits and cannot carry a pointer.
    std::vector<CStringEscaper*> m_menu_escapers;  // into m_escapers
};

// Adds the output names' keywords in the order the setup step offers them: file name,
// folder, extension, counter, date, time.
void Add_naming_keywords(CStringEscaperGroup& group);
