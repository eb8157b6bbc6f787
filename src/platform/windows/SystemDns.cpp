// DNS servers through the Windows management service (WMI), as the launcher has always set
// them: SetDNSServerSearchOrder on every Win32_NetworkAdapterConfiguration that is IP-enabled.
#include "platform/SystemDns.h"

#include <windows.h>
#include <oleauto.h>
#include <wbemidl.h>

#include "common/Error.h"
#include "platform/CommandRunner.h"
#include "platform/windows/WinText.h"

namespace vorn::platform {

namespace {

// Owns one COM reference and releases it at the end of its scope. put() hands out the address for
// a call to fill and does not release what is already held, so use it on an empty pointer only.
template <typename T>
class ComPtr {
public:
    ~ComPtr() {
        if (m_p) m_p->Release();
    }
    T** put() { return &m_p; }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
};

// WMI takes BSTRs, which carry their length in front, so a plain wide literal will not do. A
// temporary Bstr lives until the call it is passed to has returned. Copying is barred because both
// copies would free the same string.
class Bstr {
public:
    explicit Bstr(const wchar_t* text) : m_b(::SysAllocString(text)) {}
    ~Bstr() { ::SysFreeString(m_b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return m_b; }

private:
    BSTR m_b;
};

void check(HRESULT hr, const char* what) {
    if (FAILED(hr))
        throw Error(std::string("The management service refused ") + what + ": " +
                    win::errorText(static_cast<DWORD>(hr)));
}

// COM for this thread for the length of one call (another mode already set is used as it is).
class ComScope {
public:
    ComScope() : m_hr(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        // Only a successful start is paired with an end. That includes S_FALSE, for a thread
        // already set to this mode; a thread in another mode fails here and must be left as it is.
        if (SUCCEEDED(m_hr)) ::CoUninitialize();
    }

private:
    HRESULT m_hr;
};

// Gives an empty text when the property is missing, null or not a string. The text is copied out
// before VariantClear frees the original.
std::wstring textOf(IWbemClassObject* object, const wchar_t* name) {
    VARIANT value;
    ::VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
        text = value.bstrVal;
    ::VariantClear(&value);
    return text;
}

}  // namespace

// Returns one line for each adapter found. Without `apply` this is a dry run: the same lines, but
// nothing is changed. With it, a line tells what was asked of the adapter, not that the adapter
// agreed.
std::vector<std::string> setDnsServers(const std::array<std::string, 2>& servers, bool apply) {
    // Declared first so that it is destroyed last: the COM pointers below must be released while
    // COM is still running.
    ComScope com;
    ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                           nullptr, EOAC_NONE,
                           nullptr);  // already set by the process: fine
    ComPtr<IWbemLocator> locator;
    check(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(locator.put())),
          "WbemLocator");
    ComPtr<IWbemServices> service;
    check(locator->ConnectServer(Bstr(L"ROOT\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, service.put()),
          "ConnectServer");
    ::CoSetProxyBlanket(service.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    ComPtr<IEnumWbemClassObject> adapters;
    // The query returns at once and its results can be walked only once, forwards; the waiting
    // happens in Next.
    check(service->ExecQuery(Bstr(L"WQL"),
                             Bstr(L"SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled = True"),
                             WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, adapters.put()),
          "the adapter query");

    // The method's argument: the two servers as an array of texts.
    ComPtr<IWbemClassObject> adapterClass, inDefinition, arguments;
    // In a dry run these pointers stay null, which is fine because the loop goes on to the next
    // adapter before using them.
    if (apply) {
        check(service->GetObject(Bstr(L"Win32_NetworkAdapterConfiguration"), 0, nullptr, adapterClass.put(), nullptr),
              "the adapter class");
        // GetMethod gives only the definition of the parameters; SpawnInstance makes the object
        // that holds values. That one object then serves all adapters.
        check(adapterClass->GetMethod(L"SetDNSServerSearchOrder", 0, inDefinition.put(), nullptr),
              "SetDNSServerSearchOrder");
        check(inDefinition->SpawnInstance(0, arguments.put()), "SetDNSServerSearchOrder");
        SAFEARRAY* list = ::SafeArrayCreateVector(VT_BSTR, 0, 2);
        for (LONG i = 0; i < 2; ++i)
            ::SafeArrayPutElement(list, &i, ::SysAllocString(win::wide(servers[static_cast<size_t>(i)]).c_str()));
        VARIANT value;
        ::VariantInit(&value);
        // From here the variant owns the array, and VariantClear frees it together with its texts.
        value.vt = VT_ARRAY | VT_BSTR;
        value.parray = list;
        arguments->Put(L"DNSServerSearchOrder", 0, &value, 0);
        ::VariantClear(&value);
    }

    std::vector<std::string> lines;
    for (;;) {
        // A new pointer each round, so the previous adapter is released before Next fills in
        // another.
        ComPtr<IWbemClassObject> adapter;
        ULONG got = 0;
        // Asks for one adapter at a time, without a time limit. When none are left, Next answers
        // WBEM_S_FALSE, which ends the walk.
        if (adapters->Next(WBEM_INFINITE, 1, adapter.put(), &got) != WBEM_S_NO_ERROR || got == 0) break;
        lines.push_back("SetDNSServerSearchOrder " + win::narrow(textOf(adapter.get(), L"Description")) + " " +
                        servers[0] + " " + servers[1]);
        if (!apply) continue;
        // The method acts on a single adapter, so it is called on that object's full WMI path, not
        // on the class.
        const std::wstring path = textOf(adapter.get(), L"__PATH");
        ComPtr<IWbemClassObject> result;
        // The method's own answer is not examined: an adapter that refuses does not stop the walk.
        service->ExecMethod(Bstr(path.c_str()), Bstr(L"SetDNSServerSearchOrder"), 0, nullptr, arguments.get(),
                            result.put(), nullptr);
    }
    return lines;
}

// setDnsServers does not call this, so whoever wants answers from the old servers forgotten calls
// it afterwards.
void flushDnsCache() { commandRunner().start({"ipconfig", "/flushdns"}); }

}  // namespace vorn::platform
