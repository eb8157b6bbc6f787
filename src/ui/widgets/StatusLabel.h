#pragma once
// The two-part status line: a fixed prefix ("Status: ") and the status text, each with its own
// colour, bold, with the label's alignment. A text too wide for the box at 11 pt is drawn smaller
// (down to 8 pt), then on two lines where the box is high enough, and cut with an ellipsis only
// when none of that holds it: a long translation keeps its end (the time left, the instruction).
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace vorn::ui {

class StatusLabel : public QWidget {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);

    void setPrefix(const QString& text);
    void setText(const QString& text);
    const QString& prefix() const { return m_prefix; }
    const QString& text() const { return m_text; }
    QString fullText() const { return m_prefix + m_text; }

    void setPrefixColor(const QColor& color);
    void setTextColor(const QColor& color);
    QColor prefixColor() const { return m_prefixColor; }
    QColor textColor() const { return m_textColor; }

    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
    void setHorizontalAlignment(Qt::Alignment alignment);
    Qt::Alignment horizontalAlignment() const { return m_alignment; }

    // True when the text does not fit the box whole and is drawn cut.
    bool isTextCut() const { return layoutText().cut; }

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // How the text is drawn: its font, its lines (the prefix leads the first), whether it is cut.
    struct Layout {
        QFont font;
        QString first, second;
        bool cut = false;
    };
    Layout layoutText() const;

    QString m_prefix = QStringLiteral("Status: ");
    QString m_text;
    QColor m_prefixColor = Qt::white;
    QColor m_textColor = QColor(0xF5, 0x85, 0x0D);
    Qt::Alignment m_alignment = Qt::AlignHCenter;
};

}  // namespace vorn::ui
