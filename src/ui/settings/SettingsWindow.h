#pragma once
// The settings window: for now an empty window, created hidden at start.
#include <QWidget>

namespace vorn::ui {

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);
};

}  // namespace vorn::ui
