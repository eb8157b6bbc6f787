#pragma once
// The embedded browser of the main window: a child widget over the news or live-stream place,
// holding the build's page view (PageView.h). Being a child of the window, it moves, restores and
// hides with it; the window places it again when it is resized. A view that cannot start (or that
// stops for good) is reported once, and the window goes on without it.
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "ui/main/PageView.h"

namespace vorn::ui {

class BrowserPanel : public QObject {
    Q_OBJECT
public:
    explicit BrowserPanel(QWidget* window);

    // Shows the page at `address`, or the live stream of `channel`, over `place` (window
    // coordinates), creating the host on first use.
    void open(const QUrl& address, const QRect& place);
    void openLive(const QString& channel, const QRect& place);
    // Moves the host over `place` (after the window's layout changed).
    void place(const QRect& place);
    bool isOpen() const { return m_host != nullptr; }
    QWidget* host() const { return m_host; }
    // What is on show: the page's address, or the live stream's player page.
    QUrl address() const { return m_address; }
    PageView* view() const { return m_viewWidget ? m_view : nullptr; }

    // How a runtime failure is reported (a message box unless replaced).
    std::function<void(const QString& message)> onRuntimeError;

private:
    // The host over `where` and the view in it; false when the view cannot start.
    bool prepare(const QRect& where);
    void reportOnce(const QString& message);

    QWidget* m_window;
    QPointer<QWidget> m_host;
    PageView* m_view = nullptr;  // owned by the host, alive while m_viewWidget is
    QPointer<QWidget> m_viewWidget;
    QUrl m_address;
    bool m_reported = false;
};

}  // namespace vorn::ui
