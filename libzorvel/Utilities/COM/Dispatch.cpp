#include "libzorvel/Utilities/COM/Dispatch.h"

#include "libzorvel/Utilities/CharsetConverter.h"
#include "libzorvel/Utilities/CharsetUtil.h"
#include "libzorvel/Utilities/LogManager.h"

namespace
{
// The place the name query's log line names is fixed, not this file's: readers of the log
// find the message by its source and line.
constexpr const char* log_source = "Utilities\\COM\\Dispatch";
constexpr unsigned int log_line = 39;
}

CDispatch::CDispatch()
{
    OleInitialize(nullptr);
}

CDispatch::~CDispatch()
{
    m_functions.clear();
    OleUninitialize();
    m_names.clear();
}

void CDispatch::Register_function(const wchar_t* name, IMember* function)
{
    if (!function)
        return;  // a member without a function could never be invoked
    DISPID id = ++m_last_id;
    m_names[name ? name : L""] = id;
    // Replaces a function only after the identifiers wrapped around.
    m_functions[id].reset(function);
}

HRESULT CDispatch::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CDispatch::GetTypeInfo(UINT index, LCID locale, ITypeInfo** info)
{
    return DISP_E_BADINDEX;
}

HRESULT CDispatch::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids)
{
    if (!names || !names[0] || !ids)
        return E_POINTER;
    auto found = m_names.find(names[0]);
    bool known = found != m_names.end();
    CDynamicBufferBase<char> name =
        CMBConverter::ToMBS(names[0], CCharsetUtil::Instance().Get_current_charset().c_str());
    CLogManager::Instance().Printf(254, log_source, log_line, "CDispatch::GetIDsOfNames",
                                   "GetIDsOfNames query for name %s,result %s", name.Get_data(),
                                   known ? "ok" : "unknown member name");
    if (!known)
        return DISP_E_UNKNOWNNAME;
    ids[0] = found->second;
    return S_OK;
}

HRESULT CDispatch::Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* exception, UINT* argument_error)
{
    auto found = m_functions.find(member);
    if (found == m_functions.end())
        return DISP_E_MEMBERNOTFOUND;
    VARIANT value{};
    value.vt = VT_INT;
    value.intVal = 0;
    found->second->Execute(params, &value);
    if (result)
        *result = value;
    return S_OK;
}
