#pragma once
// The Edge WebView2 runtime of the Windows launcher: the vendor's loader DLL from the data folder
// ("vorn\WebView2Loader.dll") and one browser environment for the process, whose profile lives in
// "vorn\CustomCache". It starts with the process, before the windows, and the browser views wait
// for it; where it cannot run (no loader, no runtime installed, a runtime that fails) it says why,
// and the views give way to the launcher's text view.
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

struct ICoreWebView2Environment;

namespace vorn::platform {
class DynamicLibrary;
}

namespace vorn::ui {

class WebView2Runtime : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,       // not started
        Starting,   // the environment was asked for
        Ready,      // environment() is there
        NoLoader,   // no loader DLL (or not one with the loader's entry)
        NoRuntime,  // the loader found no WebView2 runtime on this machine
        Failed,     // the runtime could not start
    };

    WebView2Runtime(std::filesystem::path loader, std::filesystem::path userData, QObject* parent = nullptr);
    ~WebView2Runtime() override;
    WebView2Runtime(const WebView2Runtime&) = delete;
    WebView2Runtime& operator=(const WebView2Runtime&) = delete;

    // Loads the loader and asks it for the environment; the answer comes through the event loop
    // (settled()). Once only.
    void start();
    State state() const { return m_state; }
    bool isSettled() const { return m_state != State::Idle && m_state != State::Starting; }
    // Why the runtime is not Ready, for the event log (the loader's path, the runtime's error code).
    QString reason() const { return m_reason; }
    ICoreWebView2Environment* environment() const { return m_environment; }
    // Writes why the pages show as text instead to the event log: once per runtime.
    void noteTextFallback();

    // The launcher's runtime (the data folder's loader), made and started by startShared();
    // null before.
    static WebView2Runtime* shared();
    static void startShared(const std::filesystem::path& dataFolder);

signals:
    // The runtime is ready or will not be.
    void settled();

private:
    void settle(State state, const QString& reason);
    void settleFailure(long result);  // an HRESULT

    std::filesystem::path m_loaderPath;
    std::filesystem::path m_userData;
    std::unique_ptr<platform::DynamicLibrary> m_loader;
    ICoreWebView2Environment* m_environment = nullptr;  // one reference, released with the runtime
    State m_state = State::Idle;
    QString m_reason;
    bool m_fallbackNoted = false;
};

}  // namespace vorn::ui
