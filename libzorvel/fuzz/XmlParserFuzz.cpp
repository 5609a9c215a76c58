// The XML parser, dropping or keeping the white space of content: the input in one piece and
// in pieces of any size must give the same roots, and every root, written out and read back
// by a parser that keeps white space (text may hold spaces that came from references), must
// give the same text again.
#include <string>
#include <vector>

#include "libzorvel/Utilities/XmlParser.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
// Every finished root, written out with its declaration (its bytes are in its encoding).
std::vector<std::string> Drain(CXmlParser& parser)
{
    std::vector<std::string> roots;
    while (libzorvel::CXmlNode node = parser.Get_xml_node())
        roots.push_back(fuzz::Text(node.ToString(true)));
    return roots;
}

// Feeds the pieces up to the first that fails (the rest of a failed piece is dropped).
bool Feed(CXmlParser& parser, std::string_view text, const std::vector<size_t>& cuts)
{
    for (size_t i = 0; i < cuts.size(); ++i)
    {
        std::string_view piece = fuzz::Piece(text, cuts, i);
        if (!piece.empty() && !parser.Parse(piece.data(), static_cast<unsigned>(piece.size())))
            return false;
    }
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = fuzz::Text(data, size);
    const uint8_t choice = fuzz::Take_byte(input);
    const unsigned step = choice % 8;
    const bool keep_space = choice & 8;
    if (input.empty())
        return 0;

    CXmlParser whole;
    whole.Set_keep_space(keep_space);
    const bool accepted = whole.Parse(input.data(), static_cast<unsigned>(input.size()));
    const std::vector<std::string> roots = Drain(whole);

    CXmlParser split;
    split.Set_keep_space(keep_space);
    const bool split_accepted = Feed(split, input, fuzz::Cuts(input.size(), step, static_cast<uint32_t>(size)));
    fuzz::Check(split_accepted == accepted, "a split feed is accepted as the whole");
    fuzz::Check(Drain(split) == roots, "a split feed gives the roots of the whole");

    for (const std::string& root : roots)
    {
        CXmlParser again;
        again.Set_keep_space(true);
        fuzz::Check(again.Parse(root.data(), static_cast<unsigned>(root.size())), "a written root parses", root);
        std::vector<std::string> reread = Drain(again);
        fuzz::Check(reread.size() == 1 && reread.front() == root, "a written root reads back as itself",
                    root + " read back as " + (reread.empty() ? std::string() : reread.front()));
    }
    return 0;
}
