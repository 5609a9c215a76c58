// A named part of a resource: the resource's handle and the reference's description.
#pragma once

#include "libzorvel/Utilities/ResourceManager/ResourceManager.h"

template <class TResource>
class CResourceReference
{
public:
    CResourceReference() = default;
    CResourceReference(const TResource& resource, const CResourceReferenceInfo& info)
        : m_resource(resource), m_reference_info(info)
    {
    }
    CResourceReference(const CResourceReference&) = default;
    CResourceReference& operator=(const CResourceReference&) = default;
    virtual ~CResourceReference() = default;

    // A decoded resource and a reference element: what a control needs to draw.
    explicit operator bool() const
    {
        return static_cast<bool>(m_resource) && static_cast<bool>(m_reference_info.Get_node());
    }

protected:
    const CResourceReferenceInfo& Get_reference_info() const { return m_reference_info; }
    const TResource& Get_resource() const { return m_resource; }

private:
    TResource m_resource;
    CResourceReferenceInfo m_reference_info;
};
