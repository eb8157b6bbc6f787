#pragma once
// The settings window. Created hidden at start; its controls arrive with the settings work.
#include <QWidget>

namespace vorn::ui {

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);
};

}  // namespace vorn::ui
