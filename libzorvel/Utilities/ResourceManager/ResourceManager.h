// Skin descriptions and the manager that reads them. A description names resources (image
// files) and, inside each, references (named rectangles); the rest of the system asks for
// references by name. A resource's file is decoded on the first request into one core that
// every handle shares; the core stays cached after its last handle goes and removes itself
// from the manager when it expires.
//
// The manager has no lock: loading, requests and the release of handles all happen on one
// thread (the UI thread), whose timer manager then holds the cores' expiry timers.
#pragma once

#include <map>
#include <string>

#include "libzorvel/Utilities/XmlNode.h"

// One resource element of a loaded description; its "file" holds the absolute path. Copies
// share the element.
class CResourceInfo
{
public:
    CResourceInfo() = default;
    explicit CResourceInfo(const libzorvel::CXmlNode& node) : m_node(node) {}

    const libzorvel::CXmlNode& Get_node() const { return m_node; }

private:
    libzorvel::CXmlNode m_node;
};

// One reference element and the name of the resource it lies in.
class CResourceReferenceInfo
{
public:
    CResourceReferenceInfo() = default;
    CResourceReferenceInfo(const libzorvel::CXmlNode& node, const std::string& resource_name)
        : m_node(node), m_resource_name(resource_name)
    {
    }

    const libzorvel::CXmlNode& Get_node() const { return m_node; }
    const std::string& Get_resource_name() const { return m_resource_name; }

private:
    libzorvel::CXmlNode m_node;
    std::string m_resource_name;
};

// What an expiring core tells its manager. Nobody deletes a manager through it.
class IResourceManager
{
public:
    // Forgets the resource's core without touching it; null, empty or unknown names do
    // nothing.
    virtual void Delete_resource(const char* name) = 0;

protected:
    ~IResourceManager() = default;
};

namespace resource_manager_detail
{
typedef std::map<std::string, CResourceInfo> CResourceInfoMap;
typedef std::map<std::string, CResourceReferenceInfo> CReferenceInfoMap;

// The description-side work, which the resource types do not change; each logs its
// failures at level 254.
int load_description(const char* path, CResourceInfoMap& resources, CReferenceInfoMap& references);
const CResourceInfo* find_resource(const CResourceInfoMap& resources, const char* name);
const CResourceReferenceInfo* find_reference(const CReferenceInfoMap& references, const char* name);
void log_cannot_load(const std::string& resource_name);
}

// TResource is the handle over TCore; TCore is built from (IResourceManager*, const
// CResourceInfo&) and decodes on construction; TReference is built from (TResource, const
// CResourceReferenceInfo&).
template <class TResource, class TCore, class TReference>
class CResourceManager : public IResourceManager
{
public:
    CResourceManager() = default;
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    void Delete_resource(const char* name) override
    {
        if (name && *name)
            m_loaded_cores.erase(name);
    }

    // Cores go in any state, whatever handles still point at them: handles must not
    // outlive the manager.
    virtual ~CResourceManager()
    {
        for (auto& loaded : m_loaded_cores)
            delete loaded.second;
        m_references.clear();
        m_resources.clear();
        m_loaded_cores.clear();
    }

    // Reads a description whose path is relative to the executable's folder ('\' and '/'
    // both separate). 0 when read, even if every element was skipped; 9 when it cannot be
    // parsed, leaving what earlier descriptions recorded. Resource names already known are
    // skipped (the first wins); reference names already known are replaced (the last wins).
    int LoadResourceInfoFile(const char* path)
    {
        return resource_manager_detail::load_description(path, m_resources, m_references);
    }

    // The resource's one core, decoded on the first request; an empty handle for an unknown
    // name. A core whose decoding failed is kept like any other, so its file is tried again
    // only after it expired.
    TResource AllocResource(const char* name) const
    {
        const CResourceInfo* info = resource_manager_detail::find_resource(m_resources, name);
        if (!info)
            return TResource();
        auto loaded = m_loaded_cores.find(name);
        if (loaded != m_loaded_cores.end())
            return TResource(loaded->second);
        // Listed without a reference: the core deletes itself when it expires.
        TCore* core = new TCore(const_cast<CResourceManager*>(this), *info);
        m_loaded_cores.emplace(name, core);
        return TResource(core);
    }

    // Empty for an unknown name or a resource that did not decode.
    TReference Create_resource_reference(const char* name) const
    {
        const CResourceReferenceInfo* reference = resource_manager_detail::find_reference(m_references, name);
        if (!reference)
            return TReference();
        TResource resource = AllocResource(reference->Get_resource_name().c_str());
        if (!resource)
        {
            resource_manager_detail::log_cannot_load(reference->Get_resource_name());
            return TReference();
        }
        return TReference(resource, *reference);
    }

private:
    // Requests fill it, expiring cores leave it: state of the manager even when const.
    // Not owned while handles hold them: an expiring core deletes itself and leaves; those
    // still here when the manager goes are deleted with it.
    mutable std::map<std::string, TCore*> m_loaded_cores;
    resource_manager_detail::CResourceInfoMap m_resources;
    resource_manager_detail::CReferenceInfoMap m_references;
};
