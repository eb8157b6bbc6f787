#include "ui/platform/WebView2PageView.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <cmath>

#include "platform/Desktop.h"
#include "store/EventLog.h"
#include "store/MessageKeys.h"
#include "ui/platform/WebView2Com.h"
#include "ui/platform/WebView2Runtime.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace {

// The colour of the browser's place until the page draws (the launcher's dark panels).
constexpr COLORREF kDark = RGB(0x14, 0x14, 0x14);
constexpr auto kWindowClass = L"VornBrowserWindow";

// Asks the browser's window to go back right above the main window (see keepJustAboveOwner).
constexpr UINT kKeepJustAboveOwner = WM_APP + 0x102;

// The browser's window belongs to the main window's face: right above it, below the launcher's
// other windows that the main window owns (the advertisement, the data package's page), also when
// it was shown after them or a click made it the active window.
void keepJustAboveOwner(HWND window) {
    HWND owner = GetWindow(window, GW_OWNER);
    if (!owner) return;
    HWND above = GetWindow(owner, GW_HWNDPREV);  // the window right above the main window
    if (above == window) return;
    SetWindowPos(window, above ? above : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK browserWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) PostMessageW(window, kKeepJustAboveOwner, 0, 0);
    if (message == kKeepJustAboveOwner) {
        keepJustAboveOwner(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The native window class of the browser's window: dark, drawn by the system.
const wchar_t* browserWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW info{};
        info.cbSize = sizeof(info);
        info.lpfnWndProc = browserWindowProc;
        info.hInstance = GetModuleHandleW(nullptr);
        info.hbrBackground = CreateSolidBrush(kDark);
        info.lpszClassName = kWindowClass;
        return RegisterClassExW(&info) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered ? kWindowClass : nullptr;
}

QString runtimeFailedMessage(const QString& reason) {
    return uiText(store::msg::kBrowserRuntimeFailed) + QStringLiteral("\n(") + reason + QLatin1Char(')');
}

// A runtime that will not run: why goes to the log (once), and what the player is told comes
// back: nothing when there is no loader or no runtime, the runtime's error when it failed.
QString textFallbackMessage(WebView2Runtime& runtime) {
    runtime.noteTextFallback();
    return runtime.state() == WebView2Runtime::State::Failed ? runtimeFailedMessage(runtime.reason()) : QString();
}

void openInPlayersBrowser(const QUrl& address) {
    platform::openUrl(address.toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace

struct WebView2PageView::Browser {
    HWND window = nullptr;  // the browser's native window, owned by the main window
    com::Ptr<ICoreWebView2Controller> controller;
    com::Ptr<ICoreWebView2> webView;
    bool creating = false;  // a creation was asked for and has not answered yet
};

WebView2PageView::WebView2PageView(QWidget* parent, WebView2Runtime& runtime,
                                   std::function<void(const QString&)> onFailure)
    : QWidget(parent), m_browser(std::make_unique<Browser>()), m_runtime(runtime), m_onFailure(std::move(onFailure)) {
    setObjectName(QStringLiteral("browserView"));
    onOpenLink = openInPlayersBrowser;
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &WebView2PageView::createBrowser);
    // The browser's window follows the view: its ancestors' moves move it too.
    for (QWidget* ancestor = parent; ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        m_watched.emplace_back(ancestor);
    }
    // Made once the panel has laid the view out, from the event loop.
    if (m_runtime.isSettled())
        QTimer::singleShot(0, this, &WebView2PageView::onRuntimeSettled);
    else
        connect(&m_runtime, &WebView2Runtime::settled, this, &WebView2PageView::onRuntimeSettled);
}

WebView2PageView::~WebView2PageView() {
    for (const auto& watched : m_watched)
        if (watched) watched->removeEventFilter(this);
    if (m_browser->controller) m_browser->controller->Close();
    m_browser->webView.reset();
    m_browser->controller.reset();
    if (m_browser->window) DestroyWindow(m_browser->window);
}

bool WebView2PageView::isCreated() const { return static_cast<bool>(m_browser->controller); }

void* WebView2PageView::browserWindow() const { return m_browser->window; }

void WebView2PageView::showPage(const QUrl& address) {
    m_page = address;
    navigate();
}

void WebView2PageView::showLive(const QString& channel) { showPage(livePlayerAddress(channel)); }

void WebView2PageView::setCovered(bool covered) {
    m_covered = covered;
    updateVisibility();
}

void WebView2PageView::onRuntimeSettled() {
    if (m_failed || m_browser->controller || m_browser->creating) return;
    if (m_runtime.state() == WebView2Runtime::State::Ready)
        createBrowser();
    else
        fail(textFallbackMessage(m_runtime));
}

void WebView2PageView::createBrowser() {
    if (m_failed || m_browser->controller || m_browser->creating) return;
    ++m_attempts;
    if (!m_browser->window) {
        // Owned by the main window (above it, minimised and restored with it). A window that is
        // not a real native window (the offscreen screen of the tests) owns nothing.
        auto owner = reinterpret_cast<HWND>(window()->winId());
        if (!IsWindow(owner)) owner = nullptr;
        const wchar_t* windowClass = browserWindowClass();
        if (windowClass)
            m_browser->window =
                CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY, windowClass, L"", WS_POPUP | WS_CLIPCHILDREN,
                                0, 0, 1, 1, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!m_browser->window) {
            retryLater(HRESULT_FROM_WIN32(GetLastError()));
            return;
        }
        // Made while a modal window blocks the main window: no clicks until it goes.
        if (QApplication::activeModalWidget()) EnableWindow(m_browser->window, FALSE);
        place(false);
    }
    auto completed = com::ControllerCompleted::make(
        [self = QPointer<WebView2PageView>(this)](HRESULT result, ICoreWebView2Controller* controller) {
            if (!self || self->m_failed) {
                if (controller) controller->Close();
                return S_OK;
            }
            self->m_browser->creating = false;
            if (FAILED(result) || !controller) {
                self->retryLater(FAILED(result) ? result : E_POINTER);
                return S_OK;
            }
            Browser& b = *self->m_browser;
            b.controller = com::Ptr<ICoreWebView2Controller>::share(controller);
            self->place(false);
            b.controller->get_CoreWebView2(b.webView.put());
            if (!b.webView) {
                self->fail(runtimeFailedMessage(QStringLiteral("the browser has no page")));
                return S_OK;
            }
            com::Ptr<ICoreWebView2Settings> settings;
            b.webView->get_Settings(settings.put());
            if (settings) {
                settings->put_AreDefaultContextMenusEnabled(FALSE);
                settings->put_AreDevToolsEnabled(FALSE);
                settings->put_IsStatusBarEnabled(FALSE);
                settings->put_IsZoomControlEnabled(FALSE);
            }
            // Where the runtime has them: no browser keys (find, print, reload) and no pinch zoom.
            if (auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
                keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
            if (auto touch = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
                touch->put_IsPinchZoomEnabled(FALSE);
            if (auto controller2 = b.controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
                controller2->put_DefaultBackgroundColor(
                    COREWEBVIEW2_COLOR{255, GetRValue(kDark), GetGValue(kDark), GetBValue(kDark)});
            const QPointer<WebView2PageView> view = self;
            auto starting = [view](bool mainFrame) {
                return com::NavigationStarting::make(
                    [view, mainFrame](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                        LPWSTR uri = nullptr;
                        BOOL userInitiated = FALSE;
                        args->get_Uri(&uri);
                        args->get_IsUserInitiated(&userInitiated);
                        const QUrl address(com::takeText(uri));
                        const QUrl page = view ? view->m_page : QUrl();
                        if (view && view->m_showingUnreachable) {
                            // The launcher's own page loads; its link opens in the player's browser.
                            if (!userInitiated) return S_OK;
                            args->put_Cancel(TRUE);
                            if (view->onOpenLink && isWebPage(address)) view->onOpenLink(address);
                            return S_OK;
                        }
                        switch (navigationFor(address, page, userInitiated != FALSE, mainFrame)) {
                            case Navigation::Stay: break;
                            case Navigation::OpenInBrowser:
                                args->put_Cancel(TRUE);
                                if (view && view->onOpenLink) view->onOpenLink(address);
                                break;
                            case Navigation::Refuse: args->put_Cancel(TRUE); break;
                        }
                        return S_OK;
                    });
            };
            EventRegistrationToken token{};
            b.webView->add_NavigationStarting(starting(true).get(), &token);
            b.webView->add_FrameNavigationStarting(starting(false).get(), &token);
            // A page that cannot be reached shows a page of the launcher's own in the player's
            // language, never the runtime's error page.
            b.webView->add_NavigationCompleted(
                com::NavigationCompleted::make([view](ICoreWebView2* webView,
                                                      ICoreWebView2NavigationCompletedEventArgs* args) {
                    BOOL success = TRUE;
                    args->get_IsSuccess(&success);
                    if (success || !view || view->m_showingUnreachable || !view->m_page.isValid()) return S_OK;
                    COREWEBVIEW2_WEB_ERROR_STATUS status{};
                    args->get_WebErrorStatus(&status);
                    store::EventLog::note("The news page could not be loaded",
                                          view->m_page.toString().toStdString() + " (web error " +
                                              std::to_string(static_cast<int>(status)) + ")");
                    view->m_showingUnreachable = true;
                    webView->NavigateToString(unreachablePageDocument(view->m_page).toStdWString().c_str());
                    return S_OK;
                }).get(),
                &token);
            b.webView->add_NewWindowRequested(
                com::NewWindowRequested::make([view](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    // No window of the browser's own: a web page that asks for one goes to the
                    // player's browser, anything else nowhere.
                    LPWSTR uri = nullptr;
                    args->get_Uri(&uri);
                    args->put_Handled(TRUE);
                    const QUrl address(com::takeText(uri));
                    if (view && view->onOpenLink && isWebPage(address)) view->onOpenLink(address);
                    return S_OK;
                }).get(),
                &token);
            b.webView->add_ProcessFailed(
                com::ProcessFailed::make([view](ICoreWebView2* webView, ICoreWebView2ProcessFailedEventArgs* args) {
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    args->get_ProcessFailedKind(&kind);
                    if (!view) return S_OK;
                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                        view->fail(uiText(store::msg::kBrowserStopped));
                    else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                             kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
                        webView->Reload();  // the page's own process: the browser starts a new one
                    return S_OK;
                }).get(),
                &token);
            self->updateVisibility();
            self->navigate();
            emit self->browserCreated();
            return S_OK;
        });
    m_browser->creating = true;
    const HRESULT asked = m_runtime.environment()->CreateCoreWebView2Controller(m_browser->window, completed.get());
    if (FAILED(asked) && m_browser->creating) {
        m_browser->creating = false;
        retryLater(asked);
    }
}

void WebView2PageView::retryLater(long result) {
    if (m_failed) return;
    if (m_attempts == 1)
        store::EventLog::note("The embedded browser is not created yet", com::resultText(result).toStdString());
    if (m_attempts >= kMaxAttempts) {
        const QString reason = QStringLiteral("the browser was not created in %1 attempts (%2)")
                                   .arg(m_attempts)
                                   .arg(com::resultText(result));
        store::EventLog::note("The news page shows as text", reason.toStdString());
        fail(runtimeFailedMessage(reason));
        return;
    }
    m_retry.start();
}

void WebView2PageView::fail(const QString& message) {
    if (m_failed) return;
    m_failed = true;
    m_retry.stop();
    if (m_browser->controller) {
        m_browser->controller->put_IsVisible(FALSE);
        m_browser->controller->Close();
    }
    m_browser->webView.reset();
    m_browser->controller.reset();
    if (m_browser->window) ShowWindow(m_browser->window, SW_HIDE);
    if (m_onFailure) m_onFailure(message);
}

void WebView2PageView::navigate() {
    if (!m_browser->webView || !m_page.isValid()) return;
    m_showingUnreachable = false;
    const std::wstring address = m_page.toString(QUrl::FullyEncoded).toStdWString();
    m_browser->webView->Navigate(address.c_str());
}

void WebView2PageView::place(bool moved) {
    if (!m_browser->window) return;
    // The view's rectangle in the screen's pixels: each edge rounded, as the window lays it out.
    const qreal ratio = devicePixelRatioF();
    const QPoint inWindow = mapTo(window(), QPoint(0, 0));
    POINT origin{0, 0};
    auto top = reinterpret_cast<HWND>(window()->winId());
    if (IsWindow(top)) {
        ClientToScreen(top, &origin);
    } else {
        const QPoint global = window()->mapToGlobal(QPoint(0, 0));
        origin = POINT{std::lround(global.x() * ratio), std::lround(global.y() * ratio)};
    }
    const long left = origin.x + std::lround(inWindow.x() * ratio);
    const long topEdge = origin.y + std::lround(inWindow.y() * ratio);
    const long right = origin.x + std::lround((inWindow.x() + width()) * ratio);
    const long bottom = origin.y + std::lround((inWindow.y() + height()) * ratio);
    SetWindowPos(m_browser->window, nullptr, left, topEdge, right - left, bottom - topEdge,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (!m_browser->controller) return;
    m_browser->controller->put_Bounds(RECT{0, 0, right - left, bottom - topEdge});
    if (moved) m_browser->controller->NotifyParentWindowPositionChanged();
}

void WebView2PageView::updateVisibility() {
    if (!m_browser->window) return;
    const bool shown = isVisible() && !m_covered && !m_failed && !window()->isMinimized();
    if (shown) place(false);
    ShowWindow(m_browser->window, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (shown) keepJustAboveOwner(m_browser->window);
    if (m_browser->controller) m_browser->controller->put_IsVisible(shown ? TRUE : FALSE);
}

bool WebView2PageView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Move: place(true); break;
        case QEvent::Resize: place(false); break;
        case QEvent::Show:
        case QEvent::Hide: updateVisibility(); break;
        default: break;
    }
    return QWidget::event(event);
}

bool WebView2PageView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move: place(true); break;
        // Restored from the taskbar or the tray: the browser's window comes back over its place.
        case QEvent::WindowStateChange:
            if (watched == window()) updateVisibility();
            break;
        case QEvent::WinIdChange:
            if (watched == window()) followNewOwner();
            break;
        // A modal window of the launcher (the advertisement) blocks the main window: the browser
        // on its face takes no clicks meanwhile either.
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
            if (watched == window() && m_browser->window)
                EnableWindow(m_browser->window, event->type() == QEvent::WindowUnblocked);
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void WebView2PageView::followNewOwner() {
    if (!m_browser->window || m_browser->creating) return;
    auto owner = reinterpret_cast<HWND>(window()->winId());
    if (!IsWindow(owner)) owner = nullptr;
    if (IsWindow(m_browser->window)) {
        SetWindowLongPtrW(m_browser->window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
        return;
    }
    // The main window's native window was made anew, and the old one took the browser's window
    // with it: a new browser in a new window, on the same page.
    if (m_browser->controller) m_browser->controller->Close();
    m_browser->webView.reset();
    m_browser->controller.reset();
    m_browser->window = nullptr;
    m_attempts = 0;
    createBrowser();
}

void WebView2PageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(GetRValue(kDark), GetGValue(kDark), GetBValue(kDark)));
}

PageView* createWebView2View(QWidget* parent, WebView2Runtime* runtime,
                             std::function<void(const QString& message)> onFailure) {
    if (!runtime) return nullptr;
    if (runtime->isSettled() && runtime->state() != WebView2Runtime::State::Ready) {
        const QString message = textFallbackMessage(*runtime);
        if (!message.isEmpty() && onFailure) onFailure(message);
        return nullptr;
    }
    return new WebView2PageView(parent, *runtime, std::move(onFailure));
}

PageView* createBrowserView(QWidget* parent, std::function<void(const QString& message)> onFailure) {
    return createWebView2View(parent, WebView2Runtime::shared(), std::move(onFailure));
}

}  // namespace vorn::ui
