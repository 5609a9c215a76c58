/*
 * Drives a registry kept as files through CRegistryManager, which opens keys by path, and
 * CRegistryKey, which creates, writes and deletes below a key. The fixture points XDG_CONFIG_HOME
 * at a temporary folder before it opens anything, then makes the Tessaloom key that the tests work
 * in. Results are mostly read back with the Reg functions on the raw key handle, so that types,
 * sizes and terminators are checked exactly. The last tests look at the folders and files
 * themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <vector>

#include "libzorvel/Utilities/Registry.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
// The store below a temporary configuration folder of the test's own.
class RegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the first Open, so that the keys are created below this test's folder and not
        // in the user's own configuration.
        setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        ASSERT_EQ(CRegistryManager::Instance().Open("HKCU/Software", m_software), 0);
        ASSERT_EQ(m_software.Create_sub_key("Tessaloom", m_key), 0);
    }

    static int Open(const char* path, CRegistryKey& key) { return CRegistryManager::Instance().Open(path, key); }

    // The value's type and bytes as the store keeps them; "missing" when there is none.
    static std::string Query(CRegistryKey key, const char* name, DWORD* type = nullptr)
    {
        // Asked twice: without a buffer the call only reports the size, and the second call fills
        // a string of just that size, zero bytes included.
        DWORD size = 0;
        if (RegQueryValueExA(key.GetCore()->Get_key(), name, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
            return "missing";
        std::string data(size, '\0');
        EXPECT_EQ(RegQueryValueExA(key.GetCore()->Get_key(), name, nullptr, type,
                                   reinterpret_cast<BYTE*>(data.data()), &size),
                  ERROR_SUCCESS);
        return data;
    }

    static std::vector<std::string> Sub_keys(CRegistryKey key)
    {
        std::vector<std::string> names;
        char name[256];
        DWORD index = 0;
        LONG result;
        while ((result = RegEnumKeyA(key.GetCore()->Get_key(), index++, name, sizeof name)) == ERROR_SUCCESS)
            names.push_back(name);
        // The loop ends on any failure, so this tells a complete listing from one cut short, such
        // as by a name too long for the buffer.
        EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
        return names;
    }

    // Declared first and so destroyed last, after the keys below it have let go of their cores.
    CTempFolder m_config;
    CRegistryKey m_software;
    CRegistryKey m_key;  // HKCU/Software/Tessaloom
};
}

TEST_F(RegistryTest, PathsInEitherSpellingOpenTheSameKey)
{
    ASSERT_EQ(m_key.Set_value("name", REG_SZ, "abc", 3), 0);
    // Short and long root names, both separators, doubled and outer separators and another letter
    // case all lead to one key. In the spelling with a line break, the path ends there: the \"..\"
    // after it would otherwise be refused.
    for (const char* path : {"HKCU/Software/Tessaloom", "HKEY_CURRENT_USER\\Software\\Tessaloom",
                             "/HKCU//Software/Tessaloom/", "HKCU\\SOFTWARE/tessaloom", "HKCU/Software/Tessaloom\r\n..",
                             "HKEY_CURRENT_USER/Software/Tessaloom"})
    {
        SCOPED_TRACE(path);
        CRegistryKey key;
        ASSERT_EQ(Open(path, key), 0);
        // Three bytes were written and four come back, the last being the terminating zero; the
        // length 4 takes the literal's own terminator.
        EXPECT_EQ(Query(key, "name"), std::string("abc", 4));
    }

    CRegistryKey root;
    ASSERT_EQ(Open("HKLM", root), 0);
    EXPECT_EQ(root.GetCore()->Get_key(), HKEY_LOCAL_MACHINE);
    // The well-known keys are there from the start, as on Windows.
    CRegistryKey classes;
    EXPECT_EQ(Open("HKEY_CLASSES_ROOT/CLSID", classes), 0);
    EXPECT_EQ(Open("HKLM/SOFTWARE", classes), 0);
}

TEST_F(RegistryTest, OpenFailuresGiveErrorNumbersAndLeaveTheKey)
{
    // 22 is expected for a path that is malformed and 2 for a well-formed one that names no key.
    // Root names are case-sensitive, unlike the key names below them, so hklm gives 22. A \"..\"
    // is refused even where it would lead no higher than HKCU.
    struct SCase
    {
        const char* path;
        int error;
    } cases[] = {
        {"", 22},           {"//\\/", 22},          {"\r\nHKCU", 22},   {"hklm/SOFTWARE", 22},
        {"HKXX/Software", 22}, {"HKCU/Missing", 2}, {"HKCU/Software/Tessaloom/Missing/Deeper", 2},
        {"HKCU/..", 22},    {"HKCU/Software/Tessaloom/../..", 22}, {nullptr, 22},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        // Starts as a valid key, so an Open that cleared or replaced it before failing would be
        // noticed.
        CRegistryKey key = m_key;
        EXPECT_EQ(Open(c.path, key), c.error);
        EXPECT_EQ(key, m_key);
    }
}

TEST_F(RegistryTest, EveryValueTypeIsStoredAndReadBack)
{
    const std::string qword("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    struct SCase
    {
        const char* name;
        DWORD type;
        std::string data;
        // The number of bytes handed over, which may be less than data holds: sz_cut passes 3 of
        // its 6, and only abc is stored.
        UINT size;
        // The bytes expected back. REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ gain one zero byte, so
        // multi grows from 5 to 6; the other types come back unchanged, REG_LINK among them.
        std::string stored;
    } cases[] = {
        {"none", REG_NONE, "", 0, ""},
        {"sz", REG_SZ, "abc", 3, std::string("abc", 4)},
        {"sz_cut", REG_SZ, "abcdef", 3, std::string("abc", 4)},
        {"expand", REG_EXPAND_SZ, "%PATH%", 6, std::string("%PATH%", 7)},
        {"binary", REG_BINARY, std::string("\0\xFF\0", 3), 3, std::string("\0\xFF\0", 3)},
        {"dword", REG_DWORD, std::string("\x2A\0\0\0", 4), 4, std::string("\x2A\0\0\0", 4)},
        {"dword_be", REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x2A", 4), 4, std::string("\0\0\0\x2A", 4)},
        {"link", REG_LINK, std::string("L\0i\0", 4), 4, std::string("L\0i\0", 4)},
        {"multi", REG_MULTI_SZ, std::string("a\0bc\0", 5), 5, std::string("a\0bc\0\0", 6)},
        {"resources", REG_RESOURCE_LIST, "rl", 2, "rl"},
        {"descriptor", REG_FULL_RESOURCE_DESCRIPTOR, "fd", 2, "fd"},
        {"requirements", REG_RESOURCE_REQUIREMENTS_LIST, "rr", 2, "rr"},
        {"qword", REG_QWORD, qword, 8, qword},
        {nullptr, REG_SZ, "default", 7, std::string("default", 8)},
    };
    for (const SCase& c : cases)
        ASSERT_EQ(m_key.Set_value(c.name, c.type, c.data.data(), c.size), 0) << c.name;

    // Reading through a key opened separately shows that the values do not hang on the handle that
    // wrote them.
    CRegistryKey reopened;
    ASSERT_EQ(Open("HKCU/Software/Tessaloom", reopened), 0);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(default)");
        // None of the types in the table, so a query that left it unwritten would fail the
        // comparison.
        DWORD type = 0xFFFF;
        EXPECT_EQ(Query(reopened, c.name, &type), c.stored);
        EXPECT_EQ(type, c.type);
    }

    // A value written again takes the new type and data, whatever the case of its name.
    ASSERT_EQ(m_key.Set_value("DWORD", REG_BINARY, "xy", 2), 0);
    DWORD type = 0;
    EXPECT_EQ(Query(m_key, "dword", &type), "xy");
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(Query(m_key, "absent"), "missing");
}

TEST_F(RegistryTest, KeysAndValuesAreEnumeratedInNameOrder)
{
    CRegistryKey ignored;
    // Created out of order. One name holds % and @, and @ also begins the file name of a value, so
    // such a name has to come back as a key and unaltered.
    for (const char* name : {"beta", "Alpha", "50% @home", "gamma"})
        ASSERT_EQ(m_key.Create_sub_key(name, ignored), 0);
    ASSERT_EQ(m_key.Create_sub_key("BETA", ignored), 0);  // the same key as "beta"
    ASSERT_EQ(m_key.Set_value("y", REG_DWORD, "\1\0\0\0", 4), 0);
    ASSERT_EQ(m_key.Set_value("X", REG_SZ, "x", 1), 0);
    ASSERT_EQ(m_key.Set_value(nullptr, REG_SZ, "d", 1), 0);
    ASSERT_EQ(m_key.Set_value("%@", REG_SZ, "p", 1), 0);

    // Four names, not five: BETA reached the existing key, which keeps the spelling it was created
    // with.
    EXPECT_EQ(Sub_keys(m_key), (std::vector<std::string>{"50% @home", "Alpha", "beta", "gamma"}));

    std::vector<std::string> values;
    std::vector<std::string> data;
    HKEY key = m_key.GetCore()->Get_key();
    for (DWORD index = 0;; ++index)
    {
        char name[64];
        // Goes in as the buffer's size and comes out as the name's length without the terminator,
        // so it must be set again for each value; size works the same way for the data.
        DWORD name_length = sizeof name;
        char bytes[16];
        DWORD size = sizeof bytes;
        LONG result = RegEnumValueA(key, index, name, &name_length, nullptr, nullptr, reinterpret_cast<BYTE*>(bytes),
                                    &size);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        EXPECT_EQ(name_length, strlen(name));
        values.push_back(name);
        data.emplace_back(bytes, size);
    }
    // The default value has the empty name and so comes first.
    EXPECT_EQ(values, (std::vector<std::string>{"", "%@", "X", "y"}));
    EXPECT_EQ(data, (std::vector<std::string>{std::string("d", 2), std::string("p", 2), std::string("x", 2),
                                              std::string("\1\0\0\0", 4)}));

    // Room for one character and the terminator. The value at index 1 is %@, which needs three
    // bytes, and the first sub key's name is longer still.
    char small[2];
    DWORD small_length = sizeof small;
    EXPECT_EQ(RegEnumValueA(key, 1, small, &small_length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyA(key, 0, small, sizeof small), ERROR_MORE_DATA);
}

TEST_F(RegistryTest, DeletingASubKeyRemovesEverythingBelowIt)
{
    CRegistryKey a;
    CRegistryKey b;
    CRegistryKey c;
    ASSERT_EQ(m_key.Create_sub_key("a", a), 0);
    ASSERT_EQ(a.Create_sub_key("b\\c", c), 0);  // a path creates every level
    // The level b was already made on the way to c, so this opens the existing key.
    ASSERT_EQ(a.Create_sub_key("b", b), 0);
    ASSERT_EQ(b.Set_value("v", REG_SZ, "v", 1), 0);
    ASSERT_EQ(c.Set_value(nullptr, REG_DWORD, "\0\0\0\0", 4), 0);
    // Reusing b drops the handle to a\\b; keep is the sibling that must survive the deletion.
    ASSERT_EQ(m_key.Create_sub_key("keep", b), 0);

    // Matches a in spite of the case, and goes through while handles to a and to the key below it
    // are still held.
    EXPECT_EQ(m_key.Delete_sub_key("A"), 0);
    EXPECT_EQ(Sub_keys(m_key), (std::vector<std::string>{"keep"}));
    CRegistryKey gone;
    EXPECT_EQ(Open("HKCU/Software/Tessaloom/a/b", gone), 2);
    EXPECT_EQ(m_key.Delete_sub_key("a"), 2);
    // A key without a core reports a bad argument, not a missing key.
    EXPECT_EQ(CRegistryKey().Delete_sub_key("keep"), 22);
}

TEST_F(RegistryTest, NamesThatWouldLeaveTheStoreAreRefused)
{
    // Stands beside the store in the same configuration folder, where a name that climbed out
    // could reach it.
    const std::filesystem::path outside = std::filesystem::path(m_config.Path()) / "outside";
    std::filesystem::create_directories(outside / "victim");
    // m_software serves only as a place for the result here; the test needs the sub key, not its
    // handle.
    ASSERT_EQ(m_key.Create_sub_key("sentinel", m_software), 0);

    CRegistryKey key;
    // Parent steps at the start, middle and end, an absolute path, an empty level and a lone dot,
    // with both separators. The checks below the loop confirm that a refusal also changed nothing
    // on disk.
    for (const char* name : {"..", "../x", "a/../../x", "/abs", "a//b", "a\\..\\..", "."})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(m_key.Create_sub_key(name, key), 22);
        EXPECT_EQ(m_key.Delete_sub_key(name), 22);
        EXPECT_EQ(m_key.Set_value(name, REG_SZ, "x", 1), 22);
    }
    // A backslash separates levels in a sub key's path, but a value's name is not a path, so there
    // it is refused.
    EXPECT_EQ(m_key.Set_value("a\\b", REG_SZ, "x", 1), 22);
    // The key itself is not deleted through an empty name.
    EXPECT_EQ(m_key.Delete_sub_key(""), 22);
    EXPECT_EQ(m_key.Delete_sub_key(nullptr), 22);
    EXPECT_FALSE(key);

    EXPECT_EQ(Sub_keys(m_key), (std::vector<std::string>{"sentinel"}));
    EXPECT_TRUE(std::filesystem::is_directory(outside / "victim"));
    std::set<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(m_config.Path()))
        top.insert(entry.path().filename().string());
    // Only the store's folder and the one made above: no refused name left an entry at this level.
    EXPECT_EQ(top, (std::set<std::string>{"libzorvel", "outside"}));
}

TEST_F(RegistryTest, StoreIsAPrivateFolderUnderTheUserConfiguration)
{
    ASSERT_EQ(m_key.Set_value("v", REG_DWORD, "\7\0\0\0", 4), 0);
    const std::string store = m_config / "libzorvel/registry";
    // A key is a folder, and a value is a file in it named @ followed by the value's name.
    EXPECT_TRUE(std::filesystem::is_regular_file(store + "/HKEY_CURRENT_USER/Software/Tessaloom/@v"));
    struct stat status;
    ASSERT_EQ(stat(store.c_str(), &status), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits; 0700 leaves
    // access to the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}
