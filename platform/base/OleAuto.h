// Automation over the component object model's base: IDispatch with its argument and
// result records, and OLE initialisation. Values carry numbers only; nothing here needs
// strings or type libraries. Apartments do not exist on Linux: entering and leaving
// one succeeds and does nothing.
#pragma once

#include <cstdint>

#include "platform/base/ComTypes.h"

typedef int32_t DISPID;
typedef DWORD LCID;
typedef wchar_t OLECHAR;  // wide text is wchar_t in memory
typedef OLECHAR* LPOLESTR;

constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

// Invoke's flags.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

typedef unsigned short VARTYPE;
enum EVarType : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
};

typedef short VARIANT_BOOL;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A typed value: vt names the member of the union that holds it.
struct VARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union
    {
        long long llVal;
        unsigned long long ullVal;
        int32_t lVal;
        uint32_t ulVal;
        short iVal;
        unsigned short uiVal;
        char cVal;
        BYTE bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        int intVal;
        unsigned int uintVal;
    };
};

// The arguments of a call, in reverse order as callers of IDispatch place them; the arrays
// are the caller's.
struct DISPPARAMS
{
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// Not provided: objects here report no type information and raise no exceptions.
struct EXCEPINFO;
struct ITypeInfo;

inline constexpr IID IID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IDispatch : IUnknown
{
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argument_error) = 0;

protected:
    ~IDispatch() = default;
};

inline HRESULT OleInitialize(LPVOID)
{
    return S_OK;
}
inline void OleUninitialize() {}
