#include "ui/settings/SettingsWindow.h"

namespace vorn::ui {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("settingsWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(430, 250);
}

}  // namespace vorn::ui
