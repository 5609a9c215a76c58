/*
 * Checks the handle the library gives for itself, and that only the first finalisation destroys
 * singletons, counted in a static that outlives the instance.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "libzorvel/Utilities/ModuleEntry.h"
#include "libzorvel/Utilities/Singleton.h"

namespace
{
class CReleased : public CSingleton<CReleased>
{
    friend class CSingleton<CReleased>;

public:
    static inline int destroyed = 0;

private:
    CReleased() = default;
    ~CReleased() override { ++destroyed; }
};
}

TEST(ModuleEntry, ModuleHandleIsTheAddressTheLibraryIsLoadedAt)
{
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&Fina_libzorvel), &info), 0);
    EXPECT_EQ(Get_libzorvel_dll_instance(), info.dli_fbase);
    EXPECT_NE(Get_libzorvel_dll_instance(), nullptr);
}

TEST(ModuleEntry, OnlyTheFirstFinalisationReleasesTheSingletons)
{
    Init_libzorvel();
    CReleased::Instance();
    Fina_libzorvel();
    EXPECT_EQ(CReleased::destroyed, 1);
    CReleased::Instance();  // made again after the release
    // The count staying at 1 shows that the instance made on the line above is not destroyed by
    // this second call.
    Fina_libzorvel();
    EXPECT_EQ(CReleased::destroyed, 1);
}
