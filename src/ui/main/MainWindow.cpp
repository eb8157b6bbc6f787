#include "ui/main/MainWindow.h"

#include <QLabel>

namespace vorn::ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Vorn Patcher"));
    resize(1200, 720);
    auto* label = new QLabel(QStringLiteral("Vorn Patcher"), this);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: #101a33; font-size: 28px; }"));
    setCentralWidget(label);
}

}  // namespace vorn::ui
