#pragma once
// The layout guide of a test machine: a button the operator drags and resizes over the window
// to measure places and sizes for the style file. Dragging shows "X: , Y: " of its place,
// resizing (its right edge, bottom edge or corner, 8 pixels wide) "L: , A: " of its size, never
// below 50 × 30.
#include <QPushButton>

namespace vorn::ui {

class LayoutGuide : public QPushButton {
    Q_OBJECT
public:
    enum class Direction { None, Horizontal, Vertical, Diagonal };
    static constexpr int kEdge = 8;
    static constexpr int kMinWidth = 50;
    static constexpr int kMinHeight = 30;

    explicit LayoutGuide(QWidget* parent = nullptr);
    Direction direction() const { return m_direction; }
    bool isDragging() const { return m_dragging; }
    bool isResizing() const { return m_resizing; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showText(const QString& text);

    bool m_dragging = false;
    bool m_resizing = false;
    double m_offsetX = 0;
    double m_offsetY = 0;
    Direction m_direction = Direction::None;
};

}  // namespace vorn::ui
