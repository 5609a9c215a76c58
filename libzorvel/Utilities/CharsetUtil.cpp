/*
 * Translates between charset names and Windows code pages, and names the charset of the current
 * locale. The constructor fills two maps from one static table, and the lookups afterwards only
 * read them. Names are upper-cased both when stored and when sought, which makes the match
 * independent of case. The locale query goes from the system's codeset name to a code page and
 * back to a name, so its result is in the table's spelling.
 */
#include "libzorvel/Utilities/CharsetUtil.h"

#include <mutex>

#include "libzorvel/Utilities/StringUtil.h"
#include "platform/base/Locale.h"

namespace
{
struct SCodepage
{
    unsigned codepage;
    const char* name;
};

// Later rows overwrite earlier ones in the name map (EUC-JP, ISO-2022-JP stand twice).
constexpr SCodepage codepage_table[] = {
    {37, "IBM037"}, {437, "IBM437"}, {500, "IBM500"}, {708, "ASMO-708"}, {720, "DOS-720"},
    {737, "ibm737"}, {775, "ibm775"}, {850, "ibm850"}, {852, "ibm852"}, {855, "IBM855"},
    {857, "ibm857"}, {858, "IBM00858"}, {860, "IBM860"}, {861, "ibm861"}, {862, "DOS-862"},
    {863, "IBM863"}, {864, "IBM864"}, {865, "IBM865"}, {866, "cp866"}, {869, "ibm869"},
    {870, "IBM870"}, {874, "windows-874"}, {875, "cp875"}, {932, "shift_jis"}, {936, "gb2312"},
    {949, "ks_c_5601-1987"}, {950, "big5"}, {1026, "IBM1026"}, {1047, "IBM01047"}, {1140, "IBM01140"},
    {1141, "IBM01141"}, {1142, "IBM01142"}, {1143, "IBM01143"}, {1144, "IBM01144"}, {1145, "IBM01145"},
    {1146, "IBM01146"}, {1147, "IBM01147"}, {1148, "IBM01148"}, {1149, "IBM01149"}, {1200, "utf-16"},
    {1201, "unicodeFFFE"}, {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
    {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"}, {1361, "Johab"}, {10000, "macintosh"},
    {10001, "x-mac-japanese"}, {10002, "x-mac-chinesetrad"}, {10003, "x-mac-korean"},
    {10004, "x-mac-arabic"}, {10005, "x-mac-hebrew"}, {10006, "x-mac-greek"}, {10007, "x-mac-cyrillic"},
    {10008, "x-mac-chinesesimp"}, {10010, "x-mac-romanian"}, {10017, "x-mac-ukrainian"},
    {10021, "x-mac-thai"}, {10029, "x-mac-ce"}, {10079, "x-mac-icelandic"}, {10081, "x-mac-turkish"},
    {10082, "x-mac-croatian"}, {12000, "utf-32"}, {12001, "utf-32BE"}, {20000, "x-Chinese_CNS"},
    {20001, "x-cp20001"}, {20002, "x_Chinese-Eten"}, {20003, "x-cp20003"}, {20004, "x-cp20004"},
    {20005, "x-cp20005"}, {20105, "x-IA5"}, {20106, "x-IA5-German"}, {20107, "x-IA5-Swedish"},
    {20108, "x-IA5-Norwegian"}, {20127, "us-ascii"}, {20261, "x-cp20261"}, {20269, "x-cp20269"},
    {20273, "IBM273"}, {20277, "IBM277"}, {20278, "IBM278"}, {20280, "IBM280"}, {20284, "IBM284"},
    {20285, "IBM285"}, {20290, "IBM290"}, {20297, "IBM297"}, {20420, "IBM420"}, {20423, "IBM423"},
    {20424, "IBM424"}, {20833, "x-EBCDIC-KoreanExtended"}, {20838, "IBM-Thai"}, {20866, "koi8-r"},
    {20871, "IBM871"}, {20880, "IBM880"}, {20905, "IBM905"}, {20924, "IBM00924"}, {20932, "EUC-JP"},
    {20936, "x-cp20936"}, {20949, "x-cp20949"}, {21025, "cp1025"}, {21866, "koi8-u"},
    {28591, "iso-8859-1"}, {28592, "iso-8859-2"}, {28593, "iso-8859-3"}, {28594, "iso-8859-4"},
    {28595, "iso-8859-5"}, {28596, "iso-8859-6"}, {28597, "iso-8859-7"}, {28598, "iso-8859-8"},
    {28599, "iso-8859-9"}, {28603, "iso-8859-13"}, {28605, "iso-8859-15"}, {29001, "x-Europa"},
    {38598, "iso-8859-8-i"}, {50220, "iso-2022-jp"}, {50221, "csISO2022JP"}, {50222, "iso-2022-jp"},
    {50225, "iso-2022-kr"}, {50227, "x-cp50227"}, {51932, "euc-jp"}, {51936, "EUC-CN"},
    {51949, "euc-kr"}, {52936, "hz-gb-2312"}, {54936, "GB18030"}, {57002, "x-iscii-de"},
    {57003, "x-iscii-be"}, {57004, "x-iscii-ta"}, {57005, "x-iscii-te"}, {57006, "x-iscii-as"},
    {57007, "x-iscii-or"}, {57008, "x-iscii-ka"}, {57009, "x-iscii-ma"}, {57010, "x-iscii-gu"},
    {57011, "x-iscii-pa"}, {65000, "utf-7"}, {65001, "utf-8"},
};

std::string upper_copy(const char* text)
{
    return CStringUtil::Upper_copy(text, 0);
}

// Names glibc reports for locales whose charset the table knows under another name.
constexpr struct
{
    // Must be written in upper case, since it is compared with an upper-cased codeset.
    const char* codeset;
    unsigned codepage;
} locale_codesets[] = {
    {"ANSI_X3.4-1968", 20127},
    {"GBK", 936},
};
}

// The two maps are not mirror images. EUC-JP stands for 20932 and later 51932, so the name leads
// to 51932, while both pages still lead back to EUC-JP.
CCharsetUtil::CCharsetUtil()
{
    for (const SCodepage& row : codepage_table)
    {
        std::string name = upper_copy(row.name);
        m_name_to_codepage[name] = row.codepage;
        m_codepage_to_name[row.codepage] = name;
    }
    // Entered after the loop and in one direction only: GBK leads to 54936, but 54936 still leads
    // back to GB18030.
    m_name_to_codepage["GBK"] = 54936;
}

unsigned CCharsetUtil::CharsetToCodepage(const char* name) const
{
    // Uses find rather than the index operator, which would add an entry for an unknown name and
    // cannot be called in a const method.
    auto found = m_name_to_codepage.find(upper_copy(name));
    return found == m_name_to_codepage.end() ? 0 : found->second;
}

std::string CCharsetUtil::Codepage_to_charset(unsigned codepage) const
{
    auto found = m_codepage_to_name.find(codepage);
    return found == m_codepage_to_name.end() ? std::string() : found->second;
}

std::string CCharsetUtil::Get_current_charset() const
{
    // The plain C locale means nobody chose one yet: take the user's, once per process.
    static std::once_flag user_locale;
    // Threads that arrive together wait in call_once until the first has set the locale, so none
    // of them goes on to read the codeset too early. If the process returns to the C locale later,
    // the user's is not set again.
    if (Crt_locale_is_c())
        std::call_once(user_locale, Crt_set_user_locale);

    std::string codeset = upper_copy(Crt_locale_codeset());
    // Tried before the name map, so these rows win over it: a GBK locale gives 936 and thus
    // GB2312, where the map would give 54936 and GB18030. ANSI_X3.4-1968 gives 20127 and thus
    // US-ASCII.
    for (const auto& known : locale_codesets)
        if (codeset == known.codeset)
            return Codepage_to_charset(known.codepage);
    // A codeset the table lacks becomes code page 0, which has no row, so the result is an empty
    // string; callers must be ready for that. UTF-8 goes to 65001 and back to UTF-8.
    return Codepage_to_charset(CharsetToCodepage(codeset.c_str()));
}
