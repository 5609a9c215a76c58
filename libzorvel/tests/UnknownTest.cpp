/*
 * Checks the interface table and the reference count of CUnknown. The test object enters two of
 * its own int members under two identifiers, so the pointer a query returns tells which entry was
 * found, and it sets a flag when it is destroyed. A new object has one reference, and each
 * successful query adds one that must be released.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "libzorvel/Utilities/COM/Unknown.h"

namespace
{
// Two identifiers equal up to a zero byte in Data1 and different behind it.
constexpr IID iid_first = {0x00000041, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr IID iid_second = {0x00000041, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 2}};

struct IFirst : IUnknown
{
};
struct ISecond : IUnknown
{
};

class CObject : public CUnknown
{
public:
    explicit CObject(bool* deleted) : m_deleted(deleted)
    {
        Implemented(iid_first, &m_first);
        Implemented(iid_second, &m_second);
    }
    int m_first = 1;
    int m_second = 2;

private:
    // Private, so a test cannot delete the object itself; it goes with its last Release.
    ~CObject() override { *m_deleted = true; }
    bool* m_deleted;
};
}

TEST(Unknown, AnswersQueriesFromItsTableAndCountsReferences)
{
    bool deleted = false;
    CObject* object = new CObject(&deleted);

    void* answer = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, &answer), S_OK);
    EXPECT_EQ(answer, static_cast<IUnknown*>(object));
    EXPECT_EQ(object->AddRef(), 3u);  // the query raised the count to 2
    EXPECT_EQ(object->Release(), 2u);

    ASSERT_EQ(object->QueryInterface(iid_first, &answer), S_OK);
    EXPECT_EQ(answer, &object->m_first);
    ASSERT_EQ(object->QueryInterface(iid_second, &answer), S_OK);
    EXPECT_EQ(answer, &object->m_second);

    void* untouched = &deleted;
    // A failed query neither writes the pointer nor adds a reference.
    EXPECT_EQ(object->QueryInterface(IID_IStream, &untouched), E_NOINTERFACE);
    EXPECT_EQ(untouched, &deleted);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    // One reference from creation and three from queries make 4, so the releases return 3, 2, 1
    // and 0.
    EXPECT_EQ(object->Release(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(deleted);
}

TEST(Unknown, CountStaysExactUnderConcurrentReferences)
{
    bool deleted = false;
    CObject* object = new CObject(&deleted);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < 20000; ++i)
            {
                // The creator's reference keeps the count above 0 throughout, and one lost update
                // would spoil the final result.
                object->AddRef();
                object->Release();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(deleted);
}
