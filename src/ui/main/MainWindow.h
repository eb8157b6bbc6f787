#pragma once
// The launcher's main window. For now a plain window of the design size that opens after the
// splash.
#include <QMainWindow>

namespace vorn::ui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    // Whether the live stream is on (handed over by the splash).
    void setLiveOnline(bool online) { m_liveOnline = online; }
    bool liveOnline() const { return m_liveOnline; }

private:
    bool m_liveOnline = false;
};

}  // namespace vorn::ui
