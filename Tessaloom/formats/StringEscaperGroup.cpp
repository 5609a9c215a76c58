/*
 * Builds a group of keyword escapers and uses it to turn patterns into text. Adding an escaper
 * files it three ways: in an owning map sorted by keyword, in a popup menu, and in a byte trie
 * that finds keywords inside a pattern. Expansion walks the trie at each position of the pattern
 * and asks the map's escaper for the replacement. Reset, step, save and load go through the map,
 * so they follow keyword order, not menu order.
 */
#include "Tessaloom/formats/StringEscaperGroup.h"

#include <cstring>

#include "Tessaloom/formats/DocumentText.h"
#include "Tessaloom/formats/StringEscaper.h"

void Add_naming_keywords(CStringEscaperGroup& group)
{
    group.Add_escaper(new CStringEscaperFilenameWithoutExtension);
    group.Add_escaper(new CStringEscaperFolder);
    group.Add_escaper(new CStringEscaperExtension);
    group.Add_escaper(new CStringEscaperCounter);
    group.Add_escaper(new CStringEscaperDate);
    group.Add_escaper(new CStringEscaperTime);
}

CStringEscaperGroup::CStringEscaperGroup()
{
    m_menu.CreatePopupMenu();
}

// Defined here because deleting the owned escapers needs their complete type, which the header
// only forward declares.
CStringEscaperGroup::~CStringEscaperGroup() = default;

void CStringEscaperGroup::Add_escaper(CStringEscaper* escaper)
{
    std::unique_ptr<CStringEscaper> owned(escaper);
    const std::string keyword = escaper->Get_keyword();
    m_menu_escapers.push_back(escaper);
    // The command is the count after the push, so the first entry gets 1 and 0 stays free to mean
    // that nothing was picked.
    m_menu.AppendMenu(MF_STRING, m_menu_escapers.size(), escaper->Get_name().c_str());

    SKeywordNode* node = &m_root;
    // Unsigned, so that bytes of 128 and above index the 256 children correctly.
    for (unsigned char c : keyword)
    {
        std::unique_ptr<SKeywordNode>& child = node->children[c];
        if (!child)
        {
            child = std::make_unique<SKeywordNode>();
            child->character = c;
            ++node->child_count;
        }
        node = child.get();
    }
    node->keyword = keyword;
    // A later escaper of the same keyword replaces the earlier one, in the menu too.
    std::unique_ptr<CStringEscaper>& slot = m_escapers[keyword];
    // Runs before the move below, which destroys the earlier escaper and would leave its menu
    // entries dangling.
    if (slot)
        for (CStringEscaper*& entry : m_menu_escapers)
            if (entry == slot.get())
                entry = escaper;
    slot = std::move(owned);
}

std::string CStringEscaperGroup::Choose_keyword(CWnd* anchor)
{
    CRect rect;
    if (anchor)
        anchor->GetWindowRect(rect);
    const UINT command = m_menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, rect.left, rect.bottom, anchor);
    if (command == 0 || command > m_menu_escapers.size())
        return std::string();
    CStringEscaper* escaper = m_menu_escapers[command - 1];
    return escaper->Configure() ? escaper->Get_keyword() : std::string();
}

const std::string* CStringEscaperGroup::match(const char* text) const
{
    const SKeywordNode* node = &m_root;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);; ++p)
    {
        // Tested before the next byte is read, so a keyword that ends exactly at the pattern's end
        // still matches.
        if (!node->keyword.empty())
            return &node->keyword;
        if (*p == 0)
            return nullptr;
        node = node->children[*p].get();
        if (!node)
            return nullptr;
    }
}

CDynamicBufferBase<char> CStringEscaperGroup::Expand(const char* pattern, const char* source)
{
    CDynamicBufferBase<char> expanded;
    if (!pattern || !*pattern)
        return expanded;
    const char* start = pattern;
    const char* p = pattern;
    // With [Path] in the group and source "x", "a[Path]b" matches at offset 1: "a" and "x" are
    // appended, both pointers move to 7, and the tail "b" completes "axb".
    while (*p)
    {
        const std::string* keyword = match(p);
        if (!keyword)
        {
            ++p;
            continue;
        }
        expanded.Append(start, static_cast<unsigned>(p - start));
        const std::string text = m_escapers.find(*keyword)->second->Escape(source ? source : "");
        expanded.Append(text.data(), static_cast<unsigned>(text.size()));
        p += keyword->size();
        start = p;
    }
    expanded.Append(start, static_cast<unsigned>(p - start));
    return expanded;
}

void CStringEscaperGroup::Reset_all()
{
    for (auto& [keyword, escaper] : m_escapers)
        escaper->Reset();
}

void CStringEscaperGroup::Step_all()
{
    for (auto& [keyword, escaper] : m_escapers)
        escaper->Step();
}

libzorvel::CXmlNode CStringEscaperGroup::Save()
{
    libzorvel::CXmlNode group = New_document_element("escaper_group");
    // Escapers without settings add an element too, since loading pairs children with escapers by
    // position; both sides need the same set of keywords.
    for (auto& [keyword, escaper] : m_escapers)
        group.Append_child(escaper->Save());
    return group;
}

void CStringEscaperGroup::Load(libzorvel::CXmlNode element)
{
    if (!element)
        return;
    const std::list<libzorvel::CXmlNode> children = element.Get_children();
    auto child = children.begin();
    for (auto escaper = m_escapers.begin(); escaper != m_escapers.end() && child != children.end(); ++escaper, ++child)
        escaper->second->Load(*child);
}
