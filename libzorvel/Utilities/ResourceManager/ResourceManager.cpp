/*
 * Turns a skin description into the manager's two maps and answers lookups in them, on behalf of
 * the CResourceManager template. load_description parses the XML, stores every accepted resource
 * element and hands its children to record_references, which ties each named child to that
 * resource's name. A later request goes the other way: find_reference yields the resource name,
 * and find_resource yields the element that a core is built from. Both finders return pointers
 * into the caller's maps, or null after logging.
 */
#include "libzorvel/Utilities/ResourceManager/ResourceManager.h"

#include <cstring>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/System.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "platform/base/FilePath.h"

namespace
{
constexpr const char* log_source = "Utilities\\ResourceManager\\ResourceManager";
constexpr unsigned char log_level = 254;

void record_references(libzorvel::CXmlNode& resource, const std::string& resource_name,
                       resource_manager_detail::CReferenceInfoMap& references)
{
    for (libzorvel::CXmlNode& reference : resource.Get_children())
    {
        // Unlike an empty name, which is a name, no name at all leaves nothing to ask by.
        const char* name = reference.Get_attribute("name");
        if (!name)
            continue;
        // operator[] first creates an empty entry for a new name and then assigns over it, which
        // is why CResourceReferenceInfo needs its default constructor.
        references[name] = CResourceReferenceInfo(reference, resource_name);
        LOG_PRINTF(log_level, log_source, "CResourceManager::LoadResourceInfoFile",
                                       "parsed reference %s", name);
    }
}
}

namespace resource_manager_detail
{
int load_description(const char* path, CResourceInfoMap& resources, CReferenceInfoMap& references)
{
    static const char* const function = "CResourceManager::LoadResourceInfoFile";
    // A null path becomes an empty string, so that the concatenations and the %s below have
    // something valid to read.
    const char* argument = path ? path : "";
    const std::string folder = CSystem::GetWorkingDirectory();
    CXmlParser parser;
    libzorvel::CXmlNode root = parser.Parse_file((folder + "/" + argument).c_str());
    if (!root)
    {
        LOG_PRINTF(log_level, log_source, function, "cannot parse resource info file %s",
                                       argument);
        return 9;
    }

    // File values are taken as relative to the description, without looking at them.
    const std::string base = folder + "\\" + Path_folder(argument) + "\\";
    for (libzorvel::CXmlNode& resource : root.Get_children())
    {
        const char* name_value = resource.Get_attribute("name");
        if (!name_value || !*name_value)
        {
            LOG_PRINTF(log_level, log_source, function, "resource has no name");
            continue;
        }
        const std::string name = name_value;
        // This test comes before anything is recorded, so a skipped duplicate also leaves its
        // child references out of the map.
        if (resources.count(name))
        {
            LOG_PRINTF(log_level, log_source, function, "resource %s has been loaded",
                                           name.c_str());
            continue;
        }
        const char* file = resource.Get_attribute("file");
        if (file && *file)
        {
            const std::string absolute_path = base + file;
            LOG_PRINTF(log_level, log_source, function, "absolute_path is %s",
                                           absolute_path.c_str());
            resource.Set_attribute("file", absolute_path.c_str());
        }
        // The resource goes in before its references, so a recorded reference names a resource
        // that is already in the map.
        resources.emplace(name, CResourceInfo(resource));
        record_references(resource, name, references);
    }
    return 0;
}

// The pointer stays good while later descriptions are loaded, because std::map does not move its
// entries on insertion.
const CResourceInfo* find_resource(const CResourceInfoMap& resources, const char* name)
{
    static const char* const function = "CResourceManager::AllocResource";
    if (!name || !*name)
    {
        LOG_PRINTF(log_level, log_source, function, "resource name not specified");
        return nullptr;
    }
    auto found = resources.find(name);
    if (found == resources.end())
    {
        LOG_PRINTF(log_level, log_source, function, "no such resource %s", name);
        return nullptr;
    }
    return &found->second;
}

const CResourceReferenceInfo* find_reference(const CReferenceInfoMap& references, const char* name)
{
    // Callers always pass a name; a null one is answered as an unknown one.
    auto found = name ? references.find(name) : references.end();
    // A null name was mapped to end() above, so unknown and null names share this branch.
    if (found == references.end())
    {
        LOG_PRINTF(log_level, log_source, "CResourceManager::Create_resource_reference",
                                       "no such resource reference %s", name ? name : "");
        return nullptr;
    }
    return &found->second;
}

void log_cannot_load(const std::string& resource_name)
{
    LOG_PRINTF(log_level, log_source, "CResourceManager::Create_resource_reference",
                                   "cannot load resource %s", resource_name.c_str());
}
}
