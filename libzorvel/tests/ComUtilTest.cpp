/*
 * Registers and removes component servers in the registry, then reads the keys back to see exactly
 * what changed. Each test works on a registry of its own, and a second class identifier stands
 * beside the one under test to show that neighbours are left alone. The calls return 0 on success,
 * 2 when the class or mark is not there, and 22 for an argument they refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libzorvel/Utilities/COM/ComUtil.h"
#include "libzorvel/Utilities/Registry.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
const char* const clsid = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
const char* const other_clsid = "{0E2C6D41-7A3B-4C12-9F00-5A1B2C3D4E5F}";

class ComUtilTest : public testing::Test
{
protected:
    // A new fixture, and so a new folder, is made for each test. The exact key lists compared
    // below rely on starting with no classes registered.
    void SetUp() override { setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1); }

    // A key that cannot be opened gives "(missing)", so it is not mistaken for a key without
    // children, which gives an empty list.
    static std::vector<std::string> Sub_keys(const std::string& path)
    {
        std::vector<std::string> names;
        CRegistryKey key;
        if (CRegistryManager::Instance().Open(path.c_str(), key) != 0)
            return {"(missing)"};
        char name[256];
        for (DWORD index = 0; RegEnumKeyA(key.GetCore()->Get_key(), index, name, sizeof name) == ERROR_SUCCESS;
             ++index)
            names.push_back(name);
        return names;
    }

    static std::string Class_path(const char* id, const char* below = "")
    {
        return std::string("HKCR/CLSID/") + id + below;
    }

    CTempFolder m_config;
};
}

TEST_F(ComUtilTest, RegistersAServerAndItsScriptableMarkAndRemovesThem)
{
    ASSERT_EQ(CComUtil::Register_com(clsid, "/opt/tessaloom/libcomponent.so"), 0);
    ASSERT_EQ(CComUtil::Register_com(other_clsid, "/opt/other.so"), 0);

    CRegistryKey server;
    ASSERT_EQ(CRegistryManager::Instance().Open(Class_path(clsid, "/InprocServer32").c_str(), server), 0);
    HKEY key = server.GetCore()->Get_key();
    char name[64];
    // Goes in as the capacity and comes back as the length of the name, which is why it is set
    // again before the second enumeration.
    DWORD name_length = sizeof name;
    DWORD type = 0;
    char data[64];
    DWORD size = sizeof data;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "");  // the default value, and no other
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The stored size counts the terminating NUL: 30 characters of path and 1 more.
    EXPECT_EQ(std::string(data, size), std::string("/opt/tessaloom/libcomponent.so", 31));
    name_length = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &name_length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    ASSERT_EQ(CComUtil::Register_activex(clsid), 0);
    EXPECT_EQ(Sub_keys(Class_path(clsid)), (std::vector<std::string>{"InprocServer32", "Programmable"}));
    EXPECT_EQ(CComUtil::Unregister_activex(clsid), 0);
    EXPECT_EQ(Sub_keys(Class_path(clsid)), (std::vector<std::string>{"InprocServer32"}));
    // The mark is already gone, so a second removal reports 2 instead of success.
    EXPECT_EQ(CComUtil::Unregister_activex(clsid), 2);

    // The mark is put back so that Unregister_com has to remove a class with two subkeys, not just
    // one.
    ASSERT_EQ(CComUtil::Register_activex(clsid), 0);
    EXPECT_EQ(CComUtil::Unregister_com(clsid), 0);
    EXPECT_EQ(Sub_keys("HKCR/CLSID"), (std::vector<std::string>{other_clsid}));
    EXPECT_EQ(CComUtil::Unregister_com(clsid), 2);
}

TEST_F(ComUtilTest, MissingOrUnsafeClassIdentifiersChangeNothing)
{
    ASSERT_EQ(CComUtil::Register_com(other_clsid, "/opt/other.so"), 0);

    // The scriptable mark needs a registered server: it does not create the class key, as the list
    // at the end confirms.
    EXPECT_EQ(CComUtil::Register_activex(clsid), 2);
    EXPECT_EQ(CComUtil::Unregister_activex(clsid), 2);
    // Appended to the class path, "" would name the parent of all classes and ".." would climb
    // above it, so all four calls must refuse them before touching a key.
    struct SCase
    {
        const char* id;
        int error;
    } cases[] = {{"", 22}, {"..", 22}, {"../{x}", 22}, {nullptr, 22}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.id ? c.id : "(null)");
        EXPECT_EQ(CComUtil::Register_com(c.id, "/x.so"), c.error);
        EXPECT_EQ(CComUtil::Unregister_com(c.id), c.error);
        EXPECT_EQ(CComUtil::Register_activex(c.id), c.error);
        EXPECT_EQ(CComUtil::Unregister_activex(c.id), c.error);
    }
    // A valid identifier with no path is refused too, and leaves no half-made class key behind.
    EXPECT_EQ(CComUtil::Register_com(clsid, nullptr), 22);
    EXPECT_EQ(Sub_keys("HKCR/CLSID"), (std::vector<std::string>{other_clsid}));
    EXPECT_EQ(Sub_keys(Class_path(other_clsid)), (std::vector<std::string>{"InprocServer32"}));
}
