/*
 * Turns mouse events on the button into a move or a resize of the button itself. Moves with no
 * action under way pick m_direction from the pointer's place, the next left press turns that
 * choice into dragging or resizing, and later moves apply it until the release. Pointer positions
 * are relative to the button.
 */
#include "ui/main/LayoutGuide.h"

#include <QMouseEvent>

namespace vorn::ui {

LayoutGuide::LayoutGuide(QWidget* parent) : QPushButton(QStringLiteral("Guide"), parent) {
    setObjectName(QStringLiteral("layoutGuide"));
    // Without tracking, moves arrive only while a button is held, so no edge would be detected
    // before the press.
    setMouseTracking(true);
    setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #f5850d; border-radius: 3px; background: rgba(0,0,0,120); color: white; }"));
    setGeometry(0, 0, 120, 40);
}

void LayoutGuide::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    setCursor(Qt::ArrowCursor);
}

void LayoutGuide::mousePressEvent(QMouseEvent* event) {
    // The base handler is not called, so a mouse press never leads to clicked().
    if (event->button() != Qt::LeftButton) return;
    if (m_direction != Direction::None)
        m_resizing = true;
    else
        m_dragging = true;
    m_offsetX = event->position().x();
    m_offsetY = event->position().y();
}

void LayoutGuide::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    const double y = event->position().y();
    if (m_dragging) {
        // The button follows the pointer, so the grab offset stays fixed: grabbed at x 20, a move
        // to 25 shifts it by 5.
        move(pos() + QPoint(static_cast<int>(x - m_offsetX), static_cast<int>(y - m_offsetY)));
        showText(QString::asprintf("X: %.2f, Y: %.2f", static_cast<double>(pos().x()), static_cast<double>(pos().y())));
        return;
    }
    if (m_resizing) {
        const double dx = x - m_offsetX;
        const double dy = y - m_offsetY;
        int w = width();
        int h = height();
        if (m_direction == Direction::Horizontal || m_direction == Direction::Diagonal)
            w = std::max(kMinWidth, static_cast<int>(w + dx));
        if (m_direction == Direction::Vertical || m_direction == Direction::Diagonal)
            h = std::max(kMinHeight, static_cast<int>(h + dy));
        resize(w, h);
        // The top-left corner stays put while resizing, so the offset must advance or each step
        // would be added again: 115 to 125 widens 120 to 130 once.
        m_offsetX += dx;
        m_offsetY += dy;
        showText(QString::asprintf("L: %.2f, A: %.2f", static_cast<double>(width()), static_cast<double>(height())));
        return;
    }
    // At width 120 the right zone starts at x 112.
    const bool right = x >= width() - kEdge;
    const bool bottom = y >= height() - kEdge;
    if (right && bottom) {
        m_direction = Direction::Diagonal;
        setCursor(Qt::SizeFDiagCursor);
    } else if (right) {
        m_direction = Direction::Horizontal;
        setCursor(Qt::SizeHorCursor);
    } else if (bottom) {
        m_direction = Direction::Vertical;
        setCursor(Qt::SizeVerCursor);
    } else {
        m_direction = Direction::None;
        setCursor(Qt::ArrowCursor);
    }
}

void LayoutGuide::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_dragging = false;
    m_resizing = false;
    setCursor(Qt::ArrowCursor);
}

void LayoutGuide::showText(const QString& text) {
    setText(text);
    setToolTip(text);
}

}  // namespace vorn::ui
