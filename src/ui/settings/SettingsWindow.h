#pragma once
// The settings window: a small rounded window with its heading and a close button, created
// hidden at start and shown modally by the main window.
#include <QPixmap>
#include <QWidget>

namespace vorn::ui {

class NoticeWindow;
class SettingsPage;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);
    void setNoticeWindow(NoticeWindow* notice);
    SettingsPage* page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The settings are read anew at every show.
    void showEvent(QShowEvent* event) override;

private:
    SettingsPage* m_page = nullptr;
    QPixmap m_background;
};

}  // namespace vorn::ui
