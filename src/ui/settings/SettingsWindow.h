#pragma once
// The settings window: a small rounded window with its heading and a close button, created
// hidden at start and shown modally by the main window.
#include <QWidget>

namespace vorn::ui {

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vorn::ui
