// The process's one skin image manager: the skinned controls ask it for images by
// reference name.
#pragma once

#include "libzorvel/Utilities/ResourceManager/ResourceManager.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/ui/image/ZBitmap.h"
#include "libzorvel/ui/image/ZImage.h"

class CZImageManager : public CResourceManager<CZBitmap, CZBitmapCore, CZImage>,
                       public CSingleton<CZImageManager, 128>
{
    friend class CSingleton<CZImageManager, 128>;

public:
    using CSingleton<CZImageManager, 128>::Instance;

    // Empty when no reference has the name or its file does not decode.
    CZImage Allocate_image(const char* name) const { return Create_resource_reference(name); }

private:
    CZImageManager() = default;
    ~CZImageManager() override = default;
};
