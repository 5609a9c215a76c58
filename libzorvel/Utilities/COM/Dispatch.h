// An automation object whose members are named functions registered at run time.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/base/OleAuto.h"

// A callable of two arguments.
template <class P1, class P2>
class IFunction2
{
public:
    virtual ~IFunction2() = default;
    virtual void Execute(P1 first, P2 second) = 0;
};

// QueryInterface, AddRef and Release come from the derived class. Used on the thread that
// created it: it has no lock.
class CDispatch : public IDispatch
{
public:
    typedef IFunction2<DISPPARAMS*, VARIANT*> IMember;

    CDispatch();
    virtual ~CDispatch();
    CDispatch(const CDispatch&) = delete;
    CDispatch& operator=(const CDispatch&) = delete;

    // No type information: the count is 0 and every index is bad.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    // Looks up the first name only.
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    // Runs the member with a result that starts as the integer 0; result may be null.
    HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argument_error) override;

protected:
    // The name gets the next identifier (from 1); a name registered again moves to the new
    // one while its old identifier keeps its function. The dispatch owns the function.
    void Register_function(const wchar_t* name, IMember* function);

private:
    std::map<DISPID, std::unique_ptr<IMember>> m_functions;
    std::map<std::wstring, DISPID> m_names;
    unsigned short m_last_id = 0;
};
