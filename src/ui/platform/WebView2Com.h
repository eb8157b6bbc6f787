#pragma once
// The few COM pieces the Edge WebView2 browser needs, written here because MinGW-w64 has no WRL: a
// holder that owns one reference to an interface, and the handler objects that the launcher hands
// the runtime (creation completions and events), each answering its Invoke with a function.
// Everything here runs on the UI thread (the runtime calls back on the thread that asked).
#include <windows.h>
// windows.h first: WebView2.h expects its types.
#include <WebView2.h>

#include <QString>
#include <functional>
#include <utility>

namespace vorn::ui::com {

// Owns one reference to a COM interface.
template <typename T>
class Ptr {
public:
    Ptr() = default;
    Ptr(const Ptr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    Ptr(Ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    Ptr& operator=(Ptr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~Ptr() { reset(); }

    // Takes a reference of its own to `p`.
    static Ptr share(T* p) {
        Ptr out;
        out.m_p = p;
        if (p) p->AddRef();
        return out;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For a call that hands out a reference (an "out" parameter): what was held is released.
    T** put() {
        reset();
        return &m_p;
    }
    void reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    // The object's interface `iid`, or an empty holder when it has none.
    template <typename U>
    Ptr<U> as(const IID& iid) const {
        Ptr<U> out;
        if (m_p) m_p->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* m_p = nullptr;
};

// A handler object of interface `Interface` (whose IID is `Iid`) with the one method
// Invoke(Args...): made with a reference count of one, which its Ptr owns.
template <typename Interface, const IID& Iid, typename... Args>
class Handler final : public Interface {
public:
    using Body = std::function<HRESULT(Args...)>;
    static Ptr<Interface> make(Body body) {
        Ptr<Interface> out;
        *out.put() = new Handler(std::move(body));
        return out;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_body(args...); }

private:
    explicit Handler(Body body) : m_body(std::move(body)) {}
    ~Handler() = default;

    ULONG m_references = 1;  // one thread only (see above)
    Body m_body;
};

using EnvironmentCompleted =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using NavigationStarting =
    Handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
            ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted =
    Handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
            ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequested =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
            ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

// An HRESULT as the documentation writes it ("0x80070002").
inline QString resultText(HRESULT result) {
    return QStringLiteral("0x") +
           QString::number(static_cast<quint32>(result), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// A text the runtime hands out (its memory is the caller's to free), as a Qt text.
inline QString takeText(LPWSTR text) {
    QString out = text ? QString::fromWCharArray(text) : QString();
    CoTaskMemFree(text);
    return out;
}

}  // namespace vorn::ui::com
