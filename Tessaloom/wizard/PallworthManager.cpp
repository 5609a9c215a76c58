/*
 * Fills the registries of filter types and file types in the constructor and answers lookups from
 * them. Filter types are owned by a map keyed by name, with plain pointers to them listed by
 * group; file types are owned by a list, with an extension map pointing to the same objects. The
 * open dialog's filter text is derived from that list, so it is built last.
 */
#include "Tessaloom/wizard/PallworthManager.h"

#include "Tessaloom/formats/FileType.h"
#include "Tessaloom/formats/LanguageManager.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterTypes.h"

namespace
{
const char* const group_keys[4] = {"annotate", "touch_up", "transform", "effects"};
// Get_filter_types takes this number to mean every group; the indexes of group_keys end at 3.
constexpr int all_groups = 4;
}  // namespace

CPallworthManager::CPallworthManager()
{
    libzorvel::CXmlNode root = CLanguageManager::Instance().Get_root();
    libzorvel::CXmlNode section = root ? root.Get_child("manager") : libzorvel::CXmlNode();
    for (int group = 0; group < 4; ++group)
        if (const char* name = section ? section.Get_attribute(group_keys[group]) : nullptr)
            m_group_names[group] = name;

    for (std::unique_ptr<CFilterType>& type : Create_filter_types())
        Register_filter_type(type.release());
    // The setup step lists the writable ones as output formats (Get_file_types).
    for (std::unique_ptr<CFileType>& type : Create_file_types())
        Register_file_type(type.release());
    build_open_filter();
}

CPallworthManager::~CPallworthManager()
{
    // Deletes through the list and not the extension map, where one type can stand under several
    // extensions or, once overridden, under none.
    for (CFileType* type : m_file_types)
        delete type;
}

void CPallworthManager::Register_filter_type(CFilterType* type)
{
    // Owned from here on, so a type whose name is already known is deleted on return and the one
    // registered first stays.
    std::unique_ptr<CFilterType> owned(type);
    const std::string key = type->Get_name();
    if (m_filter_types.count(key))
        return;
    m_groups[type->Get_group()].push_back(type);
    m_filter_types[key] = std::move(owned);
}

void CPallworthManager::Register_file_type(CFileType* type)
{
    for (const std::string& extension : type->Get_extensions())
        m_extensions[extension] = type;  // the type registered last wins
    m_file_types.push_back(type);
}

// A readable type with the extensions jpg and jpeg gives the patterns "*.jpg;*.jpeg", which go
// both into the joint first entry and into an entry of its own. Bars split each label from its
// patterns, and the extra bar at the end closes the list.
void CPallworthManager::build_open_filter()
{
    std::string all = "Common Formats|";
    std::string each;
    bool first_type = true;
    for (CFileType* type : m_file_types)
    {
        const bool first = first_type;
        first_type = false;
        if (!type->Can_read())
            continue;
        std::string patterns;
        for (const std::string& extension : type->Get_extensions())
        {
            if (!patterns.empty())
                patterns += ';';
            patterns.append("*.").append(extension);
        }
        if (!first)
            all += ";";
        all += patterns;
        each += type->Get_primary_extension() + " - " + type->Get_description() + " (" + patterns + ")|" + patterns + "|";
    }
    m_open_filter = all + "|All Files (*.*)|*.*|" + each + "|";
}

// Lists all four groups, even one without filter types, which then counts 0.
std::list<SFilterGroup> CPallworthManager::Get_groups() const
{
    std::list<SFilterGroup> groups;
    for (int group = 0; group < 4; ++group)
    {
        auto found = m_groups.find(group);
        groups.push_back({group, m_group_names[group],
                          found == m_groups.end() ? 0u : static_cast<unsigned>(found->second.size())});
    }
    return groups;
}

std::list<CFilterType*> CPallworthManager::Get_filter_types(int group) const
{
    std::list<CFilterType*> types;
    for (const auto& [number, list] : m_groups)
        if (number == group || group == all_groups)
            types.insert(types.end(), list.begin(), list.end());
    return types;
}

CFilterType* CPallworthManager::Find_filter_type(const char* key) const
{
    auto found = m_filter_types.find(key ? key : "");
    return found == m_filter_types.end() ? nullptr : found->second.get();
}

// Stricter than Get_file_type: a type that cannot be read is found there but is not supported
// here.
bool CPallworthManager::Is_supported(const char* extension) const
{
    auto found = m_extensions.find(To_lower(extension ? extension : ""));
    return found != m_extensions.end() && found->second->Can_read();
}

CFileType* CPallworthManager::Get_file_type(const char* path) const
{
    auto found = m_extensions.find(To_lower(Get_extension(path ? path : "").c_str()));
    return found == m_extensions.end() ? nullptr : found->second;
}

CImageLoader CPallworthManager::CreateLoader(const char* path) const
{
    CFileType* type = Get_file_type(path);
    // A file with an unregistered extension is not refused here but gets the ImageMagick core.
    return CImageLoader(type ? type->Create_loader_core() : New_loader_core(ELoaderKind::image_magick));
}
