// The base of a cached resource core. Its last handle going does not delete it: it waits
// on an expiry timer of the releasing thread, a new handle revives it, and when the timer
// fires it leaves its manager and deletes itself. All handles of a core are taken and
// released on one thread, so the revival and the timer need no lock.
#pragma once

#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/ResourceManager/ResourceManager.h"
#include "libzorvel/Utilities/Timer.h"

class CResourceBaseCore : public CRefCore, public ITimerCallback
{
public:
    // How long a core stays cached after its last handle went.
    static constexpr long expiry_ms = 600000;

    // Not counted yet; the expiry timer is made (which gives the thread its timer manager
    // and looper) but not started.
    CResourceBaseCore(IResourceManager* owner, const CResourceInfo& info);
    ~CResourceBaseCore() override;

    // Stops a running expiry when the count leaves 0.
    void IncreaseRef() override;
    // Starts a full expiry instead of deleting the core.
    void MarkDeleted() override;
    // Expired: the owner forgets the core, which then deletes itself.
    void Time_out(CSimpleTimer* timer) override;

protected:
    const CResourceInfo& Get_resource_info() const { return m_resource_info; }

private:
    IResourceManager* m_owner;  // not owned: the manager outlives its resources
    CResourceInfo m_resource_info;
    CSimpleTimer m_expiry_timer;
};
