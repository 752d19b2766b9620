// The computer's product UUID as WMI reports it (Win32_ComputerSystemProduct).
#include "platform/identity.h"

#include "text_win.h"

#include <objbase.h>
#include <wbemcli.h>

namespace platform::identity {
namespace {

// Owns one COM reference: out() hands its slot to a creating call, and the destructor releases
// whatever landed there.
template <typename T>
struct com_ptr
{
    T* p = nullptr;
    ~com_ptr()
    {
        if (p)
            p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// Puts the calling thread in a multithreaded apartment for the length of one call; CoUninitialize
// runs only when this init succeeded, so a thread already in another kind of apartment
// (RPC_E_CHANGED_MODE) is left as it was.
struct com_scope
{
    bool ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ~com_scope()
    {
        if (ok)
            CoUninitialize();
    }
};

// Frees the string when it goes out of scope; a failed allocation leaves s null.
struct bstr
{
    BSTR s;
    explicit bstr(const wchar_t* text) : s(SysAllocString(text)) {}
    ~bstr() { SysFreeString(s); }
};

} // namespace

std::string machine_id()
{
    com_scope com;
    const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // RPC_E_TOO_LATE means the process's security is already set; the query goes on under that
    // setting.
    if (FAILED(security) && security != RPC_E_TOO_LATE)
        return {};
    com_ptr<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.out()))))
        return {};
    com_ptr<IWbemServices> services;
    bstr space(L"ROOT\\CIMV2");
    if (FAILED(locator->ConnectServer(space.s, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.out())))
        return {};
    // Without the blanket the WMI calls on the proxy would not run as the calling user.
    if (FAILED(CoSetProxyBlanket(services.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return {};
    com_ptr<IEnumWbemClassObject> rows;
    bstr language(L"WQL");
    bstr query(L"SELECT * FROM Win32_ComputerSystemProduct");
    if (FAILED(services->ExecQuery(language.s, query.s, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                   nullptr, rows.out())))
        return {};
    for (;;) {
        com_ptr<IWbemClassObject> row;
        ULONG count = 0;
        // One row per call, waiting as long as it takes; WBEM_S_FALSE at the end, or any error,
        // ends the search.
        if (rows->Next(WBEM_INFINITE, 1, row.out(), &count) != WBEM_S_NO_ERROR || count == 0)
            break;
        VARIANT value;
        VariantInit(&value);
        std::wstring uuid;
        // A UUID that is missing, not a BSTR or null stays empty, so the row is passed over.
        if (SUCCEEDED(row->Get(L"UUID", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
            uuid.assign(value.bstrVal, SysStringLen(value.bstrVal));
        VariantClear(&value);
        // The first value of a UUID's length counts; case is kept.
        if (uuid.size() == 36)
            return win::narrow(uuid);
    }
    // No row with a 36-character UUID gives an empty string, the same as every failure above.
    return {};
}

} // namespace platform::identity
