#pragma once
// The embedded browser of the main window: a child widget over the news or live-stream place,
// holding a web view of the launcher's browser profile. Being a child of the window, it moves,
// restores and hides with it; the window places it again when it is resized. A runtime that
// cannot start (or whose page process dies) is reported once, and the window goes on without it.
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QWebEngineView;

namespace vorn::ui {

class BrowserPanel : public QObject {
    Q_OBJECT
public:
    explicit BrowserPanel(QWidget* window);

    // Shows `address` over `place` (window coordinates), creating the host on first use.
    void open(const QUrl& address, const QRect& place);
    // Moves the host over `place` (after the window's layout changed).
    void place(const QRect& place);
    bool isOpen() const { return m_host != nullptr; }
    QWidget* host() const { return m_host; }
    QUrl address() const { return m_address; }

    // How a runtime failure is reported (a message box unless replaced).
    std::function<void(const QString& message)> onRuntimeError;

    // The live-stream player page of a channel.
    static QUrl livePlayerAddress(const QString& channel);

private:
    void reportOnce(const QString& message);

    QWidget* m_window;
    QPointer<QWidget> m_host;
    QPointer<QWebEngineView> m_view;
    QUrl m_address;
    bool m_reported = false;
};

}  // namespace vorn::ui
