#include "ui/settings/SettingsWindow.h"

#include <QPainter>
#include <QPushButton>

namespace vorn::ui {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("settingsWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(430, 250);
    auto* close = new QPushButton(QStringLiteral("X"), this);
    close->setObjectName(QStringLiteral("closeSettingsButton"));
    close->setFlat(true);
    close->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; border: none; }"));
    close->setGeometry(width() - 34, 6, 28, 24);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    // The rounded panel of the window, with its heading.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x59, 0xA4, 0xE0));
    p.drawRoundedRect(rect(), 8, 8);
    p.setPen(Qt::white);
    QFont f = font();
    f.setBold(true);
    f.setPointSize(13);
    p.setFont(f);
    p.drawText(QRect(16, 8, width() - 60, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Settings"));
}

}  // namespace vorn::ui
