/*
 * Puts a delay between the last release and deletion: MarkDeleted replaces the base version
 * without setting m_should_delete, and leaves the end to the timer.
 */
#include "libzorvel/Utilities/ResourceManager/ResourceBaseCore.h"

CResourceBaseCore::CResourceBaseCore(IResourceManager* owner, const CResourceInfo& info)
    : m_owner(owner), m_resource_info(info), m_expiry_timer(this)
{
}

CResourceBaseCore::~CResourceBaseCore() = default;

void CResourceBaseCore::IncreaseRef()
{
    if (GetRefCount() == 0)
        m_expiry_timer.Stop();
    CRefCore::IncreaseRef();
}

void CResourceBaseCore::MarkDeleted()
{
    m_expiry_timer.Start(expiry_ms, false);
}

void CResourceBaseCore::Time_out(CSimpleTimer*)
{
    // Comes before the delete because the name is read from this core's own m_resource_info.
    m_owner->Delete_resource(m_resource_info.Get_node().Get_attribute("name"));
    delete this;  // the manager listed the core without owning a reference to it
}
