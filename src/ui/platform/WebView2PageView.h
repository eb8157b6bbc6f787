#pragma once
// The Windows build's full browser (see PageView.h): Microsoft Edge WebView2, through the runtime
// of WebView2Runtime. The browser lives in a native window of its own over the view's place,
// owned by the main window: the main window is a per-pixel transparent (layered) window, in which
// a child window would not show. That window follows the view (the window's moves and resizes,
// the panel's place), tells the browser when it moved, hides with it, and stays dark until the
// page draws. The browser has no context menu, developer tools, status bar, zoom or browser
// keys; what it may open follows navigationFor (new windows and other sites go to the player's
// browser). A browser that cannot be created yet is asked again every 300 ms; one that will not
// come, or a runtime that stops, gives way to the text view.
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ui/main/PageView.h"

namespace vorn::ui {

class WebView2Runtime;

class WebView2PageView : public QWidget, public PageView {
    Q_OBJECT
public:
    // How often the browser's creation is asked again after it failed, and how many times in all
    // (30 s) before the view gives up for the text view.
    static constexpr int kRetryMs = 300;
    static constexpr int kMaxAttempts = 100;

    WebView2PageView(QWidget* parent, WebView2Runtime& runtime, std::function<void(const QString&)> onFailure);
    ~WebView2PageView() override;

    QWidget* widget() override { return this; }
    void showPage(const QUrl& address) override;
    void showLive(const QString& channel) override;
    void setCovered(bool covered) override;

    // How a link for the player's browser opens (the player's browser unless replaced).
    std::function<void(const QUrl& address)> onOpenLink;

    bool isCreated() const;
    int attempts() const { return m_attempts; }
    // The native window that holds the browser (an HWND), null before the first attempt.
    void* browserWindow() const;

signals:
    // The browser exists and was sent to the page.
    void browserCreated();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Browser;

    void onRuntimeSettled();
    void createBrowser();
    void retryLater(long result);
    void fail(const QString& message);
    void place(bool moved);
    void updateVisibility();
    void followNewOwner();
    void navigate();

    std::unique_ptr<Browser> m_browser;
    WebView2Runtime& m_runtime;
    std::function<void(const QString&)> m_onFailure;
    QTimer m_retry;
    QUrl m_page;  // what the view was asked to show
    // The launcher's own page in place of one that cannot be reached: its link goes to the player's
    // browser.
    bool m_showingUnreachable = false;
    int m_attempts = 0;
    bool m_covered = false;
    bool m_failed = false;
    std::vector<QPointer<QWidget>> m_watched;  // the view's ancestors, whose moves move the browser
};

// The view for `runtime` (see createBrowserView): null when the runtime will not run, after
// `onFailure` has the player's message when it failed.
PageView* createWebView2View(QWidget* parent, WebView2Runtime* runtime,
                             std::function<void(const QString& message)> onFailure);

}  // namespace vorn::ui
