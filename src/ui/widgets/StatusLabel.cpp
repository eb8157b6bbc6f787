/*
 * Draws a prefix and a text side by side as one aligned unit. The setters store a value and
 * schedule a repaint, and paintEvent measures everything anew, so no layout is kept between
 * paints.
 */
#include "ui/widgets/StatusLabel.h"

#include <QPainter>

namespace vorn::ui {

StatusLabel::StatusLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPointSize(11);
    f.setBold(true);
    setFont(f);
}

void StatusLabel::setPrefix(const QString& text) {
    m_prefix = text;
    update();
}

void StatusLabel::setText(const QString& text) {
    m_text = text;
    update();
    // Emitted on every call, even when the text is the same.
    emit textChanged(text);
}

void StatusLabel::setPrefixColor(const QColor& color) {
    m_prefixColor = color;
    update();
}

void StatusLabel::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void StatusLabel::setHorizontalAlignment(Qt::Alignment alignment) {
    // Drops vertical flags; paintEvent centres vertically itself.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void StatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int prefixWidth = metrics.horizontalAdvance(m_prefix);
    // A text too long for the line is cut with an ellipsis rather than drawn past the box.
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, std::max(0, width() - prefixWidth));
    // Measured after shortening, so the alignment fits what is really drawn. In a width of 200, a
    // prefix of 50 and a text of 70 start at 40 when centred, with the text at 90.
    const int total = prefixWidth + metrics.horizontalAdvance(shown);
    int x = 0;
    if (m_alignment & Qt::AlignHCenter)
        x = (width() - total) / 2;
    else if (m_alignment & Qt::AlignRight)
        x = width() - total;
    // drawText takes the baseline, not the top: height 30 with a font height of 18 and ascent of
    // 14 gives 20.
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    painter.setPen(m_prefixColor);
    painter.drawText(x, baseline, m_prefix);
    painter.setPen(m_textColor);
    painter.drawText(x + prefixWidth, baseline, shown);
}

}  // namespace vorn::ui
