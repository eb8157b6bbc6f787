/*
 * Draws a single pixmap in one of three fits, or a text button while there is no pixmap, and turns
 * mouse events into signals. Setters store their value and ask for a repaint, so all drawing
 * decisions are made at paint time from the current state. A click needs a press and a release
 * that both land here, tracked by one flag.
 */
#include "ui/widgets/PictureControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "common/Error.h"
#include "ui/widgets/Theme.h"

namespace vorn::ui {

PictureControl::PictureControl(Fit fit, QWidget* parent) : QWidget(parent), m_fit(fit) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PictureControl::loadFile(const QString& path) {
    QPixmap loaded;
    // Loaded into a local, so a failure leaves the current picture and file name as they were.
    if (!loaded.load(path)) throw ConvertError("Cannot load the picture " + path.toStdString());
    m_picture = loaded;
    m_fileName = path;
    update();
}

void PictureControl::setPicture(const QPixmap& picture) {
    m_picture = picture;
    m_fileName.clear();
    update();
}

void PictureControl::setHitTestable(bool on) {
    m_hitTestable = on;
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    // Forgets a press already begun, so that it cannot complete a click after the control takes
    // the mouse again.
    if (!on) m_pressed = false;
}

void PictureControl::paintEvent(QPaintEvent*) {
    if (m_picture.isNull() && !m_plainText.isEmpty()) {
        paintPlainButton();
        return;
    }
    if (m_picture.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A control that is off (Play during an update run) is drawn faded: visibly not at hand.
    if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
    if (m_fit == Fit::Stretched) {
        painter.drawPixmap(rect(), m_picture);
        return;
    }
    if (m_fit == Fit::Fitted) {
        // A 200×100 picture in a 100×100 box becomes 100×50, placed at (0, 25). Sizes are in
        // logical pixels, while the source rectangle below is in the pixmap's own pixels.
        const QSizeF fitted = m_picture.deviceIndependentSize().scaled(size(), Qt::KeepAspectRatio);
        const QPointF topLeft((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0);
        painter.drawPixmap(QRectF(topLeft, fitted), m_picture, QRectF(m_picture.rect()));
        return;
    }
    // Natural size (in logical pixels), centred in the box; a larger picture is cut at its edges.
    const QSizeF natural = m_picture.deviceIndependentSize() * m_scale;
    const QPointF topLeft((width() - natural.width()) / 2.0, (height() - natural.height()) / 2.0);
    painter.drawPixmap(QRectF(topLeft, natural), m_picture, QRectF(m_picture.rect()));
}

void PictureControl::paintPlainButton() {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
    // Inset by one pixel so that the 1.5 wide outline, half of which lies outside the rectangle,
    // is not cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(kDefaultAccent, 1.5));
    painter.setBrush(underMouse() && isEnabled() ? QColor(0x3A, 0x3A, 0x3A, 235) : QColor(0x20, 0x20, 0x20, 225));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // Half the height, kept from 10 to 18 pixels: a height of 30 gives 15, and 50 gives 18.
    font.setPixelSize(std::max(10, std::min(height() / 2, 18)));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, m_plainText);
}

void PictureControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressed = true;
    event->accept();
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
    // The release of any button ends the press, so letting go of the right one first cancels a
    // left click. Releasing outside the box cancels it too.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
        emit clicked();
}

void PictureControl::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Only the plain button looks different under the mouse; a picture needs no repaint.
    if (!m_plainText.isEmpty()) update();
    emit entered();
}

void PictureControl::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!m_plainText.isEmpty()) update();
    emit left();
}

}  // namespace vorn::ui
