/*
 * Draws a prefix and a text side by side in two colours, choosing font size and line breaks to
 * suit the box. The layout is worked out afresh for each paint and each question whether the text
 * is cut, so it follows the current size and texts with nothing to invalidate. Setters only store
 * and ask for a repaint; setting the text also emits a signal, even when the text is the same.
 */
#include "ui/widgets/StatusLabel.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>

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
    // Drops vertical flags. With no horizontal flag left, lines start at the left edge.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

// Tries the sizes from large to small, first for one line and then for two, so one line at 8 pt
// wins over two lines at 11 pt. The prefix counts towards the width of the first line only.
StatusLabel::Layout StatusLabel::layoutText() const {
    constexpr int kSizes[] = {11, 10, 9, 8};
    Layout layout;
    layout.font = font();
    // One line, as large as it fits.
    for (int size : kSizes) {
        layout.font.setPointSize(size);
        const QFontMetrics metrics(layout.font);
        if (metrics.horizontalAdvance(m_prefix + m_text) <= width()) {
            layout.first = m_text;
            return layout;
        }
    }
    // Two lines, broken between words, where the box is high enough for them.
    const QStringList words = m_text.split(QLatin1Char(' '));
    for (int size : kSizes) {
        layout.font.setPointSize(size);
        const QFontMetrics metrics(layout.font);
        // Too high at this size, but a smaller font may still fit twice.
        if (2 * metrics.height() > height()) continue;
        QString first;
        int used = 0;
        // Fills the first line with as many whole words as fit beside the prefix; the rest must
        // then fit the second line whole, or the next size is tried.
        while (used < words.size()) {
            const QString longer = first.isEmpty() ? words[used] : first + QLatin1Char(' ') + words[used];
            if (metrics.horizontalAdvance(m_prefix + longer) > width()) break;
            first = longer;
            ++used;
        }
        const QString second = words.mid(used).join(QLatin1Char(' '));
        if (used > 0 && metrics.horizontalAdvance(second) <= width()) {
            layout.first = first;
            layout.second = second;
            return layout;
        }
    }
    // Cut, at the smallest size.
    const QFontMetrics metrics(layout.font);
    layout.first =
        metrics.elidedText(m_text, Qt::ElideRight, std::max(0, width() - metrics.horizontalAdvance(m_prefix)));
    layout.cut = true;
    return layout;
}

void StatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Layout layout = layoutText();
    painter.setFont(layout.font);
    const QFontMetrics metrics(layout.font);
    const auto startOf = [&](int lineWidth) {
        if (m_alignment & Qt::AlignHCenter) return (width() - lineWidth) / 2;
        if (m_alignment & Qt::AlignRight) return width() - lineWidth;
        return 0;
    };
    const int lines = layout.second.isEmpty() ? 1 : 2;
    // Centres the block of lines, then goes down to the first baseline: in a height of 40, two
    // lines of 16 with an ascent of 12 start at 4, giving baselines 16 and 32.
    int baseline = (height() - lines * metrics.height()) / 2 + metrics.ascent();
    const int prefixWidth = metrics.horizontalAdvance(m_prefix);
    // Prefix and first line are aligned as one piece; the second line is aligned by its own width.
    const int x = startOf(prefixWidth + metrics.horizontalAdvance(layout.first));
    painter.setPen(m_prefixColor);
    painter.drawText(x, baseline, m_prefix);
    painter.setPen(m_textColor);
    painter.drawText(x + prefixWidth, baseline, layout.first);
    if (lines == 2) {
        baseline += metrics.height();
        painter.drawText(startOf(metrics.horizontalAdvance(layout.second)), baseline, layout.second);
    }
}

}  // namespace vorn::ui
