#include "ui/platform/WebView2Runtime.h"

#include <QPointer>

#include "platform/DynamicLibrary.h"
#include "store/EventLog.h"
#include "ui/platform/QtPaths.h"
#include "ui/platform/WebView2Com.h"

namespace vorn::ui {

namespace {

// The loader's one entry: the environment for a browser folder (null: the installed runtime), a
// profile folder and options (null: the defaults), answered through `handler`.
using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                   ICoreWebView2EnvironmentOptions* options,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

WebView2Runtime* g_shared = nullptr;

}  // namespace

WebView2Runtime::WebView2Runtime(std::filesystem::path loader, std::filesystem::path userData, QObject* parent)
    : QObject(parent), m_loaderPath(std::move(loader)), m_userData(std::move(userData)) {}

WebView2Runtime::~WebView2Runtime() {
    if (m_environment) m_environment->Release();
}

WebView2Runtime* WebView2Runtime::shared() { return g_shared; }

void WebView2Runtime::startShared(const std::filesystem::path& dataFolder) {
    if (g_shared) return;
    // Lives as long as the process (the environment serves every view the windows make).
    g_shared = new WebView2Runtime(dataFolder / "WebView2Loader.dll", dataFolder / "CustomCache");
    g_shared->start();
}

void WebView2Runtime::start() {
    if (m_state != State::Idle) return;
    m_state = State::Starting;
    // The browser's objects live in this thread's single-threaded apartment (Qt's windows have
    // usually made it already; then this only counts one more use of it).
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(apartment) && apartment != RPC_E_CHANGED_MODE) {
        settle(State::Failed, QStringLiteral("COM could not start (%1)").arg(com::resultText(apartment)));
        return;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(m_loaderPath, ec)) {
        settle(State::NoLoader, QStringLiteral("no WebView2 loader at %1").arg(qtPathText(m_loaderPath)));
        return;
    }
    m_loader = std::make_unique<platform::DynamicLibrary>(m_loaderPath);
    auto create = reinterpret_cast<CreateEnvironment>(m_loader->symbol("CreateCoreWebView2EnvironmentWithOptions"));
    if (!create) {
        settle(State::NoLoader,
               QStringLiteral("%1 is not a WebView2 loader for this system").arg(qtPathText(m_loaderPath)));
        return;
    }
    auto handler = com::EnvironmentCompleted::make(
        [self = QPointer<WebView2Runtime>(this)](HRESULT result, ICoreWebView2Environment* environment) {
            if (!self || self->isSettled()) return S_OK;
            if (SUCCEEDED(result) && environment) {
                environment->AddRef();
                self->m_environment = environment;
                self->settle(State::Ready, {});
            } else {
                self->settleFailure(SUCCEEDED(result) ? E_POINTER : result);
            }
            return S_OK;
        });
    const std::wstring userData = m_userData.wstring();
    const HRESULT asked = create(nullptr, userData.c_str(), nullptr, handler.get());
    // A refusal may come at once (or after the handler has already answered).
    if (FAILED(asked) && !isSettled()) settleFailure(asked);
}

void WebView2Runtime::settleFailure(HRESULT result) {
    // What the loader answers when the machine has no WebView2 runtime installed.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        settle(State::NoRuntime,
               QStringLiteral("no WebView2 runtime on this machine (%1)").arg(com::resultText(result)));
    else
        settle(State::Failed, QStringLiteral("the WebView2 runtime did not start (%1)").arg(com::resultText(result)));
}

void WebView2Runtime::noteTextFallback() {
    if (m_fallbackNoted) return;
    m_fallbackNoted = true;
    store::EventLog::note("The news page shows as text", m_reason.toStdString());
}

void WebView2Runtime::settle(State state, const QString& reason) {
    m_state = state;
    m_reason = reason;
    emit settled();
}

}  // namespace vorn::ui
