/*
 * Drives CDispatch the way a caller of IDispatch does: GetIDsOfNames turns a name into an
 * identifier, and Invoke runs the function registered under it. CCalculator joins those members to
 * the reference counting of CUnknown. Its CSum functions report their calls into the calculator's
 * counters and their lifetime into g_functions_alive, so the tests can tell which function ran and
 * when it was destroyed. The last test follows name lookups into the log files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "libzorvel/Utilities/COM/Dispatch.h"
#include "libzorvel/Utilities/COM/Unknown.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/tests/LogTestSupport.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/TestSupport.h"

namespace
{
// Shared by the tests of this file, so each must release its calculator: one left over would upset
// the exact counts checked here.
int g_functions_alive = 0;

// Adds its integer arguments, plus a bias, into the result; counts its calls.
class CSum : public CDispatch::IMember
{
public:
    explicit CSum(int bias, int* calls) : m_bias(bias), m_calls(calls) { ++g_functions_alive; }
    ~CSum() override { --g_functions_alive; }
    void Execute(DISPPARAMS* params, VARIANT* result) override
    {
        ++*m_calls;
        // Adds onto what result already holds and writes it without a null check, so it relies on
        // Invoke to supply a zeroed VARIANT even when the caller gave none. The first test reuses
        // a result holding 5 and still gets 1 + 10 = 11, not 16.
        for (UINT i = 0; params && i < params->cArgs; ++i)
            result->intVal += params->rgvarg[i].intVal;
        result->intVal += m_bias;
    }

private:
    int m_bias;
    // Points at a counter inside the calculator. The destructor must not touch it, as a derived
    // object's fields are gone before its base classes are destroyed.
    int* m_calls;
};

// A scriptable object: reference counting from CUnknown, members from CDispatch.
class CCalculator : public CUnknown, public CDispatch
{
public:
    CCalculator()
    {
        // The cast yields the address of the IDispatch part, which need not be that of the whole
        // object when there are two bases.
        Implemented(IID_IDispatch, static_cast<IDispatch*>(this));
        // Identifiers are given in order of registration, starting at 1: Add gets 1 and Add10 gets
        // 2.
        Register_function(L"Add", new CSum(0, &m_add_calls));
        Register_function(L"Add10", new CSum(10, &m_add10_calls));
    }
    // The bias of 100 sets the results of this function apart from those of the first Add.
    void Register_again() { Register_function(L"Add", new CSum(100, &m_new_add_calls)); }

    // These three forward to CUnknown so that a single count serves whichever base pointer a
    // caller holds.
    HRESULT QueryInterface(REFIID iid, void** object) override { return CUnknown::QueryInterface(iid, object); }
    ULONG AddRef() override { return CUnknown::AddRef(); }
    ULONG Release() override { return CUnknown::Release(); }

    int m_add_calls = 0;
    int m_add10_calls = 0;
    int m_new_add_calls = 0;
};

DISPID Id_of(IDispatch* dispatch, const wchar_t* name, HRESULT* result = nullptr)
{
    // The name is copied because LPOLESTR points to writable characters.
    std::wstring text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = -1;
    HRESULT code = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (result)
        *result = code;
    return id;
}

HRESULT Invoke_with(IDispatch* dispatch, DISPID id, std::initializer_list<int> arguments, VARIANT* result)
{
    // For the arguments 2, 3 this ends up holding 3, 2. It must live until Invoke returns, since
    // params only points into it.
    std::vector<VARIANT> values;
    for (int argument : arguments)
    {
        VARIANT value{};
        value.vt = VT_INT;
        value.intVal = argument;
        values.insert(values.begin(), value);  // callers pass arguments last to first
    }
    DISPPARAMS params{values.data(), nullptr, static_cast<UINT>(values.size()), 0};
    return dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}
}

TEST(Dispatch, CallsAMemberByItsName)
{
    // The new object starts with one reference and QueryInterface adds a second, hence the two
    // releases at the end.
    CCalculator* calculator = new CCalculator;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(calculator->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);

    HRESULT found = E_FAIL;
    DISPID add = Id_of(dispatch, L"Add", &found);
    EXPECT_EQ(found, S_OK);
    EXPECT_EQ(add, 1);
    EXPECT_EQ(Id_of(dispatch, L"Add10"), 2);

    VARIANT result{};
    result.vt = VT_EMPTY;
    EXPECT_EQ(Invoke_with(dispatch, add, {2, 3}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_INT);
    EXPECT_EQ(result.intVal, 5);
    EXPECT_EQ(Invoke_with(dispatch, 2, {1}, &result), S_OK);
    EXPECT_EQ(result.intVal, 11);

    // Without a result the member still runs.
    EXPECT_EQ(Invoke_with(dispatch, add, {1}, nullptr), S_OK);
    // The calls with {2, 3} and with no result; the one to Add10 has its own counter.
    EXPECT_EQ(calculator->m_add_calls, 2);
    // 3 is just past the last identifier and 0 just below the first.
    EXPECT_EQ(Invoke_with(dispatch, 3, {}, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Invoke_with(dispatch, 0, {}, &result), DISP_E_MEMBERNOTFOUND);

    // Preset to something other than 0, so the check shows that the call wrote it.
    UINT count = 7;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);

    EXPECT_EQ(dispatch->Release(), 1u);
    // One reference is still held, so both functions must be alive.
    EXPECT_EQ(g_functions_alive, 2);
    EXPECT_EQ(calculator->Release(), 0u);
    EXPECT_EQ(g_functions_alive, 0);  // the dispatch owned its functions
}

TEST(Dispatch, ANameRegisteredAgainMovesToANewIdentifier)
{
    CCalculator* calculator = new CCalculator;
    calculator->Register_again();
    // 1 and 2 are taken, and the repeated name does not reuse its old number.
    EXPECT_EQ(Id_of(calculator, L"Add"), 3);
    VARIANT result{};
    EXPECT_EQ(Invoke_with(calculator, 3, {1}, &result), S_OK);
    EXPECT_EQ(result.intVal, 101);
    EXPECT_EQ(Invoke_with(calculator, 1, {1}, &result), S_OK);  // the old identifier keeps its function
    EXPECT_EQ(result.intVal, 1);
    EXPECT_EQ(calculator->m_new_add_calls, 1);
    EXPECT_EQ(calculator->m_add_calls, 1);
    calculator->Release();
}

namespace
{
// Files are joined in no particular order, so a search is reliable only for text that lies within
// one file.
std::string Read_all_logs(const std::string& folder)
{
    std::string content;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        content += text.str();
    }
    return content;
}

// Lets the log thread run until the text shows in the folder's files.
bool Logged(const std::string& folder, const std::string& text)
{
    return Log_cycles_until([&] { return Read_all_logs(folder).find(text) != std::string::npos; });
}
}

TEST(Dispatch, UnknownNamesAreLoggedAndRefused)
{
    CTempFolder folder;
    CLogManager& log = CLogManager::Instance();
    log.Set_log_path(folder.Path().c_str());
    // Restored however the test ends: every later line at these levels would be written too.
    struct SLevelRestorer
    {
        // Read when restorer is constructed, which therefore has to come before the level is
        // raised.
        unsigned char level = CLogManager::Instance().Get_max_log_level();
        ~SLevelRestorer() { CLogManager::Instance().Set_max_log_level(level); }
    } restorer;
    log.Set_max_log_level(255);

    CCalculator* calculator = new CCalculator;
    HRESULT result = S_OK;
    DISPID id = Id_of(calculator, L"Multiply", &result);
    EXPECT_EQ(result, DISP_E_UNKNOWNNAME);
    // Id_of presets -1, so a refused lookup must not leave a usable identifier behind.
    EXPECT_EQ(id, -1);
    Id_of(calculator, L"Add10");
    // Matched to the letter, including the numbers and the line end; only what precedes the
    // bracket is left open.
    EXPECT_TRUE(Logged(folder.Path(), "]Utilities\\COM\\Dispatch(39) CDispatch::GetIDsOfNames(254):"
                                      "GetIDsOfNames query for name Multiply,result unknown member name\r\n"));
    EXPECT_TRUE(Logged(folder.Path(), "GetIDsOfNames query for name Add10,result ok\r\n"));

    // A null entry in the array of names is refused with its own code, not treated as an unknown
    // name.
    LPOLESTR none[] = {nullptr};
    EXPECT_EQ(calculator->GetIDsOfNames(IID_NULL, none, 1, 0, &id), E_POINTER);
    calculator->Release();
}
