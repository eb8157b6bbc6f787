#pragma once
// The settings window: a small rounded window with its heading and a close button, created
// hidden at start and shown modally by the main window.
#include <QPixmap>
#include <QPushButton>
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
    // The skin's size, and the heading above the page.
    static constexpr int kWidth = 430, kHeight = 330, kHeading = 36;
    // Sizes the window to hold the page with all of its texts.
    void fitToPage();

    SettingsPage* m_page = nullptr;
    QPushButton* m_close = nullptr;
    QPixmap m_background;
};

}  // namespace vorn::ui
