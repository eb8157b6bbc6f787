#pragma once
// The embedded browser of the main window: a child widget over the news or live-stream place,
// holding the build's page view (PageView.h). Being a child of the window, it moves, restores and
// hides with it; the window places it again when it is resized. The build's full browser shows the
// pages where its runtime runs; where it cannot start (or stops for good) the launcher's text view
// takes its place, and a failure the player should know of is reported once.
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
    // The pages show in the text view (the full browser cannot run).
    bool showsText() const { return m_textOnly; }
    // The settings panel lies over the view (or no longer does).
    void setCovered(bool covered);

    // How a runtime failure is reported (a message box unless replaced).
    std::function<void(const QString& message)> onRuntimeError;
    // How the full browser is made (the build's, createBrowserView, unless replaced).
    std::function<PageView*(QWidget* parent, std::function<void(const QString&)> onFailure)> makeBrowserView =
        createBrowserView;

private:
    // The host over `where` and the view in it (the full browser, else the text view).
    void prepare(const QRect& where);
    void reportOnce(const QString& message);
    // The full browser cannot show pages: the text view takes its place and shows what it showed.
    void fallBackToText(const QString& message);

    QWidget* m_window;
    QPointer<QWidget> m_host;
    PageView* m_view = nullptr;  // owned by the host, alive while m_viewWidget is
    QPointer<QWidget> m_viewWidget;
    QUrl m_address;
    QString m_live;  // the live stream's channel when the live stream is on show
    bool m_reported = false;
    bool m_textOnly = false;
    bool m_covered = false;
};

}  // namespace vorn::ui
